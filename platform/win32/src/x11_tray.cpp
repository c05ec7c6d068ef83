// Notification-area icons: small windows docked in the freedesktop system
// tray through its dock request, painted from the icon's picture; presses
// and releases on them become the owner's callback message.
#include "x11_backend.h"

#include <win32/cursor.h>
#include <shellapi.h>
#include <win32/shell.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace win32_detail {
namespace x11 {

namespace {

constexpr long kDockRequest = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr int kIconSize = 24;      // asked for; the tray may size it otherwise

::Window TrayOwnerLocked(Session& s) {
  // The tray announces itself by owning a selection named after the screen, _NET_SYSTEM_TRAY_S0
  // for screen 0. No owner means no tray is running.
  Atom selection = XInternAtom(s.dpy, ("_NET_SYSTEM_TRAY_S" + std::to_string(s.screen)).c_str(), False);
  return XGetSelectionOwner(s.dpy, selection);
}

::Window FindTrayLocked(Session& s, HWND owner, UINT id) {
  // s.trays is keyed by X window, while callers name an icon by owner and id, so it is searched. 0
  // is never a window, so it can mean not found.
  for (auto& entry : s.trays)
    if (entry.second.owner == owner && entry.second.id == id) return entry.first;
  return 0;
}

// Copies the pixels, so later repaints don't depend on the handle. A null or unreadable one leaves
// width 0, which PaintLocked shows as plain background.
void CopyPicture(TrayIcon& icon, HICON handle) {
  win32_IconImage image{};
  if (!handle || !win32_GetIconImage(handle, &image) || !image.pixels || image.width <= 0 || image.height <= 0) {
    icon.pixels.clear();
    icon.width = icon.height = 0;
    return;
  }
  icon.width = image.width;
  icon.height = image.height;
  icon.pixels.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height);
}

void SetTipLocked(Session& s, ::Window w, const WCHAR* tip) {
  // Stops at the first null, or takes all 128 characters when there is none.
  std::wstring wide(tip, std::find(tip, tip + 128, L'\0'));
  std::string text;
  for (wchar_t c : wide) {
    uint32_t u = static_cast<uint32_t>(c);
    if (u < 0x80) {
      text += static_cast<char>(u);
    } else if (u < 0x800) {
      text += static_cast<char>(0xC0 | (u >> 6));
      text += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      // Three bytes for this range: U+20AC becomes E2 82 AC, from its top 4, middle 6 and low 6
      // bits.
      text += static_cast<char>(0xE0 | (u >> 12));
      text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (u >> 18));
      text += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  // The tip is stored as the icon window's name, in UTF-8.
  XChangeProperty(s.dpy, w, s.atoms.net_wm_name, s.atoms.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// The picture scaled to the window, over the tray's usual light grey.
void PaintLocked(Session& s, ::Window w, const TrayIcon& icon) {
  // The size is asked for at each paint because the tray may have resized the window since it was
  // docked.
  XWindowAttributes a{};
  if (!XGetWindowAttributes(s.dpy, w, &a) || a.width <= 0 || a.height <= 0) return;
  // The pixels are built as 32-bit words with 8 bits a channel, which fits only these depths.
  if (a.depth != 24 && a.depth != 32) return;
  // From malloc because XDestroyImage releases it with the image; it is freed by hand only when no
  // image was made.
  auto* data = static_cast<char*>(malloc(static_cast<size_t>(a.width) * a.height * 4));
  if (!data) return;
  auto* out = reinterpret_cast<uint32_t*>(data);
  const uint32_t back = 0xEEEEEE;
  // The picture keeps to a centred square: in a 30 by 24 window side is 24, ox is 3 and oy is 0.
  int side = std::min(a.width, a.height);
  int ox = (a.width - side) / 2, oy = (a.height - side) / 2;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      uint32_t px = back;
      int ix = x - ox, iy = y - oy;
      if (icon.width > 0 && ix >= 0 && iy >= 0 && ix < side && iy < side) {
        // Nearest pixel, without smoothing: for a 32-pixel picture on a side of 24, column 12
        // takes source column 12 * 32 / 24 = 16.
        uint32_t src = icon.pixels[static_cast<size_t>(iy * icon.height / side) * icon.width + ix * icon.width / side];
        uint32_t alpha = src >> 24;
        // Blends over the background by alpha: a black pixel at alpha 128 gives 238 * 127 / 255 =
        // 118 in each channel.
        uint32_t r = (((src >> 16) & 0xFF) * alpha + ((back >> 16) & 0xFF) * (255 - alpha)) / 255;
        uint32_t g = (((src >> 8) & 0xFF) * alpha + ((back >> 8) & 0xFF) * (255 - alpha)) / 255;
        uint32_t b = ((src & 0xFF) * alpha + (back & 0xFF) * (255 - alpha)) / 255;
        px = (r << 16) | (g << 8) | b;
      }
      // The top byte is set so that a 32-bit deep window stays opaque where it is composited.
      out[static_cast<size_t>(y) * a.width + x] = px | 0xFF000000u;
    }
  }
  XImage* image = XCreateImage(s.dpy, a.visual, static_cast<unsigned>(a.depth), ZPixmap, 0, data,
                               static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), 32, 0);
  if (!image) {
    free(data);
    return;
  }
  GC gc = XCreateGC(s.dpy, w, 0, nullptr);
  XPutImage(s.dpy, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
  XFreeGC(s.dpy, gc);
  XDestroyImage(image);  // frees data
}

// Nothing is created until a tray is known and the owner and id pair is new. The picture isn't
// painted here: the Expose that follows once the tray shows the window does it.
BOOL AddLocked(Session& s, const NOTIFYICONDATAW& d) {
  ::Window tray = TrayOwnerLocked(s);
  if (!tray) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (FindTrayLocked(s, d.hWnd, d.uID)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  XSetWindowAttributes attrs{};
  // StructureNotifyMask brings the DestroyNotify that drops the icon when its window goes away.
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  attrs.background_pixel = 0xEEEEEE;
  ::Window w = XCreateWindow(s.dpy, s.root, 0, 0, kIconSize, kIconSize, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWEventMask | CWBackPixel, &attrs);
  if (!w) return FALSE;
  // XEmbed version 0, mapped: the tray shows the window once docked.
  Atom xembed_info = XInternAtom(s.dpy, "_XEMBED_INFO", False);
  long info[2] = {0, 1};
  XChangeProperty(s.dpy, w, xembed_info, xembed_info, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info),
                  2);
  TrayIcon icon;
  icon.owner = d.hWnd;
  icon.id = d.uID;
  if (d.uFlags & NIF_MESSAGE) icon.callback = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) CopyPicture(icon, d.hIcon);
  if (d.uFlags & NIF_TIP) SetTipLocked(s, w, d.szTip);
  // From here HandleTrayEventLocked recognises the window's events as a tray icon's.
  s.trays[w] = std::move(icon);

  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = tray;
  ev.xclient.message_type = XInternAtom(s.dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
  ev.xclient.format = 32;
  // The dock request's fields are a time, the opcode and the window to dock, in that order.
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = kDockRequest;
  ev.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(s.dpy, tray, False, NoEventMask, &ev);
  XFlush(s.dpy);
  WatchFromThisThreadLocked(s);
  return TRUE;
}

}  // namespace

// False means the window isn't a tray icon and the event is still the caller's to handle. The
// caller holds the backend lock, so messages to the owner are queued in `actions` rather than
// posted here.
bool HandleTrayEventLocked(Session& s, XEvent& ev, std::vector<std::function<void()>>& actions) {
  auto it = s.trays.find(ev.xany.window);
  if (it == s.trays.end()) return false;
  TrayIcon& icon = it->second;
  switch (ev.type) {
    case Expose:
      // count tells how many Expose events still follow; painting on the last one covers them all.
      if (ev.xexpose.count == 0) PaintLocked(s, it->first, icon);
      break;
    case ButtonPress:
    case ButtonRelease: {
      bool press = ev.type == ButtonPress;
      UINT mouse = 0;
      if (ev.xbutton.button == Button1) mouse = press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      if (ev.xbutton.button == Button2) mouse = press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      if (ev.xbutton.button == Button3) mouse = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      // Other buttons, such as the wheel's 4 and 5, leave mouse at 0 and are dropped, as is
      // everything for an icon without a callback message.
      if (!mouse || !icon.callback) break;
      SetCursorPos(ev.xbutton.x_root, ev.xbutton.y_root);
      // Copied out of the icon, since it may be erased before the queued action runs.
      HWND owner = icon.owner;
      UINT callback = icon.callback;
      WPARAM id = icon.id;
      actions.push_back([=] { PostMessageW(owner, callback, id, static_cast<LPARAM>(mouse)); });
      break;
    }
    case DestroyNotify:
      // `icon` refers into this entry and must not be used after the erase.
      s.trays.erase(it);
      break;
    default:
      break;
  }
  return true;
}

// The entries go at once, so DestroyNotify events still to come for these windows find nothing
// here.
void DestroyTraysLocked(Session& s) {
  for (auto& entry : s.trays) XDestroyWindow(s.dpy, entry.first);
  s.trays.clear();
}

}  // namespace x11
}  // namespace win32_detail

using namespace win32_detail::x11;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
  if (!data || !IsWindow(data->hWnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = CurrentLocked();
  if (!s || s->dead) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Adding is split off first because it needs the icon not to exist, while the other messages
  // need it to.
  if (message == NIM_ADD) return AddLocked(*s, *data);
  ::Window w = FindTrayLocked(*s, data->hWnd, data->uID);
  if (!w) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (message == NIM_DELETE) {
    XDestroyWindow(s->dpy, w);
    // Erased without waiting for DestroyNotify, so the same owner and id can be added again right
    // away.
    s->trays.erase(w);
    XFlush(s->dpy);
    return TRUE;
  }
  if (message != NIM_MODIFY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The lookup above found w, so this never inserts a new entry. Fields whose flag isn't set keep
  // their earlier values.
  TrayIcon& icon = s->trays[w];
  if (data->uFlags & NIF_MESSAGE) icon.callback = data->uCallbackMessage;
  if (data->uFlags & NIF_ICON) {
    CopyPicture(icon, data->hIcon);
    // Changing the picture raises no Expose, so it is painted here.
    PaintLocked(*s, w, icon);
  }
  if (data->uFlags & NIF_TIP) SetTipLocked(*s, w, data->szTip);
  XFlush(s->dpy);
  return TRUE;
}
