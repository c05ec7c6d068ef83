// Saves what an X display shows, whole or one window of it, as PNG.
//
//   x11_shot [--window TITLE | --id XID] [--timeout SECONDS] [--any] -o FILE.png
//
// It waits, up to the timeout, until the window (or, for the whole screen,
// some window of ours) is mapped and has been painted at least once: the
// display backend marks each painted window with a frame counter. --any
// takes the picture without waiting for that mark.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string title;
  unsigned long id = 0;
  double timeout = 20;
  bool any = false;
  std::string out;
};

int Usage() {
  std::fprintf(stderr, "usage: x11_shot [--window TITLE | --id XID] [--timeout SECONDS] [--any] -o FILE.png\n");
  return 2;
}

std::string WindowTitle(Display* dpy, Window w) {
  Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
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

bool Painted(Display* dpy, Window w) {
  Atom frame = XInternAtom(dpy, "_KESTRIN_FRAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool painted = XGetWindowProperty(dpy, w, frame, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                    &data) == Success &&
                 data && count == 1;
  if (data) XFree(data);
  return painted;
}

bool Viewable(Display* dpy, Window w, XWindowAttributes* attrs) {
  return XGetWindowAttributes(dpy, w, attrs) && attrs->map_state == IsViewable;
}

// The window to shoot (0: the screen) once it is ready; false while waiting.
bool FindReady(Display* dpy, const Options& o, Window* found) {
  Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return false;
  bool ready = false;
  *found = 0;
  for (unsigned i = 0; i < n && !ready; ++i) {
    XWindowAttributes attrs;
    Window w = children[i];
    if (!Viewable(dpy, w, &attrs)) continue;
    bool wanted = o.id ? w == o.id : o.title.empty() || WindowTitle(dpy, w) == o.title;
    if (!wanted) continue;
    if (!o.any && !Painted(dpy, w)) continue;
    ready = true;
    if (o.id || !o.title.empty()) *found = w;
  }
  if (children) XFree(children);
  if (!ready && o.any && o.id == 0 && o.title.empty()) ready = true;  // the bare screen
  return ready;
}

int Shoot(Display* dpy, Window target, const std::string& out) {
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes root_attrs;
  XGetWindowAttributes(dpy, root, &root_attrs);
  int x = 0, y = 0, width = root_attrs.width, height = root_attrs.height;
  if (target) {
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, target, &attrs);
    Window child;
    XTranslateCoordinates(dpy, target, root, 0, 0, &x, &y, &child);
    int right = std::min(x + attrs.width, root_attrs.width), bottom = std::min(y + attrs.height, root_attrs.height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = right - x;
    height = bottom - y;
    if (width <= 0 || height <= 0) {
      std::fprintf(stderr, "x11_shot: the window is off the screen\n");
      return 1;
    }
  }
  // The screen as it is composed: a window's own pixels lose what covers it.
  XImage* image = XGetImage(dpy, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (!image) {
    std::fprintf(stderr, "x11_shot: cannot read the screen\n");
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  unsigned char* bits = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < height; ++row) {
    auto* line = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(row) * stride);
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      uint32_t r = static_cast<uint32_t>((p & image->red_mask) * 255 / image->red_mask);
      uint32_t g = static_cast<uint32_t>((p & image->green_mask) * 255 / image->green_mask);
      uint32_t b = static_cast<uint32_t>((p & image->blue_mask) * 255 / image->blue_mask);
      line[col] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  XDestroyImage(image);
  cairo_surface_mark_dirty(surface);
  cairo_status_t st = cairo_surface_write_to_png(surface, out.c_str());
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "x11_shot: cannot write %s: %s\n", out.c_str(), cairo_status_to_string(st));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--window" && (v = value())) {
      o.title = v;
    } else if (a == "--id" && (v = value())) {
      o.id = std::strtoul(v, nullptr, 0);
    } else if (a == "--timeout" && (v = value())) {
      o.timeout = std::atof(v);
    } else if (a == "--any") {
      o.any = true;
    } else if (a == "-o" && (v = value())) {
      o.out = v;
    } else {
      return Usage();
    }
  }
  if (o.out.empty()) return Usage();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "x11_shot: cannot open the display\n");
    return 1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(o.timeout * 1000));
  Window target = 0;
  while (!FindReady(dpy, o, &target)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "x11_shot: no painted window%s%s within %.0f s\n", o.title.empty() ? "" : " named ",
                   o.title.c_str(), o.timeout);
      XCloseDisplay(dpy);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XSync(dpy, False);
  int rc = Shoot(dpy, target, o.out);
  XCloseDisplay(dpy);
  return rc;
}
