// Browsers of the browser process. A page renders off-screen; its pixels
// are painted into the host window area given at creation, and the host
// forwards its mouse and key input.
#pragma once

#include <functional>
#include <vector>

#include <win32/types.h>

#include "cef/cef_frame.h"
#include "cef/cef_process_message.h"

class CefClient;
#include "cef/cef_request_context.h"

struct CefWindowInfo {
  HWND parent_window = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  CefString window_name;
  bool windowless_rendering_enabled = false;

  void SetAsChild(HWND parent, const RECT& rect) {
    parent_window = parent;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
  }
};

enum cef_state_t { STATE_DEFAULT = 0, STATE_ENABLED, STATE_DISABLED };

struct CefBrowserSettings {
  cef_state_t javascript = STATE_DEFAULT;
  cef_state_t file_access_from_file_urls = STATE_DEFAULT;
  cef_state_t universal_access_from_file_urls = STATE_DEFAULT;
  cef_color_t background_color = 0;
};

enum cef_event_flags_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
};

enum cef_mouse_button_type_t { MBT_LEFT = 0, MBT_MIDDLE, MBT_RIGHT };
using MouseButtonType = cef_mouse_button_type_t;

struct CefMouseEvent {
  int x = 0, y = 0;  // in the page's area
  uint32_t modifiers = 0;
};

enum cef_key_event_type_t { KEYEVENT_RAWKEYDOWN = 0, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_KEYDOWN;
  bool is_system_key = false;
  uint32_t modifiers = 0;
  int windows_key_code = 0;  // VK_ code
  int native_key_code = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  bool focus_on_editable_field = false;
};

class CefBrowser;

class CefBrowserHost : public CefBase {
 public:
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // Asks the life-span handler's DoClose unless forced, then ends the
  // browser; OnBeforeClose follows on the UI thread.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual HWND GetWindowHandle() = 0;
  virtual CefRefPtr<CefClient> GetClient() = 0;
  virtual void SetFocus(bool focus) = 0;
  // The inspector of this page. With a parent in window_info its pages are
  // painted into that window, as a browser of `client` whose life-span
  // handler hears of it (OnAfterCreated, OnBeforeClose when the inspector
  // closes or the inspected browser goes); without one WebKit shows it in
  // a window of its own. A second call brings the open one forward.
  virtual void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings, const CefPoint& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  // Any thread.
  virtual bool HasDevTools() = 0;

  // The host area moved or changed size.
  virtual void SetHostArea(const CefRect& area) = 0;
  virtual CefRect GetHostArea() = 0;
  // The page's latest frame, 32-bit BGRA rows, top-down; false before the
  // first frame. Any thread.
  virtual bool GetFramePixels(std::vector<uint32_t>& pixels, int& width, int& height) = 0;
  // Paints the latest frame into the device context at (x, y). Any thread
  // that owns the DC; the parent window is invalidated on every new frame.
  virtual bool PaintInto(HDC dc, int x, int y) = 0;
  // A snapshot of the whole visible page as a PNG file; done runs on the
  // UI thread with the result.
  virtual void SaveSnapshot(const CefString& png_path, std::function<void(bool)> done) = 0;

  virtual void SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool mouse_up,
                                   int click_count) = 0;
  virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) = 0;
  virtual void SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) = 0;
  virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
  virtual void SendFocusEvent(bool set_focus) = 0;
};

class CefBrowser : public CefBase {
 public:
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual bool IsPopup() = 0;
  virtual bool IsLoading() = 0;
  virtual bool CanGoBack() = 0;
  virtual void GoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoForward() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  virtual void StopLoad() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFocusedFrame() = 0;
  virtual bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

// Asynchronous: the life-span handler's OnAfterCreated reports the browser.
bool cef_browser_host_create_browser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                     const CefString& url, const CefBrowserSettings& settings,
                                     CefRefPtr<CefRequestContext> request_context);
// On the UI thread only; none elsewhere.
CefRefPtr<CefBrowser> cef_browser_host_create_browser_sync(const CefWindowInfo& window_info,
                                                           CefRefPtr<CefClient> client, const CefString& url,
                                                           const CefBrowserSettings& settings,
                                                           CefRefPtr<CefRequestContext> request_context);
