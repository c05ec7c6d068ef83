/*
 * Shows a tab's HTML5 courseware in a web view, with a writing area, a shape canvas and a load
 * failure page laid over it. SetCoursewareInfo builds these windows once. The web view's callbacks
 * arrive on another thread and are posted to the parent window; OnUIMessage takes them on the UI
 * thread, where player messages update page, step and scroll for the layers and the delegate. A
 * timer thread shares the load state and reports whether the player started in time. Close takes
 * the layers down at once, but the object may live on until its browser has ended.
 */
#include "whiteboard/WhiteBoardH5Imple.h"

#include <glog/logging.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BiReporter.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "windows/CoursewareLoadToastWnd.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 0;
constexpr UINT kRefreshMs = 50;
constexpr int kBoardWidth = 8000;
// Popups are placed in screen coordinates, unlike the web view's child window, so Move has to
// convert for them.
constexpr DWORD kLayerStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

// Records the page posts itself from the runtime's thread. Bridge calls
// are named after their function, and no bridge function has these names.
const char kLoadingState[] = "loading_state";
const char kBrowserClosed[] = "browser_closed";

// Callers do their sums in long long first: an activePage of INT_MIN less 1 stays at INT_MIN here
// instead of overflowing an int.
int Clamp(long long value) { return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value))); }

// A bridge argument as text: strings as they are, numbers and booleans
// written out, anything else empty.
std::string ArgText(const CefRefPtr<CefListValue>& args, size_t i) {
  if (!args || i >= args->GetSize()) return std::string();
  switch (args->GetType(i)) {
    case VTYPE_STRING: return args->GetString(i).ToString();
    case VTYPE_INT: return std::to_string(args->GetInt(i));
    case VTYPE_DOUBLE: return WriteJsonCompact(Json::Value(args->GetDouble(i)), false);
    case VTYPE_BOOL: return args->GetBool(i) ? "true" : "false";
    default: return std::string();
  }
}

// A member of the player's JSON: a whole number in range, or a string's
// leading decimal digits; anything else counts as missing.
bool PlayerInt(const Json::Value& object, const char* key, int* out) {
  if (!json_read::Has(object, key)) return false;
  const Json::Value& value = object[key];
  if (value.isString()) return json_read::LenientInt(value, out);
  return value.isIntegral() && json_read::Int(object, key, out);
}

// The decimal integer a scroll event's piece starts with, clamped to int;
// 0 when it starts with none.
int ScrollValue(const std::string& piece) { return Clamp(std::strtoll(piece.c_str(), nullptr, 10)); }

// The JSON of a player message, logged as it came.
bool ParsePlayerJson(const char* name, const std::string& param, Json::Value* out) {
  LOG(WARNING) << name << " : " << param;
  if (json_read::Parse(param, out)) return true;
  LOG(ERROR) << "parse cmd error," << param;
  return false;
}

// Empty pieces are kept: "scroll,120," gives "scroll", "120" and "". Even an empty text gives one
// piece, so front() and back() on the result are valid.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

}  // namespace

// The page's web view: it tells the page when its window has gone, after
// which it calls the page no more.
class WhiteBoardH5Imple::PlayerView : public WebView {
 public:
  PlayerView(WhiteBoardH5Imple* page, std::string url) : WebView(page, std::move(url)), page_(page) {}
  // The page destroys the window itself and needs no word of it.
  void Detach() { page_ = nullptr; }

 protected:
  void OnFinalMessage(HWND hwnd) override {
    // The pointer is copied first because the base call may free this view, and the page is told
    // last because OnViewGone may delete the page.
    WhiteBoardH5Imple* page = page_;
    WebView::OnFinalMessage(hwnd);  // may free this view
    if (page) page->OnViewGone();
  }

 private:
  WhiteBoardH5Imple* page_;
};

// Stores its arguments only. The windows come with SetCoursewareInfo, which leaves the owner time
// to set the delegate, and until then the other methods find null pointers and skip the missing
// parts.
WhiteBoardH5Imple::WhiteBoardH5Imple(int tab_id, HWND parent, TabInfo tab)
    : WhiteBoard(tab_id), tab_(std::move(tab)), parent_(parent) {}

WhiteBoardH5Imple::~WhiteBoardH5Imple() {
  // After Close this finds the handles and the canvas already cleared and does nothing; it matters
  // for a page deleted without that cleanup.
  StopLoadWatch();
  if (canvas_) DestroyVellix(canvas_);
}

WebView* WhiteBoardH5Imple::web_view() const { return web_view_; }

// The pointer is handed out only while its window exists, since an owned popup is destroyed along
// with its owner. Callers ask here each time instead of using view_ directly.
SuperClassView* WhiteBoardH5Imple::View() const { return view_ && IsWindow(view_hwnd_) ? view_ : nullptr; }

HWND WhiteBoardH5Imple::load_failed_window() const { return IsWindow(failed_hwnd_) ? failed_hwnd_ : nullptr; }

void WhiteBoardH5Imple::SetCoursewareInfo(Json::Value courseware) {
  if (courseware_set_) {
    LOG(WARNING) << "courseware of tab " << tab_id << " set again, ignored";
    return;
  }
  // The main program hands over one {"url"} object, the tab list an array.
  Json::Value first = courseware.isArray() ? courseware.get(Json::ArrayIndex(0), Json::Value()) : courseware;
  std::string url;
  // Input without a usable "url" returns before courseware_set_ is set, so a later call with good
  // data still builds the page.
  if (!first.isObject() || !json_read::Text(first, "url", &url) || url.empty()) {
    LOG(WARNING) << "unmarshal h5 courseware fail: " << WriteJsonCompact(courseware, false);
    return;
  }
  courseware_set_ = true;
  // "lesson" becomes "lesson?role=STUDENT", and "lesson?id=5" becomes "lesson?id=5&role=STUDENT".
  player_address_ = url + (url.find('?') == std::string::npos ? "?" : "&") + "role=STUDENT";
  LOG(INFO) << "h5 courseware of tab " << tab_id << ": " << player_address_;

  web_view_ = new PlayerView(this, player_address_);
  web_view_->Create(parent_, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  bridge_.set_web_view(web_view_);

  view_ = new SuperClassView(true);
  view_hwnd_ = view_->Create(parent_, L"", kLayerStyle, 0);
  if (view_hwnd_) {
    // No callback is passed, so WM_TIMER goes to the writing area's own window procedure every 50
    // ms, and the timer ends with that window.
    SetTimer(view_hwnd_, kRefreshTimer, kRefreshMs, nullptr);
    view_->SetDelegate(this);
  } else {
    LOG(ERROR) << "writing area of tab " << tab_id << " not created";
    delete view_;
    view_ = nullptr;
  }

  failed_ = new LoadFailedPageWnd();
  // The web view has to be created before this, as its window is passed as the parent.
  failed_hwnd_ = failed_->Create(web_view_->GetHWND(), L"", kLayerStyle, 0);
  if (!failed_hwnd_) {
    delete failed_;
    failed_ = nullptr;
  }

  canvas_ = CreateVellix(parent_, this);
  if (canvas_) {
    // A board of 8000 by 5800 has its centre at (4000, 2900), the offsets RelayCanvasInput adds.
    // Mode 11 makes the canvas hand its input on until SetTool chooses another mode.
    canvas_->Create(kBoardWidth, 5800);
    canvas_->SetTool(11);
    canvas_->SetTextEditable(false);
  }

  BiReporter::GetInstance()->ReportWithArgs("v2_log_load_courseware_start", {{"tab_id", std::to_string(tab_id)}});
  StartLoadWatch();
}

void WhiteBoardH5Imple::StartLoadWatch() {
  // A one-shot timer: the period is 0, so OnLoadWatch runs once, on a pool thread, after
  // load_watch_ms_. If the queue or the timer cannot be made, both handles end up null,
  // StopLoadWatch has nothing to do, and the page runs without a timed report.
  load_queue_ = CreateTimerQueue();
  if (!load_queue_ ||
      !CreateTimerQueueTimer(&load_timer_, load_queue_, &OnLoadWatch, this, load_watch_ms_, 0, WT_EXECUTEDEFAULT)) {
    LOG(ERROR) << "no load watch for tab " << tab_id;
    if (load_queue_) DeleteTimerQueueEx(load_queue_, INVALID_HANDLE_VALUE);
    load_queue_ = nullptr;
    load_timer_ = nullptr;
  }
}

void WhiteBoardH5Imple::StopLoadWatch() {
  // INVALID_HANDLE_VALUE makes the call wait for a callback that is already running, so
  // OnLoadWatch cannot touch the page or its delegate afterwards. It also means that
  // WhiteBoardStatusChanged must not wait for the UI thread, which may be blocked here.
  if (load_timer_) DeleteTimerQueueTimer(load_queue_, load_timer_, INVALID_HANDLE_VALUE);
  if (load_queue_) DeleteTimerQueueEx(load_queue_, INVALID_HANDLE_VALUE);
  load_timer_ = nullptr;
  load_queue_ = nullptr;
}

// On the timer thread.
void CALLBACK WhiteBoardH5Imple::OnLoadWatch(PVOID param, BOOLEAN) {
  auto* page = static_cast<WhiteBoardH5Imple*>(param);
  // A failed exchange loads the current value into state, and the loop tests it again. If state
  // was 2 and the player sets 0 just before the exchange, the exchange fails, state becomes 0, and
  // the loop ends without overwriting it.
  int state = page->load_state_.load();
  // A player that starts meanwhile wins: its 0 is reported.
  while (state != 0 && !page->load_state_.compare_exchange_weak(state, 1)) {
  }
  const int status = state == 0 ? 0 : 1;
  LOG(INFO) << "load watch of tab " << page->tab_id << ": " << status;
  if (WhiteBoard::Delegate* d = page->delegate) d->WhiteBoardStatusChanged(page->tab_id, status);
}

void WhiteBoardH5Imple::Close() {
  // The object can outlive the first call while its browser ends, so a second call must not start
  // the teardown again.
  if (closing_) return;
  closing_ = true;
  // The owner may be gone before the browser: nothing reports after this.
  StopLoadWatch();
  if (load_failed_window()) failed_->Close(1);
  failed_ = nullptr;
  failed_hwnd_ = nullptr;
  // The delegate is cleared before the window closes, so that the writing area's closing cannot
  // call back into this page.
  if (SuperClassView* view = View()) {
    view->SetDelegate(nullptr);
    view->Close(1);
  }
  view_ = nullptr;
  view_hwnd_ = nullptr;
  if (canvas_) {
    DestroyVellix(canvas_);
    canvas_ = nullptr;
  }
  // Either no courseware was ever set or the view's window went first (OnViewGone); there is no
  // browser to wait for, so the page ends here.
  if (!web_view_) {
    delete this;
    return;
  }
  // The view may exist for a while yet, so it is hidden now. When the browser has already ended,
  // or CloseBrowser returns false, no later event is awaited and FinishClose runs at once.
  ShowWindow(web_view_->GetHWND(), SW_HIDE);
  // The page's unload handlers run; the browser's end finishes the close.
  if (browser_closed_ || !web_view_->CloseBrowser()) FinishClose();
}

void WhiteBoardH5Imple::FinishClose() {
  // Detach must come before DestroyWindow: destroying the window leads to the view's
  // OnFinalMessage, which would otherwise call OnViewGone and, with closing_ set, delete this page
  // before the delete below.
  if (PlayerView* view = web_view_) {
    web_view_ = nullptr;
    bridge_.set_web_view(nullptr);
    view->Detach();
    // Its delegate is let go of here: no call reaches this page after it.
    if (IsWindow(view->GetHWND())) DestroyWindow(view->GetHWND());
  }
  delete this;
}

void WhiteBoardH5Imple::OnViewGone() {
  // Reached when the view's window is destroyed by something other than FinishClose, such as the
  // end of the parent. Before Close the page object stays, since its owner still holds it, and
  // Close then takes the path without a web view.
  web_view_ = nullptr;
  bridge_.set_web_view(nullptr);
  if (closing_) delete this;
}

void WhiteBoardH5Imple::OnBrowserClosedOnUi() {
  // Remembered because the browser may end before the owner calls Close, which would otherwise
  // wait for an event that has already come.
  browser_closed_ = true;
  if (closing_) FinishClose();
}

void WhiteBoardH5Imple::Show() {
  if (web_view_) ShowWindow(web_view_->GetHWND(), SW_SHOWNORMAL);
  if (View()) ShowWindow(view_hwnd_, SW_SHOWNORMAL);
  if (canvas_) {
    canvas_->Show();
    canvas_->SetPage(current_page_);
  }
  // The owner hears the page, count and step each time the tab is shown, even if nothing changed
  // while it was hidden.
  if (delegate) delegate->OnPageChanged(tab_id, current_page_, page_count_, current_step_);
  if (load_state_ == 1) {
    if (HWND failed = load_failed_window()) ShowWindow(failed, SW_SHOWNORMAL);
  }
}

void WhiteBoardH5Imple::Hide() {
  if (HWND failed = load_failed_window()) ShowWindow(failed, SW_HIDE);
  if (SuperClassView* view = View()) view->ResetTool();
  if (web_view_) ShowWindow(web_view_->GetHWND(), SW_HIDE);
  if (View()) ShowWindow(view_hwnd_, SW_HIDE);
  if (canvas_) canvas_->Hide();
}

void WhiteBoardH5Imple::Move(int x, int y, int width, int height) {
  // The web view takes the parent's client coordinates as they are; the other windows get the
  // parent's window origin added. With the parent at (100, 50), x = 10 and y = 40 put them at
  // (110, 90).
  if (web_view_) MoveWindow(web_view_->GetHWND(), x, y, width, height, FALSE);
  RECT parent{};
  GetWindowRect(parent_, &parent);
  if (View()) MoveWindow(view_hwnd_, parent.left + x, parent.top + y, width, height, TRUE);
  if (HWND failed = load_failed_window()) MoveWindow(failed, parent.left + x, parent.top + y, width, height, TRUE);
  if (canvas_) canvas_->Move(parent.left + x, parent.top + y, width, height);
  // Scroll offsets depend on the width alone, so a change of height needs no new scroll. They are
  // worked out again from the player's own value, not from pixels already rounded for the old
  // width.
  if (width != page_width_) {
    page_width_ = width;
    ApplyScroll(scroll_value_);
  }
}

void WhiteBoardH5Imple::NextStep() { bridge_.NextStep(); }

void WhiteBoardH5Imple::PrevStep() { bridge_.PrevStep(); }

void WhiteBoardH5Imple::GotoPage(int page, int step) {
  // Stored at once, even if the player is not ready: OnPlayerInit finds a page other than -1 and
  // asks for it again, with step 0. The writing area and the canvas are not switched here but when
  // the player reports the page.
  current_page_ = page;
  current_step_ = step;
  bridge_.GotoPage(page, step);
}

void WhiteBoardH5Imple::Refresh() {
  LOG(INFO) << "refresh";
  if (!web_view_) {
    // Nothing to reload.
    if (delegate) delegate->OnRefreshDone();
    return;
  }
  web_view_->Reload();
  // Loading events are posted and read later on this thread. The refresh counts as done only after
  // a start and then a stop have been seen.
  refresh_pending_ = true;
  refresh_saw_loading_ = false;
}

void WhiteBoardH5Imple::DrawPenSegment(const PenSegment* segment) {
  SuperClassView* view = View();
  if (view && segment) view->DrawPenSegment(*segment);
}

void WhiteBoardH5Imple::SetTool(int tool) {
  // Kept for OnMessage, because the canvas mode cannot tell the pen from the eraser: both use mode
  // 11.
  tool_ = tool;
  ApplyTool(tool, canvas_, View());
}

void WhiteBoardH5Imple::SetPenWidth(int width) {
  if (canvas_) canvas_->SetPenWidth(width);
}

void WhiteBoardH5Imple::SetPenColor(uint32_t argb) {
  if (canvas_) canvas_->SetPenColor(argb);
}

void WhiteBoardH5Imple::NotifyPageChanged() {
  if (delegate) delegate->OnPageChanged(tab_id, current_page_, page_count_, current_step_);
}

void WhiteBoardH5Imple::DrawEraser(int page, float x1, float y1, float x2, float y2) {
  if (SuperClassView* view = View()) view->DrawEraser(page, x1, y1, x2, y2);
}

HWND WhiteBoardH5Imple::GetCanvasHwnd() { return canvas_ ? canvas_->GetHwnd() : nullptr; }

void WhiteBoardH5Imple::SetCanvasVisible(bool visible) {
  // Ink and shapes are switched together; the courseware beneath them stays as it is.
  if (View()) ShowWindow(view_hwnd_, visible ? SW_SHOW : SW_HIDE);
  if (!canvas_) return;
  if (visible)
    canvas_->Show();
  else
    canvas_->Hide();
}

Json::Value WhiteBoardH5Imple::GetCoursewareInfo() {
  Json::Value entry(Json::objectValue);
  // This is the player address with the role parameter already added, not the url as it was given;
  // it stays unset until SetCoursewareInfo has accepted one.
  entry["url"] = player_address_;
  Json::Value list(Json::arrayValue);
  list.append(entry);
  return list;
}

Json::Value WhiteBoardH5Imple::GetGraphics() { return ReadGraphics(canvas_); }

void WhiteBoardH5Imple::SetGraphics(Json::Value graphics) { WriteGraphics(canvas_, graphics); }

void WhiteBoardH5Imple::ApplyGraphicsChange(int kind, std::string change) { ApplyChange(canvas_, kind, change); }

void WhiteBoardH5Imple::SetDisplayMode(int state) {
  // The same value that the load watch and OnLoadError write; Show reads it to decide whether the
  // failure page comes back with the tab.
  load_state_ = state;
  if (HWND failed = load_failed_window()) ShowWindow(failed, state == 1 ? SW_SHOWNORMAL : SW_HIDE);
}

// ---- the web view's callbacks, on the runtime's thread

void WhiteBoardH5Imple::Post(const char* name, Json::Value params) {
  // Ownership goes with the message: OnUIMessage frees it on the UI thread.
  auto* message = new UIMessage;
  message->name = name;
  message->params = std::move(params);
  message->receiver = this;
  // A parent that is gone took the view with it (OnViewGone).
  PostUIMessage(parent_, message);
}

void WhiteBoardH5Imple::OnSetAddress(const std::string& url) { LOG(INFO) << "OnSetAddress" << url; }

void WhiteBoardH5Imple::OnSetTitle(const std::string& title) { LOG(INFO) << "OnSetTitle" << title; }

void WhiteBoardH5Imple::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  // The arguments are turned into text on the runtime's thread, so only plain JSON crosses to the
  // UI thread. For a "sendMessage" call the first argument is the command and the second its data;
  // a missing one becomes an empty string.
  Json::Value params(Json::objectValue);
  params["cmd"] = ArgText(args, 0);
  params["param"] = ArgText(args, 1);
  Post(name.c_str(), std::move(params));
}

void WhiteBoardH5Imple::OnBrowserClosed() { Post(kBrowserClosed, Json::Value()); }

void WhiteBoardH5Imple::OnLoadingStateChange(bool isLoading, bool, bool) {
  Json::Value params(Json::objectValue);
  params["loading"] = isLoading;
  Post(kLoadingState, std::move(params));
}

void WhiteBoardH5Imple::OnLoadError(CefRefPtr<CefFrame>, int error_code, const std::string& error_text,
                                    const std::string& failed_url) {
  LOG(ERROR) << "courseware of tab " << tab_id << " failed to load (" << error_code << " " << error_text
             << "): " << failed_url;
  BiReporter::GetInstance()->Report("v2_error_load_courseware_fail");
  // Only the shared state is written, because windows belong to the UI thread. A load watch still
  // pending reports the failure, unless the player starts before it fires and sets 0.
  load_state_ = 1;
}

// ---- on the UI thread

void WhiteBoardH5Imple::OnUIMessage(UIMessage* message) {
  // Frees the message on every return. It is held in a local, not in the page, so it is still
  // valid when the browser's end deletes the page below.
  std::unique_ptr<UIMessage> owned(message);
  if (message->name == kBrowserClosed) {
    OnBrowserClosedOnUi();  // may delete this page
    return;
  }
  // A closed page waits for its browser only.
  if (closing_) return;
  if (message->name == kLoadingState) {
    bool loading = false;
    json_read::Bool(message->params, "loading", &loading);
    // A stop already queued when Refresh ran is ignored, as refresh_saw_loading_ is still false
    // then.
    if (!refresh_pending_) return;
    if (loading) {
      refresh_saw_loading_ = true;
    } else if (refresh_saw_loading_) {
      refresh_pending_ = false;
      if (delegate) delegate->OnRefreshDone();
    }
    return;
  }
  // "DownloadProgress" and "DownloadComplete" are read and have no use here.
  if (message->name != "sendMessage") return;
  std::string cmd, param;
  json_read::Text(message->params, "cmd", &cmd);
  json_read::Text(message->params, "param", &param);
  HandlePlayerMessage(cmd, param);
}

void WhiteBoardH5Imple::HandlePlayerMessage(const std::string& cmd, const std::string& param) {
  if (cmd == "SEND_PLAYER_INIT") {
    OnPlayerInit(param);
  } else if (cmd == "SEND_PLAYER_PAGE") {
    OnPlayerPage(param);
  } else if (cmd == "SEND_PLAYER_STEP") {
    OnPlayerStep(param);
  } else if (cmd == "SEND_PLAYER_EVENT") {
    OnPlayerEvent(param);
  }
}

void WhiteBoardH5Imple::OnPlayerInit(const std::string& param) {
  Json::Value init;
  // Unreadable data leaves the load state alone, so the load watch can still report a failure.
  if (!ParsePlayerJson("PlayerInit", param, &init)) return;
  load_state_ = 0;
  if (delegate) delegate->WhiteBoardStatusChanged(tab_id, 0);
  int total = 0, active = 0;
  const bool has_total = PlayerInt(init, "totalPage", &total);
  const bool has_active = PlayerInt(init, "activePage", &active);
  if (has_total) page_count_ = total;
  // -1 stands for no page chosen yet, and the player's own page is taken: activePage 3 becomes 2,
  // as pages count from 0 here. If the player reports its start again, for instance after a
  // reload, the page is no longer -1 and the player is sent back to it.
  if (current_page_ == -1) {
    if (has_active) current_page_ = Clamp(static_cast<long long>(active) - 1);
  } else {
    // The owner asked for a page before the player was ready.
    bridge_.GotoPage(current_page_, 0);
  }
  NotifyPageChanged();
  if (SuperClassView* view = View()) view->SetCurrentPage(current_page_);
  if (canvas_) canvas_->SetPage(current_page_);
  BiReporter::GetInstance()->ReportWithArgs("v2_log_load_courseware_success", {{"tab_id", std::to_string(tab_id)}});
}

void WhiteBoardH5Imple::OnPlayerPage(const std::string& param) {
  Json::Value page;
  if (!ParsePlayerJson("PlayerPage", param, &page)) return;
  int active = 0, total = 0;
  // Both numbers are required before any field changes, so a half-filled message cannot leave a
  // new page beside an old count. A step message, by contrast, may carry just some of its members.
  if (!PlayerInt(page, "activePage", &active) || !PlayerInt(page, "totalPage", &total)) {
    LOG(WARNING) << "format error " << param;
    return;
  }
  current_page_ = Clamp(static_cast<long long>(active) - 1);
  page_count_ = total;
  current_step_ = 0;
  if (SuperClassView* view = View()) {
    view->ResetTool();
    view->SetCurrentPage(current_page_);
  }
  NotifyPageChanged();
  // A new page starts at its top; a later resize must not scroll it back.
  scroll_value_ = 0;
  ApplyScroll(0);
  if (canvas_) canvas_->SetPage(current_page_);
}

void WhiteBoardH5Imple::OnPlayerStep(const std::string& param) {
  LOG(INFO) << "player step change" << param;
  Json::Value step;
  if (!json_read::Parse(param, &step)) return;
  int value = 0;
  // Each member is optional, and a missing one keeps its former value. Only the numbers and the
  // owner's view of them change; the writing area and the canvas are not switched to another page
  // here.
  if (PlayerInt(step, "totalPage", &value)) page_count_ = value;
  if (PlayerInt(step, "activePage", &value)) current_page_ = Clamp(static_cast<long long>(value) - 1);
  if (PlayerInt(step, "activeStep", &value)) current_step_ = value;
  NotifyPageChanged();
}

// "scroll,<value>,1" (at least three pieces) scrolls the ink and the
// shapes with the player's content.
void WhiteBoardH5Imple::OnPlayerEvent(const std::string& text) {
  // The owner gets every event text unchanged, before and regardless of the scroll handling, which
  // applies only while scroll_sync_ is on.
  if (delegate) delegate->OnHtmlEvent(text);
  if (!scroll_sync_) return;
  const std::vector<std::string> pieces = SplitAtCommas(text);
  if (pieces.size() < 3 || pieces.front() != "scroll" || pieces.back() != "1") return;
  // The value is the last piece but one: "scroll,250,1" gives 250, and so does "scroll,x,250,1",
  // while "scroll,250,0" was turned away above.
  scroll_value_ = ScrollValue(pieces[pieces.size() - 2]);
  scroll_content_ = text;
  ApplyScroll(scroll_value_);
}

void WhiteBoardH5Imple::ApplyScroll(int value) {
  // The player's value is measured against kPlayerWidth. Half of kPlayerWidth on a page 1000
  // pixels wide gives 500 pixels for the writing area and, below, 4000 board units for the canvas.
  // Multiplying in 64 bits before dividing avoids overflow and keeps the fraction until the end.
  scroll_pixels_ = Clamp(static_cast<long long>(value) * page_width_ / kPlayerWidth);
  if (SuperClassView* view = View()) view->SetScrollOffset(scroll_pixels_);
  canvas_scroll_ = Clamp(static_cast<long long>(value) * kBoardWidth / kPlayerWidth);
  if (canvas_) canvas_->SetScrollOffset(canvas_scroll_, true);
  if (delegate) delegate->OnScrollChanged(canvas_scroll_, scroll_content_);
}

void WhiteBoardH5Imple::ApplyTeacherScroll(int scroll) {
  // Here the scroll is in thousandths of the page width: 250 on a page 1200 pixels wide gives 300
  // pixels. Only the writing area moves, and scroll_value_ is untouched, so the next ApplyScroll
  // replaces this offset.
  teacher_scroll_pixels_ = Clamp(static_cast<long long>(page_width_) * scroll / 1000);
  if (SuperClassView* view = View()) view->SetScrollOffset(teacher_scroll_pixels_);
}

// ---- the canvas and the writing area

void WhiteBoardH5Imple::OnGraphicsChanged(int kind, const char* text) {
  // The tab's id is added for the owner; the text is passed through uncopied and is valid during
  // the call only.
  if (delegate) delegate->OnGraphicsChanged(tab_id, kind, text);
}

void WhiteBoardH5Imple::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  RelayCanvasInput(tool_, message, wParam, lParam, View());
}

void WhiteBoardH5Imple::OnDrawEraser(float x1, float y1, float x2, float y2) {
  if (delegate) delegate->OnDrawEraser(x1, y1, x2, y2);
}

void WhiteBoardH5Imple::OnEraseArea(float x1, float y1, float x2, float y2) {
  if (delegate) delegate->OnEraseArea(x1, y1, x2, y2);
}

void WhiteBoardH5Imple::OnToolReset() {
  // Passed on only: tool_ and the canvas mode stay as they are until SetTool is called.
  if (delegate) delegate->OnToolReset();
}
