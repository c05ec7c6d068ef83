/*
 * Runs the test window on top of WebViewHostWnd: button clicks, page calls and finished loads go
 * to the delegate, and a close may first ask the student. Loads end on the runtime's thread, so
 * OnLoadingStateChange only posts a record, and OnPageLoadStopped tells the delegate later on the
 * window's thread. The button pointers stay null until InitWindow, and in layouts other than kind
 * 2.
 */
#include "web/WebBrowserForTest.h"

#include "common/string_util.h"
#include "windows/MsgBox.h"

using namespace DuiLib;

namespace {

constexpr DWORD kTitleBarStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr int kButtonsKind = 2;

}  // namespace

WebBrowserForTest::WebBrowserForTest(std::string url, int kind, bool confirm)
    : WebViewHostWnd(std::move(url), kind, kTitleBarStyle), confirm_before_closing(confirm) {}

void WebBrowserForTest::InitWindow() {
  WebViewHostWnd::InitWindow();
  if (kind() != kButtonsKind) return;
  button0_ = m_PaintManager.FindControl(L"button0");
  button1_ = m_PaintManager.FindControl(L"button1");
}

void WebBrowserForTest::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    // A null button pointer matches no click, because the test above lets only a non-null sender
    // through.
    if (msg.pSender == button0_) {
      if (delegate) delegate->OnTestButtonClicked(0);
      HideButtons();
      if (kind() == kButtonsKind) {
        set_kind(0);
        LayOut();
      }
      return;
    }
    if (msg.pSender == button1_) {
      if (delegate) delegate->OnTestButtonClicked(1);
      return;
    }
  }
  WebViewHostWnd::Notify(msg);
}

void WebBrowserForTest::LoadUrl(std::string url) {
  if (WebView* view = web_view()) view->LoadUrl(std::move(url));
}

void WebBrowserForTest::ExecuteJavaScript(std::string script) {
  if (WebView* view = web_view()) view->ExecuteJavaScript(std::move(script));
}

std::string WebBrowserForTest::GetUrl() { return web_view() ? web_view()->GetUrl() : std::string(); }

void WebBrowserForTest::HideButtons() {
  if (!button0_ || !button1_) return;
  button0_->SetVisible(false);
  button1_->SetVisible(false);
}

bool WebBrowserForTest::CloseWithConfirm() {
  bool confirmed = false;
  if (window_name == "test_wnd" && confirm_before_closing) {
    MsgBoxOptions options;
    options.parent = m_hWnd;
    options.width = 200;
    options.height = 280;
    options.content = L"学前测正在进行中，\n您是要结束测试吗？";
    options.confirm_text = L"确定";
    options.cancel_text = L"取消";
    options.modal = true;
    // Copied before the box opens, because m_hWnd cannot be read once this object is freed.
    const HWND self = m_hWnd;
    MsgBox box;
    confirmed = box.Show(options) == MsgBox::kConfirmed;
    // The box runs its own loop: the window may have gone in it, and then
    // so may this object.
    if (!IsWindow(self)) return false;
    if (!confirmed) return false;
  }
  // The base must be named: the override calls CloseWithConfirm and would recurse without end.
  // When no box was shown, the close goes ahead but the result is false.
  WebViewHostWnd::RequestClose();
  return confirmed;
}

void WebBrowserForTest::OnLoadingStateChange(bool isLoading, bool, bool) {
  if (!isLoading) Post(new PageEvent{PageEvent::kLoadStopped, std::string(), nullptr});
}

void WebBrowserForTest::OnFinalMessage(HWND hWnd) {
  // The delegate is told first, as the base call may delete this object.
  if (!window_name.empty() && delegate) delegate->OnBrowserWindowClosed(window_name);
  WebViewHostWnd::OnFinalMessage(hWnd);
}

void WebBrowserForTest::OnPageTitle(const std::string& title) {
  if (lb_title_) lb_title_->SetText(::Utf8ToWide(title).c_str());
}

void WebBrowserForTest::OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) {
  // WM_CLOSE leads to OnClose and not through RequestClose, so a page that closes itself brings up
  // no question.
  if (name == "closeDialog") {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  } else if (name == "sendMessage" && delegate) {
    delegate->OnPageMessage(args);
  }
}

void WebBrowserForTest::OnPageLoadStopped() {
  if (delegate) delegate->OnPageLoaded(0, current_url());
}
