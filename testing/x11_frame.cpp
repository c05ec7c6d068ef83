#include "testing/x11_frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// A window may go away between two requests: its errors are not fatal here.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::string WindowTitle(Display* dpy, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) title = name;
    if (name) XFree(name);
  }
  return title;
}

// The backend's frame counter; 0 before the first whole paint.
unsigned long FrameOf(Display* dpy, Window w) {
  Atom type;
  int format;
  unsigned long count, after, frame = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_KESTRIN_FRAME", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 1)
    frame = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return frame;
}

struct Candidates {
  Window ready = 0;           // the wanted window, once it can be read
  bool ready_screen = false;  // the whole screen can be read
  unsigned long stamp = 0;    // sum of the frame counters that matter
};

// Looks at the top-level windows, asking each for the events that mean it
// changed (so the wait below wakes for them).
Candidates Look(Display* dpy, const FrameTarget& t) {
  Candidates c;
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return c;
  bool whole = t.id == 0 && t.title.empty();
  for (unsigned i = 0; i < n; ++i) {
    Window w = children[i];
    XSelectInput(dpy, w, PropertyChangeMask | StructureNotifyMask);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable) continue;
    unsigned long frame = FrameOf(dpy, w);
    if (whole) {
      c.stamp += frame;
      if (frame > 0 || t.any) c.ready_screen = true;
      continue;
    }
    bool wanted = t.id ? w == t.id : WindowTitle(dpy, w) == t.title;
    if (!wanted || c.ready) continue;
    if (frame > 0 || t.any) {
      c.ready = w;
      c.stamp = frame;
    }
  }
  if (children) XFree(children);
  if (whole && t.any) c.ready_screen = true;
  return c;
}

// What the screen shows of the window (0: the whole screen).
bool Read(Display* dpy, Window w, ScreenFrame* out) {
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes root_attrs;
  if (!XGetWindowAttributes(dpy, root, &root_attrs)) return false;
  int x = 0, y = 0, width = root_attrs.width, height = root_attrs.height;
  if (w) {
    XWindowAttributes attrs;
    Window child;
    if (!XGetWindowAttributes(dpy, w, &attrs) || !XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child))
      return false;
    int right = std::min(x + attrs.width, root_attrs.width), bottom = std::min(y + attrs.height, root_attrs.height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = right - x;
    height = bottom - y;
    if (width <= 0 || height <= 0) return false;
  }
  // The screen as it is composed: what covers the window is what a user sees.
  XImage* image = XGetImage(dpy, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (!image) return false;
  out->x = x;
  out->y = y;
  out->width = width;
  out->height = height;
  out->window = w;
  out->rgb.resize(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      uint32_t r = static_cast<uint32_t>((p & image->red_mask) * 255 / image->red_mask);
      uint32_t g = static_cast<uint32_t>((p & image->green_mask) * 255 / image->green_mask);
      uint32_t b = static_cast<uint32_t>((p & image->blue_mask) * 255 / image->blue_mask);
      out->rgb[static_cast<size_t>(row) * width + col] = (r << 16) | (g << 8) | b;
    }
  }
  XDestroyImage(image);
  return true;
}

// Blocks until the server sends an event or the deadline passes.
bool WaitForEvents(Display* dpy, Clock::time_point deadline) {
  // A window that never stops changing keeps events pending.
  if (Clock::now() >= deadline) return false;
  XFlush(dpy);
  while (!XPending(dpy)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  XEvent ev;
  while (XPending(dpy)) XNextEvent(dpy, &ev);
  return true;
}

bool Same(const ScreenFrame& a, const ScreenFrame& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

}  // namespace

bool ReadWholeFrame(Display* dpy, const FrameTarget& target, double timeout_s, ScreenFrame* out,
                    std::string* error) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
  auto previous = XSetErrorHandler(IgnoreErrors);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  bool done = false, seen = false;
  for (;;) {
    Candidates c = Look(dpy, target);
    if (c.ready || c.ready_screen) {
      seen = true;
      // Two reads that agree, with no frame marked between them, are the
      // frame the server holds.
      ScreenFrame first, second;
      Window w = c.ready_screen ? 0 : c.ready;
      XSync(dpy, False);
      if (Read(dpy, w, &first) && (XSync(dpy, False), Read(dpy, w, &second)) && Same(first, second) &&
          Look(dpy, target).stamp == c.stamp) {
        *out = std::move(second);
        done = true;
        break;
      }
      if (Clock::now() < deadline) continue;
    }
    if (!WaitForEvents(dpy, deadline)) break;
  }
  XSync(dpy, False);
  XSetErrorHandler(previous);
  if (!done && error) {
    std::string named = target.title.empty() ? "" : " named \"" + target.title + "\"";
    *error = (seen ? "the window" + named + " kept changing for " : "no painted window" + named + " within ") +
             std::to_string(static_cast<int>(timeout_s)) + " s";
  }
  return done;
}

unsigned long WaitPaintedWindow(Display* dpy, const std::string& title, double timeout_s) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeout_s * 1000));
  auto previous = XSetErrorHandler(IgnoreErrors);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  FrameTarget target;
  target.title = title;
  Window found = 0;
  while (!(found = Look(dpy, target).ready) && WaitForEvents(dpy, deadline)) {
  }
  XSync(dpy, False);
  XSetErrorHandler(previous);
  return found;
}

bool ReadFrameNow(Display* dpy, unsigned long window, ScreenFrame* out) {
  auto previous = XSetErrorHandler(IgnoreErrors);
  XSync(dpy, False);
  bool read = Read(dpy, window, out);
  XSetErrorHandler(previous);
  return read;
}

uint32_t ScreenPixel(Display* dpy, int x, int y) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  auto pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

}  // namespace testing_support
