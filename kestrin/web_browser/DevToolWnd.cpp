/*
 * Hosts a browser's inspector page in a DuiLib window: the kit draws the header, and the page is
 * painted and fed with input by hand below kBrowserTop. Closing runs browser first, window second.
 * Each reports its end through MarkFinished, and the object deletes itself when both have ended.
 * The lock covers the browser window pointer and the two end flags.
 */
#include "web_browser/DevToolWnd.h"

#include <windows.h>

using namespace DuiLib;

// Deleted in OnBrowserWindowDestroyed, not in the destructor.
DevToolWnd::DevToolWnd() { browser_window_ = new client::BrowserWindowStdWin(this, std::string()); }

DevToolWnd::~DevToolWnd() = default;

void DevToolWnd::InitAsPopup(bool, const CefPopupFeatures&, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                             CefBrowserSettings& settings) {
  std::lock_guard<std::mutex> g(lock_);
  if (browser_window_) browser_window_->GetPopupConfig(m_hWnd, windowInfo, client, settings);
}

// Returns a counted reference taken under the lock, so the caller can go on using the browser
// after the lock is released.
CefRefPtr<CefBrowser> DevToolWnd::GetBrowser() {
  std::lock_guard<std::mutex> g(lock_);
  return browser_window_ ? browser_window_->GetBrowser() : nullptr;
}

bool DevToolWnd::CloseBrowser() {
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_window_ || browser_window_->IsClosing()) return false;
  // Asks the browser window directly: this class's GetBrowser would lock the same non-recursive
  // mutex again.
  CefRefPtr<CefBrowser> b = browser_window_->GetBrowser();
  if (!b) return false;
  // False lets the page's unload handlers run instead of forcing the close.
  b->GetHost()->CloseBrowser(false);
  return true;
}

void DevToolWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"测试demo");
  m_pCloseBtn = m_PaintManager.FindControl(L"btnClose");
  m_pMinBtn = m_PaintManager.FindControl(L"btnMin");
  m_pMaxBtn = m_PaintManager.FindControl(L"btnMax");
}

void DevToolWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    // Close posts WM_CLOSE, so the button takes the same path through OnClose as any other close.
    if (msg.pSender == m_pCloseBtn) return Close(1);
    if (msg.pSender == m_pMinBtn) {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return;
    }
    if (msg.pSender == m_pMaxBtn) {
      SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

void DevToolWnd::PlaceBrowser() {
  std::lock_guard<std::mutex> g(lock_);
  if (!browser_window_) return;
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  browser_window_->SetBounds(0, kBrowserTop, rc.right, rc.bottom);
}

// True means the browser got the message and the kit must not see it. Without a browser, all input
// stays with the kit.
bool DevToolWnd::ForwardInput(UINT message, WPARAM wparam, LPARAM lparam) {
  bool mouse = message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
               message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_MOUSEWHEEL;
  bool key = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR;
  if (!mouse && !key) return false;
  CefRefPtr<CefBrowser> b = GetBrowser();
  if (!b) return false;
  CefRefPtr<CefBrowserHost> host = b->GetHost();
  if (key) {
    host->SendKeyEvent(client::KeyEventFor(message, wparam, lparam));
    return true;
  }
  POINT pt{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  // Wheel messages carry screen coordinates, the other mouse messages client coordinates.
  if (message == WM_MOUSEWHEEL) ScreenToClient(m_hWnd, &pt);
  // The header belongs to the kit's buttons.
  if (pt.y < kBrowserTop) return false;
  CefMouseEvent e;
  e.x = pt.x;
  // The page's origin is just below the header: a click at y equal to kBrowserTop reaches the page
  // as 0.
  e.y = pt.y - kBrowserTop;
  e.modifiers = client::MouseEventFlags(wparam);
  switch (message) {
    case WM_MOUSEMOVE: host->SendMouseMoveEvent(e, false); break;
    case WM_LBUTTONDOWN: host->SendMouseClickEvent(e, MBT_LEFT, false, 1); break;
    // The third argument is true for a button release, the last is the click count.
    case WM_LBUTTONUP: host->SendMouseClickEvent(e, MBT_LEFT, true, 1); break;
    case WM_RBUTTONDOWN: host->SendMouseClickEvent(e, MBT_RIGHT, false, 1); break;
    case WM_RBUTTONUP: host->SendMouseClickEvent(e, MBT_RIGHT, true, 1); break;
    case WM_MOUSEWHEEL: host->SendMouseWheelEvent(e, 0, GET_WHEEL_DELTA_WPARAM(wparam)); break;
    default: break;
  }
  return true;
}

LRESULT DevToolWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (ForwardInput(uMsg, wParam, lParam)) return 0;
  LRESULT result = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  // Painted after the kit has handled the message, or the kit's drawing would cover the page.
  if (uMsg == WM_PAINT && IsWindow(m_hWnd)) {
    // The inspector's page goes over the kit's drawing below the header.
    CefRefPtr<CefBrowser> b = GetBrowser();
    if (b) {
      HDC dc = GetDC(m_hWnd);
      CefRect area = b->GetHost()->GetHostArea();
      b->GetHost()->PaintInto(dc, area.x, area.y);
      ReleaseDC(m_hWnd, dc);
    }
  }
  return result;
}

LRESULT DevToolWnd::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  if (uMsg == WM_SIZE) PlaceBrowser();
  // Left unhandled so that the kit also gets the new size and lays out its controls.
  bHandled = FALSE;
  return 0;
}

LRESULT DevToolWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The inspector ends first; its end closes the window.
  if (CloseBrowser()) {
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void DevToolWnd::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  RECT rc{0, 0, 0, 0};
  // Without a window the area stays empty.
  if (IsWindow(m_hWnd)) GetClientRect(m_hWnd, &rc);
  browser->GetHost()->SetHostArea(CefRect(0, kBrowserTop, rc.right, rc.bottom));
}

void DevToolWnd::OnBrowserWindowDestroyed() {
  bool window_finished;
  {
    std::lock_guard<std::mutex> g(lock_);
    delete browser_window_;
    browser_window_ = nullptr;
    // Copied under the lock: if the window has already ended, there is nothing left to close.
    window_finished = window_finished_;
  }
  if (!window_finished) PostMessage(WM_CLOSE, 1, 0);
  // May delete this object, so nothing may follow it.
  if (MarkFinished(false)) delete this;
}

void DevToolWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The base class finishes first, since the object may be gone after this line.
  if (MarkFinished(true)) delete this;
}

// Records the end of one side and tells whether both are over. If the browser ends first, its call
// returns false and the window's later call returns true, so whichever side is second deletes the
// object. The callers delete after the return, when the mutex is no longer held.
bool DevToolWnd::MarkFinished(bool window) {
  std::lock_guard<std::mutex> g(lock_);
  (window ? window_finished_ : browser_finished_) = true;
  return window_finished_ && browser_finished_;
}
