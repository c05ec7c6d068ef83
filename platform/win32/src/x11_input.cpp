// X events as window messages: mouse, wheel, keys and text, focus,
// enter and leave, close requests, moves and resizes from the X side, and
// the window manager's minimise and maximise.
#include "x11_backend.h"

#include "x11_hooks.h"

#include <win32/display.h>
#include <win32/text.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace win32_detail {
namespace x11 {

namespace {

constexpr LRESULT kMaNoActivate = 3;
constexpr LRESULT kMaActivateAndEat = 2;
constexpr LRESULT kMaNoActivateAndEat = 4;

bool VisibleEnabledLocked(Window* w) {
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The deepest visible, enabled child of `top` under a point of its client
// area; `local` gets the point in that window's client coordinates.
HWND ChildAtLocked(HWND top, POINT pt, POINT* local) {
  Window* w = FindLocked(top);
  *local = pt;
  if (!w) return nullptr;
  for (;;) {
    Window* hit = nullptr;
    for (HWND c : w->children) {
      Window* cw = FindLocked(c);
      if (!VisibleEnabledLocked(cw)) continue;
      POINT p{local->x, local->y};
      if (PtInRect(&cw->rect, p)) {
        hit = cw;
        break;
      }
    }
    if (!hit) return w->hwnd;
    local->x -= hit->rect.left;
    local->y -= hit->rect.top;
    w = hit;
  }
}

// Where mouse input at a point of a top-level window goes: the capture
// window when one is set, otherwise the window under the point.
struct MouseTarget {
  HWND hwnd = nullptr;
  POINT local{};
  POINT screen{};
  bool captured = false;
  bool top_disabled = false;
};

MouseTarget MouseTargetAt(HWND top, int x, int y) {
  MouseTarget t;
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(top);
  if (!w) return t;
  t.screen = POINT{w->rect.left + x, w->rect.top + y};
  t.top_disabled = (w->style & WS_DISABLED) != 0;
  HWND capture = GlobalsLocked().capture;
  if (Window* cw = FindLocked(capture)) {
    POINT o = ClientOriginLocked(cw);
    t.hwnd = capture;
    t.local = POINT{t.screen.x - o.x, t.screen.y - o.y};
    t.captured = true;
    return t;
  }
  t.hwnd = ChildAtLocked(top, POINT{x, y}, &t.local);
  return t;
}

WPARAM MouseKeys(unsigned state) {
  WPARAM keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & Button3Mask) keys |= MK_RBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

WPARAM ButtonBit(int button) {
  switch (button) {
    case Button1: return MK_LBUTTON;
    case Button2: return MK_MBUTTON;
    case Button3: return MK_RBUTTON;
    default: return 0;
  }
}

int ButtonVk(int button) {
  switch (button) {
    case Button1: return VK_LBUTTON;
    case Button2: return VK_MBUTTON;
    case Button3: return VK_RBUTTON;
    default: return 0;
  }
}

// WM_LBUTTONDOWN and its family, by button: down, up, double click.
UINT ButtonMessage(int button, int kind) {
  static const UINT table[3][3] = {{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK},
                                   {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK},
                                   {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK}};
  return table[button - Button1][kind];
}

// The non-client counterparts (WM_NCLBUTTONDOWN ...) sit at a fixed offset.
UINT NonClient(UINT client_msg) { return client_msg - (WM_LBUTTONDOWN - WM_NCLBUTTONDOWN); }

int MoveResizeDirection(LRESULT hit) {
  switch (hit) {
    case HTTOPLEFT: return 0;
    case HTTOP: return 1;
    case HTTOPRIGHT: return 2;
    case HTRIGHT: return 3;
    case HTBOTTOMRIGHT: return 4;
    case HTBOTTOM: return 5;
    case HTBOTTOMLEFT: return 6;
    case HTLEFT: return 7;
    case HTCAPTION: return 8;
    default: return -1;
  }
}

bool IsDoubleClickLocked(Session& s, HWND hwnd, int button, Time time, POINT screen) {
  LastClick& last = s.last_click;
  bool wants = (GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DBLCLKS) != 0;
  bool dbl = wants && last.hwnd == hwnd && last.button == button &&
             time - last.time <= static_cast<Time>(GetDoubleClickTime()) &&
             std::abs(screen.x - last.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
             std::abs(screen.y - last.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  // A double click ends the sequence: a third click starts a new one.
  last = dbl ? LastClick{} : LastClick{hwnd, button, time, static_cast<int>(screen.x), static_cast<int>(screen.y)};
  return dbl;
}

// Makes a clicked top-level window the active one, as a click does.
void ActivateOnClick(HWND top) {
  bool activatable;
  HWND active;
  {
    std::lock_guard<std::mutex> registry(RegistryLock());
    Window* w = FindLocked(top);
    if (!w) return;
    activatable = !(w->ex_style & WS_EX_NOACTIVATE) && !(w->style & WS_DISABLED);
    active = w->queue->active;
  }
  if (!activatable || active == top) return;
  RunOnOwner(top, [top] { return reinterpret_cast<LRESULT>(SetActiveWindow(top)); }, nullptr);
  DisplayWindowChanged(top);  // restacks
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = CurrentLocked();
  if (!s || s->dead) return;
  auto it = s->wins.find(top);
  if (it != s->wins.end() && it->second.viewable) {
    XSetInputFocus(s->dpy, it->second.id, RevertToParent, CurrentTime);
    XFlush(s->dpy);
  }
}

void StartWindowManagerMove(HWND top, int direction, POINT screen, int button) {
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = CurrentLocked();
  if (!s || s->dead) return;
  auto it = s->wins.find(top);
  if (it == s->wins.end()) return;
  XUngrabPointer(s->dpy, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = it->second.id;
  ev.xclient.message_type = s->atoms.net_wm_moveresize;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = screen.x;
  ev.xclient.data.l[1] = screen.y;
  ev.xclient.data.l[2] = direction;
  ev.xclient.data.l[3] = button;
  ev.xclient.data.l[4] = 1;
  XSendEvent(s->dpy, s->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(s->dpy);
}

void HandleButtonLocked(Session& s, XWin& x, const XButtonEvent& e, std::vector<std::function<void()>>& actions) {
  HWND top = x.hwnd;
  bool press = e.type == ButtonPress;
  MouseTarget t = MouseTargetAt(top, e.x, e.y);
  if (!t.hwnd) return;
  SetCursorPos(t.screen.x, t.screen.y);
  if (e.button >= 4 && e.button <= 7) {
    if (!press || t.top_disabled) return;
    // Wheel messages go to the focus window, with screen coordinates.
    HWND target = t.hwnd;
    {
      std::lock_guard<std::mutex> registry(RegistryLock());
      Window* w = FindLocked(top);
      if (w && FindLocked(w->queue->focus)) target = w->queue->focus;
    }
    short delta = (e.button == 4 || e.button == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
    UINT msg = e.button <= 5 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
    WPARAM wparam = MAKEWPARAM(MouseKeys(e.state), static_cast<WORD>(delta));
    LPARAM lparam = MAKELPARAM(t.screen.x, t.screen.y);
    actions.push_back([=] { PostMessageW(target, msg, wparam, lparam); });
    return;
  }
  if (e.button < Button1 || e.button > Button3) return;
  int vk = ButtonVk(static_cast<int>(e.button));
  SetLiveKeyState(vk, press);
  if (t.top_disabled && !t.captured) return;
  WPARAM keys = MouseKeys(e.state);
  keys = press ? (keys | ButtonBit(static_cast<int>(e.button))) : (keys & ~ButtonBit(static_cast<int>(e.button)));
  int kind = !press ? 1 : IsDoubleClickLocked(s, t.hwnd, static_cast<int>(e.button), e.time, t.screen) ? 2 : 0;
  UINT msg = ButtonMessage(static_cast<int>(e.button), kind);
  HWND target = t.hwnd;
  POINT local = t.local, screen = t.screen;
  bool captured = t.captured;
  int button = static_cast<int>(e.button);
  actions.push_back([=] {
    LRESULT hit = captured ? HTCLIENT : CallProc(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (press && !captured)
      SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, msg));
    if (press) {
      LRESULT ma = CallProc(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, msg));
      if (ma != kMaNoActivate && ma != kMaNoActivateAndEat) ActivateOnClick(top);
      if (ma == kMaActivateAndEat || ma == kMaNoActivateAndEat) return;
    }
    if (hit == HTCLIENT) {
      PostMessageW(target, msg, keys, MAKELPARAM(local.x, local.y));
      return;
    }
    if (hit == HTNOWHERE || hit == HTERROR || hit == HTTRANSPARENT) return;
    PostMessageW(target, NonClient(msg), static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y));
    int direction = MoveResizeDirection(hit);
    if (press && button == Button1 && direction >= 0) StartWindowManagerMove(top, direction, screen, button);
  });
}

void HandleMotionLocked(Session& s, XWin& x, int ex, int ey, unsigned state,
                        std::vector<std::function<void()>>& actions) {
  MouseTarget t = MouseTargetAt(x.hwnd, ex, ey);
  if (!t.hwnd) return;
  SetCursorPos(t.screen.x, t.screen.y);
  if (t.top_disabled && !t.captured) return;
  HWND old = s.hover;
  s.hover = t.hwnd;
  // Over a window whose left-out pixels still take clicks, the pointer is
  // in the input-only window that catches them.
  ::Window under = x.catcher ? x.catcher : x.id;
  if (s.pointer_win != under) {
    // A newly entered X window shows the current cursor until the
    // window under the pointer picks its own.
    s.pointer_win = under;
    ApplyCursorLocked(s);
  }
  HWND target = t.hwnd;
  WPARAM keys = MouseKeys(state);
  LPARAM lparam = MAKELPARAM(t.local.x, t.local.y);
  POINT screen = t.screen;
  bool captured = t.captured;
  actions.push_back([=] {
    if (old && old != target) PostMessageW(old, WM_MOUSELEAVE, 0, 0);
    // The window under the pointer chooses the cursor; a capture keeps
    // whatever the capturing window set.
    if (!captured) {
      LRESULT hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
      SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, WM_MOUSEMOVE));
    }
    PostMessageW(target, WM_MOUSEMOVE, keys, lparam);
  });
}

// Keyboard input of a disabled window goes nowhere.
bool DisabledLocked(HWND top) {
  std::lock_guard<std::mutex> registry(RegistryLock());
  Window* w = FindLocked(top);
  return !w || (w->style & WS_DISABLED);
}

UINT GenericVk(UINT vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// WM_CHAR carries UTF-16 code units: a character above U+FFFF comes as
// its two surrogates, high first. Keys and characters go to the thread's
// focus window of the moment they are taken from the queue.
void PostChars(HWND top, UINT msg, const std::wstring& text, LPARAM lparam) {
  for (wchar_t c : text) {
    uint32_t cp = static_cast<uint32_t>(c);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    if (cp <= 0xFFFF) {
      PostKeyboardInput(top, msg, static_cast<WPARAM>(cp), lparam);
      continue;
    }
    cp -= 0x10000;
    PostKeyboardInput(top, msg, static_cast<WPARAM>(0xD800 + (cp >> 10)), lparam);
    PostKeyboardInput(top, msg, static_cast<WPARAM>(0xDC00 + (cp & 0x3FF)), lparam);
  }
}

void HandleKeyLocked(XWin& x, XKeyEvent& e, std::vector<std::function<void()>>& actions) {
  bool press = e.type == KeyPress;
  KeySym shifted = NoSymbol;
  std::string text = LookupKeyLocked(x, e, &shifted);
  if (press && e.keycode == 0) {
    // Text the input method committed: characters only, no key.
    HWND top = x.hwnd;
    std::wstring chars = win32_Utf8ToWide(text);
    if (DisabledLocked(top) || chars.empty()) return;
    actions.push_back([=] { PostChars(top, WM_CHAR, chars, 1); });
    return;
  }
  KeySym base = XLookupKeysym(&e, 0);
  UINT state_vk = KeysymToVk(base);
  if (!state_vk) state_vk = KeysymToVk(shifted);
  if (!state_vk) return;
  UINT vk = GenericVk(state_vk);
  bool was_down = (GetKeyState(static_cast<int>(state_vk)) & 0x8000) != 0;
  SetLiveKeyState(static_cast<int>(state_vk), press);
  HWND top = x.hwnd;
  if (DisabledLocked(top)) return;
  bool alt = (e.state & Mod1Mask) != 0 || (vk == VK_MENU && press);
  bool ctrl = (e.state & ControlMask) != 0;
  bool sys = (alt && !ctrl) || vk == VK_F10;
  LPARAM lparam = 1 | (static_cast<LPARAM>((e.keycode - 8) & 0xFF) << 16);
  if (IsExtendedKey(base)) lparam |= 1L << 24;
  if (alt) lparam |= 1L << 29;
  if (press && was_down) lparam |= 1L << 30;
  if (!press) lparam |= (1L << 30) | (1UL << 31);
  UINT msg = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  std::wstring chars;
  if (press) {
    if (ctrl && vk >= 'A' && vk <= 'Z') {
      chars.assign(1, static_cast<wchar_t>(vk - 'A' + 1));
    } else if (!ctrl || alt) {
      if (uint32_t ch = KeysymToUtf32(shifted)) chars.assign(1, static_cast<wchar_t>(ch));
    }
  }
  UINT char_msg = sys ? WM_SYSCHAR : WM_CHAR;
  actions.push_back([=] {
    PostKeyboardInput(top, msg, vk, lparam);
    PostChars(top, char_msg, chars, lparam);
  });
}

// The window manager's view of a window: iconic, maximised.
// False when the state is only what we wrote ourselves.
bool ReadWmStateLocked(Session& s, XWin& x, bool* iconic, bool* maximized) {
  bool from_wm = false;
  *iconic = false;
  *maximized = false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(s.dpy, x.id, s.atoms.wm_state, 0, 2, False, s.atoms.wm_state, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count >= 1) {
    *iconic = reinterpret_cast<const long*>(data)[0] == IconicState;
    from_wm = true;  // only a window manager writes WM_STATE
  }
  if (data) XFree(data);
  data = nullptr;
  bool vert = false, horz = false;
  if (XGetWindowProperty(s.dpy, x.id, s.atoms.net_wm_state, 0, 32, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    if (std::vector<Atom>(atoms, atoms + count) != x.written_state) from_wm = true;
    for (unsigned long i = 0; i < count; ++i) {
      if (atoms[i] == s.atoms.net_wm_state_hidden) *iconic = true;
      if (atoms[i] == s.atoms.net_wm_state_max_vert) vert = true;
      if (atoms[i] == s.atoms.net_wm_state_max_horz) horz = true;
    }
  }
  if (data) XFree(data);
  *maximized = vert && horz;
  return from_wm;
}

void HandleWmStateLocked(Session& s, XWin& x, std::vector<std::function<void()>>& actions) {
  bool iconic, maximized;
  if (!ReadWmStateLocked(s, x, &iconic, &maximized)) return;
  HWND hwnd = x.hwnd;
  actions.push_back([=] {
    bool now_iconic = IsIconic(hwnd) != FALSE, now_zoomed = IsZoomed(hwnd) != FALSE;
    WPARAM cmd = 0;
    if (iconic && !now_iconic) {
      cmd = SC_MINIMIZE;
    } else if (!iconic && maximized && !now_zoomed) {
      cmd = SC_MAXIMIZE;
    } else if (!iconic && !maximized && (now_iconic || now_zoomed)) {
      cmd = SC_RESTORE;
    }
    if (cmd) PostMessageW(hwnd, WM_SYSCOMMAND, cmd, 0);
  });
}

void HandleConfigureLocked(Session& s, XWin& x, const XConfigureEvent& e,
                           std::vector<std::function<void()>>& actions) {
  int rx = e.x, ry = e.y;
  if (!e.send_event) {
    // A reparenting window manager reports positions in its frame.
    ::Window child;
    XTranslateCoordinates(s.dpy, x.id, s.root, 0, 0, &rx, &ry, &child);
  }
  RECT got{rx, ry, rx + e.width, ry + e.height};
  for (auto it = x.pending.begin(); it != x.pending.end(); ++it) {
    if (EqualRect(&*it, &got)) {
      x.pending.erase(x.pending.begin(), it + 1);
      return;  // the echo of our own request
    }
  }
  if (EqualRect(&got, &x.geom) || x.iconic) return;
  // Told before the server carried out our latest move (a restack reports
  // the geometry of its moment too): that move has superseded it.
  if (x.last_configure && static_cast<long>(e.serial - x.last_configure) < 0) return;
  x.geom = got;
  HWND hwnd = x.hwnd;
  actions.push_back([=] {
    SetWindowPos(hwnd, nullptr, got.left, got.top, got.right - got.left, got.bottom - got.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

void HandleFocusLocked(Session& s, XWin& x, const XFocusChangeEvent& e,
                       std::vector<std::function<void()>>& actions) {
  if (e.mode == NotifyGrab || e.mode == NotifyUngrab) return;
  // The input method follows the keyboard, wherever it came from.
  if (e.detail != NotifyInferior) FocusInputContextLocked(s, x, e.type == FocusIn);
  if (e.detail == NotifyPointer || e.detail == NotifyInferior || e.detail == NotifyPointerRoot ||
      e.detail == NotifyDetailNone)
    return;
  HWND hwnd = x.hwnd;
  if (e.type == FocusIn) {
    actions.push_back([hwnd] {
      if (IsWindowEnabled(hwnd) && !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
        RunOnOwner(hwnd, [hwnd] { return reinterpret_cast<LRESULT>(SetActiveWindow(hwnd)); }, nullptr);
    });
  } else {
    // Focus left for another program: the window is no longer active.
    actions.push_back([hwnd] {
      RunOnOwner(hwnd, [hwnd] {
        if (GetActiveWindow() == hwnd) SetActiveWindow(nullptr);
        return LRESULT{0};
      }, nullptr);
    });
  }
}

}  // namespace

void NoteFilteredKeyLocked(XKeyEvent& e) {
  if (e.keycode == 0) return;
  UINT vk = KeysymToVk(XLookupKeysym(&e, 0));
  if (vk) SetLiveKeyState(static_cast<int>(vk), e.type == KeyPress);
}

void HandleEventLocked(Session& s, XEvent& ev, std::vector<std::function<void()>>& actions) {
  if (ev.type == MappingNotify) {
    // Key symbols are looked up from Xlib's copy of the keyboard map.
    XRefreshKeyboardMapping(&ev.xmapping);
    return;
  }
  if (ev.xany.window == s.root) {
    if (ev.type == ConfigureNotify ||
        (ev.type == PropertyNotify && ev.xproperty.atom == s.atoms.net_workarea)) {
      UpdateMonitorLocked(s);
    }
    return;
  }
  if (HandleTrayEventLocked(s, ev, actions)) return;
  XWin* x = FindByIdLocked(s, ev.xany.window);
  if (!x) return;
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) PresentLocked(s, *x);
      break;
    case MapNotify: {
      x->viewable = true;
      PresentLocked(s, *x);
      HWND hwnd = x->hwnd;
      bool focusable = !(x->ex_style & WS_EX_NOACTIVATE);
      if (focusable && GetForegroundWindow() == hwnd) XSetInputFocus(s.dpy, x->id, RevertToParent, CurrentTime);
      break;
    }
    case UnmapNotify:
      x->viewable = false;
      break;
    case ConfigureNotify:
      HandleConfigureLocked(s, *x, ev.xconfigure, actions);
      break;
    case PropertyNotify:
      if (ev.xproperty.atom == s.atoms.wm_state || ev.xproperty.atom == s.atoms.net_wm_state)
        HandleWmStateLocked(s, *x, actions);
      break;
    case ClientMessage:
      if (HandleDndEventLocked(s, *x, ev, actions)) break;
      if (ev.xclient.message_type == s.atoms.wm_protocols && ev.xclient.format == 32) {
        Atom what = static_cast<Atom>(ev.xclient.data.l[0]);
        if (what == s.atoms.wm_delete_window) {
          // The frame's close button: as the caption's, so a window that
          // asks before closing asks here too.
          HWND hwnd = x->hwnd;
          actions.push_back([hwnd] { PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
        } else if (what == s.atoms.net_wm_ping) {
          XEvent reply = ev;
          reply.xclient.window = s.root;
          XSendEvent(s.dpy, s.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
        }
      }
      break;
    case FocusIn:
    case FocusOut:
      HandleFocusLocked(s, *x, ev.xfocus, actions);
      break;
    case ButtonPress:
    case ButtonRelease:
      HandleButtonLocked(s, *x, ev.xbutton, actions);
      break;
    case MotionNotify: {
      // Only the newest position of a burst matters; a button between
      // two moves ends the burst, or a move would pass its release.
      XEvent next;
      while (XEventsQueued(s.dpy, QueuedAlready) > 0) {
        XPeekEvent(s.dpy, &next);
        if (next.type != MotionNotify || next.xmotion.window != x->id) break;
        XNextEvent(s.dpy, &ev);
      }
      HandleMotionLocked(s, *x, ev.xmotion.x, ev.xmotion.y, ev.xmotion.state, actions);
      break;
    }
    case EnterNotify:
      if (ev.xcrossing.mode == NotifyNormal)
        HandleMotionLocked(s, *x, ev.xcrossing.x, ev.xcrossing.y, ev.xcrossing.state, actions);
      break;
    case LeaveNotify:
      if (ev.xcrossing.mode == NotifyNormal && ev.xcrossing.detail != NotifyInferior && s.hover) {
        HWND old = s.hover;
        s.hover = nullptr;
        s.pointer_win = 0;
        actions.push_back([old] { PostMessageW(old, WM_MOUSELEAVE, 0, 0); });
      }
      break;
    case KeyPress:
    case KeyRelease:
      HandleKeyLocked(*x, ev.xkey, actions);
      break;
    default:
      break;
  }
}

}  // namespace x11
}  // namespace win32_detail
