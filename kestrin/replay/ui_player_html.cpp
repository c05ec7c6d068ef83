/*
 * Drives the courseware's web page in step with the lesson audio. Three things must come in, in
 * whatever order: the parsed note package, the opened audio and the page's SEND_REPLAY_BEGIN;
 * CheckReady then enables the slider. Page calls arrive on the browser runtime's thread and are
 * posted to the window as heap copies. SendReplayActions turns the parsed records into the page's
 * action list and into pens grouped by page, and OnPlayerPage swaps the current page's group into
 * m_pens. Tick posts the play time and queues the due pens, which DrawPending passes to the page
 * and the overlay.
 */
#include "replay/ui_player_html.h"

#include <glog/logging.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BiReporter.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "common/web_browser/web_call_args.h"
#include "replay/ReplayTiming.h"
#include "whiteboard/SuperClassView.h"
#include "windows/ui_loading_toast.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

namespace {

constexpr int kBridgeTimer = 7;
constexpr int kBridgeReplayAction = 9;
constexpr int kBridgePointArray = 11;
constexpr float kPageRatio = 1.3793104f;  // 800 : 580
constexpr int kLoadingSize = 128;

}  // namespace

ui_player_html::ui_player_html(std::string course_id, std::string audio_url, std::string note_url,
                               std::string courseware_id, std::string page_url)
    : ui_player(std::move(course_id), std::move(audio_url), std::move(note_url), std::string()),
      m_coursewareId(std::move(courseware_id)),
      m_pageUrl(std::move(page_url)) {}

void ui_player_html::InitWindow() {
  InitFrame();
  m_pView = new SuperClassView(2);
  // The overlay is a popup owned by this window, not a child of it, so Layout has to place it in
  // screen coordinates. When it can't be made the pointer is cleared, and the uses below test it,
  // so the page still plays without it.
  if (m_pView->Create(m_hWnd, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, WS_EX_TOOLWINDOW)) {
    m_pView->set_enable_draw_arrow(false);
  } else {
    LOG(ERROR) << "replay overlay not made";
    delete m_pView;
    m_pView = nullptr;
  }
  // The page's address decides what DrawPending sends: with pen=true in it the page gets the hover
  // points too, otherwise they are held back.
  m_bFilteredPens = m_pageUrl.find("pen=true") == std::string::npos;
  m_pWebView = new WebView(this, m_pageUrl);
  m_hWebView = m_pWebView->Create(m_hWnd, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  if (!m_hWebView) {
    LOG(ERROR) << "replay page view not made";
    m_pWebView = nullptr;
  }
  m_bridge.set_web_view(m_pWebView);
  CreateToast();
  OpenReplayFolder();
  if (m_pView) {
    ::ShowWindow(m_pView->GetHWND(), SW_SHOWNOACTIVATE);
    if (m_pWebView) {
      ::ShowWindow(m_hWebView, SW_SHOW);
      SetWindowPos(m_hWebView, m_pView->GetHWND(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    Layout();
  }
  CreateSliderBar();
  CreateCorner();
  m_pLoading = new ui_loading_toast();
  m_hLoading = m_pLoading->Create(m_hWnd, L"", WS_CHILD | WS_VISIBLE, 0);
  if (!m_hLoading) {
    delete m_pLoading;
    m_pLoading = nullptr;
  }
}

bool ui_player_html::WebViewAlive() const {
  // The view frees itself once its window is gone.
  return m_pWebView && IsWindow(m_hWebView);
}

// The title buttons are answered here and do not reach the base. Everything else goes to the base
// first, so it has handled windowinit before the downloads start.
void ui_player_html::Notify(TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender) {
    const CDuiString name = msg.pSender->GetName();
    if (name == L"btnClose") {
      OnCloseClick();
      return;
    }
    if (name == L"btnMax" || name == L"btnMin" || name == L"btnRestore") {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, name == L"btnMax" ? SC_MAXIMIZE : name == L"btnMin" ? SC_MINIMIZE : SC_RESTORE,
                   0);
      return;
    }
  }
  ui_player::Notify(msg);
  if (msg.sType == L"windowinit") {
    StartDownloads();
    Layout();
  }
}

void ui_player_html::StartDownloads() {
  StartNoteDownload();
  Toast(L"开始下载音频及课件资源");
  if (m_pToast) m_pToast->SetIconVisible(true);
}

void ui_player_html::OnSetTitle(const std::string& title) { LOG(INFO) << "OnSetTitle: " << title; }

void ui_player_html::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name != "sendMessage") return;
  const std::string message = web_call::Text(args, 0);
  const std::string text = web_call::Text(args, 1);
  int kind;
  if (message == "SEND_PLAYER_INIT") {
    kind = kPlayerInit;
  } else if (message == "SEND_PLAYER_PAGE") {
    kind = kPlayerPage;
  } else if (message == "SEND_REPLAY_BEGIN") {
    // Posted ahead of the size test because this message carries no text.
    PostPageMessage(kReplayBegin, nullptr);
    return;
  } else {
    return;
  }
  // The size leaves out the terminator: a text of 1023 bytes passes, one of 1024 is dropped.
  if (text.size() >= kMaxPageText) {
    LOG(WARNING) << "page message of " << text.size() << " bytes dropped";
    return;
  }
  PostPageMessage(kind, &text);
}

// The text is copied because the caller's string may be gone when the posted message is handled.
// The copy belongs to the message: HandleCustomMessage frees it, OnDestroy frees those still
// queued, and a failed post frees it here.
void ui_player_html::PostPageMessage(int kind, const std::string* text) {
  char* copy = nullptr;
  if (text) {
    copy = static_cast<char*>(std::malloc(text->size() + 1));
    if (!copy) return;
    std::memcpy(copy, text->c_str(), text->size() + 1);
  }
  if (!PostMessageW(m_hWnd, kPageMessage, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(copy))) std::free(copy);
}

LRESULT ui_player_html::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == kPageMessage) {
    bHandled = TRUE;
    // Null for kReplayBegin; the two text handlers get an empty string in place of null, and free
    // accepts it.
    char* text = reinterpret_cast<char*>(lParam);
    if (wParam == kPlayerInit) OnPlayerInit(text ? text : "");
    else if (wParam == kPlayerPage) OnPlayerPage(text ? text : "");
    else if (wParam == kReplayBegin) OnReplayBegin();
    std::free(text);
    return 0;
  }
  // Takes only the tick's wParam; other render messages, such as the 2 that Seek posts, go on to
  // the base.
  if (uMsg == kRenderMessage && wParam == kTimerTick) {
    bHandled = TRUE;
    SendTimer(static_cast<int>(lParam), 0);
    return 0;
  }
  return ui_player::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT ui_player_html::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The web view is a child and frees itself with its window, so the bridge drops its pointer
  // before the teardown goes on.
  m_bridge.set_web_view(nullptr);
  LRESULT result = ui_player::OnDestroy(uMsg, wParam, lParam, bHandled);
  // Page texts still queued will not reach HandleCustomMessage any more, so their copies are freed
  // here.
  FreeQueuedRecords(m_hWnd, kPageMessage, kPageMessage, [](const MSG& msg) { std::free(reinterpret_cast<char*>(msg.lParam)); });
  return result;
}

// ---------------------------------------------------------------------------
// Readiness and the page's messages.

void ui_player_html::OnAudioOpened() {
  m_bPlayerReady = true;
  CheckReady();
}

void ui_player_html::OnParsed(bool success) {
  if (!success) {
    LOG(ERROR) << "parse file error";
    return;
  }
  m_bParsed = true;
  // The actions need both the parsed records and a listening page. Whichever of OnParsed and
  // OnReplayBegin comes second sends them.
  if (m_bPageBegan) {
    SendReplayActions();
    CheckReady();
  }
  RebuildTipMarkers();
}

void ui_player_html::OnReplayBegin() {
  m_bPageBegan = true;
  if (m_bParsed) {
    SendReplayActions();
    CheckReady();
  }
}

void ui_player_html::CheckReady() {
  // Each event sets its flag before calling, so the last of the three passes this test. With the
  // audio open and the file parsed, for example, it is OnReplayBegin that gets through.
  if (m_bParsed && m_bPlayerReady && m_bPageBegan) {
    if (m_pSliderPlay) m_pSliderPlay->SetEnabled(true);
    m_bAllReady = true;
  }
  // Not tied to the test above: the first call takes the loading window down, and the cleared
  // handle makes later calls and Layout pass it by.
  if (m_hLoading && IsWindow(m_hLoading)) DestroyWindow(m_hLoading);
  m_hLoading = nullptr;
  m_pLoading = nullptr;
}

void ui_player_html::OnPlayerInit(const char* text) {
  Json::Value init;
  int total = 0;
  // A text that is no JSON says nothing: the list stays.
  if (!json_read::Parse(text, &init)) {
    LOG(WARNING) << "SEND_PLAYER_INIT not JSON";
    return;
  }
  json_read::Int(init, "totalPage", &total);
  if (total < 0 || total > kMaxTotalPage) {
    LOG(WARNING) << "totalPage refused: " << total;
    return;
  }
  std::lock_guard<std::mutex> lock(m_dataLock);
  // The list starts with each position naming itself: totalPage 3 gives 0:0, 1:1, 2:2.
  // BuildPageList later inserts the pages added during the lesson.
  m_pageList.clear();
  for (int i = 0; i < total; ++i) m_pageList[i] = i;
}

void ui_player_html::OnPlayerPage(const char* text) {
  // m_pagePens is filled by SendReplayActions, which has run by the time m_bAllReady is set;
  // before that there are no pens to switch to.
  if (!m_bAllReady) return;
  Json::Value page;
  if (json_read::Parse(text, &page)) {
    int active = 0;
    json_read::Int(page, "activePage", &active);
    m_activePage = active;
    LOG(WARNING) << "bk image-sn=" << m_activePage;
  }
  // Read before m_dataLock is taken, since the position lock must not be held together with
  // another.
  const int position = ReadPosition();
  std::lock_guard<std::mutex> lock(m_dataLock);
  m_pens.clear();
  auto found = m_pagePens.find(m_activePage);
  if (found != m_pagePens.end()) {
    // m_nextPenIndex counted in the previous page's list, so it is worked out again from the start
    // of this one.
    m_pens = found->second;
    RebuildToTime(position);
  }
}

// Replays the page insertions in recorded order. Each puts a new page right after position pageid,
// with the old page count as its id, and moves the later ones up. From 0:0, 1:1, 2:2 a clone at
// pageid 1 has n = 3 and gives 0:0, 1:1, 2:3, 3:2. The caller holds m_dataLock.
void ui_player_html::BuildPageList() {
  for (const OrderRecord& o : m_orders) {
    if (o.action != "clone" && o.action != "newblank" && o.action != "addqa") continue;
    const int p = o.pageid;
    m_pageList[p];
    const int n = static_cast<int>(m_pageList.size());
    // The new list is built in a copy while the old one is walked, so a shifted entry is not read
    // again as an old one.
    std::map<int, int> t = m_pageList;
    if (p < 0) {
      t[0] = 0;
      for (const auto& [k, v] : m_pageList) t[k + 1] = v;
    }
    int c = 0;
    for (const auto& [k, v] : m_pageList) {
      if (k == p) {
        t[c] = v;
        t[c + 1] = n;
        c += 2;
      } else {
        t[c] = v;
        c += 1;
      }
    }
    m_pageList = std::move(t);
  }
}

void ui_player_html::SendReplayActions() {
  if (!WebViewAlive()) return;
  std::lock_guard<std::mutex> lock(m_dataLock);
  // Has to come first: the page numbers of the actions and of the pens below are both looked up in
  // the finished list.
  BuildPageList();
  Json::Value actions(Json::arrayValue);
  for (const OrderRecord& o : m_orders) {
    // A goto is sent even with an empty message and becomes HANDLE_CHANGE_PAGE; other orders count
    // only when they carry one.
    if (o.action != "goto" && o.message.empty()) continue;
    Json::Value a(Json::objectValue);
    a["time"] = o.time;
    a["action"] = o.action;
    // The page counts from 1. With the list 0:0, 1:1, 2:3, 3:2 an idx of 2 finds id 3 and is sent
    // as page 4.
    a["page_id"] = m_pageList[o.idx] + 1;
    a["step_id"] = o.stepid;
    a["event"] = o.message;
    a["message"] = o.message.empty() ? "HANDLE_CHANGE_PAGE" : "HANDLE_PLAYER_EVENT";
    actions.append(std::move(a));
  }
  if (!actions.empty()) {
    Json::Value to(Json::objectValue);
    to["to"] = std::move(actions);
    m_bridge.SendMessage(kBridgeReplayAction, 0, WriteJsonCompact(to, false), "");
  }
  // The lesson's pens by the page they were written on, numbered as the
  // page numbers its pages.
  for (PenRecord r : m_pens) {
    const InkCommand& c = r.command;
    // Records of status 0 are left out unless their second point is 0,0.
    if (c.penStatus() == 0 && !(c.x2 == 0 && c.y2 == 0)) continue;
    // c refers to r.command, so the lookup reads the recorded page before the assignment replaces
    // it. r is a copy, which leaves m_pens unchanged while it is walked.
    r.command.pageNum = static_cast<uint8_t>(m_pageList[c.pageNum] + 1);
    m_pagePens[r.command.pageNum].push_back(r);
  }
  auto first = m_pagePens.find(1);
  // Page 1's pens are the current ones until the page names another in SEND_PLAYER_PAGE.
  if (first != m_pagePens.end()) m_pens = first->second;
  m_orders.clear();
}

// ---------------------------------------------------------------------------
// Timing.

void ui_player_html::SendTimer(int position, int kind) {
  if (WebViewAlive()) m_bridge.SendMessage(kBridgeTimer, 0, std::to_string(position) + "," + std::to_string(kind), "");
}

void ui_player_html::Tick() {
  // The play time goes to the page from the UI thread: this thread runs
  // no script.
  const int t = ReadPosition();
  PostMessageW(m_hWnd, kRenderMessage, kTimerTick, t);
  TakeDuePens(t);
}

// Clears the overlay and takes the current page's pens again from index 0 up to the position, so
// ink from after an earlier point in time disappears. The list goes through m_pending, and
// DrawPending draws it. Pending and index are locked together, in the declared order, so that the
// render thread cannot take records between the clearing and the new index.
void ui_player_html::RebuildToTime(int position) {
  if (m_pView) m_pView->ClearInk();
  std::lock_guard<std::mutex> pending(m_pendingLock);
  m_pending.clear();
  std::lock_guard<std::mutex> index(m_indexLock);
  m_nextPenIndex = replay_timing::TakeDuePens(m_pens, 0, position, &m_pending);
  LOG(WARNING) << "seek time:" << position << ", wait pos=" << m_nextPenIndex;
}

void ui_player_html::Seek(int second) {
  // The render thread stops first, so no tick with the old time takes pens or posts a time while
  // position and index are being changed.
  StopRenderThread();
  if (m_pPlayer) m_pPlayer->Pause();
  const int position = second * 1000;
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    m_position = position;
  }
  SendTimer(position, 1);
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    RebuildToTime(position);
  }
  StartRenderThread();
  // A seek always ends in playing, even when the replay was paused before it.
  m_playState = 1;
  if (m_pPlayer) {
    if (m_pSliderBar) m_pSliderBar->SetStartSelected(true);
    m_pPlayer->Seek(second);
    m_pPlayer->Play();
  }
  PostMessageW(m_hWnd, kRenderMessage, 2, 0);
}

// The status is the top two bits of the status byte, with 0 sent as 4: 0xC0 gives 3, 0x3F gives 4.
std::string ui_player_html::PointText(const InkCommand& c) {
  int status = c.status_bits >> 6;
  if (status == 0) status = 4;
  // Room enough: 66 fixed characters, eight integers of at most 11 each and the terminator make
  // 155.
  char text[192];
  std::snprintf(text, sizeof text,
                "{\"color\":%d,\"penStatus\":%d,\"role\":%d,\"x1\":%d,\"y1\":%d,\"x2\":%d,\"y2\":%d,\"pageNum\":%d}",
                c.color(), status, c.role(), c.x1, c.y1, c.x2, c.y2, c.pageNum);
  return text;
}

void ui_player_html::DrawPending() {
  // Held until the list is cleared, because the senders keep pointers into it and the render
  // thread appends to it.
  std::lock_guard<std::mutex> lock(m_pendingLock);
  if (m_pending.empty()) return;
  if (m_bFilteredPens) SendPenPointsFiltered(m_pending);
  else SendPenPoints(m_pending);
  m_pending.clear();
}

// The page gets every point and draws the ink itself. The overlay gets only the last command of
// each role whose top two status bits are both set, so a batch with many pointer moves draws one
// per role.
void ui_player_html::SendPenPoints(const std::vector<InkCommand>& commands) {
  std::string points;
  const InkCommand* pointer[2] = {nullptr, nullptr};  // teacher, student
  for (const InkCommand& c : commands) {
    if (!points.empty()) points += ",";
    points += PointText(c);
    if (c.status_bits >= 192) pointer[c.role() == 0 ? 0 : 1] = &c;
  }
  if (points.empty()) return;
  if (WebViewAlive()) m_bridge.SendMessage(kBridgePointArray, 0, "[" + points + "]", "");
  if (!m_pView) return;
  // Role 0 is drawn last and so ends up on top of the other.
  if (pointer[1]) m_pView->DrawInkCommand(*pointer[1]);
  if (pointer[0]) m_pView->DrawInkCommand(*pointer[0]);
}

void ui_player_html::SendPenPointsFiltered(const std::vector<InkCommand>& commands) {
  std::string points;
  const InkCommand* last[2] = {nullptr, nullptr};  // teacher, student
  for (const InkCommand& c : commands) {
    // Noted before the hover test, so the overlay can be given a hover that the page is not sent.
    last[c.role() == 0 ? 0 : 1] = &c;
    if (c.penStatus() == InkCommand::kHover) continue;
    if (!points.empty()) points += ",";
    points += PointText(c);
  }
  if (points.empty()) return;
  if (WebViewAlive()) m_bridge.SendMessage(kBridgePointArray, 0, "[" + points + "]", "");
  if (!m_pView) return;
  if (last[1]) m_pView->AddInkCommand(*last[1]);
  if (last[0]) m_pView->AddInkCommand(*last[0]);
}

// ---------------------------------------------------------------------------
// Layout.

int ui_player_html::MarkerX(int client_width, int32_t time) const {
  // The track starts at 121 and is 202 narrower than the client area; time is in milliseconds,
  // m_duration in seconds. Width 1002, duration 100 and time 50000 give 800 * 0.5 + 121 = 521.
  return static_cast<int>(static_cast<float>(client_width - 202) *
                          (static_cast<float>(time) / (static_cast<float>(m_duration) * 1000.0f))) +
         121;
}

void ui_player_html::Layout() {
  RECT client{}, window{};
  GetClientRect(m_hWnd, &client);
  GetWindowRect(m_hWnd, &window);
  const int W = client.right - client.left, H = client.bottom - client.top;
  // The page keeps its ratio in what is left after 46 above and 40 below. A client area of 1280 by
  // 720 gives 874 by 634 at x 203; one 700 wide is too narrow for 874, so the width becomes 700
  // and the height 507.
  int w = static_cast<int>(static_cast<float>(H - 86) * kPageRatio);
  int h = H - 86;
  if (w > W) {
    w = W;
    h = static_cast<int>(static_cast<float>(W) / kPageRatio);
  }
  const int x0 = (W - w) / 2;
  // The same rectangle twice: the popup overlay takes screen coordinates, the child web view
  // client ones.
  if (m_pView && m_pView->GetHWND())
    MoveWindow(m_pView->GetHWND(), window.left + x0, window.top + 46, w, h, TRUE);
  if (WebViewAlive()) MoveWindow(m_hWebView, x0, 46, w, h, TRUE);
  if (m_hLoading && IsWindow(m_hLoading)) {
    const int ww = window.right - window.left, wh = window.bottom - window.top;
    MoveWindow(m_hLoading, x0 + (ww - kLoadingSize) / 2, (wh - kLoadingSize) / 2 + 46, kLoadingSize, kLoadingSize,
               TRUE);
  }
  PlaceToastAndCorner(W, H);
  RebuildTipMarkers();
  PlaceSliderBar();
}
