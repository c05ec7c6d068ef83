/*
 * Ties a child window, its browser and an owner's delegate together across two threads. Window
 * messages run on the kit's thread: WM_CREATE starts the browser, input and size changes are
 * passed to it, and WM_DESTROY asks it to close. Browser callbacks come on the runtime's UI
 * thread; they go to the delegate under delegate_lock_, or are posted to the window when they need
 * a message box or the developer tools. marks_lock_ guards the life-cycle flags and the browser
 * window's lifetime. Window and browser may end in either order, and whichever ends last deletes
 * the view.
 */
#include "web_browser/WebView.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <windows.h>

#include "common/UrlParts.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "http-helper/HttpBusiness.h"
#include "web_browser/DevToolWnd.h"
#include "web_browser/MainContext.h"
#include "web_browser/cookie_helper.h"
#include "web_browser/error_page.h"
#include "windows/ui_msgbox.h"

namespace {

const char kSessionCookie[] = "tavrin_session";
const char kVersionCookie[] = "ClientVersion";

std::string ClientVersionValue() {
  int v[4] = {0, 0, 0, 0};
  GetOwnFileVersion(&v[0], &v[1], &v[2], &v[3]);
  char text[64];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  return std::string("ZiVudurozE5 ") + text;
}

}  // namespace

// A page dialog handed to the kit's thread; freed there, or by the poster
// when the window is gone (the callback then answers it as cancelled).
struct WebView::ScriptDialog {
  // 0 for an alert, 1 for a confirm; OnJSDialog lets no other value through.
  int confirm_flag;
  std::wstring text;
  CefRefPtr<CefJSDialogCallback> callback;
};

// The developer tools of a page, opened on the kit's thread.
struct DevToolsRequest {
  // The reference keeps the browser object alive while the request waits in the window's message
  // queue.
  CefRefPtr<CefBrowser> browser;
};
// Has to differ from kShowScriptDialog (WM_APP + 0x121), because both arrive in the same window
// and cast wParam to different types.
static constexpr UINT kShowDevTools = WM_APP + 0x122;

bool WebView::Delegate::OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& target_url,
                                      const CefString&, WindowOpenDisposition, bool, const CefPopupFeatures&,
                                      CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) {
  client::OpenInSystemBrowser(target_url.ToString());
  return true;
}

WebView::WebView(Delegate* delegate, std::string start_url) : delegate_(delegate), start_url_(std::move(start_url)) {
  // The parameter has been moved from, so only start_url_ may be read from here on. The cookies
  // are set before the browser is made, which happens later in WM_CREATE.
  UrlParts parts(start_url_);
  std::string host = parts.GetHost();
  LOG(INFO) << "domain: " << host;
  CefRefPtr<CefCookieManager> manager = cef_cookie_manager_get_global_manager(nullptr);
  if (manager && !start_url_.empty()) {
    SetBrowserCookies(host, start_url_);
    // The session lives only as long as the runtime: never on disk.
    CefCookie session = MakeBrowserCookie(kSessionCookie, GetSessionValue(), host, "/");
    session.has_expires = false;
    // A secure cookie is sent over https only, so with an http start URL the flag has to stay off
    // for the page to get its session.
    session.secure = parts.protocol == "https";
    manager->SetCookie(start_url_, session, nullptr);
    manager->SetCookie(start_url_, MakeBrowserCookie(kVersionCookie, ClientVersionValue(), host, "/"), nullptr);
  }
  // Owned through a raw pointer: OnBrowserWindowDestroyed deletes it, or WM_CREATE when there is
  // no runtime.
  browser_window_ = new client::BrowserWindowStdWin(this, start_url_);
}

WebView::~WebView() = default;

// Takes marks_lock_, which is not recursive, so code already holding it must ask browser_window_
// directly. The returned reference stays valid after the lock is released, even if the browser
// window is deleted meanwhile.
CefRefPtr<CefBrowser> WebView::Browser() {
  std::lock_guard<std::mutex> g(marks_lock_);
  return browser_window_ ? browser_window_->GetBrowser() : nullptr;
}

CefRefPtr<CefFrame> WebView::MainFrame() {
  CefRefPtr<CefBrowser> b = Browser();
  return b ? b->GetMainFrame() : nullptr;
}

// True means that the close was asked for, not that it is done: CloseBrowser(false) still lets the
// page's unload handlers run. False means there was nothing to ask: no browser yet, one already
// closing, or one that is gone.
bool WebView::CloseBrowser() {
  std::lock_guard<std::mutex> g(marks_lock_);
  if (!browser_window_ || browser_window_->IsClosing()) return false;
  CefRefPtr<CefBrowser> b = browser_window_->GetBrowser();
  if (!b) return false;
  b->GetHost()->CloseBrowser(false);
  return true;
}

bool WebView::BrowserPending() {
  std::lock_guard<std::mutex> g(marks_lock_);
  return creating_ && browser_window_ && !browser_window_->GetBrowser();
}

void WebView::SetBrowserFocus(bool focus) {
  std::lock_guard<std::mutex> g(marks_lock_);
  if (browser_window_) browser_window_->SetFocus(focus);
}

// Without a browser the call is dropped, not kept for later. The same goes for Reload, GoBack,
// GoForward and ExecuteJavaScript.
void WebView::LoadUrl(std::string url) {
  if (CefRefPtr<CefFrame> f = MainFrame()) f->LoadURL(url);
}

std::string WebView::GetUrl() {
  CefRefPtr<CefFrame> f = MainFrame();
  return f ? f->GetURL().ToString() : std::string();
}

void WebView::Reload() {
  if (CefRefPtr<CefBrowser> b = Browser()) b->Reload();
}

void WebView::GoBack() {
  if (CefRefPtr<CefBrowser> b = Browser()) b->GoBack();
}

void WebView::GoForward() {
  if (CefRefPtr<CefBrowser> b = Browser()) b->GoForward();
}

void WebView::ExecuteJavaScript(std::string code) {
  if (CefRefPtr<CefFrame> f = MainFrame()) f->ExecuteJavaScript(code, f->GetURL(), 0);
}

// A message comes with its own argument list, so the items are copied over one by one at the same
// index. Null `args` sends the name alone, and types without a case go as null.
void WebView::SendProcessMessage(const std::string& name, CefRefPtr<CefListValue> args) {
  CefRefPtr<CefBrowser> b = Browser();
  if (!b) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> out = message->GetArgumentList();
  size_t n = args ? args->GetSize() : 0;
  for (size_t i = 0; i < n; ++i) {
    switch (args->GetType(i)) {
      case VTYPE_BOOL: out->SetBool(i, args->GetBool(i)); break;
      case VTYPE_INT: out->SetInt(i, args->GetInt(i)); break;
      case VTYPE_DOUBLE: out->SetDouble(i, args->GetDouble(i)); break;
      case VTYPE_STRING: out->SetString(i, args->GetString(i)); break;
      case VTYPE_BINARY: out->SetBinary(i, args->GetBinary(i)); break;
      case VTYPE_DICTIONARY: out->SetDictionary(i, args->GetDictionary(i)); break;
      case VTYPE_LIST: out->SetList(i, args->GetList(i)); break;
      default: out->SetNull(i); break;
    }
  }
  b->SendProcessMessage(PID_RENDERER, message);
}

void WebView::SendMouseEvent(UINT message, int x, int y, WPARAM wparam) {
  CefRefPtr<CefBrowser> b = Browser();
  if (!b) return;
  CefRefPtr<CefBrowserHost> host = b->GetHost();
  CefMouseEvent event;
  event.x = x;
  event.y = y;
  event.modifiers = client::MouseEventFlags(wparam);
  bool cancel_previous_click = false;
  // Decides whether this event ends a run of clicks: the pointer is too far from the run's first
  // press, or too much time has passed since the last one. With a double-click width of 4, a press
  // at x 100 and a move to 103 give 3 > 2, which ends it.
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
      message == WM_MBUTTONDOWN || message == WM_MOUSELEAVE) {
    double now = static_cast<double>(GetMessageTime());
    cancel_previous_click = std::abs(last_click_x_ - x) > GetSystemMetrics(SM_CXDOUBLECLK) / 2 ||
                            std::abs(last_click_y_ - y) > GetSystemMetrics(SM_CYDOUBLECLK) / 2 ||
                            now - last_click_time_ > GetDoubleClickTime();
    // A move or leave clears the run at once; a button press is left to the switch below, which
    // starts a new run at 1.
    if (cancel_previous_click && (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE)) {
      click_count_ = 0;
      last_click_x_ = 0;
      last_click_y_ = 0;
      last_click_time_ = 0;
    }
  }
  switch (message) {
    case WM_MOUSEMOVE:
      host->SendMouseMoveEvent(event, false);
      break;
    case WM_MOUSELEAVE:
      host->SendMouseMoveEvent(event, true);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      int button = message == WM_LBUTTONDOWN ? MBT_LEFT : message == WM_RBUTTONDOWN ? MBT_RIGHT : MBT_MIDDLE;
      // Two quick left presses on one spot count 1, then 2; a right press after them starts again
      // at 1. The position stays that of the first press while the time is renewed with each, so a
      // slowly drifting run still ends.
      if (cancel_previous_click || button != last_click_button_) {
        click_count_ = 1;
        last_click_x_ = x;
        last_click_y_ = y;
      } else {
        ++click_count_;
      }
      last_click_button_ = button;
      last_click_time_ = static_cast<double>(GetMessageTime());
      host->SendMouseClickEvent(event, static_cast<MouseButtonType>(button), false, click_count_);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      MouseButtonType button = message == WM_LBUTTONUP ? MBT_LEFT : message == WM_RBUTTONUP ? MBT_RIGHT : MBT_MIDDLE;
      // The release carries the count as it stands: 2 after a double press, or 0 when a move since
      // the press has ended the run.
      host->SendMouseClickEvent(event, button, true, click_count_);
      break;
    }
    case WM_MOUSEWHEEL: {
      int delta = GET_WHEEL_DELTA_WPARAM(wparam);
      host->SendMouseWheelEvent(event, delta, delta);
      break;
    }
    default:
      break;
  }
}

void WebView::SendKeyEvent(UINT message, WPARAM wparam, LPARAM lparam) {
  CefRefPtr<CefBrowser> b = Browser();
  if (!b) return;
  b->GetHost()->SendKeyEvent(client::KeyEventFor(message, wparam, lparam));
}

void WebView::SetPageArea(int x, int y, int width, int height) {
  {
    std::lock_guard<std::mutex> g(marks_lock_);
    // Stored as edges, not sizes: 10, 20, 300, 200 becomes {10, 20, 310, 220}. The empty rectangle
    // is the mark for the whole client area.
    page_area_ = width > 0 && height > 0 ? RECT{x, y, x + width, y + height} : RECT{0, 0, 0, 0};
    if (browser_window_) {
      RECT a = PageAreaLocked();
      browser_window_->SetBounds(a.left, a.top, a.right - a.left, a.bottom - a.top);
    }
  }
  // The strips beside the page may have changed. No erase is asked for, because Paint covers the
  // whole client area itself.
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

// The client rectangle is read afresh at each call, so a view without a fixed area follows its
// window. Before the window exists the result is empty.
RECT WebView::PageAreaLocked() const {
  if (page_area_.right > page_area_.left && page_area_.bottom > page_area_.top) return page_area_;
  RECT rc{0, 0, 0, 0};
  if (m_hWnd && IsWindow(m_hWnd)) GetClientRect(m_hWnd, &rc);
  return rc;
}

void WebView::Paint() {
  // BeginPaint also marks the window as painted; without it Windows would keep sending WM_PAINT.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  CefRefPtr<CefBrowser> b = Browser();
  CefRect area = b ? b->GetHost()->GetHostArea() : CefRect();
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  // White until the page's first frame, and beside a page that does not
  // cover the client area.
  if (!b || !b->GetHost()->PaintInto(dc, area.x, area.y)) {
    FillRect(dc, &rc, white);
  } else {
    // Top, bottom, left and right strips around the page. In an 800 by 600 client area with a 600
    // by 500 page at 100, 50 they are y 0 to 50, y 550 to 600, x 0 to 100 and x 700 to 800.
    RECT sides[4] = {{rc.left, rc.top, rc.right, area.y},
                     {rc.left, area.y + area.height, rc.right, rc.bottom},
                     {rc.left, area.y, area.x, area.y + area.height},
                     {area.x + area.width, area.y, rc.right, area.y + area.height}};
    // A page reaching past an edge gives a strip of negative size there, which is skipped.
    for (RECT& side : sides)
      if (side.right > side.left && side.bottom > side.top) FillRect(dc, &side, white);
  }
  DeleteObject(white);
  EndPaint(m_hWnd, &ps);
}

// True means the message was used up and HandleMessage does not hand it to the kit; this includes
// the system keys.
bool WebView::ForwardInput(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Windows does not focus a clicked child window by itself. SetFocus raises WM_SETFOCUS if the
    // window lacks the focus, so the browser window is told before the press is sent.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      ::SetFocus(m_hWnd);
      [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSELEAVE:
      SendMouseEvent(message, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), wparam);
      return true;
    case WM_MOUSEWHEEL: {
      // Wheel positions come in screen coordinates.
      POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(m_hWnd, &pt);
      SendMouseEvent(message, pt.x, pt.y, wparam);
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      SendKeyEvent(message, wparam, lparam);
      return true;
    default:
      return false;
  }
}

LRESULT WebView::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: {
      LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
      SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
      browser_settings_.background_color = 0xFFFFFF;
      RECT rc;
      GetClientRect(m_hWnd, &rc);
      if (!client::MainContext::Get()) {
        // No runtime (not started, or shut down): no browser will come, and
        // the view ends with its window.
        LOG(WARNING) << "no browser runtime: the view shows no page";
        std::lock_guard<std::mutex> g(marks_lock_);
        delete browser_window_;
        browser_window_ = nullptr;
        // Set directly, because MarkFinished would take the lock already held here.
        // OnBrowserWindowDestroyed will not come for this view, so OnFinalMessage needs this mark
        // to free it.
        browser_finished_ = true;
        return 0;
      }
      {
        std::lock_guard<std::mutex> g(marks_lock_);
        // Set before CreateBrowser: OnBrowserCreated clears it, possibly on another thread, and
        // setting it afterwards could leave it true for good.
        creating_ = true;
      }
      // Called without marks_lock_, since the callbacks it leads to take that lock.
      browser_window_->CreateBrowser(m_hWnd, rc, browser_settings_, nullptr);
      return 0;
    }
    case WM_SIZE: {
      std::lock_guard<std::mutex> g(marks_lock_);
      if (browser_window_) {
        RECT a = PageAreaLocked();
        browser_window_->SetBounds(a.left, a.top, a.right - a.left, a.bottom - a.top);
      }
      break;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased; Paint fills everything, and erasing first would only
      // flicker.
      return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      std::lock_guard<std::mutex> g(marks_lock_);
      if (browser_window_) browser_window_->SetFocus(uMsg == WM_SETFOCUS);
      break;
    }
    case WM_DESTROY: {
      // A browser still being made closes once it exists (OnBrowserCreated).
      std::lock_guard<std::mutex> g(marks_lock_);
      destroy_requested_ = true;
      CefRefPtr<CefBrowser> b = browser_window_ ? browser_window_->GetBrowser() : nullptr;
      // IsClosing keeps a close already started through CloseBrowser from being asked for twice.
      if (b && !browser_window_->IsClosing()) b->GetHost()->CloseBrowser(false);
      break;
    }
    case kShowScriptDialog:
      RunScriptDialog(reinterpret_cast<ScriptDialog*>(wParam));
      return 0;
    case kShowDevTools: {
      // Takes ownership of the posted request, so the early return below frees it too.
      std::unique_ptr<DevToolsRequest> request(reinterpret_cast<DevToolsRequest*>(wParam));
      auto* wnd = new DevToolWnd();
      if (!wnd->Create(m_hWnd, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0)) return 0;
      wnd->CenterWindow();
      wnd->ShowWindow(true);
      CefWindowInfo info;
      CefRefPtr<CefClient> client;
      CefBrowserSettings settings;
      // Must come before ShowDevTools: it fills the three empty objects by reference, and they are
      // what makes the inspector a browser of `wnd`.
      wnd->InitAsPopup(true, CefPopupFeatures(), info, client, settings);
      request->browser->GetHost()->ShowDevTools(info, client, settings, CefPoint());
      return 0;
    }
    default:
      if (ForwardInput(uMsg, wParam, lParam)) return 0;
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void WebView::RunScriptDialog(ScriptDialog* dialog) {
  std::unique_ptr<ScriptDialog> owned(dialog);
  CefRefPtr<CefJSDialogCallback> callback = owned->callback;
  int confirm_flag = owned->confirm_flag;
  auto* box = new ui_msgbox(confirm_flag ? ui_msgbox::kTypeConfirm : ui_msgbox::kTypeNotice);
  box->SetTexts(L"提示", owned->text);
  if (!box->Create(m_hWnd, L"", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                   0)) {
    delete box;
    // Each path has to answer the callback, because the page's script waits in its alert or
    // confirm until it does.
    callback->Continue(false, CefString());
    return;
  }
  box->CenterWindow();
  // The view may be gone once the box closes: only locals from here on.
  UINT result = box->ShowModal();
  // An alert has no choice to report and continues with true. A confirm gives true for the confirm
  // button only; closing the box in another way counts as no.
  callback->Continue(confirm_flag ? result == ui_msgbox::kConfirm : true, CefString());
}

// Clearing the delegate first keeps later browser callbacks away from an owner that may be gone.
// The inner block ends before the delete, as a mutex must not be destroyed while locked.
void WebView::OnFinalMessage(HWND) {
  {
    std::lock_guard<std::mutex> g(delegate_lock_);
    delegate_ = nullptr;
  }
  if (MarkFinished(true)) delete this;
}

// Setting and testing under one lock gives true to exactly one of the two enders. If the window
// ends first it gets false, and the browser's later call gets true and deletes the view.
bool WebView::MarkFinished(bool window) {
  std::lock_guard<std::mutex> g(marks_lock_);
  (window ? window_finished_ : browser_finished_) = true;
  return window_finished_ && browser_finished_;
}

void WebView::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  bool window_gone;
  {
    std::lock_guard<std::mutex> g(marks_lock_);
    window_gone = destroy_requested_;
    creating_ = false;
  }
  // A close asked for while the browser was being made happens now.
  if (window_gone) {
    browser->GetHost()->CloseBrowser(false);
    // The delegate is not told about a browser that is closed straight away.
    return;
  }
  RECT a;
  {
    std::lock_guard<std::mutex> g(marks_lock_);
    // Worked out now, because the window or the page area may have changed while the browser was
    // being made.
    a = PageAreaLocked();
  }
  browser->GetHost()->SetHostArea(CefRect(a.left, a.top, a.right - a.left, a.bottom - a.top));
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_) delegate_->OnBrowserCreated();
}

void WebView::OnBrowserWindowDestroyed() {
  {
    // The pointer is cleared before the delegate is told, so an owner calling back from
    // OnBrowserClosed finds no browser. marks_lock_ is free again by then, so such calls do not
    // deadlock.
    std::lock_guard<std::mutex> g(marks_lock_);
    creating_ = false;
    delete browser_window_;
    browser_window_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> g(delegate_lock_);
    // Skipped when the window ended first, since OnFinalMessage has then cleared the delegate.
    if (delegate_) delegate_->OnBrowserClosed();
    delegate_ = nullptr;
  }
  if (MarkFinished(false)) delete this;
}

// The lock is held throughout the call, so OnFinalMessage waits for it before clearing the
// delegate. A delegate must therefore not wait for the kit's thread in here; the other forwarding
// callbacks follow the same rule.
void WebView::OnSetAddress(const std::string& url) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_) delegate_->OnSetAddress(url);
}

void WebView::OnSetTitle(const std::string& title) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_) delegate_->OnSetTitle(title);
}

void WebView::OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) {
  {
    std::lock_guard<std::mutex> g(delegate_lock_);
    if (delegate_) delegate_->OnLoadingStateChange(isLoading, canGoBack, canGoForward);
  }
  LOG(WARNING) << "start_page: " << start_url_ << " isLoading: " << isLoading << " canGoBack: " << canGoBack
               << " canGoForward: " << canGoForward;
}

// Calls on the page's `jvs` object arrive here, with the function's name as the message name. They
// count as handled even when the delegate is gone.
bool WebView::OnProcessMessage(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_ && message) delegate_->OnJsCall(message->GetName().ToString(), message->GetArgumentList());
  return true;
}

bool WebView::OnJSDialog(CefRefPtr<CefBrowser>, const std::string&, const std::string&, int confirm_flag,
                         const std::string& message_text, const std::string&, CefRefPtr<CefJSDialogCallback> callback,
                         bool&) {
  // False leaves any other kind of dialog to the caller.
  if (confirm_flag != 0 && confirm_flag != 1) return false;
  auto* dialog = new ScriptDialog{confirm_flag, Utf8ToWide(message_text), callback};
  // Posting returns at once, so the runtime's thread does not wait for the box. Once the post
  // succeeds the dialog belongs to RunScriptDialog and must not be touched here.
  if (!IsWindow(m_hWnd) || !::PostMessageW(m_hWnd, kShowScriptDialog, reinterpret_cast<WPARAM>(dialog), 0))
    delete dialog;
  return true;
}

std::string WebView::ErrorPageFor(const std::string& page_file, bool file_opened, const std::string& failed_url,
                                  int error_code, const std::string& error_text) {
  return client::ErrorPageFor(page_file, file_opened, failed_url, error_code, error_text);
}

void WebView::OnLoadError(CefRefPtr<CefFrame> frame, const std::string& failed_url, int error_code,
                          const std::string& error_text) {
  // ERR_ABORTED means a load that was stopped or replaced by another one, and an error page would
  // overwrite what comes next.
  if (error_code == ERR_ABORTED || !frame) return;
  LOG(ERROR) << "err:" << error_text;
  // Loaded under the failed URL, so the frame keeps that address instead of one of the error page.
  frame->LoadString(client::LoadErrorPage(failed_url, error_code, error_text), failed_url);
}

void WebView::OnShowDevTools(CefRefPtr<CefBrowser> browser) {
  auto* request = new DevToolsRequest{browser};
  // Ownership passes to the kShowDevTools case only if the post succeeds; otherwise the request is
  // freed here.
  if (!IsWindow(m_hWnd) || !::PostMessageW(m_hWnd, kShowDevTools, reinterpret_cast<WPARAM>(request), 0))
    delete request;
}

// Only logs the end of the process; the page is not reloaded from here.
void WebView::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
  CefRefPtr<CefFrame> frame = browser ? browser->GetMainFrame() : nullptr;
  LOG(INFO) << "Render process Terminated: " << (frame ? frame->GetURL().ToString() : std::string())
            << "status: " << static_cast<int>(status);
}

bool WebView::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                            const CefString& target_frame_name, WindowOpenDisposition target_disposition,
                            bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                            CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  // Without an owner to decide, the popup is cancelled.
  if (!delegate_) return true;
  return delegate_->OnBeforePopup(browser, frame, target_url, target_frame_name, target_disposition, user_gesture,
                                  popupFeatures, windowInfo, client, settings, no_javascript_access);
}
