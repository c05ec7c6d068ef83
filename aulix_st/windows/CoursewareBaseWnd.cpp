/*
 * Hosts a web page and acts on the calls it makes: closeDialog closes the window, and sendMessage
 * is offered to HandleCloseProtocol before an insert request hands its second argument to the
 * delegate.
 */
#include "windows/CoursewareBaseWnd.h"

#include "web_browser/web_call_args.h"

namespace {

constexpr DWORD kTitleBarStyle = WS_POPUP | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

}  // namespace

CoursewareBaseWnd::CoursewareBaseWnd(std::string start_url, int kind)
    : WebViewHostWnd(std::move(start_url), kind, kTitleBarStyle) {}

void CoursewareBaseWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"课件库");
  WebViewHostWnd::InitWindow();
  if (lb_title_) lb_title_->SetText(L"我的课件库");
}

void CoursewareBaseWnd::OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) {
  // Posted, not sent, so this call returns before the close begins.
  if (name == "closeDialog") {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return;
  }
  if (name != "sendMessage") return;
  const std::string first = web_call::Text(args, 0);
  if (HandleCloseProtocol(first, args)) return;
  if (first == "SEND_INSERT_COURSEWARE" && delegate_) delegate_->OnInsertCourseware(web_call::Text(args, 1));
}
