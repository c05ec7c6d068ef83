#include "windows/CoursewareBaseWnd.h"

#include <glog/logging.h>

#include <memory>

using namespace DuiLib;

namespace {

constexpr int kWindowGone = 1;
constexpr int kBrowserGone = 2;
constexpr DWORD kTitleBarStyle = WS_POPUP | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// Bridge arguments the page left out or gave another type read as empty.
std::string StringArg(const CefRefPtr<CefListValue>& args, size_t i) {
  return args && i < args->GetSize() && args->GetType(i) == VTYPE_STRING ? args->GetString(i).ToString()
                                                                          : std::string();
}

}  // namespace

// What the page said, for the window's thread; the receiver frees it, or
// the poster when the window is gone.
struct CoursewareBaseWnd::PageCall {
  bool address = false;  // an address change, `text` the address
  std::string name;
  std::string first;
  std::string text;
};

CoursewareBaseWnd::CoursewareBaseWnd(std::string start_url, int kind) : start_url_(std::move(start_url)), kind_(kind) {}

void CoursewareBaseWnd::InitWindow() {
  SetIcon(107);
  SetWindowTextW(m_hWnd, L"课件库");
  btn_min_ = m_PaintManager.FindControl(L"btnMin");
  btn_max_ = m_PaintManager.FindControl(L"btnMax");
  btn_restore_ = m_PaintManager.FindControl(L"btnRestore");
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  lb_title_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"lbTitle"));
  LOG(INFO) << "WebBrowser with start page: " << start_url_;
  web_view_ = new WebView(this, start_url_);
  web_view_->Create(m_hWnd, L"", WebView::kChildStyle, 0);
  if (kind_ != 0) {
    title_bar_ = new TitleBarWnd(this, 0);
    title_bar_->Create(web_view_->GetHWND(), L"", kTitleBarStyle, 0);
  }
  if (lb_title_) lb_title_->SetText(L"我的课件库");
}

void CoursewareBaseWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (msg.pSender == btn_min_) return RequestMinimize();
    if (msg.pSender == btn_close_) return RequestClose();
  } else if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    LayOut();
    if (title_bar_) title_bar_->ShowWindow(true, false);
    return;
  }
  WindowImplBase::Notify(msg);
}

void CoursewareBaseWnd::LayOut() {
  if (!web_view_ || !IsWindow(web_view_->GetHWND())) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (kind_ == 0) {
    MoveWindow(web_view_->GetHWND(), 0, 46, client.right, client.bottom - 47, FALSE);
  } else if (kind_ == 1) {
    MoveWindow(web_view_->GetHWND(), 0, 0, client.right, client.bottom, TRUE);
    if (title_bar_ && IsWindow(title_bar_->GetHWND())) {
      RECT rc;
      GetWindowRect(m_hWnd, &rc);
      MoveWindow(title_bar_->GetHWND(), rc.left, rc.top, rc.right - rc.left, kTitleBarHeight, TRUE);
      SetWindowPos(title_bar_->GetHWND(), nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
  }
}

LRESULT CoursewareBaseWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_SIZE) {
    LayOut();
    bHandled = FALSE;
    return 0;
  }
  if (uMsg == kPageCallMessage) {
    std::unique_ptr<PageCall> call(reinterpret_cast<PageCall*>(lParam));
    if (call) HandlePageCall(*call);
    bHandled = TRUE;
    return 0;
  }
  bHandled = FALSE;
  return 0;
}

LRESULT CoursewareBaseWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The page's unload handlers run first; the browser's end closes the
  // window again (OnBrowserClosed).
  if (web_view_ && web_view_->CloseBrowser()) {
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void CoursewareBaseWnd::OnFinalMessage(HWND hWnd) {
  // Page calls still queued for the window go with it.
  MSG msg;
  bool quit = false;
  int quit_code = 0;
  while (PeekMessageW(&msg, hWnd, kPageCallMessage, kPageCallMessage, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      quit_code = static_cast<int>(msg.wParam);
      continue;
    }
    delete reinterpret_cast<PageCall*>(msg.lParam);
  }
  if (quit) PostQuitMessage(quit_code);
  WindowImplBase::OnFinalMessage(hWnd);
  int before = gone_.fetch_or(kWindowGone);
  // The view's window went before this one and let go of this delegate: a
  // browser that has not reported its end by now never will.
  if (!(before & kBrowserGone) && (gone_.fetch_or(kBrowserGone) & kBrowserGone)) return;
  delete this;
}

void CoursewareBaseWnd::OnBrowserClosed() {
  int before = gone_.fetch_or(kBrowserGone);
  if (before & kBrowserGone) return;
  if (before & kWindowGone) {
    delete this;
    return;
  }
  // The close that waited for the browser goes through now.
  ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CoursewareBaseWnd::RequestMove(int x, int y) {
  RECT rc;
  GetWindowRect(m_hWnd, &rc);
  int width = rc.right - rc.left;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (kind_ == 1 && title_bar_ && IsWindow(title_bar_->GetHWND())) {
    RECT bar;
    GetWindowRect(title_bar_->GetHWND(), &bar);
    // The bar's own move comes back here: move it only when it is elsewhere.
    if (bar.left != x || bar.top != y || bar.right - bar.left != width || bar.bottom - bar.top != kTitleBarHeight)
      MoveWindow(title_bar_->GetHWND(), x, y, width, kTitleBarHeight, TRUE);
  }
}

void CoursewareBaseWnd::RequestMaximize() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
void CoursewareBaseWnd::RequestMinimize() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
void CoursewareBaseWnd::RequestRestore() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0); }

void CoursewareBaseWnd::RequestClose() {
  if (page_handles_close_ && web_view_) {
    web_view_->ExecuteJavaScript("window.zbl_bridge.sendMessage('HANDLE_CLIENT_CLOSE')");
    return;
  }
  Close(1);
}

void CoursewareBaseWnd::Post(PageCall* call) {
  if (!IsWindow(m_hWnd) || !::PostMessageW(m_hWnd, kPageCallMessage, 0, reinterpret_cast<LPARAM>(call)))
    delete call;
}

void CoursewareBaseWnd::OnSetAddress(const std::string& url) {
  LOG(INFO) << "Set Address: " << url;
  auto* call = new PageCall();
  call->address = true;
  call->text = url;
  Post(call);
}

void CoursewareBaseWnd::OnSetTitle(const std::string& title) { LOG(WARNING) << "Set Title:" << title; }

void CoursewareBaseWnd::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name != "closeDialog" && name != "sendMessage") return;
  auto* call = new PageCall();
  call->name = name;
  call->first = StringArg(args, 0);
  call->text = StringArg(args, 1);
  Post(call);
}

void CoursewareBaseWnd::HandlePageCall(const PageCall& call) {
  if (call.address) {
    current_url_ = call.text;
    page_handles_close_ = false;
    return;
  }
  if (call.name == "closeDialog") {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return;
  }
  if (call.first == "SEND_CLIENT_CLOSE") {
    page_handles_close_ = call.text == "true";
  } else if (call.first == "SEND_SCRIPT_LOAD_ERROR") {
    if (reload_count_ >= kMaxScriptReloads || !web_view_) return;
    ++reload_count_;
    web_view_->Reload();
    LOG(INFO) << "SEND_SCRIPT_LOAD_ERROR";
  } else if (call.first == "SEND_INSERT_COURSEWARE") {
    if (delegate_) delegate_->OnInsertCourseware(call.text);
  }
}
