// The X11 display backend's shared state. Not a public header.
//
// Locking: one backend mutex (BackendLock) guards the session and every
// XWin, and every Xlib call on the session's connection. Order: backend
// first, then the registry or a surface; the window core calls the hooks
// with no lock held. Window procedures never run under the backend mutex:
// event handling collects actions and runs them after unlocking.
#pragma once

#include "window_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace win32_detail {
namespace x11 {

// One X window showing a top-level window; owned by the session.
struct XWin {
  ::Window id = 0;
  HWND hwnd = nullptr;
  bool argb = false;       // created with the 32-bit visual
  bool mapped = false;     // we asked for it to be mapped
  bool viewable = false;   // the server said it is mapped
  bool iconic = false;     // we asked the window manager to iconify it
  bool override_redirect = false;
  RECT geom{};             // where the X window is, as far as we know
  std::deque<RECT> pending;  // configure requests not yet echoed
  unsigned long last_configure = 0;  // the request serial of our latest move or resize
  std::wstring title;
  HWND transient_for = nullptr;
  DWORD ex_style = 0;
  DWORD style = 0;
  unsigned long frames = 0;
  bool drawn = false;        // the program drew on its surface at least once
  bool shaped = false;       // the visible shape leaves pixels out
  bool region_shaped = false;  // the window's own shape (a window region) is set
  std::vector<RECT> region;    // and its rectangles
  bool input_empty = false;  // clicks go through to what is below
  ::Window catcher = 0;      // takes the clicks over the left-out pixels
  std::vector<Atom> written_state;  // our last _NET_WM_STATE, told apart from the window manager's
  XIC ic = nullptr;                 // the input method's context, when there is a method
  bool ic_focused = false;
};

// What every X window of ours listens to; the input method may add more.
constexpr long kWindowEventMask = ExposureMask | StructureNotifyMask | PropertyChangeMask | FocusChangeMask |
                                  KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                  PointerMotionMask | EnterWindowMask | LeaveWindowMask;

struct Atoms {
  Atom wm_protocols, wm_delete_window, wm_state, net_wm_name, utf8_string, net_wm_state,
      net_wm_state_above, net_wm_state_max_vert, net_wm_state_max_horz, net_wm_state_hidden,
      net_wm_state_skip_taskbar, net_wm_window_type, net_wm_window_type_normal,
      net_wm_window_type_utility, net_wm_window_type_dialog, motif_wm_hints, net_workarea,
      net_wm_window_opacity, net_wm_pid, net_supporting_wm_check, net_wm_moveresize, net_wm_ping,
      kestrin_frame, kestrin_hwnd;
};

// A notification-area icon docked in the system tray; owned by the session.
struct TrayIcon {
  HWND owner = nullptr;
  UINT id = 0;
  UINT callback = 0;
  int width = 0, height = 0;  // of the picture
  std::vector<uint32_t> pixels;  // straight 0xAARRGGBB, top row first
};

// A click remembered for double-click detection.
struct LastClick {
  HWND hwnd = nullptr;
  int button = 0;
  Time time = 0;
  int x = 0, y = 0;
};

struct Session {
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  Visual* argb_visual = nullptr;
  Colormap argb_colormap = 0;
  Atoms atoms{};
  std::map<HWND, XWin> wins;
  std::map<::Window, HWND> by_id;
  std::vector<::Window> stacking;  // last order we asked for, topmost first
  int epoll_fd = -1;    // what each UI thread's loop waits on
  int pending_fd = -1;  // eventfd: Xlib holds events the socket no longer shows
  unsigned generation = 0;
  bool dead = false;    // the connection broke
  HWND hover = nullptr;
  LastClick last_click;
  RECT saved_screen{}, saved_work{};
  Cursor arrow = 0;
  std::map<HICON, Cursor> cursors;  // X cursors made for cursor handles
  Cursor blank = 0;                 // shown for SetCursor(null)
  ::Window pointer_win = 0;         // the X window the pointer is in
  Atom net_wm_icon = 0;
  Atom net_wm_cm = 0;  // owned while a compositing manager runs
  unsigned changes = 0;
  XIM im = nullptr;        // the input method, when one is running
  std::vector<XIMStyle> im_styles;  // what its contexts may use, best first
  XFontSet im_fontset = nullptr;    // for a method that draws at our spot
  Atom im_server = 0;               // the selection its server holds; 0 for Xlib's own
  bool im_waiting = false; // asked Xlib to say when a method starts
  bool im_lost = false;    // the method went away while events were read
  std::map<::Window, TrayIcon> trays;
};

std::mutex& BackendLock();
// The live session or null; backend lock held.
Session* CurrentLocked();

// Event handling, from x11_input.cpp. Backend lock held; what must run
// without it goes into `actions`.
void HandleEventLocked(Session& s, XEvent& ev, std::vector<std::function<void()>>& actions);
// A key the input method took: the key state still follows it.
void NoteFilteredKeyLocked(XKeyEvent& e);

// From x11_backend.cpp, backend lock held.
void PresentLocked(Session& s, XWin& w);
void UpdateMonitorLocked(Session& s);
XWin* FindByIdLocked(Session& s, ::Window id);

// Makes the calling thread's loop read the session's events.
void WatchFromThisThreadLocked(Session& s);

// Tray icons, from x11_tray.cpp, backend lock held. True when the event
// was for a tray icon.
bool HandleTrayEventLocked(Session& s, XEvent& ev, std::vector<std::function<void()>>& actions);
void DestroyTraysLocked(Session& s);

// Cursors and icons, from cursor_x11.cpp, backend lock held.
void ApplyCursorLocked(Session& s);
void SetIconLocked(Session& s, XWin& x);
void FreeCursorsLocked(Session& s);

// The input method, from x11_ime.cpp, backend lock held. Without a method
// every call is a no-op and keys type through their key symbols.
void OpenInputMethodLocked(Session& s);
void CloseInputMethodLocked(Session& s);
void CreateInputContextLocked(Session& s, XWin& x);
void DestroyInputContextLocked(Session& s, XWin& x);
void FocusInputContextLocked(Session& s, XWin& x, bool focused);
// After a batch of events: notices a method that went away.
void AfterEventsLocked(Session& s);
// The text and key symbol of a key press, through the window's context
// when it has one. A press the method made up (key code 0) carries text
// the method committed.
std::string LookupKeyLocked(XWin& x, XKeyEvent& e, KeySym* sym);

// Drops from other clients (XDND), from x11_dnd.cpp, backend lock held.
void MarkDropAwareLocked(Session& s, ::Window w);
// True when the event was part of a drop.
bool HandleDndEventLocked(Session& s, XWin& x, XEvent& ev, std::vector<std::function<void()>>& actions);

// Keys, from x11_keys.cpp.
UINT KeysymToVk(KeySym sym);
uint32_t KeysymToUtf32(KeySym sym);
bool IsExtendedKey(KeySym sym);

}  // namespace x11
}  // namespace win32_detail
