/*
 * Connects one embedded browser to its owner: the client handler's events pass on to the owner's
 * delegate, and the owner's calls for bounds and focus go to the browser's host. It also turns
 * window messages into the runtime's event flags and key events. The browser is kept from
 * OnBrowserCreated until OnBrowserClosed; outside that span GetBrowser is empty and the host calls
 * do nothing. lock_ guards the browser, the handler and the closing flag, and is released before
 * the delegate is called.
 */
#include "web_browser/BrowserWindow.h"

namespace client {
namespace {

// The high bit of the key state means held down; the low bit, used below, means toggled on.
bool IsDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
bool IsToggled(int vk) { return (GetKeyState(vk) & 1) != 0; }

uint32_t LockFlags() {
  uint32_t flags = 0;
  if (IsToggled(VK_CAPITAL)) flags |= EVENTFLAG_CAPS_LOCK_ON;
  if (IsToggled(VK_NUMLOCK)) flags |= EVENTFLAG_NUM_LOCK_ON;
  return flags;
}

}  // namespace

uint32_t MouseEventFlags(WPARAM wparam) {
  uint32_t flags = LockFlags();
  if (wparam & MK_SHIFT) flags |= EVENTFLAG_SHIFT_DOWN;
  if (wparam & MK_CONTROL) flags |= EVENTFLAG_CONTROL_DOWN;
  // The mouse message's word has no bit for Alt, so the keyboard state is asked instead.
  if (IsDown(VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
  if (wparam & MK_LBUTTON) flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (wparam & MK_MBUTTON) flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (wparam & MK_RBUTTON) flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  return flags;
}

uint32_t KeyEventFlags(WPARAM wparam, LPARAM lparam) {
  uint32_t flags = LockFlags();
  if (IsDown(VK_SHIFT)) flags |= EVENTFLAG_SHIFT_DOWN;
  if (IsDown(VK_CONTROL)) flags |= EVENTFLAG_CONTROL_DOWN;
  if (IsDown(VK_MENU)) flags |= EVENTFLAG_ALT_DOWN;
  // Bit 24 marks an extended key, which tells apart keys that share one virtual key code.
  const bool extended = (lparam & (1 << 24)) != 0;
  const int vk = static_cast<int>(wparam);
  switch (vk) {
    case VK_RETURN:
      // The keypad's Enter is the extended one; the main Enter is not.
      if (extended) flags |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      // The reverse of Enter: the separate navigation keys are extended, while the keypad sends
      // the same codes without the bit.
      if (!extended) flags |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_NUMLOCK:
    case VK_CLEAR:
    case VK_MULTIPLY:
    case VK_ADD:
    case VK_SUBTRACT:
    case VK_DECIMAL:
    case VK_DIVIDE:
      flags |= EVENTFLAG_IS_KEY_PAD;
      break;
    case VK_SHIFT:
      // The message may name only the general Shift key, so the side comes from the keyboard
      // state. Left wins when both are down, and with neither down no side is reported. Control
      // and Alt below work alike.
      if (IsDown(VK_LSHIFT)) flags |= EVENTFLAG_IS_LEFT;
      else if (IsDown(VK_RSHIFT)) flags |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_CONTROL:
      if (IsDown(VK_LCONTROL)) flags |= EVENTFLAG_IS_LEFT;
      else if (IsDown(VK_RCONTROL)) flags |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_MENU:
      if (IsDown(VK_LMENU)) flags |= EVENTFLAG_IS_LEFT;
      else if (IsDown(VK_RMENU)) flags |= EVENTFLAG_IS_RIGHT;
      break;
    case VK_LWIN:
      flags |= EVENTFLAG_IS_LEFT;
      break;
    case VK_RWIN:
      flags |= EVENTFLAG_IS_RIGHT;
      break;
    default:
      if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) flags |= EVENTFLAG_IS_KEY_PAD;
      break;
  }
  return flags;
}

CefKeyEvent KeyEventFor(UINT message, WPARAM wparam, LPARAM lparam) {
  CefKeyEvent event;
  // Any message that is not a key press or release is treated as a character.
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) event.type = KEYEVENT_RAWKEYDOWN;
  else if (message == WM_KEYUP || message == WM_SYSKEYUP) event.type = KEYEVENT_KEYUP;
  else event.type = KEYEVENT_CHAR;
  event.is_system_key = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
  event.windows_key_code = static_cast<int>(wparam);
  event.native_key_code = static_cast<int>(lparam);
  // A character message carries a UTF-16 unit in wparam; for key messages it is a virtual key, so
  // the character fields are left alone.
  if (event.type == KEYEVENT_CHAR) event.character = event.unmodified_character = static_cast<char16_t>(wparam);
  event.modifiers = KeyEventFlags(wparam, lparam);
  return event;
}

BrowserWindow::BrowserWindow(Delegate* delegate, const std::string& startup_url) : delegate_(delegate) {
  // The handler is given this object as its delegate, a tie that OnBrowserClosed must undo before
  // the object goes away.
  client_handler_ = new ClientHandlerStd(this, startup_url);
}

CefRefPtr<CefBrowser> BrowserWindow::GetBrowser() const {
  std::lock_guard<std::mutex> g(lock_);
  // The returned reference keeps the browser alive for the caller even if OnBrowserClosed clears
  // the member meanwhile.
  return browser_;
}

bool BrowserWindow::IsClosing() const {
  std::lock_guard<std::mutex> g(lock_);
  return is_closing_;
}

void BrowserWindow::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Another browser made with this handler (a popup) changes nothing.
    if (browser_) return;
    browser_ = browser;
  }
  // Called after the lock is released: the owner may call GetBrowser from here, and the mutex is
  // not recursive.
  delegate_->OnBrowserCreated(browser);
}

void BrowserWindow::OnBrowserClosing(CefRefPtr<CefBrowser>) {
  std::lock_guard<std::mutex> g(lock_);
  is_closing_ = true;
}

void BrowserWindow::OnBrowserClosed(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<ClientHandler> handler;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The closing of some other browser, such as a popup sharing the handler, must not end this
    // window.
    if (browser_ && browser && !browser_->IsSame(browser)) return;
    browser_ = nullptr;
    // The handler is moved out under the lock and detached after it, so no outside call runs with
    // the lock held.
    handler = client_handler_;
    client_handler_ = nullptr;
  }
  // Must precede the final call: other references can keep the handler alive longer than this
  // object, and it must not call back into it.
  if (handler) handler->DetachDelegate();
  handler = nullptr;
  // Last: the owner may delete this object in the call.
  delegate_->OnBrowserWindowDestroyed();
}

void BrowserWindow::OnSetAddress(const std::string& url) { delegate_->OnSetAddress(url); }
void BrowserWindow::OnSetTitle(const std::string& title) { delegate_->OnSetTitle(title); }
void BrowserWindow::OnSetFullscreen(bool fullscreen) { delegate_->OnSetFullscreen(fullscreen); }
void BrowserWindow::OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) {
  delegate_->OnSetLoadingState(isLoading, canGoBack, canGoForward);
}
void BrowserWindow::OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) {
  delegate_->OnSetDraggableRegions(regions);
}

bool BrowserWindow::OnProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                     CefRefPtr<CefProcessMessage> message) {
  delegate_->OnProcessMessage(browser, source_process, message);
  return true;
}

bool BrowserWindow::OnJSDialog(CefRefPtr<CefBrowser> browser, const std::string& origin_url,
                               const std::string& accept_lang, int confirm_flag, const std::string& message_text,
                               const std::string& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                               bool& answer) {
  return delegate_->OnJSDialog(browser, origin_url, accept_lang, confirm_flag, message_text, default_prompt_text,
                               callback, answer);
}

void BrowserWindow::OnLoadError(CefRefPtr<CefFrame> frame, const std::string& failed_url, int error_code,
                                const std::string& error_text) {
  delegate_->OnLoadError(frame, failed_url, error_code, error_text);
}

void BrowserWindow::OnShowDevTools(CefRefPtr<CefBrowser> browser) { delegate_->OnShowDevTools(browser); }

void BrowserWindow::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
  delegate_->OnRenderProcessTerminated(browser, status);
}

bool BrowserWindow::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  const CefString& target_url, const CefString& target_frame_name,
                                  WindowOpenDisposition target_disposition, bool user_gesture,
                                  const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                                  CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                  bool* no_javascript_access) {
  // The window info, client and settings are passed on by reference, so the owner's changes to
  // them reach the caller.
  return delegate_->OnBeforePopup(browser, frame, target_url, target_frame_name, target_disposition, user_gesture,
                                  popupFeatures, windowInfo, client, settings, no_javascript_access);
}

BrowserWindowStdWin::BrowserWindowStdWin(Delegate* delegate, const std::string& startup_url)
    : BrowserWindow(delegate, startup_url) {}

void BrowserWindowStdWin::CreateBrowser(HWND parent_handle, const RECT& rect, const CefBrowserSettings& settings,
                                        CefRefPtr<CefRequestContext> request_context) {
  CefRefPtr<ClientHandler> handler;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Only the copy is made under the lock; OnBrowserCreated takes the same lock, so creation must
    // run without it.
    handler = client_handler_;
  }
  // The handler is gone after OnBrowserClosed, so a closed window cannot create a second browser.
  if (!handler) return;
  CefWindowInfo info;
  info.SetAsChild(parent_handle, rect);
  // The browser is not taken from this call; it arrives through OnBrowserCreated.
  cef_browser_host_create_browser(info, handler.get(), handler->startup_url(), settings, request_context);
}

void BrowserWindowStdWin::GetPopupConfig(HWND temp_handle, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                                         CefBrowserSettings&) {
  std::lock_guard<std::mutex> g(lock_);
  windowInfo.SetAsChild(temp_handle, RECT{0, 0, 0, 0});
  // The popup shares this window's handler, so its events reach the same methods. While the first
  // browser is kept, OnBrowserCreated ignores the popup.
  client = client_handler_.get();
}

void BrowserWindowStdWin::ShowPopup(HWND, int x, int y, size_t width, size_t height) {
  SetBounds(x, y, width, height);
}

void BrowserWindowStdWin::Show() {
  // The page is painted whenever it has a non-empty area; Hide took it away.
}

void BrowserWindowStdWin::Hide() {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  if (!browser) return;
  CefRect area = browser->GetHost()->GetHostArea();
  // Keeps the position and drops the size: an area at 10,20 of 800 by 600 becomes 10,20 of 0 by 0.
  // The old size is not stored, so SetBounds has to supply it again.
  browser->GetHost()->SetHostArea(CefRect(area.x, area.y, 0, 0));
}

void BrowserWindowStdWin::SetBounds(int x, int y, size_t width, size_t height) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  // Bounds given before the browser exists are dropped, not remembered; the owner must set them
  // again after OnBrowserCreated.
  if (!browser) return;
  browser->GetHost()->SetHostArea(CefRect(x, y, static_cast<int>(width), static_cast<int>(height)));
}

void BrowserWindowStdWin::SetFocus(bool focus) {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  // A focus request without a browser is likewise lost.
  if (browser) browser->GetHost()->SetFocus(focus);
}

HWND BrowserWindowStdWin::GetWindowHandle() const {
  CefRefPtr<CefBrowser> browser = GetBrowser();
  // Null before creation and after closing, so callers must check it.
  return browser ? browser->GetHost()->GetWindowHandle() : nullptr;
}

}  // namespace client
