// The X11 display backend: the connection, one X window per visible
// top-level window, and painting those windows from their surfaces.
#include "x11_backend.h"

#include "clipboard_internal.h"
#include "cursor_internal.h"
#include "ime_internal.h"
#include "x11_hooks.h"

#include <win32/display.h>
#include <win32/surface.h>
#include <win32/text.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace win32_detail {

void MonitorRects(RECT* screen, RECT* work);  // monitor.cpp

namespace x11 {

namespace {

// Lets the display hooks return early without taking the lock. It is only a first test: code that
// goes on takes BackendLock and checks g_session again.
std::atomic<bool> g_active{false};
// Set once a backend has been chosen by either route; after that DisplayWindowChanged no longer
// consults the environment.
std::atomic<bool> g_decided{false};
Session* g_session = nullptr;  // backend lock
// Grows by one with each opened session, so a thread can tell a registration for an earlier
// session from a current one.
unsigned g_generation = 0;     // backend lock
XErrorHandler g_previous_error_handler = nullptr;
// True while this thread's PresentLocked reads a surface. That read ends in DisplaySurfaceChanged,
// which would otherwise try to take BackendLock a second time on the same thread.
thread_local bool t_in_present = false;

// The wait descriptor this thread's loop watches, and for which session.
struct ThreadRegistration {
  int fd = -1;
  unsigned generation = 0;
};
thread_local ThreadRegistration t_registration;

// Xlib calls this from inside requests made with BackendLock held, so it must not take that lock.
// Errors of other connections in the process go to the handler that was installed before ours.
int OnXError(Display* dpy, XErrorEvent* ev) {
  // Windows vanish under our feet (another client, a race with destroy):
  // errors on our own connection are expected and harmless.
  {
    Session* s = g_session;
    if (s && s->dpy == dpy) return 0;
  }
  if (g_previous_error_handler) return g_previous_error_handler(dpy, ev);
  return 0;
}

void OnIoExit(Display*, void*) {
  // The server went away: stop using the connection instead of exiting.
  if (g_session) g_session->dead = true;
}

void InternAtoms(Session& s) {
  // The order must match the fields of Atoms, since the result is copied over the struct as a
  // block. The assertion below catches a wrong count but not two swapped names.
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "WM_STATE",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_WM_STATE_MAXIMIZED_VERT",
                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                         "_NET_WM_STATE_HIDDEN",
                         "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_UTILITY",
                         "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_MOTIF_WM_HINTS",
                         "_NET_WORKAREA",
                         "_NET_WM_WINDOW_OPACITY",
                         "_NET_WM_PID",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_NET_WM_MOVERESIZE",
                         "_NET_WM_PING",
                         "_KESTRIN_FRAME",
                         "_KESTRIN_HWND"};
  constexpr int n = sizeof names / sizeof names[0];
  static_assert(n * sizeof(Atom) == sizeof(Atoms), "one name per atom");
  Atom out[n];
  // Passing False creates the atoms that do not exist yet, so names no other client has used get a
  // value too.
  XInternAtoms(s.dpy, const_cast<char**>(names), n, False, out);
  std::memcpy(&s.atoms, out, sizeof out);
}

bool WindowManagerRunning(Session& s) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Asks for a single item and tests only that the property is there. Any data returned has to be
  // freed by us, whatever the answer.
  bool running = XGetWindowProperty(s.dpy, s.root, s.atoms.net_supporting_wm_check, 0, 1, False, XA_WINDOW,
                                    &type, &format, &count, &after, &data) == Success &&
                 data && count == 1;
  if (data) XFree(data);
  return running;
}

// Wakes the loops when Xlib already read events off the socket.
void NotePendingLocked(Session& s) {
  // A request that waits for a reply can move events from the socket into Xlib's queue. The socket
  // then looks idle and epoll would not report them, so the eventfd is made readable instead. Code
  // that talks to the server calls this last, before it gives up the lock.
  if (!s.dead && XEventsQueued(s.dpy, QueuedAlready) > 0) {
    uint64_t one = 1;
    ssize_t n = write(s.pending_fd, &one, sizeof one);
    (void)n;
  }
}

void ReadEvents(int, void*);

// Makes the calling thread's loop watch the current session.
void RegisterThreadLocked(Session& s) {
  // Cheap when nothing changed, so it can run on each window change. A thread registered for an
  // earlier session drops that descriptor before adding the new one.
  if (t_registration.fd == s.epoll_fd && t_registration.generation == s.generation) return;
  if (t_registration.fd >= 0) win32_RemoveWaitFd(t_registration.fd);
  win32_AddWaitFd(s.epoll_fd, ReadEvents, nullptr);
  t_registration.fd = s.epoll_fd;
  t_registration.generation = s.generation;
}

// Runs on any UI thread whose loop saw the connection readable.
void ReadEvents(int fd, void*) {
  // Handlers queue their follow-up work here and it runs after the lock is released, so an action
  // may call back into functions that take BackendLock.
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard<std::mutex> g(BackendLock());
    Session* s = g_session;
    if (!s || s->epoll_fd != fd) {
      // A closed session's descriptor never fires again; drop it anyway.
      if (t_registration.fd == fd) t_registration.fd = -1;
      win32_RemoveWaitFd(fd);
      return;
    }
    uint64_t drained;
    // A read resets the eventfd to zero and the next one fails at once because the descriptor is
    // non-blocking, which ends the loop. Draining before the events are read means a wakeup
    // written later is not lost.
    while (read(s->pending_fd, &drained, sizeof drained) > 0) {
    }
    while (!s->dead && XPending(s->dpy) > 0) {
      XEvent ev;
      XNextEvent(s->dpy, &ev);
      if (ev.type == KeyPress) {
        // A context learns it has the focus at the latest with a key for it.
        XWin* x = FindByIdLocked(*s, ev.xkey.window);
        // This has to come before XFilterEvent, or the input method would see the key for a
        // context that does not have the focus yet.
        if (x) FocusInputContextLocked(*s, *x, true);
      }
      // The input method takes the keys it composes with, and its own
      // protocol traffic.
      if (XFilterEvent(&ev, 0)) {
        // Keys the input method takes do not reach HandleEventLocked, so they are noted separately
        // here.
        if (ev.type == KeyPress || ev.type == KeyRelease) NoteFilteredKeyLocked(ev.xkey);
        continue;
      }
      HandleEventLocked(*s, ev, actions);
    }
    AfterEventsLocked(*s);
    if (s->dead) {
      // A broken connection stays readable; stop watching it.
      epoll_ctl(s->epoll_fd, EPOLL_CTL_DEL, ConnectionNumber(s->dpy), nullptr);
    } else {
      // Requests made by the handlers are still buffered, and the loop may now sleep; without the
      // flush they could wait until the next event.
      XFlush(s->dpy);
    }
  }
  for (auto& a : actions) a();
}

// What the backend needs to know of a window, read under the registry lock.
struct WindowState {
  bool exists = false;
  bool top_level = false;
  bool visible = false;
  bool iconic = false;
  bool own_thread = false;
  RECT rect{};
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND owner = nullptr;
  std::wstring text;
};

// Copies everything out so that the registry lock is released before the caller takes BackendLock.
// RestackLocked takes the two in the order backend, then registry, so taking BackendLock while
// holding the registry lock could deadlock.
WindowState ReadState(HWND hwnd) {
  WindowState st;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(hwnd);
  // A window being destroyed counts as not existing, which makes SyncLocked remove its X window.
  if (!w || w->destroying) return st;
  st.exists = true;
  st.top_level = !w->parent && !w->message_only;
  st.visible = (w->style & WS_VISIBLE) != 0;
  st.iconic = (w->style & WS_MINIMIZE) != 0;
  st.own_thread = w->thread_id == CurrentThreadId();
  st.rect = w->rect;
  st.style = w->style;
  st.ex_style = w->ex_style;
  st.owner = w->owner;
  st.text = w->text;
  return st;
}

void DestroyCatcherLocked(Session& s, XWin& x) {
  if (!x.catcher) return;
  // On a dead connection only the bookkeeping below is done; the server frees a client's windows
  // when its connection ends.
  if (!s.dead) XDestroyWindow(s.dpy, x.catcher);
  s.by_id.erase(x.catcher);
  s.stacking.clear();  // restack with the next change
  if (s.pointer_win == x.catcher) s.pointer_win = 0;
  x.catcher = 0;
}

void DestroyXWinLocked(Session& s, HWND hwnd) {
  auto it = s.wins.find(hwnd);
  if (it == s.wins.end()) return;
  DestroyCatcherLocked(s, it->second);
  // The input context goes first because it refers to the window destroyed next.
  if (!s.dead) DestroyInputContextLocked(s, it->second);
  if (!s.dead) XDestroyWindow(s.dpy, it->second.id);
  s.by_id.erase(it->second.id);
  // Taking out just this id keeps the remembered order equal to what the server still shows, so
  // closing a window need not cause a restack by itself.
  s.stacking.erase(std::remove(s.stacking.begin(), s.stacking.end(), it->second.id), s.stacking.end());
  if (s.hover == hwnd) s.hover = nullptr;
  if (s.pointer_win == it->second.id) s.pointer_win = 0;
  // Erased last: the lines above still read the entry through the iterator.
  s.wins.erase(it);
}

bool ParentIsRootLocked(Session& s, ::Window w) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  // Window managers that frame windows reparent them, so a parent other than the root means
  // framed. A failed query counts as framed too, and no catcher is made.
  if (!XQueryTree(s.dpy, w, &root, &parent, &children, &n)) return false;
  if (children) XFree(children);
  return parent == s.root;
}

// A click-through window takes no clicks at all. Any other keeps its
// whole rectangle for input, though the server only lets input land inside
// the visible shape: an input-only window over it catches the clicks on
// the left-out pixels. Only for windows whose stacking is ours: outside
// the window manager's care, or not framed by one.
void UpdateInputShapeLocked(Session& s, XWin& x, bool click_through) {
  if (click_through != x.input_empty) {
    if (click_through) {
      // Zero rectangles set an empty input region, so clicks go to whatever lies below. The other
      // branch passes no mask, which removes the input shape and brings back the default.
      XShapeCombineRectangles(s.dpy, x.id, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    } else {
      XShapeCombineMask(s.dpy, x.id, ShapeInput, 0, 0, 0, ShapeSet);
    }
    x.input_empty = click_through;
  }
  // A managed window that no window manager has framed (none runs, or
  // it has not yet) stacks among our own windows too.
  bool wants_catcher = x.shaped && !click_through && x.mapped &&
                       (x.override_redirect || x.catcher || ParentIsRootLocked(s, x.id));
  if (!wants_catcher) {
    DestroyCatcherLocked(s, x);
    return;
  }
  if (x.catcher) return;
  XSetWindowAttributes attrs{};
  // Keeps the window manager from framing or placing the catcher.
  attrs.override_redirect = True;
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
  unsigned long mask = CWOverrideRedirect | CWEventMask;
  if (s.arrow) {
    attrs.cursor = s.arrow;
    mask |= CWCursor;
  }
  RECT g = x.geom;
  // It has the same rectangle as the window it covers, and at least 1 by 1 because X refuses
  // windows of zero size.
  x.catcher = XCreateWindow(s.dpy, s.root, g.left, g.top, static_cast<unsigned>(std::max<LONG>(1, g.right - g.left)),
                            static_cast<unsigned>(std::max<LONG>(1, g.bottom - g.top)), 0, 0, InputOnly,
                            CopyFromParent, mask, &attrs);
  // Maps to the same handle as the real window, so FindByIdLocked resolves events on the catcher
  // to that window.
  s.by_id[x.catcher] = x.hwnd;
  XWindowChanges above{};
  above.sibling = x.id;
  above.stack_mode = Above;
  XConfigureWindow(s.dpy, x.catcher, CWSibling | CWStackMode, &above);
  XMapWindow(s.dpy, x.catcher);
  s.stacking.clear();  // the next restack puts it in our order
}

// Popups that never take focus (menus, tooltips, shadows, toasts) sit
// exactly where they are put, outside the window manager's care.
bool WantsOverrideRedirect(const WindowState& st) {
  // WS_CAPTION consists of two bits, one of them WS_BORDER, so it is compared as a whole: a popup
  // with only a border has no caption and still qualifies.
  return (st.style & WS_POPUP) && (st.style & WS_CAPTION) != WS_CAPTION &&
         (st.ex_style & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE));
}

void SetStateAtomsLocked(Session& s, XWin& x, const WindowState& st) {
  std::vector<Atom> state;
  if (st.ex_style & WS_EX_TOPMOST) state.push_back(s.atoms.net_wm_state_above);
  if (st.ex_style & WS_EX_TOOLWINDOW) state.push_back(s.atoms.net_wm_state_skip_taskbar);
  if (st.style & WS_MAXIMIZE) {
    state.push_back(s.atoms.net_wm_state_max_vert);
    state.push_back(s.atoms.net_wm_state_max_horz);
  }
  // Format 32 data is passed to Xlib as an array of long-sized items, which Atom is. An empty list
  // still replaces the property and so clears states set before.
  XChangeProperty(s.dpy, x.id, s.atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state.data()), static_cast<int>(state.size()));
  x.written_state = state;
  Atom type = (st.ex_style & WS_EX_TOOLWINDOW) ? s.atoms.net_wm_window_type_utility
              : st.owner                       ? s.atoms.net_wm_window_type_dialog
                                               : s.atoms.net_wm_window_type_normal;
  XChangeProperty(s.dpy, x.id, s.atoms.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  // Windows without a caption draw their own frame.
  long hints[5] = {2, 0, (st.style & WS_CAPTION) == WS_CAPTION ? 1 : 0, 0, 0};
  XChangeProperty(s.dpy, x.id, s.atoms.motif_wm_hints, s.atoms.motif_wm_hints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XSizeHints size{};
  size.flags = USPosition | PPosition | USSize | PSize;
  size.x = st.rect.left;
  size.y = st.rect.top;
  size.width = std::max<int>(1, st.rect.right - st.rect.left);
  size.height = std::max<int>(1, st.rect.bottom - st.rect.top);
  if (!(st.style & WS_THICKFRAME)) {
    // Equal minimum and maximum sizes tell the window manager that the user may not resize the
    // window.
    size.flags |= PMinSize | PMaxSize;
    size.min_width = size.max_width = size.width;
    size.min_height = size.max_height = size.height;
  }
  XSetWMNormalHints(s.dpy, x.id, &size);
  // Remembered so that SyncLocked repeats this work only when a style bit has changed.
  x.style = st.style;
  x.ex_style = st.ex_style;
}

XWin& CreateXWinLocked(Session& s, HWND hwnd, const WindowState& st) {
  XWin x;
  x.hwnd = hwnd;
  // Layered windows get a 32-bit visual if the screen has one. Otherwise they use the default
  // visual, and PresentLocked imitates transparency with the window shape.
  x.argb = (st.ex_style & WS_EX_LAYERED) && s.argb_visual;
  x.override_redirect = WantsOverrideRedirect(st);
  int width = std::max<int>(1, st.rect.right - st.rect.left);
  int height = std::max<int>(1, st.rect.bottom - st.rect.top);
  XSetWindowAttributes attrs{};
  unsigned long mask = CWEventMask | CWBackingStore | CWOverrideRedirect | CWBitGravity;
  attrs.event_mask = kWindowEventMask;
  attrs.backing_store = NotUseful;
  attrs.override_redirect = x.override_redirect ? True : False;
  // Keeps the old contents at the top left during a resize instead of letting the server discard
  // them.
  attrs.bit_gravity = NorthWestGravity;
  Visual* visual = CopyFromParent;
  int depth = CopyFromParent;
  if (x.argb) {
    visual = s.argb_visual;
    depth = 32;
    // A window whose depth differs from its parent's needs its own colormap and border pixel;
    // inheriting them makes the server reject the window.
    attrs.colormap = s.argb_colormap;
    attrs.border_pixel = 0;
    attrs.background_pixel = 0;
    mask |= CWColormap | CWBorderPixel | CWBackPixel;
  } else {
    attrs.background_pixmap = None;  // the surface paints everything
    mask |= CWBackPixmap;
  }
  if (s.arrow) {
    attrs.cursor = s.arrow;
    mask |= CWCursor;
  }
  x.id = XCreateWindow(s.dpy, s.root, st.rect.left, st.rect.top, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), 0, depth, InputOutput, visual, mask, &attrs);
  // Records the rectangle just sent, so that SyncLocked does not follow the creation with a
  // needless move.
  x.geom = RECT{st.rect.left, st.rect.top, st.rect.left + width, st.rect.top + height};
  Atom protocols[] = {s.atoms.wm_delete_window, s.atoms.net_wm_ping};
  XSetWMProtocols(s.dpy, x.id, protocols, 2);
  MarkDropAwareLocked(s, x.id);
  long pid = static_cast<long>(getpid());
  XChangeProperty(s.dpy, x.id, s.atoms.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  unsigned long handle = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd));
  XChangeProperty(s.dpy, x.id, s.atoms.kestrin_hwnd, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&handle), 1);
  XClassHint cls{const_cast<char*>("kestrin"), const_cast<char*>("Kestrin")};
  XSetClassHint(s.dpy, x.id, &cls);
  XWMHints wm{};
  wm.flags = InputHint;
  // Asks the window manager not to give the keyboard focus to windows that must not be activated.
  wm.input = (st.ex_style & WS_EX_NOACTIVATE) ? False : True;
  XSetWMHints(s.dpy, x.id, &wm);
  SetStateAtomsLocked(s, x, st);
  SetIconLocked(s, x);
  x.title = L"\x1";  // forces the first title
  s.by_id[x.id] = hwnd;
  // The input context is made for the copy in the map, since the local x is gone after the return.
  XWin& stored = s.wins[hwnd] = x;
  CreateInputContextLocked(s, stored);
  return stored;
}

void SetTitleLocked(Session& s, XWin& x, const std::wstring& title) {
  if (x.title == title) return;
  x.title = title;
  std::string utf8 = win32_WideToUtf8(title);
  XChangeProperty(s.dpy, x.id, s.atoms.net_wm_name, s.atoms.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  // WM_NAME for older tools; UTF-8 too, as the system code page is.
  XStoreName(s.dpy, x.id, utf8.c_str());
}

// Our top-level z-order, shown by the X windows we have.
void RestackLocked(Session& s) {
  // Builds the list from front to back, with each catcher directly before its window. For A with a
  // catcher above B it is: catcher of A, A, B. The handles are copied under the registry lock,
  // which is released before any request is sent.
  std::vector<HWND> order;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    order = TopLevelLocked();
  }
  std::vector<::Window> ids;
  for (HWND h : order) {
    auto it = s.wins.find(h);
    if (it == s.wins.end() || !it->second.mapped) continue;
    if (it->second.catcher) ids.push_back(it->second.catcher);
    ids.push_back(it->second.id);
  }
  // An unchanged order sends nothing. Clearing s.stacking elsewhere is how other code forces the
  // next call through.
  if (ids == s.stacking || ids.empty()) return;
  s.stacking = ids;
  // XRestackWindows leaves the first window where it is and puts the rest below it, so the front
  // one has to be raised separately.
  XRaiseWindow(s.dpy, ids.front());
  if (ids.size() > 1) XRestackWindows(s.dpy, ids.data(), static_cast<int>(ids.size()));
}

// Brings the X window in line with the snapshot: gone or no longer top-level destroys it, hidden
// or empty unmaps it, and otherwise it is created if needed and updated. The caller holds
// BackendLock and flushes afterwards.
void SyncLocked(Session& s, HWND hwnd, const WindowState& st) {
  auto it = s.wins.find(hwnd);
  if (!st.exists || !st.top_level) {
    if (it != s.wins.end()) DestroyXWinLocked(s, hwnd);
    return;
  }
  bool empty = st.rect.right <= st.rect.left || st.rect.bottom <= st.rect.top;
  if (!st.visible || empty) {
    if (it != s.wins.end() && it->second.mapped) {
      // The X window is kept for the next time the window is shown. Clearing iconic lets a later
      // minimize be sent again.
      XUnmapWindow(s.dpy, it->second.id);
      it->second.mapped = false;
      it->second.iconic = false;
      DestroyCatcherLocked(s, it->second);
    }
    return;
  }
  // A change of layering or of window-manager management needs a new window.
  if (it != s.wins.end()) {
    bool argb = (st.ex_style & WS_EX_LAYERED) && s.argb_visual;
    if (argb != it->second.argb || WantsOverrideRedirect(st) != it->second.override_redirect) {
      DestroyXWinLocked(s, hwnd);
      // Makes the line below create the replacement, which starts unmapped and is mapped further
      // down.
      it = s.wins.end();
    }
  }
  XWin& x = it == s.wins.end() ? CreateXWinLocked(s, hwnd, st) : it->second;
  SetTitleLocked(s, x, st.text);
  if (x.style != st.style || x.ex_style != st.ex_style) SetStateAtomsLocked(s, x, st);
  // A window created just now is not mapped and gets no catcher here; PresentLocked repeats this
  // call once it is mapped and its holes are known.
  UpdateInputShapeLocked(s, x, (st.ex_style & WS_EX_LAYERED) && (st.ex_style & WS_EX_TRANSPARENT));
  HWND owner = st.owner;
  if (owner != x.transient_for) {
    auto o = s.wins.find(owner);
    // An owner that has no X window yet leaves transient_for unchanged, so the next change tries
    // again.
    if (o != s.wins.end()) {
      XSetTransientForHint(s.dpy, x.id, o->second.id);
      x.transient_for = owner;
    }
  }
  if (st.iconic) {
    // The request goes out once per minimize. While the window stays iconic its geometry is not
    // sent; the first change after the restore catches up.
    if (!x.iconic) {
      x.iconic = true;
      XIconifyWindow(s.dpy, x.id, s.screen);
      // Without a window manager nobody would hide it.
      if (!WindowManagerRunning(s)) {
        XUnmapWindow(s.dpy, x.id);
        x.mapped = false;
      }
    }
    return;
  }
  x.iconic = false;
  RECT want = st.rect;
  if (!EqualRect(&want, &x.geom)) {
    // Remembers each requested rectangle, dropping the oldest beyond 16, and the serial number of
    // the move below. NextRequest has to be read before that call, since it names the request
    // about to be made.
    x.geom = want;
    x.pending.push_back(want);
    if (x.pending.size() > 16) x.pending.pop_front();
    x.last_configure = NextRequest(s.dpy);
    XMoveResizeWindow(s.dpy, x.id, want.left, want.top, static_cast<unsigned>(want.right - want.left),
                      static_cast<unsigned>(want.bottom - want.top));
    if (x.catcher)
      XMoveResizeWindow(s.dpy, x.catcher, want.left, want.top, static_cast<unsigned>(want.right - want.left),
                        static_cast<unsigned>(want.bottom - want.top));
  }
  // Mapped only after the move, so the window appears in its final place.
  if (!x.mapped) {
    x.mapped = true;
    XMapWindow(s.dpy, x.id);
  }
  // Comes after the mapping because RestackLocked skips windows that are not mapped.
  RestackLocked(s);
}

// Top-level windows whose handles died without DestroyWindow (their thread ended).
void SweepLocked(Session& s) {
  // Collects first and destroys afterwards, since DestroyXWinLocked erases from the map this loop
  // walks.
  std::vector<HWND> dead;
  for (auto& entry : s.wins)
    if (!IsWindow(entry.first)) dead.push_back(entry.first);
  for (HWND h : dead) DestroyXWinLocked(s, h);
}

void CloseSessionLocked() {
  Session* s = g_session;
  if (!s) return;
  // Cleared before anything is torn down, so that hooks on other threads turn back early. Those
  // already waiting for the lock find g_session null.
  g_active.store(false);
  g_session = nullptr;
  if (!s->dead) {
    // All of this sends requests and must come before XCloseDisplay; on a dead connection there is
    // nobody to send them to.
    CloseInputMethodLocked(*s);
    DestroyTraysLocked(*s);
    for (auto& entry : s->wins) {
      if (entry.second.catcher) XDestroyWindow(s->dpy, entry.second.catcher);
      XDestroyWindow(s->dpy, entry.second.id);
    }
    if (s->arrow) XFreeCursor(s->dpy, s->arrow);
    FreeCursorsLocked(*s);
    if (s->argb_colormap) XFreeColormap(s->dpy, s->argb_colormap);
  }
  // The epoll descriptor stays open, empty: loops of other threads may still
  // watch it, and an empty set never wakes them.
  epoll_ctl(s->epoll_fd, EPOLL_CTL_DEL, ConnectionNumber(s->dpy), nullptr);
  epoll_ctl(s->epoll_fd, EPOLL_CTL_DEL, s->pending_fd, nullptr);
  close(s->pending_fd);
  XCloseDisplay(s->dpy);
  // Puts back the monitor rectangles that were in use before the session opened.
  win32_SetTestMonitor(s->saved_screen, s->saved_work);
  delete s;
}

bool OpenSessionLocked() {
  // Several threads use the one connection, so Xlib's own locking is switched on before the
  // display is opened.
  XInitThreads();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  auto* s = new Session();
  s->dpy = dpy;
  s->screen = DefaultScreen(dpy);
  s->root = RootWindow(dpy, s->screen);
  s->generation = ++g_generation;
  // Must be saved before UpdateMonitorLocked replaces them with the server's values.
  MonitorRects(&s->saved_screen, &s->saved_work);
  InternAtoms(*s);
  // The name carries the screen number, for example _NET_WM_CM_S0. A compositing manager owns this
  // selection while it runs, which PresentLocked checks.
  s->net_wm_cm = XInternAtom(dpy, ("_NET_WM_CM_S" + std::to_string(s->screen)).c_str(), False);
  XVisualInfo vi{};
  if (XMatchVisualInfo(dpy, s->screen, 32, TrueColor, &vi)) {
    s->argb_visual = vi.visual;
    s->argb_colormap = XCreateColormap(dpy, s->root, vi.visual, AllocNone);
  }
  s->arrow = XCreateFontCursor(dpy, XC_left_ptr);
  Bool detectable = False;
  // A held key then sends repeated presses without a release between them, so a release means the
  // key really went up.
  XkbSetDetectableAutoRepeat(dpy, True, &detectable);
  // Lets the session hear of changes to the root window's properties, such as the work area, and
  // to its size.
  XSelectInput(dpy, s->root, PropertyChangeMask | StructureNotifyMask);
  XErrorHandler previous = XSetErrorHandler(OnXError);
  // On a second session the previous handler is already OnXError; storing it would make the
  // handler forward to itself without end.
  if (previous != OnXError) g_previous_error_handler = previous;
  XSetIOErrorExitHandler(dpy, OnIoExit, nullptr);
  s->pending_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Wraps the connection and the eventfd in one descriptor, so each thread's loop has a single
  // thing to watch for both.
  s->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = ConnectionNumber(dpy);
  epoll_ctl(s->epoll_fd, EPOLL_CTL_ADD, ConnectionNumber(dpy), &e);
  e.data.fd = s->pending_fd;
  epoll_ctl(s->epoll_fd, EPOLL_CTL_ADD, s->pending_fd, &e);
  OpenInputMethodLocked(*s);
  // From here on the two error callbacks recognise the connection. g_active follows last, so a
  // thread that sees it set finds a finished session.
  g_session = s;
  UpdateMonitorLocked(*s);
  XFlush(dpy);
  g_active.store(true);
  return true;
}

// Every visible top-level window, shown on a fresh session.
void SyncAll() {
  // Must run without BackendLock: the callbacks take it, possibly on another thread while this one
  // waits for them.
  std::vector<HWND> top;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    top = TopLevelLocked();
  }
  for (HWND h : top) {
    if (!IsWindowVisible(h)) continue;  // shown later, when they change
    // On the owner thread, so that its loop starts watching the connection.
    RunOnOwner(h, [h] {
      DisplayWindowChanged(h);
      // Also marks the window as drawn, so contents painted before the session opened count as a
      // frame.
      DisplaySurfaceChanged(h);
      return LRESULT{0};
    }, nullptr);
  }
}

// The match is exact: null, an empty string or different case all mean no X11.
bool WantsX11(const char* value) { return value && std::strcmp(value, "x11") == 0; }

}  // namespace

std::mutex& BackendLock() {
  static auto* m = new std::mutex();
  return *m;
}

Session* CurrentLocked() { return g_session; }

void WatchFromThisThreadLocked(Session& s) { RegisterThreadLocked(s); }

// Accepts the id of a window or of its catcher and gives the window's record in both cases. Null
// means the id is not ours. The pointer is good only until that entry is erased, so keep
// BackendLock while using it.
XWin* FindByIdLocked(Session& s, ::Window id) {
  auto it = s.by_id.find(id);
  if (it == s.by_id.end()) return nullptr;
  auto w = s.wins.find(it->second);
  return w == s.wins.end() ? nullptr : &w->second;
}

void UpdateMonitorLocked(Session& s) {
  if (s.dead) return;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(s.dpy, s.root, &attrs)) return;
  RECT screen{0, 0, attrs.width, attrs.height};
  // The whole screen is the fallback when the window manager publishes no usable work area.
  RECT work = screen;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(s.dpy, s.root, s.atoms.net_workarea, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count >= 4) {
    // Xlib returns format 32 items as long, whatever its width. The four values are left, top,
    // width and height: 0, 30, 1920, 1050 become the rectangle 0, 30, 1920, 1080.
    const long* v = reinterpret_cast<const long*>(data);
    if (v[2] > 0 && v[3] > 0) work = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]),
                                          static_cast<LONG>(v[0] + v[2]), static_cast<LONG>(v[1] + v[3])};
  }
  if (data) XFree(data);
  win32_SetTestMonitor(screen, work);
}

void PresentLocked(Session& s, XWin& x) {
  if (s.dead || !x.mapped) return;
  int width = 0, height = 0;
  t_in_present = true;
  // The first read only gets the size for the buffer, the second fills it. What follows works on
  // this copy, so the program's own surface is not altered.
  bool ok = win32_ReadWindowSurface(x.hwnd, nullptr, 0, &width, &height) != FALSE;
  std::vector<uint8_t> pixels;
  if (ok) {
    pixels.resize(static_cast<size_t>(width) * height * 4);
    ok = win32_ReadWindowSurface(x.hwnd, pixels.data(), width * 4, &width, &height) != FALSE;
  }
  t_in_present = false;
  if (!ok || width <= 0 || height <= 0) return;
  bool layered = (x.ex_style & WS_EX_LAYERED) != 0;
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD flags = 0;
  if (layered) GetLayeredWindowAttributes(x.hwnd, &key, &alpha, &flags);
  bool keyed = (flags & LWA_COLORKEY) != 0;
  auto is_key = [&](const uint8_t* p) {
    // Pixels lie in memory as blue, green, red, alpha, so red is at index 2.
    return keyed && p[2] == GetRValue(key) && p[1] == GetGValue(key) && p[0] == GetBValue(key);
  };
  // With a compositing manager the server blends our alpha; without one an
  // ARGB window would show black where it is see-through, so pixels below
  // half alpha leave the visible shape instead.
  bool real_alpha = layered && x.argb && XGetSelectionOwner(s.dpy, s.net_wm_cm) != 0;
  if (real_alpha && keyed) {
    // Keyed pixels become zero in colour and alpha, which the compositing manager shows as fully
    // transparent.
    for (size_t i = 0; i < pixels.size(); i += 4)
      if (is_key(&pixels[i])) std::memset(&pixels[i], 0, 4);
  }
  unsigned constant = (flags & LWA_ALPHA) ? alpha : 255;
  std::vector<RECT> region;
  // Layered windows ignore the window region; -1 stands for none.
  const int shape_count = layered ? -1 : win32_GetWindowShape(x.hwnd, nullptr, 0);
  if (shape_count > 0) {
    region.resize(static_cast<size_t>(shape_count));
    // The region may change between the two calls, so the second count decides the size, and -1
    // becomes an empty list.
    region.resize(static_cast<size_t>(std::max(0, win32_GetWindowShape(x.hwnd, region.data(), shape_count))));
  }
  bool any_hole = false;
  if (layered && !real_alpha) {
    // One bit per pixel, rows padded to whole bytes, lowest bit leftmost. At a width of 10 a row
    // takes 2 bytes, and pixel 9 is bit 1 of the second byte.
    int row = (width + 7) / 8;
    std::vector<char> mask(static_cast<size_t>(row) * height, 0);
    for (int y = 0; y < height; ++y) {
      for (int xx = 0; xx < width; ++xx) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + xx) * 4];
        // Multiplies pixel and window alpha without dividing. An opaque pixel at window alpha 128
        // gives 255 * 128 = 32640, just enough to be solid; at 127 it gives 32385 and is left out.
        bool solid = p[3] * constant >= 128 * 255 && !is_key(p);
        if (solid) mask[static_cast<size_t>(y) * row + xx / 8] |= static_cast<char>(1 << (xx % 8));
        any_hole = any_hole || !solid;
      }
    }
    // A window that is solid now and was solid before needs no shape request. One that just lost
    // its holes gets a full mask once, which clears shaped.
    if (any_hole || x.shaped) {
      Pixmap bitmap = XCreateBitmapFromData(s.dpy, x.id, mask.data(), static_cast<unsigned>(width),
                                            static_cast<unsigned>(height));
      XShapeCombineMask(s.dpy, x.id, ShapeBounding, 0, 0, bitmap, ShapeSet);
      XFreePixmap(s.dpy, bitmap);
      x.shaped = any_hole;
    }
  } else if (!layered && shape_count >= 0) {
    // A window region: the pixels outside it leave the shape, and with it the input.
    auto same = [](const RECT& a, const RECT& b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    // The region is sent only when it differs from the last one, so ordinary repaints cost no
    // shape requests.
    if (!x.region_shaped || !std::equal(region.begin(), region.end(), x.region.begin(), x.region.end(), same)) {
      std::vector<XRectangle> list;
      for (const RECT& r : region) {
        // Empty or inverted rectangles must go, because a width of -1 would turn into 65535 in the
        // unsigned field. If none are left, the whole window leaves the shape.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        list.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                  static_cast<unsigned short>(r.right - r.left),
                                  static_cast<unsigned short>(r.bottom - r.top)});
      }
      XShapeCombineRectangles(s.dpy, x.id, ShapeBounding, 0, 0, list.data(), static_cast<int>(list.size()), ShapeSet,
                              Unsorted);
      x.region_shaped = true;
      x.region = region;
    }
    // This flag stands for the holes of a layered window only. With it off, UpdateInputShapeLocked
    // removes the catcher, so clicks outside the region pass through.
    x.shaped = false;
  } else if (x.shaped || x.region_shaped) {
    // Neither holes nor a region remain: no mask restores the full rectangle.
    XShapeCombineMask(s.dpy, x.id, ShapeBounding, 0, 0, 0, ShapeSet);
    x.shaped = false;
    x.region_shaped = false;
    x.region.clear();
  }
  // Placed after the shape work because the need for a catcher depends on x.shaped as just set.
  UpdateInputShapeLocked(s, x, layered && (x.ex_style & WS_EX_TRANSPARENT));
  if (layered && (flags & LWA_ALPHA)) {
    // Spreads the byte over 32 bits by repeating it: 128 becomes 0x80808080 and 255 becomes
    // 0xFFFFFFFF, fully opaque.
    unsigned long opacity = static_cast<unsigned long>(alpha) * 0x01010101UL;
    XChangeProperty(s.dpy, x.id, s.atoms.net_wm_window_opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&opacity), 1);
  }
  // Depth and visual must be those the window was created with, or the server rejects the image.
  int depth = x.argb ? 32 : DefaultDepth(s.dpy, s.screen);
  Visual* visual = x.argb ? s.argb_visual : DefaultVisual(s.dpy, s.screen);
  // The image borrows the vector's memory. XDestroyImage would free that memory, so the pointer is
  // taken out before the call.
  XImage* image = XCreateImage(s.dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, width * 4);
  if (!image) return;
  image->byte_order = LSBFirst;  // our pixels are BGRA in memory
  GC gc = XCreateGC(s.dpy, x.id, 0, nullptr);
  XPutImage(s.dpy, x.id, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(s.dpy, gc);
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
  // Lets a screenshot tool wait for a painted frame rather than guess: what
  // is shown before the program first drew (a blank surface) does not count.
  if (!x.drawn) return;
  // The property is written after the image on the same connection and the server handles requests
  // in order, so whoever sees the new number knows the pixels have arrived.
  unsigned long frame = ++x.frames;
  XChangeProperty(s.dpy, x.id, s.atoms.kestrin_frame, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&frame), 1);
}

}  // namespace x11

using namespace x11;

void DisplayWindowChanged(HWND hwnd) {
  if (!g_active.load(std::memory_order_acquire)) {
    if (g_decided.load(std::memory_order_acquire)) return;
    // Nobody chose: the environment alone decides, once.
    g_decided.store(true);
    // The decision is recorded first, so a missing setting or a failed open is not tried again on
    // each window change.
    if (!WantsX11(getenv("KESTRIN_DISPLAY"))) return;
    win32_SelectDisplayBackend("x11");
    return;  // the selection showed every visible window already
  }
  // Read before BackendLock is taken, which keeps the registry lock and this one from nesting
  // here.
  WindowState st = ReadState(hwnd);
  bool present = false;
  {
    std::lock_guard<std::mutex> g(BackendLock());
    Session* s = g_session;
    if (!s || s->dead) return;
    // Only the owner's loop must read this window's events.
    if (st.exists && st.top_level && st.own_thread) RegisterThreadLocked(*s);
    bool was_mapped = false;
    auto it = s->wins.find(hwnd);
    if (it != s->wins.end()) was_mapped = it->second.mapped;
    SyncLocked(*s, hwnd, st);
    it = s->wins.find(hwnd);
    // Paints only when this change made the window visible; later drawing arrives through
    // DisplaySurfaceChanged.
    present = it != s->wins.end() && it->second.mapped && !was_mapped;
    if (present) PresentLocked(*s, it->second);
    // Each 64th change also looks for windows whose handles died without a destroy call.
    if (++s->changes % 64 == 0) SweepLocked(*s);
    XFlush(s->dpy);
    NotePendingLocked(*s);
  }
}

void DisplayWindowDestroyed(HWND hwnd) {
  // Icons and input method state are dropped even when no display is active.
  ForgetWindowIcons(hwnd);
  ForgetImeState(hwnd);
  if (!g_active.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = g_session;
  if (!s || s->dead) return;
  DestroyXWinLocked(*s, hwnd);
  SweepLocked(*s);
  XFlush(s->dpy);
  NotePendingLocked(*s);
}

namespace {

// Shows the surface again; `drawn` when the program drew into it.
void PresentAgain(HWND root, bool drawn) {
  // The thread flag must be tested before the lock, since during a present this thread already
  // holds it.
  if (!g_active.load(std::memory_order_acquire) || t_in_present) return;
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = g_session;
  if (!s || s->dead) return;
  auto it = s->wins.find(root);
  if (it == s->wins.end()) return;
  // Stays set once the program has drawn. A shape change alone repaints but does not start the
  // frame count.
  if (drawn) it->second.drawn = true;
  PresentLocked(*s, it->second);
  XFlush(s->dpy);
  NotePendingLocked(*s);
}

}  // namespace

void DisplayShapeChanged(HWND root) { PresentAgain(root, false); }

void DisplaySurfaceChanged(HWND root) { PresentAgain(root, true); }

}  // namespace win32_detail

using namespace win32_detail;

win32_DisplayBackend win32_SelectDisplayBackend(const char* configured) {
  const char* env = getenv("KESTRIN_DISPLAY");
  // A non-empty environment value wins over the caller's choice.
  const char* choice = env && *env ? env : configured;
  bool x11 = WantsX11(choice);
  x11::g_decided.store(true);
  {
    std::lock_guard<std::mutex> g(x11::BackendLock());
    if (!x11) {
      x11::CloseSessionLocked();
      return WIN32_DISPLAY_HEADLESS;
    }
    // A live session is kept as it is. A dead one is closed and a new connection tried, and if
    // that fails the backend stays headless.
    if (x11::g_session && !x11::g_session->dead) return WIN32_DISPLAY_X11;
    x11::CloseSessionLocked();
    if (!x11::OpenSessionLocked()) return WIN32_DISPLAY_HEADLESS;
    // The calling thread watches the connection even if it owns no window yet.
    x11::RegisterThreadLocked(*x11::g_session);
  }
  // The lock is released by now, as SyncAll needs.
  x11::SyncAll();
  return WIN32_DISPLAY_X11;
}

win32_DisplayBackend win32_GetDisplayBackend() {
  return x11::g_active.load() ? WIN32_DISPLAY_X11 : WIN32_DISPLAY_HEADLESS;
}

void win32_ShutdownDisplayBackend() {
  win32_detail::ShutdownSelectionWorker();
  std::lock_guard<std::mutex> g(x11::BackendLock());
  x11::CloseSessionLocked();
}

// Returns 0 without a session or when the window has no X window. A hidden window that was shown
// before can still have an id.
unsigned long win32_GetX11Window(HWND hwnd) {
  std::lock_guard<std::mutex> g(x11::BackendLock());
  x11::Session* s = x11::g_session;
  if (!s) return 0;
  auto it = s->wins.find(hwnd);
  return it == s->wins.end() ? 0 : it->second.id;
}
