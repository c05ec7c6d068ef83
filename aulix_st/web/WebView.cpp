/*
 * Ties a child window on the kit's thread to a browser whose events come on the runtime's thread.
 * Creating the window starts the browser; after that size, focus, mouse and key messages go to it,
 * while its titles, loads and bridge calls go to the delegate. marks_lock_ guards browser_window_
 * and the end marks, and delegate_lock_ guards the delegate pointer. Window and browser may end in
 * either order, and the one that ends second deletes the view.
 */
#include "web/WebView.h"

#include <glog/logging.h>

#include <memory>

#include <windows.h>

#include "common/string_util.h"
#include "web_browser/ClientHandler.h"
#include "web_browser/bridge_origin.h"
#include "web_browser/error_page.h"
#include "windows/MsgBox.h"

// A page dialog handed to the kit's thread; freed there, or by the poster
// when the window is gone (the callback then answers it as cancelled).
struct WebView::ScriptDialog {
  int confirm_flag;
  std::wstring text;
  CefRefPtr<CefJSDialogCallback> callback;
};

WebView::WebView(Delegate* delegate, std::string start_url) : delegate_(delegate), start_url_(std::move(start_url)) {
  browser_window_ = new client::BrowserWindowStdWin(this, start_url_);
}

WebView::~WebView() = default;

// The lock covers only the read of browser_window_, which OnBrowserWindowDestroyed deletes on the
// other thread. The returned reference keeps the browser object alive after the lock is released,
// so callers test it for null once and then use it.
CefRefPtr<CefBrowser> WebView::Browser() {
  std::lock_guard<std::mutex> g(marks_lock_);
  return browser_window_ ? browser_window_->GetBrowser() : nullptr;
}

CefRefPtr<CefFrame> WebView::MainFrame() {
  CefRefPtr<CefBrowser> b = Browser();
  return b ? b->GetMainFrame() : nullptr;
}

void WebView::AllowBridgeFrom(CefRefPtr<CefBrowser> browser, const std::string& url) {
  std::string origin = client::WebOriginOf(url);
  // An address without a web origin gets no grant; LoadUrl still loads it.
  if (!browser || origin.empty()) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(client::kAllowBridgeOriginMessage);
  message->GetArgumentList()->SetString(0, origin);
  browser->SendProcessMessage(PID_RENDERER, message);
}

bool WebView::CloseBrowser() {
  std::lock_guard<std::mutex> g(marks_lock_);
  // False tells the host window's OnClose that there is no browser end to wait for, so it closes
  // the window itself.
  if (!browser_window_ || browser_window_->IsClosing()) return false;
  CefRefPtr<CefBrowser> b = browser_window_->GetBrowser();
  if (!b) return false;
  b->GetHost()->CloseBrowser(false);
  return true;
}

void WebView::LoadUrl(std::string url) {
  CefRefPtr<CefBrowser> b = Browser();
  if (!b) return;
  AllowBridgeFrom(b, url);
  b->GetMainFrame()->LoadURL(url);
}

std::string WebView::GetUrl() {
  CefRefPtr<CefFrame> f = MainFrame();
  return f ? f->GetURL().ToString() : std::string();
}

void WebView::Reload() {
  if (CefRefPtr<CefBrowser> b = Browser()) b->Reload();
}

void WebView::ExecuteJavaScript(std::string code) {
  if (CefRefPtr<CefFrame> f = MainFrame()) f->ExecuteJavaScript(code, f->GetURL(), 0);
}

void WebView::SendMouseEvent(UINT message, int x, int y, WPARAM wparam) {
  CefRefPtr<CefBrowser> b = Browser();
  if (!b) return;
  CefRefPtr<CefBrowserHost> host = b->GetHost();
  CefMouseEvent event;
  event.x = x;
  event.y = y;
  event.modifiers = client::MouseEventFlags(wparam);
  switch (message) {
    case WM_MOUSEMOVE:
      host->SendMouseMoveEvent(event, false);
      break;
    case WM_MOUSELEAVE:
      // True marks the pointer as gone, so the page can end its hover effects; the position means
      // nothing here.
      host->SendMouseMoveEvent(event, true);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      int button = message == WM_LBUTTONDOWN ? MBT_LEFT : message == WM_RBUTTONDOWN ? MBT_RIGHT : MBT_MIDDLE;
      click_count_ = button == last_click_button_ && click_count_ == 1 ? 2 : 1;
      last_click_button_ = button;
      host->SendMouseClickEvent(event, static_cast<MouseButtonType>(button), false, click_count_);
      break;
    }
    case WM_LBUTTONDBLCLK:
      click_count_ = 2;
      host->SendMouseClickEvent(event, MBT_LEFT, false, click_count_);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      MouseButtonType button = message == WM_LBUTTONUP ? MBT_LEFT : message == WM_RBUTTONUP ? MBT_RIGHT : MBT_MIDDLE;
      host->SendMouseClickEvent(event, button, true, click_count_);
      if (click_count_ == 2) click_count_ = 0;
      break;
    }
    case WM_MOUSEWHEEL: {
      int delta = GET_WHEEL_DELTA_WPARAM(wparam);
      host->SendMouseWheelEvent(event, 0, delta);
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

void WebView::Paint() {
  PAINTSTRUCT ps;
  // BeginPaint also clears the update region, so it must run even without a browser, or WM_PAINT
  // would keep coming.
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  CefRefPtr<CefBrowser> b = Browser();
  CefRect area = b ? b->GetHost()->GetHostArea() : CefRect();
  // White until the page's first frame.
  if (!b || !b->GetHost()->PaintInto(dc, area.x, area.y)) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &rc, white);
    DeleteObject(white);
  }
  EndPaint(m_hWnd, &ps);
}

bool WebView::ForwardInput(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // A press takes the keyboard focus first: key messages go to the focused window, and
    // WM_SETFOCUS passes the focus on to the browser before the click arrives.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      ::SetFocus(m_hWnd);
      [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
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
      browser_settings_.background_color = 0xFFFFFF;
      RECT rc;
      GetClientRect(m_hWnd, &rc);
      browser_window_->CreateBrowser(m_hWnd, rc, browser_settings_, nullptr);
      return 0;
    }
    case WM_SIZE: {
      // Keeps the runtime's thread from deleting browser_window_ between the test and the call. A
      // client rectangle starts at 0,0, so a view of 800 by 600 gives SetBounds(0, 0, 800, 600).
      std::lock_guard<std::mutex> g(marks_lock_);
      if (browser_window_) {
        RECT rc;
        GetClientRect(m_hWnd, &rc);
        browser_window_->SetBounds(0, 0, rc.right, rc.bottom);
      }
      break;
    }
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased: Paint fills the area itself, and a separate erase would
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
      // Set under the lock OnBrowserCreated reads it under, so a browser that is not there yet
      // finds the mark when it arrives.
      destroy_requested_ = true;
      CefRefPtr<CefBrowser> b = browser_window_ ? browser_window_->GetBrowser() : nullptr;
      if (b && !browser_window_->IsClosing()) b->GetHost()->CloseBrowser(false);
      break;
    }
    case kShowScriptDialog:
      RunScriptDialog(reinterpret_cast<ScriptDialog*>(wParam));
      return 0;
    default:
      if (ForwardInput(uMsg, wParam, lParam)) return 0;
      break;
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Shows the page's alert or confirm and answers its callback, freeing the record on return. The
// box runs its own message loop, so the view can be destroyed before Show returns. With
// confirm_flag 1 the answer is the button chosen, cancel giving false; with 0 it is true however
// the box was closed.
void WebView::RunScriptDialog(ScriptDialog* dialog) {
  std::unique_ptr<ScriptDialog> owned(dialog);
  CefRefPtr<CefJSDialogCallback> callback = owned->callback;
  MsgBoxOptions options;
  options.parent = GetAncestor(m_hWnd, GA_ROOT);
  options.content = owned->text;
  options.confirm_text = L"确定";
  if (owned->confirm_flag) options.cancel_text = L"取消";
  // The view may be gone once the box closes: only locals from here on.
  MsgBox box;
  bool confirmed = box.Show(options) == MsgBox::kConfirmed;
  callback->Continue(owned->confirm_flag ? confirmed : true, CefString());
}

void WebView::OnFinalMessage(HWND) {
  {
    // Waits for a delegate call still running on the runtime's thread; after that none can reach
    // the owner. The block ends before the deletion because the lock is a member of this object.
    std::lock_guard<std::mutex> g(delegate_lock_);
    delegate_ = nullptr;
  }
  if (MarkFinished(true)) delete this;
}

// Setting and testing under one lock lets only the second end see both marks. If the window ends
// first, MarkFinished(true) returns false and the later MarkFinished(false) returns true, so that
// caller deletes the view.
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
  }
  // A close asked for while the browser was being made happens now.
  if (window_gone) {
    browser->GetHost()->CloseBrowser(false);
    return;
  }
  // The start page's load begins after this call.
  AllowBridgeFrom(browser, start_url_);
  RECT rc{0, 0, 0, 0};
  if (IsWindow(m_hWnd)) GetClientRect(m_hWnd, &rc);
  browser->GetHost()->SetHostArea(CefRect(0, 0, rc.right, rc.bottom));
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_) delegate_->OnBrowserCreated(browser);
}

void WebView::OnBrowserWindowDestroyed() {
  {
    std::lock_guard<std::mutex> g(marks_lock_);
    delete browser_window_;
    browser_window_ = nullptr;
  }
  {
    std::lock_guard<std::mutex> g(delegate_lock_);
    // The last call the owner gets from this view. It may free itself in answer, so the pointer is
    // cleared before the lock is released.
    if (delegate_) delegate_->OnBrowserClosed();
    delegate_ = nullptr;
  }
  if (MarkFinished(false)) delete this;
}

void WebView::OnSetAddress(const std::string& url) {
  // Held through the whole call, here and in the methods below, so the owner cannot be let go
  // midway. An owner that waited here for the window's thread could block both, since
  // OnFinalMessage needs this lock.
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_) delegate_->OnSetAddress(url);
}

void WebView::OnSetTitle(const std::string& title) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_) delegate_->OnSetTitle(title);
}

void WebView::OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_) delegate_->OnLoadingStateChange(isLoading, canGoBack, canGoForward);
}

bool WebView::OnProcessMessage(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  if (delegate_ && message) delegate_->OnJsCall(message->GetName().ToString(), message->GetArgumentList());
  return true;
}

bool WebView::OnJSDialog(CefRefPtr<CefBrowser>, const std::string&, const std::string&, int confirm_flag,
                         const std::string& message_text, const std::string&, CefRefPtr<CefJSDialogCallback> callback,
                         bool&) {
  // Only alerts (0) and confirms (1) get a box here; a prompt is refused.
  if (confirm_flag != 0 && confirm_flag != 1) return false;
  auto* dialog = new ScriptDialog{confirm_flag, Utf8ToWide(message_text), callback};
  if (!IsWindow(m_hWnd) || !::PostMessageW(m_hWnd, kShowScriptDialog, reinterpret_cast<WPARAM>(dialog), 0))
    delete dialog;
  // True even when the post failed: the answer goes through the callback, and the bool parameter
  // stays untouched.
  return true;
}

void WebView::OnLoadError(CefRefPtr<CefFrame> frame, const std::string& failed_url, int error_code,
                          const std::string& error_text) {
  // ERR_ABORTED is a load that was stopped, for instance by a newer one; an error page would
  // overwrite what came in its place.
  if (error_code == ERR_ABORTED || !frame) return;
  LOG(ERROR) << "err:" << error_text;
  {
    std::lock_guard<std::mutex> g(delegate_lock_);
    if (delegate_) delegate_->OnLoadError(frame, error_code, error_text, failed_url);
  }
  frame->LoadString(client::LoadErrorPage(failed_url, error_code, error_text), failed_url);
}

void WebView::OnShowDevTools(CefRefPtr<CefBrowser> browser) { client::ClientHandler::ShowDevTools(browser); }

void WebView::ShowDevTools() {
  if (CefRefPtr<CefBrowser> browser = Browser()) OnShowDevTools(browser);
}

bool WebView::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                            const CefString& target_frame_name, WindowOpenDisposition target_disposition,
                            bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                            CefRefPtr<CefClient>& client, CefBrowserSettings& settings, bool* no_javascript_access) {
  std::lock_guard<std::mutex> g(delegate_lock_);
  // Without an owner the popup is cancelled. Otherwise the owner decides, and may change the
  // window info, client and settings, which are passed by reference.
  if (!delegate_) return true;
  return delegate_->OnBeforePopup(browser, frame, target_url, target_frame_name, target_disposition, user_gesture,
                                  popupFeatures, windowInfo, client, settings, no_javascript_access);
}
