/*
 * Hosts one web page in a window with a title bar and answers the page's bridge calls. OnPageCall
 * handles closing and screenshot events here, then passes each call on to BrowserManager, whose
 * UIMessage comes back through this window's queue to HandleCustomMessage. During teardown
 * OnDestroy detaches the snapshot from the view, and OnFinalMessage frees what is still queued.
 */
#include "web/WebBrowser.h"

#include <glog/logging.h>

#include "UIMessage.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "web/BrowserManager.h"
#include "web_browser/web_call_args.h"

namespace {

constexpr DWORD kTitleBarStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// The capture mode of a page that names none.
constexpr int kDefaultSnapshotMode = 2;

}  // namespace

WebBrowser::WebBrowser(std::string url, int kind) : WebViewHostWnd(std::move(url), kind, kTitleBarStyle) {}

void WebBrowser::ShowMaximized() {
  if (TitleBarWnd* bar = title_bar()) bar->ShowRestore();
  RequestMaximize();
}

LRESULT WebBrowser::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_UI_MESSAGE) {
    DispatchUIMessage(reinterpret_cast<UIMessage*>(wParam));
    bHandled = TRUE;
    return 0;
  }
  return WebViewHostWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT WebBrowser::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The snapshot lets go of the view before the base class handles the destruction.
  snapshot.ForgetView(web_view());
  return WebViewHostWnd::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void WebBrowser::OnFinalMessage(HWND hWnd) {
  // Each queued message owns a heap UIMessage that would leak if it were never dispatched.
  FreeQueuedRecords(hWnd, WM_UI_MESSAGE, WM_UI_MESSAGE,
                    [](const MSG& m) { delete reinterpret_cast<UIMessage*>(m.wParam); });
  // Only named windows are reported. The base call comes last because the members are still needed
  // here.
  if (!window_name.empty() && delegate) delegate->OnBrowserWindowClosed(window_name);
  WebViewHostWnd::OnFinalMessage(hWnd);
}

void WebBrowser::OnPageTitle(const std::string& title) {
  if (!lb_title_) return;
  // A fixed title wins over the page's own; the page title "im" is shown as the Chinese for
  // technical help. The fixed title is converted from ANSI, the page's from UTF-8.
  const std::wstring text =
      !fixed_title_.empty() ? AnsiToWide(fixed_title_) : title == "im" ? std::wstring(L"技术帮助") : Utf8ToWide(title);
  lb_title_->SetText(text.c_str());
}

void WebBrowser::OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) {
  // WM_CLOSE is posted, not sent, so the window is not closed in the middle of this call and
  // m_hWnd can still be used below.
  if (name == "closeDialog") {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  } else if (name == "sendMessage" && web_call::Is(args, 0, VTYPE_STRING)) {
    const std::string first = web_call::Text(args, 0);
    // The close protocol gets the first look; a player event is handled only when that declines
    // the message.
    if (!HandleCloseProtocol(first, args) && first == "SEND_PLAYER_EVENT") OnPlayerEvent(args);
  }
  BrowserManager::GetInstance()->PostJsCommand(name, args, m_hWnd);
}

void WebBrowser::OnPlayerEvent(const CefRefPtr<CefListValue>& args) {
  const std::string event = web_call::Text(args, 1);
  if (event == "startScreenshot") {
    int mode = kDefaultSnapshotMode;
    // Argument 0 is the message name, 1 the event and 2 the mode, so a count above 2 means that
    // the page chose a mode.
    if (web_call::Count(args) > 2) {
      snapshot.web_view = web_view();
      mode = web_call::Int(args, 2);
    }
    if (!snapshot.StartScreenshot(mode)) LOG(WARNING) << "startScreenshot: no capture started";
  } else if (event == "getScreenshotResult") {
    snapshot.ReplyScreenshotResult(web_view());
  }
}
