/*
 * Plays a recorded lesson back: it fetches a cover, the note package, then the audio and the page
 * pictures, and shows pages and ink in step with the audio. Downloader, parser and player call
 * back into the window, which stores data and posts messages handled on the UI thread. The render
 * thread compares the last reported position with the parsed lists, queues the due ink and posts
 * for it and for page changes to be drawn. A seek joins that thread, redraws the ink up to the
 * target and restarts it. Destruction first stops them all.
 */
#include "replay/ui_player.h"

#include <glog/logging.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "common/JsonRead.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "replay/ReplayTiming.h"
#include "whiteboard/SuperClassView.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

namespace {

constexpr int kToastHeight = 36;
constexpr UINT_PTR kViewRepaintTimer = 0;
constexpr UINT kViewRepaintMs = 50;

// The replay paths are kept as narrow ANSI strings, so they go through AnsiToWide, not Utf8ToWide,
// before the view loads a picture.
std::string ReplayRoot() { return NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/replay/"))); }

}  // namespace

ui_player::ui_player(std::string course_id, std::string audio_url, std::string note_url, std::string cover_url)
    : m_noteUrl(std::move(note_url)),
      m_audioUrl(std::move(audio_url)),
      m_coverUrl(std::move(cover_url)),
      m_courseId(std::move(course_id)) {}

// Repeats the stops of OnDestroy for an object deleted without a window, as when Create fails. The
// render thread has to be joined by now, since destroying a joinable std::thread ends the process.
ui_player::~ui_player() {
  // The parse callback writes our lists: no parse may outlive them.
  StopParse();
  m_downloader.StopAll();
  StopRenderThread();
  if (m_pPlayer) AudioPlayer::Destroy(m_pPlayer);
  delete m_pView;
}

void ui_player::InitFrame() {
  m_downloader.Start(2);
  SetWindowTextW(m_hWnd, L"录像回放");
  SetIcon(107);
  m_pSliderPlay = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"));
  m_pTipText = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"tipText"));
  m_pSliderBarRow = static_cast<CContainerUI*>(m_PaintManager.FindControl(L"slider_bar"));
  m_pPlayer = AudioPlayer::CreatePalyerInstance(this);
  if (m_pTipText) m_pTipText->SetText(L"");
  // Stays disabled until OnAudioOpened, when there is a file to seek in.
  if (m_pSliderPlay) m_pSliderPlay->SetEnabled(false);
}

// A helper window that cannot be made leaves its pointer null. The code using the toast, the
// corner and the bar tests for that, so the replay goes on without them.
void ui_player::CreateToast() {
  m_pToast = new ui_toast_wnd(m_hWnd);
  if (!m_pToast->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW)) {
    delete m_pToast;
    m_pToast = nullptr;
  }
}

void ui_player::CreateCorner() {
  m_pCorner = new TopRightCornerWnd(this);
  if (m_pCorner->Create(m_hWnd, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW)) {
    ::ShowWindow(m_pCorner->GetHWND(), SW_SHOWNOACTIVATE);
  } else {
    delete m_pCorner;
    m_pCorner = nullptr;
  }
}

void ui_player::CreateSliderBar() {
  m_pSliderBar = new PlyerSliderBar(this);
  // Made without WS_VISIBLE: SliderBarMouseRule shows the bar once the audio is ready and the
  // mouse is over the window.
  if (!m_pSliderBar->Create(m_hWnd, L"滑动条", WS_OVERLAPPEDWINDOW & ~WS_VISIBLE, WS_EX_TOOLWINDOW)) {
    delete m_pSliderBar;
    m_pSliderBar = nullptr;
  }
}

bool ui_player::OpenReplayFolder() {
  // The course id names a folder: one plain component or nothing is fetched.
  m_bCourseIdPlain = !m_courseId.empty() && PlainFileName(m_courseId) == m_courseId;
  if (!m_bCourseIdPlain) LOG(ERROR) << "replay course id is no folder name: " << m_courseId;
  m_replayFolder = ReplayRoot() + "/" + m_courseId + "/";
  if (!m_bCourseIdPlain) return false;
  if (!DirectoryExists(m_replayFolder)) CreateDirectories(m_replayFolder);
  // Has to be loaded before the first Fetched call, which asks this record.
  m_downloadRecord.Load(m_replayFolder);
  return true;
}

// A package already on disk posts the same message as a finished download, so OnDownloadDone
// parses it and goes on to the audio in both cases.
void ui_player::StartNoteDownload() {
  if (!m_bCourseIdPlain) return;
  m_notePath = m_replayFolder + FileNameFromUrl(m_noteUrl);
  if (Fetched(FileNameFromUrl(m_noteUrl), m_notePath)) {
    PostDownload(0, kNoteTask);
  } else {
    AddDownload(kNoteTask, m_noteUrl, m_notePath);
    // Registered under the task id so that OnDownloadError can ask for another address. Doing it
    // after AddDownload is early enough, because a failure is only posted and this same thread
    // handles it later.
    m_cdn.AddResource(kNoteTask, m_noteUrl);
  }
}

void ui_player::InitWindow() {
  InitFrame();
  m_pView = new SuperClassView(0);
  // Created hidden; OnAudioOpened shows it.
  if (m_pView->Create(m_hWnd, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0)) {
    for (const wchar_t* name : {L"btnA", L"btnB", L"btnC", L"btnD", L"ViewAnswer", L"ViewPictrue"})
      if (CControlUI* c = m_pView->m_PaintManager.FindControl(name)) c->SetVisible(false);
    m_pView->AddChange();
    m_pView->set_enable_draw_arrow(false);
  } else {
    LOG(ERROR) << "replay view not made";
    delete m_pView;
    m_pView = nullptr;
  }
  CreateToast();
  CreateCorner();
  if (OpenReplayFolder()) {
    m_coverPath = m_replayFolder + FileNameFromUrl(m_coverUrl);
    if (Fetched(FileNameFromUrl(m_coverUrl), m_coverPath)) {
      if (m_pView) m_pView->LoadPicture(AnsiToWide(m_coverPath), 0);
    } else {
      AddDownload(kCoverTask, m_coverUrl, m_coverPath);
      m_cdn.AddResource(kCoverTask, m_coverUrl);
    }
    StartNoteDownload();
  }
  Toast(L"开始下载音频及课件资源");
  if (m_pToast) m_pToast->SetIconVisible(true);
  CreateSliderBar();
}

// Needs both the mark and the file. The mark is set only when a download has finished, so a partly
// written file is fetched again, and so is a marked file that has since been deleted.
bool ui_player::Fetched(const std::string& name, const std::string& path) const {
  return m_downloadRecord.IsDone(name) && FileExists(path);
}

void ui_player::AddDownload(int task_id, const std::string& url, const std::string& path) {
  m_downloader.AddTask(this, task_id, true, url, path);
}

void ui_player::PostDownload(WPARAM kind, LPARAM record) { PostMessageW(m_hWnd, kDownloadMessage, kind, record); }

void ui_player::Toast(const std::wstring& text) {
  LOG(INFO) << "toast: " << ::WideToUtf8(text);
  if (!m_pToast) return;
  m_pToast->ShowText(kToastHeight, text);
  m_pToast->ShowDimmed();
}

void ui_player::ToastOutcome(const std::wstring& text) {
  if (m_pToast) m_pToast->SetIconVisible(false);
  Toast(text);
}

// The timer belongs to the toast's window. Setting it again under the same id restarts the second,
// so a later success keeps the toast up for its own full time.
void ui_player::HideToastLater() {
  if (m_pToast) SetTimer(m_pToast->GetHWND(), ui_toast_wnd::kTimerHideAfterSlide, 1000, nullptr);
}

// ---------------------------------------------------------------------------
// Callbacks of the other threads: they only store and post.

void ui_player::OnDuration(int seconds) { PostMessageW(m_hWnd, kAudioMessage, 0, seconds); }

// The position goes two ways: the stored value is polled by the render thread for pages and ink,
// and the message moves the sliders on the UI thread.
void ui_player::OnPosition(int milliseconds) {
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    m_position = milliseconds;
  }
  PostMessageW(m_hWnd, kAudioMessage, 1, milliseconds);
}

void ui_player::OnPause(int value) { LOG(INFO) << "pause:" << value; }

void ui_player::OnError() { LOG(ERROR) << "player error:"; }

void ui_player::OnParseFinished(bool success, std::vector<OrderRecord>& orders, std::vector<PenRecord>& pens,
                                std::vector<TipRecord>& tips) {
  LOG(WARNING) << "order coming.....................";
  {
    // The lists are in place before the message is posted, so OnParsed finds them complete.
    std::lock_guard<std::mutex> lock(m_dataLock);
    m_orders = orders;
    m_pens = pens;
    m_tips = tips;
    if (m_orders.empty() || m_pens.empty())
      LOG(ERROR) << "order.size=" << m_orders.size() << "pen.size=" << m_pens.size();
  }
  PostMessageW(m_hWnd, kRenderMessage, 0, success ? 1 : 0);
}

void ui_player::OnDownloadProgress(int total, int now, int task_id, std::string, std::string) {
  // Progress is shown for the note, audio and cover tasks only; ids outside their range are
  // dropped here before a record is allocated.
  if (task_id < kNoteTask || task_id > kCoverTask) return;
  // OnProgress deletes the record, or OnDestroy does if it is still queued when the window goes.
  PostRecord(m_hWnd, kDownloadMessage, 2, new DownloadProgress{total, now, task_id});
}

void ui_player::OnDownloadFailed(int, const char*, int task_id, std::string url, std::string local_path) {
  LOG(ERROR) << "download err :" << url;
  PostRecord(m_hWnd, kDownloadMessage, 1, new DownloadFailure{task_id, std::move(url), std::move(local_path)});
}

void ui_player::OnDownloadFinished(int task_id, std::string url, std::string local_path) {
  // The record is the UI thread's: it is marked when the message arrives.
  (void)url;
  (void)local_path;
  PostDownload(0, task_id);
}

// ---------------------------------------------------------------------------
// Messages.

LRESULT ui_player::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = TRUE;
  switch (uMsg) {
    case kAudioMessage:
      if (wParam == 0) OnAudioDuration(static_cast<int>(lParam));
      else if (wParam == 1) OnAudioPosition(static_cast<int>(lParam));
      return 0;
    case kRenderMessage:
      if (wParam == 0) OnParsed(lParam != 0);
      else if (wParam == 1) ShowCurrentPage();
      else if (wParam == 2) DrawPending();
      return 0;
    case kDownloadMessage:
      // Kind 0 carries a plain task id, while kinds 1 and 2 carry heap records that their handlers
      // delete. A new kind with a pointer also needs a line in OnDestroy's queue cleanup.
      if (wParam == 0) OnDownloadDone(static_cast<int>(lParam));
      else if (wParam == 1) OnDownloadError(reinterpret_cast<DownloadFailure*>(lParam));
      else if (wParam == 2) OnProgress(reinterpret_cast<DownloadProgress*>(lParam));
      return 0;
    case WM_HTTP_RESPONSE:
      if (wParam == RSP_FLAG_CREATE_PLAYBACK) {
        OnCreatePlaybackReply(reinterpret_cast<HttpRequestResult*>(lParam));
      } else {
        // The receiver owns the result, so a reply this window has no use for is still freed.
        delete reinterpret_cast<HttpRequestResult*>(lParam);
      }
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      // The toast, the corner and the slider bar are popups placed in screen coordinates, so they
      // have to be moved along even when only the position of the window changes.
      Layout();
      bHandled = FALSE;
      return 0;
    case WM_MOUSEMOVE:
      SliderBarMouseRule();
      bHandled = FALSE;
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // Asked before the default handling restores the window: still zoomed here means it is about
      // to shrink, and the corner must then offer maximizing.
      if (IsZoomed(m_hWnd) && m_pCorner) m_pCorner->ShowMaximizeButton();
      bHandled = FALSE;
      return 0;
    case WM_CLOSE:
      // Sound, downloads and ticks end while the window still exists; the unhandled message then
      // goes on to the normal closing.
      OnClosing();
      bHandled = FALSE;
      return 0;
    default:
      bHandled = FALSE;
      return 0;
  }
}

void ui_player::OnDownloadDone(int task_id) {
  if (task_id >= kNoteTask && task_id <= kCoverTask) {
    // The mark uses the name from the original address even when another candidate delivered the
    // file, because Fetched asks by that name on the next opening.
    const std::string& url = task_id == kNoteTask ? m_noteUrl : task_id == kAudioTask ? m_audioUrl : m_coverUrl;
    m_downloadRecord.MarkDone(FileNameFromUrl(url));
  }
  switch (task_id) {
    case kNoteTask:
      Toast(L"下载NOTE压缩包成功");
      // The result comes back through OnParseFinished and a posted message, so the audio is
      // requested below before OnParsed has run. Neither may count on the other being done.
      ParsePackage(m_notePath);
      // Kept beyond this step: SetSpeed opens the same path again with another factor.
      m_audioPath = m_replayFolder + FileNameFromUrl(m_audioUrl);
      if (Fetched(FileNameFromUrl(m_audioUrl), m_audioPath)) {
        PostDownload(0, kAudioTask);
      } else {
        AddDownload(kAudioTask, m_audioUrl, m_audioPath);
        m_cdn.AddResource(kAudioTask, m_audioUrl);
      }
      return;
    case kAudioTask:
      ToastOutcome(L"下载音频资源成功");
      if (m_pPlayer) {
        if (!m_pPlayer->Open(m_audioPath.c_str(), 1.0f)) {
          LOG(ERROR) << "fplay file err:" << m_audioPath;
          ToastOutcome(L"播放声音文件失败，请检查声音输出设备。");
          // Leaves the slider disabled, the view hidden and the playback request unsent. No hide
          // timer is started here, so the failure text is not taken down by this path.
          return;
        }
        m_bAudioReady = true;
        if (m_pSliderBar) m_pSliderBar->EnableControls();
      }
      // The answer arrives at this window as WM_HTTP_RESPONSE and is only logged; playing does not
      // wait for it.
      g_http_business.create_playback(m_courseId, m_hWnd);
      HideToastLater();
      OnAudioOpened();
      return;
    case kCoverTask:
      if (m_pView) m_pView->LoadPicture(AnsiToWide(m_coverPath), 0);
      Toast(L"下载课件封面成功");
      HideToastLater();
      return;
    default:
      break;
  }
  if (task_id < 0) return;
  // A page picture, under the index of the first event naming it.
  int rotation = 0;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    // The task id of a page picture is the index OnParsed gave it, so it is checked against the
    // list before use.
    if (static_cast<size_t>(task_id) < m_orders.size()) {
      m_downloadRecord.MarkDone(GetFileName(m_orders[task_id].pic_path));
    }
    // Only the first event's picture is shown on arrival. Later ones are just marked, and Tick has
    // them loaded when the audio reaches their time.
    if (task_id != 0 || m_orders.empty()) return;
    rotation = m_orders[0].rotation;
    path = m_orders[0].pic_path;
    m_pageRotation = rotation;
  }
  if (m_pView) m_pView->LoadPicture(AnsiToWide(path), rotation);
}

// Owns the record. A retry keeps the task id and the local path, so a success from another address
// runs through OnDownloadDone just as the first one would. With no address left, a page picture is
// given up without a toast.
void ui_player::OnDownloadError(DownloadFailure* failure) {
  if (!failure) return;
  const int id = failure->task_id;
  const std::string next = m_cdn.NextCandidateUrl(id, failure->url);
  switch (id) {
    case kAudioTask:
      if (!next.empty()) {
        LOG(INFO) << "try new url:" << next;
        AddDownload(id, next, failure->local_path);
      } else {
        BiReporter::GetInstance().Report("no_internet_pv");
        ToastOutcome(L"下载音频资源失败");
      }
      break;
    case kNoteTask:
      if (next.empty()) {
        BiReporter::GetInstance().Report("no_internet_pv");
        ToastOutcome(L"下载NOTE压缩包失败");
      } else {
        AddDownload(id, next, failure->local_path);
      }
      break;
    case kCoverTask:
      if (next.empty()) {
        Toast(L"下载PPT失败");
      } else {
        LOG(ERROR) << "down err:" << failure->url;
        LOG(WARNING) << "try:" << next;
        AddDownload(id, next, failure->local_path);
      }
      break;
    default:
      if (!next.empty()) {
        LOG(ERROR) << "down err:" << failure->url;
        LOG(WARNING) << "try:" << next;
        AddDownload(id, next, failure->local_path);
      }
      break;
  }
  delete failure;
}

void ui_player::OnProgress(DownloadProgress* progress) {
  if (!progress) return;
  // A total of 0 gives no percentage and would be a division by zero. The float division keeps the
  // fraction that integers would cut to 0: 300 of 1200 bytes gives 0.25 and so 25.
  if (progress->total != 0) {
    const int percent =
        static_cast<int>(static_cast<float>(progress->received) / static_cast<float>(progress->total) * 100.0f);
    wchar_t text[128] = {0};
    if (progress->task_id == kAudioTask) {
      std::swprintf(text, 128, L"正在下载音频资源...%d%%", percent);
    } else if (progress->task_id == kNoteTask) {
      std::swprintf(text, 128, L"正在下载压缩包...%d%%", percent);
    } else if (progress->task_id == kCoverTask) {
      std::swprintf(text, 128, L"正在下载课件封面...");
    }
    if (text[0]) Toast(text);
  }
  delete progress;
}

void ui_player::OnAudioOpened() {
  if (m_pView) {
    ::ShowWindow(m_pView->GetHWND(), SW_SHOW);
    Layout();
  }
  if (m_pSliderPlay) m_pSliderPlay->SetEnabled(true);
}

void ui_player::OnParsed(bool success) {
  if (!success) {
    LOG(ERROR) << "parse file error";
    return;
  }
  const std::string images = ReplayRoot() + "/" + m_courseId + "/images/";
  if (!DirectoryExists(images)) CreateDirectories(images);
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    // Two addresses ending in one name get a file each.
    std::map<std::string, std::set<std::string>> urls_of_name;
    // Collects the distinct addresses per file name. For a/1.png and b/1.png the set under 1.png
    // has size 2, so the flag passed below is true for both; one address used by several events
    // stays at size 1.
    for (const OrderRecord& o : m_orders) urls_of_name[FileNameFromUrl(o.url)].insert(o.url);
    std::set<std::string> started;
    for (size_t i = 0; i < m_orders.size(); ++i) {
      OrderRecord& o = m_orders[i];
      const std::string name = FileNameFromUrl(o.url, urls_of_name[FileNameFromUrl(o.url)].size() > 1);
      o.pic_path = images + name;
      // Events sharing a picture each get the path, but only the first starts a download: for
      // pictures A, B, A the third event stops here.
      if (!started.insert(name).second) continue;
      if (Fetched(name, o.pic_path)) continue;
      // The list index becomes the task id, which OnDownloadDone uses to find the event again. The
      // order of m_orders must therefore not change while pictures are loading.
      AddDownload(static_cast<int>(i), o.url, o.pic_path);
      m_cdn.AddResource(static_cast<int>(i), o.url);
    }
  }
  RebuildTipMarkers();
}

// Needs the tips, the duration and the window width, which become known or change at different
// times, so OnParsed, OnAudioDuration and Layout all call it. A duration of 0 is turned away
// because MarkerX divides by it.
void ui_player::RebuildTipMarkers() {
  if (!m_pSliderBarRow || m_duration == 0) return;
  std::vector<TipRecord> tips;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    tips = m_tips;
  }
  if (m_pSliderBar) {
    m_pSliderBar->SetTips(tips);
    m_pSliderBar->RebuildMarkers();
  }
  // Removed from the row and cleared from the list together, so a rebuild neither doubles the
  // markers nor keeps pointers to old ones.
  for (CControlUI* marker : m_tipMarkers) m_pSliderBarRow->Remove(marker);
  m_tipMarkers.clear();
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int w = client.right - client.left;
  for (const TipRecord& tip : tips) {
    const int x = MarkerX(w, tip.time);
    wchar_t attributes[512];
    // Notify recognizes a marker by the name seek_cp, so the two must agree. The button is 10
    // pixels wide, centred on x.
    std::swprintf(attributes, 512,
                  L"name=\"seek_cp\" float=\"true\" pos=\"%d,%d,%d,%d\" normalimage=\"slider/point.png\" "
                  L"hotimage=\"slider/point.png\" pushedimage=\"slider/point.png\" ",
                  x - 5, MarkerTop(), x + 5, MarkerBottom());
    auto* marker = new CButtonUI();
    marker->ApplyAttributeList(attributes);
    // Recorded text: set as the value, never parsed as attributes.
    marker->SetToolTip(::Utf8ToWide(tip.text).c_str());
    // The tag is the second a click seeks to, one past the tip's own whole second: a tip at 12345
    // ms gets 13.
    marker->SetTag(static_cast<UINT_PTR>(tip.time / 1000 + 1));
    m_pSliderBarRow->Add(marker);
    m_tipMarkers.push_back(marker);
  }
}

// Scales a time in ms to the client width, with the duration in seconds: at width 1000 and
// duration 200, a tip at 50000 ms lies at a quarter, so x is 250. The duration must not be 0.
int ui_player::MarkerX(int client_width, int32_t time) const {
  return static_cast<int>(static_cast<float>(client_width) *
                          (static_cast<float>(time) / (static_cast<float>(m_duration) * 1000.0f)));
}

void ui_player::OnAudioDuration(int seconds) {
  m_duration = seconds;
  m_currentSecond = 0;
  if (m_pSliderBar) m_pSliderBar->SetDuration(seconds);
  if (m_pSliderPlay) {
    m_pSliderPlay->SetMinValue(0);
    m_pSliderPlay->SetMaxValue(seconds);
    m_pSliderPlay->SetValue(0);
  }
  RebuildTipMarkers();
  OnAudioPosition(0);
}

void ui_player::OnAudioPosition(int milliseconds) {
  const int s = milliseconds / 1000;
  // Reports within the same second leave the sliders alone. Second 0 is let through, since
  // OnAudioDuration has already set m_currentSecond to 0 and its call must still reset the bar.
  if (s == m_currentSecond && s != 0) return;
  m_currentSecond = s;
  if (m_pSliderPlay) m_pSliderPlay->SetValue(s);
  if (m_pSliderBar) m_pSliderBar->SetPosition(milliseconds);
}

void ui_player::OnCreatePlaybackReply(HttpRequestResult* result) {
  LOG(INFO) << "[Http Response] RSP_FLAG_CREATE_PLAYBACK Picture response";
  Json::Value reply;
  bool ok = false;
  // A missing result, a body that does not parse and a reply without the member all leave ok
  // false.
  if (result && json_read::Parse(result->body, &reply)) json_read::Bool(reply, "success", &ok);
  LOG(INFO) << (ok ? "RSP_FLAG_CREATE_PLAYBACK Success!!" : "RSP_FLAG_CREATE_PLAYBACK Failed!!");
  delete result;
}

void ui_player::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    // DuiLib sends windowinit with the first paint. Until then PlaceSliderBar and
    // SliderBarMouseRule do nothing.
    m_bWindowReady = true;
    PlaceSliderBar();
    return;
  }
  if (!msg.pSender) return;
  if (msg.sType == L"click" && msg.pSender->GetName() == L"seek_cp") {
    const int t = static_cast<int>(msg.pSender->GetTag());
    if (m_pSliderPlay) m_pSliderPlay->SetValue(t);
    LOG(INFO) << "tag:" << t;
    if (t <= m_duration) Seek(t);
  } else if (msg.sType == L"valuechanged" && msg.pSender == m_pSliderPlay) {
    const int v = m_pSliderPlay->GetValue();
    // Slider values are whole seconds, as OnAudioDuration sets the range from 0 to the duration.
    if (v >= 0 && v <= m_duration) Seek(v);
  } else if (msg.sType == L"movevaluechanged" && msg.pSender == m_pSliderPlay) {
    LOG(INFO) << "dongqilai";
  }
}

void ui_player::Layout() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  // Leaves 46 pixels above the view and 40 below it: in a client area of 800 x 600 the view is 798
  // x 514 and ends at 560.
  if (m_pView && m_pView->GetHWND()) MoveWindow(m_pView->GetHWND(), 1, 46, cw - 2, ch - 86, TRUE);
  PlaceToastAndCorner(cw, ch);
  RebuildTipMarkers();
  PlaceSliderBar();
}

void ui_player::PlaceToastAndCorner(int cw, int ch) {
  if (m_pToast && IsWindowVisible(m_pToast->GetHWND())) {
    RECT t{};
    GetWindowRect(m_pToast->GetHWND(), &t);
    const int tw = t.right - t.left, th = t.bottom - t.top;
    // Client coordinates first, centred and 57 pixels above the lower edge, then converted because
    // a popup is placed on the screen.
    POINT at{(cw - tw) / 2, ch - th - 57};
    ClientToScreen(m_hWnd, &at);
    SetWindowPos(m_pToast->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m_pCorner && m_pCorner->GetHWND()) {
    POINT at{cw - 130, 10};
    ClientToScreen(m_hWnd, &at);
    MoveWindow(m_pCorner->GetHWND(), at.x, at.y, 120, 40, TRUE);
  }
}

void ui_player::PlaceSliderBar() {
  if (!m_bWindowReady || !m_pSliderBar || !m_pSliderBar->GetHWND()) return;
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  // Set in 10 pixels from the left, right and bottom edges of the window: 50 up from the bottom
  // with a height of 40.
  MoveWindow(m_pSliderBar->GetHWND(), r.left + 10, r.bottom - 50, (r.right - r.left) - 20, 40, TRUE);
  InvalidateRect(m_pSliderBar->GetHWND(), nullptr, FALSE);
}

// Swaps the floating bar and the window's own slider, so that one of them is shown at a time.
// While the speed popup is open nothing changes, or the bar could vanish from under it.
void ui_player::SliderBarMouseRule() {
  if (!m_bWindowReady || !m_bAudioReady || !m_pSliderBar || m_pSliderBar->IsPopupOpen()) return;
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  // The strip below the bar counts as outside, so moving the mouse down into it hides the bar and
  // brings the plain slider back.
  r.bottom -= 10;
  POINT cursor{};
  GetCursorPos(&cursor);
  if (PtInRect(&r, cursor)) {
    ::ShowWindow(m_pSliderBar->GetHWND(), SW_SHOWNOACTIVATE);
    PlaceSliderBar();
    if (m_pSliderPlay) m_pSliderPlay->SetVisible(false);
  } else {
    ::ShowWindow(m_pSliderBar->GetHWND(), SW_HIDE);
    if (m_pSliderPlay) m_pSliderPlay->SetVisible(true);
  }
}

void ui_player::OnMinimizeClick() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
void ui_player::OnMaximizeClick() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
void ui_player::OnRestoreClick() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0); }
void ui_player::OnCloseClick() {
  BiReporter::GetInstance().Report("close_video_click");
  Close();
}

// OnDestroy and the destructor repeat these stops, so StopAll has to bear several calls. The
// player is set to null and the thread is no longer joinable, which makes their later turns do
// nothing.
void ui_player::OnClosing() {
  LOG(WARNING) << "stop begin";
  m_downloader.StopAll();
  LOG(WARNING) << "m_downloader  stop";
  if (m_pPlayer) {
    m_pPlayer->Stop();
    AudioPlayer::Destroy(m_pPlayer);
    m_pPlayer = nullptr;
  }
  LOG(WARNING) << "ffplayer   stop";
  StopRenderThread();
  LOG(WARNING) << "render engine   stop";
}

LRESULT ui_player::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Nothing posts to the window after this; records still queued for it
  // are freed here rather than dropped with it.
  StopParse();
  m_downloader.StopAll();
  if (m_pPlayer) {
    AudioPlayer::Destroy(m_pPlayer);
    m_pPlayer = nullptr;
  }
  StopRenderThread();
  // Emptied only after the downloads have stopped, or a late callback could queue another record.
  // Kind 0 holds a task id, not a pointer, and must not be deleted.
  FreeQueuedRecords(m_hWnd, kDownloadMessage, kDownloadMessage, [](const MSG& msg) {
    if (msg.wParam == 1) delete reinterpret_cast<DownloadFailure*>(msg.lParam);
    if (msg.wParam == 2) delete reinterpret_cast<DownloadProgress*>(msg.lParam);
  });
  FreeQueuedRecords(m_hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [](const MSG& msg) { delete reinterpret_cast<HttpRequestResult*>(msg.lParam); });
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void ui_player::OnFinalMessage(HWND) {
  // Owned windows went with ours; the view is ours to free.
  m_pSliderBar = nullptr;
  m_pCorner = nullptr;
  m_pToast = nullptr;
  // Has to come last, as no member may be touched after it.
  delete this;
}

// ---------------------------------------------------------------------------
// Timing: the render thread hands due pages and ink to the UI thread.

int ui_player::ReadPosition() {
  std::lock_guard<std::mutex> lock(m_positionLock);
  return m_position;
}

bool ui_player::StartRenderThread() {
  if (m_renderThread.joinable()) return false;
  // Both flags are cleared before the thread exists; a leftover m_stop of 1 would make RenderLoop
  // return at once.
  m_stop = 0;
  m_paused = 0;
  try {
    m_renderThread = std::thread(&ui_player::RenderLoop, this);
  } catch (const std::system_error&) {
    return false;
  }
  if (m_pView) SetTimer(m_pView->GetHWND(), kViewRepaintTimer, kViewRepaintMs, nullptr);
  return true;
}

// Blocks until the current tick and sleep are over. The caller must hold none of the data,
// position, pending or index locks, because a tick takes them and the join would never return. The
// thread itself only posts to the window, so it never waits for the UI thread.
void ui_player::StopRenderThread() {
  if (!m_renderThread.joinable()) return;
  m_stop = 1;
  m_renderThread.join();
}

void ui_player::RenderLoop() {
  while (m_stop == 0) {
    // A pause keeps the thread alive and polling, so Play only has to clear the flag to go on.
    if (m_paused) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kIdleMs));
      continue;
    }
    Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
  LOG(INFO) << "core rotine break!!";
}

// Runs on the render thread and touches no window: it stores what is due and posts. Without page
// events it returns early, so no ink is taken either.
void ui_player::Tick() {
  const int p = ReadPosition();
  bool switched = false;
  {
    std::lock_guard<std::mutex> lock(m_dataLock);
    if (m_orders.empty()) {
      LOG(WARNING) << "order.size == 0";
      return;
    }
    const int e = replay_timing::PageIndexAt(m_orders, static_cast<uint32_t>(p));
    // An index of -1 keeps the page already shown, and an unchanged index posts nothing, so the
    // picture is loaded once per change and not on each tick.
    if (e >= 0 && e != m_lastPageIndex) {
      const OrderRecord& o = m_orders[e];
      m_pageRotation = o.rotation;
      m_pagePath = AnsiToWide(o.pic_path);
      m_pageNumber = o.idx;
      m_lastPageIndex = e;
      LOG(WARNING) << "bk image-sn=" << m_pageNumber;
      switched = true;
    }
  }
  if (switched) PostMessageW(m_hWnd, kRenderMessage, 1, 0);
  // Called after the block above has released m_dataLock, which it takes again; std::mutex cannot
  // be locked twice by one thread.
  TakeDuePens(p);
}

// Moves the due records to m_pending. With next at 3, records 3, 4 and 5 at 900, 950 and 1010 ms
// and the position at 1000, it takes 3 and 4 and stores 5. Reading and storing the index under
// separate locks works because Seek, which also writes it, joins this thread first.
void ui_player::TakeDuePens(int position) {
  int next;
  {
    std::lock_guard<std::mutex> lock(m_indexLock);
    next = m_nextPenIndex;
  }
  {
    // Locks are taken in the order data, pending, index. Seek takes data before index as well; a
    // reversed order elsewhere could deadlock.
    std::lock_guard<std::mutex> data(m_dataLock);
    std::lock_guard<std::mutex> pending(m_pendingLock);
    const int taken = replay_timing::TakeDuePens(m_pens, next, position, &m_pending);
    std::lock_guard<std::mutex> index(m_indexLock);
    m_nextPenIndex = taken;
  }
  PostMessageW(m_hWnd, kRenderMessage, 2, 0);
}

void ui_player::ShowCurrentPage() {
  std::wstring path;
  int rotation, number;
  {
    // Copied so that the picture loads without holding up the render thread. If two page changes
    // were posted before this runs, both messages show the later page.
    std::lock_guard<std::mutex> lock(m_dataLock);
    path = m_pagePath;
    rotation = m_pageRotation;
    number = m_pageNumber;
  }
  if (!m_pView) return;
  m_pView->LoadPicture(path, rotation);
  // A number of -1 sets no page, and the page already current is not set again.
  if (number != -1 && number != m_pView->current_page()) {
    m_pView->SetPage(number);
    m_pView->RecalcLayout();
  }
}

void ui_player::DrawPending() {
  // Held while drawing, so new ink waits and the recorded order is kept. The render thread may be
  // waiting here with m_dataLock in hand, so nothing called below may take that lock.
  std::lock_guard<std::mutex> lock(m_pendingLock);
  if (m_pView)
    for (const InkCommand& c : m_pending) m_pView->DrawInkCommand(c);
  m_pending.clear();
}

void ui_player::Play() {
  // State 1 is playing and 2 is paused; a repeated call changes nothing.
  if (m_playState == 1) {
    LOG(ERROR) << "why get here????";
    return;
  }
  if (m_pPlayer) m_pPlayer->Play();
  m_paused = 0;
  m_stop = 0;
  // Does nothing after a pause, when the thread is still alive and clearing m_paused was enough.
  StartRenderThread();
  m_playState = 1;
  // At the end: again from the start. The seek leaves the button showing
  // pause; our kit has toggled it before it told the bar of the click.
  if (m_currentSecond == m_duration) Seek(0);
}

void ui_player::Pause() {
  if (m_playState == 2) {
    LOG(ERROR) << "why get here????";
    return;
  }
  if (m_pPlayer) m_pPlayer->Pause();
  // The thread idles instead of ending, so m_nextPenIndex and the page stay where they are for the
  // next Play.
  m_paused = 1;
  m_stop = 0;
  m_playState = 2;
}

void ui_player::Seek(int second) {
  // Joined before any lock is taken, and so that no tick moves the page or pen index during the
  // jump.
  StopRenderThread();
  if (m_pPlayer) m_pPlayer->Pause();
  const int c = second * 1000;
  {
    // Written here because the player's next report comes later, and the restarted thread would
    // otherwise tick at the old position.
    std::lock_guard<std::mutex> lock(m_positionLock);
    m_position = c;
  }
  {
    std::lock_guard<std::mutex> data(m_dataLock);
    std::lock_guard<std::mutex> index(m_indexLock);
    const int m = static_cast<int>(m_pens.size());
    const int f = replay_timing::SeekPenIndex(m_pens, static_cast<uint32_t>(c));
    LOG(WARNING) << "seek time:" << c << ", wait pos=" << f;
    // An empty pen list gives f = 0 and m = 0, so this test keeps m_pens[0] from being read.
    if (f < m && m_pView) {
      // Going forward only adds ink, going back starts from a cleared view. With m_nextPenIndex at
      // 40, a seek to record 60 draws 40 to 60, and one to record 25 clears and draws 0 to 25.
      const int from = f <= m_nextPenIndex ? 0 : m_nextPenIndex;
      if (f <= m_nextPenIndex) m_pView->ClearInk();
      m_pView->SetBulkDrawing(true);
      for (int i = from; i <= f; ++i) m_pView->DrawInkCommand(m_pens[i].command);
      m_pView->SetBulkDrawing(false);
    }
    if (f < m) m_nextPenIndex = f;
  }
  if (!m_renderThread.joinable()) StartRenderThread();
  // A seek ends in playing even from a pause: StartRenderThread has cleared m_paused, and the
  // state and the bar's button follow.
  m_playState = 1;
  if (m_pPlayer) {
    if (m_pSliderBar) m_pSliderBar->SetStartSelected(true);
    m_pPlayer->Play();
    m_pPlayer->Seek(second);
  }
}

void ui_player::SetSpeed(const std::wstring& label, float factor) {
  // Read before the player stops and reopens, since this second is what the sliders and the seek
  // below return to.
  const int s = m_pSliderBar ? m_pSliderBar->GetSliderValue() : m_currentSecond;
  if (!m_pPlayer) return;
  m_pPlayer->Stop();
  // Play returns at once in state 1, so the state is set to paused first. If Open fails it stays
  // that way, and a later click on play is still accepted.
  m_playState = 2;
  // The speed is an argument of Open, so a change means opening the file again and seeking back to
  // the old second.
  if (!m_pPlayer->Open(m_audioPath.c_str(), factor)) return;
  Play();
  if (m_pSliderBar) m_pSliderBar->SetStartSelected(true);
  if (m_pSliderPlay) m_pSliderPlay->SetValue(s);
  if (m_pSliderBar) m_pSliderBar->SetPosition(s * 1000);
  Seek(s);
  ShowSpeedToast(label);
}

void ui_player::ShowSpeedToast(const std::wstring& label) {
  auto* toast = new ui_toast_wnd(m_hWnd);
  // No member keeps this toast, so it is told to close itself once hidden. It is separate from
  // m_pToast, whose text stays untouched.
  toast->SetCloseAfterHide(true);
  if (!toast->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW)) {
    delete toast;
    return;
  }
  RECT w{}, tc{};
  GetWindowRect(m_hWnd, &w);
  GetClientRect(toast->GetHWND(), &tc);
  // Centres a width of 88 in the window: with the left edge at 100 and a width of 988, x is 100 +
  // 450 = 550.
  const int x = w.left + ((w.right - w.left) - 88) / 2, y = w.bottom - (tc.bottom - tc.top) - 36;
  toast->ShowText(kToastHeight, label);
  // The text sizes the toast to itself: the speed toast keeps its 88 x 48.
  MoveWindow(toast->GetHWND(), x, y, 88, 48, TRUE);
}
