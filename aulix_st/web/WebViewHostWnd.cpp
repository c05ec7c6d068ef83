#include "web/WebViewHostWnd.h"

#include <glog/logging.h>

#include <memory>

#include "common/queued_records.h"
#include "web_browser/web_call_args.h"

using namespace DuiLib;

namespace {

constexpr int kWindowGone = 1;
constexpr int kBrowserGone = 2;

}  // namespace

WebViewHostWnd::WebViewHostWnd(std::string start_url, int kind, DWORD title_bar_style)
    : start_url_(std::move(start_url)), kind_(kind), title_bar_style_(title_bar_style) {}

void WebViewHostWnd::InitWindow() {
  SetIcon(107);
  btn_min_ = m_PaintManager.FindControl(L"btnMin");
  btn_max_ = m_PaintManager.FindControl(L"btnMax");
  btn_restore_ = m_PaintManager.FindControl(L"btnRestore");
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  lb_title_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"lbTitle"));
  LOG(INFO) << "WebBrowser with start page: " << start_url_;
  web_view_ = new WebView(this, start_url_);
  web_view_->Create(m_hWnd, L"", WebView::kChildStyle, 0);
  if (MakesTitleBar()) {
    title_bar_ = new TitleBarWnd(this, 0);
    title_bar_->Create(web_view_->GetHWND(), L"", title_bar_style_, 0);
  }
}

void WebViewHostWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    // Pointers of controls the layout lacks are null: no sender is.
    if (msg.pSender && msg.pSender == btn_min_) return RequestMinimize();
    if (msg.pSender && msg.pSender == btn_close_) return RequestClose();
  } else if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    LayOut();
    if (title_bar_) title_bar_->ShowWindow(true, false);
    return;
  }
  WindowImplBase::Notify(msg);
}

void WebViewHostWnd::LayOut() {
  if (!web_view_ || !IsWindow(web_view_->GetHWND())) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (HasTitleRow()) {
    MoveWindow(web_view_->GetHWND(), 0, kTitleRowHeight, client.right, client.bottom - kTitleRowHeight - 1, FALSE);
  } else if (kind_ == 1) {
    MoveWindow(web_view_->GetHWND(), 0, 0, client.right, client.bottom, TRUE);
    if (PlaceTitleBar()) {
      // On top of the page, without taking the activation from the window.
      SetWindowPos(title_bar_->GetHWND(), HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
  }
}

bool WebViewHostWnd::PlaceTitleBar() {
  if (kind_ != 1 || !title_bar_ || !IsWindow(title_bar_->GetHWND())) return false;
  // A minimised window's bar goes and comes back with it.
  if (IsIconic(m_hWnd)) return true;
  RECT rc, bar;
  GetWindowRect(m_hWnd, &rc);
  GetWindowRect(title_bar_->GetHWND(), &bar);
  // The bar's own move comes back through RequestMove: move it only when
  // it is elsewhere, so the two settle.
  if (bar.left != rc.left || bar.top != rc.top || bar.right - bar.left != rc.right - rc.left ||
      bar.bottom - bar.top != kTitleBarHeight)
    MoveWindow(title_bar_->GetHWND(), rc.left, rc.top, rc.right - rc.left, kTitleBarHeight, TRUE);
  return true;
}

LRESULT WebViewHostWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_SIZE) {
    LayOut();
    bHandled = FALSE;
    return 0;
  }
  // A creator that centres or moves the window takes its title bar along.
  if (uMsg == WM_MOVE) {
    PlaceTitleBar();
    bHandled = FALSE;
    return 0;
  }
  if (uMsg == kPageEventMessage) {
    std::unique_ptr<PageEvent> event(reinterpret_cast<PageEvent*>(lParam));
    if (event) HandlePageEvent(*event);
    bHandled = TRUE;
    return 0;
  }
  bHandled = FALSE;
  return 0;
}

LRESULT WebViewHostWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The page's unload handlers run first; the browser's end closes the
  // window again (OnBrowserClosed).
  if (web_view_ && web_view_->CloseBrowser()) {
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void WebViewHostWnd::OnFinalMessage(HWND hWnd) {
  // What the page said that the window never read goes with it.
  FreeQueuedRecords(hWnd, kPageEventMessage, kPageEventMessage,
                    [](const MSG& m) { delete reinterpret_cast<PageEvent*>(m.lParam); });
  WindowImplBase::OnFinalMessage(hWnd);
  // The view's window went before this one and let go of this delegate: a
  // browser that has not reported its end by now never will.
  if (!MarkGone(true) && !MarkGone(false)) return;
  delete this;
}

bool WebViewHostWnd::MarkGone(bool window) {
  const int mark = window ? kWindowGone : kBrowserGone;
  const int before = gone_.fetch_or(mark);
  return !(before & mark) && (before | mark) == (kWindowGone | kBrowserGone);
}

void WebViewHostWnd::OnBrowserClosed() {
  HWND hwnd = m_hWnd;
  const int before = gone_.fetch_or(kBrowserGone);
  if (before & kBrowserGone) return;
  if (before & kWindowGone) {
    delete this;
    return;
  }
  // The close that waited for the browser goes through now.
  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

void WebViewHostWnd::RequestMove(int x, int y) {
  RECT client;
  GetClientRect(m_hWnd, &client);
  MoveWindow(m_hWnd, x, y, client.right, client.bottom, TRUE);
  PlaceTitleBar();
}

void WebViewHostWnd::RequestMaximize() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }
void WebViewHostWnd::RequestMinimize() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
void WebViewHostWnd::RequestRestore() { SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0); }

void WebViewHostWnd::RequestClose() {
  if (page_handles_close_ && web_view_) {
    web_view_->ExecuteJavaScript("window.zbl_bridge.sendMessage('HANDLE_CLIENT_CLOSE')");
    return;
  }
  Close(1);
}

void WebViewHostWnd::Post(PageEvent* event) {
  if (!IsWindow(m_hWnd) || !::PostMessageW(m_hWnd, kPageEventMessage, 0, reinterpret_cast<LPARAM>(event)))
    delete event;
}

void WebViewHostWnd::OnSetAddress(const std::string& url) {
  LOG(INFO) << "Set Address: " << url;
  Post(new PageEvent{PageEvent::kAddress, url, nullptr});
}

void WebViewHostWnd::OnSetTitle(const std::string& title) {
  LOG(WARNING) << "Set Title:" << title;
  Post(new PageEvent{PageEvent::kTitle, title, nullptr});
}

void WebViewHostWnd::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  Post(new PageEvent{PageEvent::kCall, name, args ? args->Copy() : CefListValue::Create()});
}

void WebViewHostWnd::HandlePageEvent(const PageEvent& event) {
  switch (event.kind) {
    case PageEvent::kAddress:
      current_url_ = event.text;
      page_handles_close_ = false;
      OnPageAddress(event.text);
      break;
    case PageEvent::kTitle:
      OnPageTitle(event.text);
      break;
    case PageEvent::kCall:
      OnPageCall(event.text, event.args);
      break;
    case PageEvent::kLoadStopped:
      OnPageLoadStopped();
      break;
  }
}

bool WebViewHostWnd::HandleCloseProtocol(const std::string& first, const CefRefPtr<CefListValue>& args) {
  if (first == "SEND_CLIENT_CLOSE") {
    page_handles_close_ = web_call::Text(args, 1) == "true";
    return true;
  }
  if (first == "SEND_SCRIPT_LOAD_ERROR") {
    // A page that keeps failing stays as it is after its fourth reload.
    if (reload_count_ >= kMaxScriptReloads || !web_view_) return true;
    ++reload_count_;
    web_view_->Reload();
    LOG(INFO) << "SEND_SCRIPT_LOAD_ERROR";
    return true;
  }
  return false;
}
