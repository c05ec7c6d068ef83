// Cursors and window icons on the X server: standard shapes as font
// cursors, pixel cursors as ARGB cursors, icons as _NET_WM_ICON.
#include "cursor_internal.h"
#include "x11_backend.h"
#include "x11_hooks.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>

namespace win32_detail {
namespace x11 {
namespace {

// Maps a standard number to a shape in the X cursor font. Numbers without a case, 32512 among
// them, get the left-pointing arrow.
unsigned FontShape(unsigned standard) {
  switch (standard) {
    case 32513: return XC_xterm;
    case 32514: case 32650: return XC_watch;
    case 32515: return XC_crosshair;
    case 32516: return XC_sb_up_arrow;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
    case 32651: return XC_question_arrow;
    default: return XC_left_ptr;
  }
}

// Xcursor expects colour already multiplied by alpha, while IconImage stores it straight. Adding
// 127 rounds to nearest: 0x80FF0000 has alpha 128, red becomes (255 * 128 + 127) / 255 = 128, and
// the result is 0x80800000.
uint32_t Premultiply(uint32_t px) {
  uint32_t a = px >> 24;
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (channel((px >> 16) & 0xFF) << 16) | (channel((px >> 8) & 0xFF) << 8) | channel(px & 0xFF);
}

// X has no hidden state for a cursor, so hiding uses a one-pixel cursor whose mask is empty. It is
// made once per session, and the pixmap can be freed straight away because the cursor does not
// depend on it.
Cursor BlankLocked(Session& s) {
  if (s.blank) return s.blank;
  char bits[1] = {0};
  Pixmap pm = XCreateBitmapFromData(s.dpy, s.root, bits, 1, 1);
  XColor black{};
  s.blank = XCreatePixmapCursor(s.dpy, pm, pm, &black, &black, 0, 0);
  XFreePixmap(s.dpy, pm);
  return s.blank;
}

// Turns a handle into an X cursor, cached per session. The caller holds the backend lock;
// FindIconImage takes IconLock inside it, which is the permitted order.
Cursor XCursorLocked(Session& s, HCURSOR handle) {
  if (!handle) return BlankLocked(s);
  auto it = s.cursors.find(handle);
  if (it != s.cursors.end()) return it->second;
  auto image = FindIconImage(handle);
  if (!image) return s.arrow;
  Cursor c = 0;
  if (image->pixels.empty()) {
    c = XCreateFontCursor(s.dpy, FontShape(image->standard));
  } else {
    XcursorImage* xi = XcursorImageCreate(image->width, image->height);
    if (xi) {
      xi->xhot = static_cast<XcursorDim>(image->hot_x);
      xi->yhot = static_cast<XcursorDim>(image->hot_y);
      for (size_t i = 0; i < image->pixels.size(); ++i) xi->pixels[i] = Premultiply(image->pixels[i]);
      c = XcursorImageLoadCursor(s.dpy, xi);
      XcursorImageDestroy(xi);
    }
  }
  // The fallback arrow is returned without being cached, so the table holds just the cursors
  // created here. FreeCursorsLocked and DisplayIconDestroyed rely on this: they free table entries
  // and must not free the shared arrow.
  if (!c) return s.arrow;
  s.cursors[handle] = c;
  return c;
}

}  // namespace

// Expects the backend lock to be held and leaves flushing to the caller.
void ApplyCursorLocked(Session& s) {
  if (!s.pointer_win || s.dead) return;
  XDefineCursor(s.dpy, s.pointer_win, XCursorLocked(s, CurrentCursor()));
}

void SetIconLocked(Session& s, XWin& x) {
  if (!s.net_wm_icon) s.net_wm_icon = XInternAtom(s.dpy, "_NET_WM_ICON", False);
  // Format-32 properties are passed as longs, whatever their width.
  std::vector<long> data;
  // The property is one run of blocks, each a width, a height and then the pixels row by row, so a
  // 32 by 32 icon adds 2 + 1024 values. Alpha stays straight here, unlike in cursors. Standard
  // icons have no pixels and are skipped.
  for (HICON h : WindowIcons(x.hwnd)) {
    auto image = FindIconImage(h);
    if (!image || image->pixels.empty()) continue;
    data.push_back(image->width);
    data.push_back(image->height);
    for (uint32_t px : image->pixels) data.push_back(static_cast<long>(px));
  }
  // Deleting the property removes an icon set earlier, which would otherwise stay on the window.
  if (data.empty()) {
    XDeleteProperty(s.dpy, x.id, s.net_wm_icon);
    return;
  }
  XChangeProperty(s.dpy, x.id, s.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// Resetting the table and s.blank matters as much as freeing: a later lookup would otherwise
// return an id the server has dropped.
void FreeCursorsLocked(Session& s) {
  for (auto& entry : s.cursors) XFreeCursor(s.dpy, entry.second);
  s.cursors.clear();
  if (s.blank) XFreeCursor(s.dpy, s.blank);
  s.blank = 0;
}

}  // namespace x11

using namespace x11;

// The current cursor is read again under the backend lock instead of being passed in, so when two
// threads call SetCursor at once, the last update to run shows the newest value.
void DisplayCursorChanged() {
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = CurrentLocked();
  if (!s || s->dead || !s->pointer_win) return;
  ApplyCursorLocked(*s);
  XFlush(s->dpy);
}

void DisplayIconDestroyed(HICON icon) {
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = CurrentLocked();
  if (!s || s->dead) return;
  auto it = s->cursors.find(icon);
  // A cursor that was never shown in this session has no X counterpart to free.
  if (it == s->cursors.end()) return;
  // The server keeps a cursor alive while a window still shows it.
  XFreeCursor(s->dpy, it->second);
  s->cursors.erase(it);
}

void DisplayWindowIconChanged(HWND hwnd) {
  std::lock_guard<std::mutex> g(BackendLock());
  Session* s = CurrentLocked();
  if (!s || s->dead) return;
  auto it = s->wins.find(hwnd);
  if (it == s->wins.end()) return;
  SetIconLocked(*s, it->second);
  // Xlib buffers requests; without the flush the new icon might not appear until something else
  // sends the queue.
  XFlush(s->dpy);
}

}  // namespace win32_detail
