// Saves what an X display shows, whole or one window of it, as PNG.
//
//   x11_shot [--window TITLE | --id XID] [--timeout SECONDS] [--any] -o FILE.png
//
// It waits, up to the timeout, until the window (or, for the whole screen,
// some window of ours) is mapped and its whole frame is on the server: the
// display backend marks each fully painted frame, and the picture is read
// until two reads agree. --any takes the picture without waiting for the
// mark.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>

#include "testing/x11_frame.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: x11_shot [--window TITLE | --id XID] [--timeout SECONDS] [--any] -o FILE.png\n");
  return 2;
}

bool WritePng(const testing_support::ScreenFrame& frame, const std::string& out, std::string* error) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, frame.height);
  unsigned char* bits = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int row = 0; row < frame.height; ++row) {
    auto* line = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(row) * stride);
    for (int col = 0; col < frame.width; ++col)
      line[col] = 0xFF000000u | frame.rgb[static_cast<size_t>(row) * frame.width + col];
  }
  cairo_surface_mark_dirty(surface);
  cairo_status_t st = cairo_surface_write_to_png(surface, out.c_str());
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) *error = "cannot write " + out + ": " + cairo_status_to_string(st);
  return st == CAIRO_STATUS_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::FrameTarget target;
  double timeout = 20;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--window" && (v = value())) {
      target.title = v;
    } else if (a == "--id" && (v = value())) {
      target.id = std::strtoul(v, nullptr, 0);
    } else if (a == "--timeout" && (v = value())) {
      timeout = std::atof(v);
    } else if (a == "--any") {
      target.any = true;
    } else if (a == "-o" && (v = value())) {
      out = v;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "x11_shot: cannot open the display\n");
    return 1;
  }
  testing_support::ScreenFrame frame;
  std::string error;
  bool ok = testing_support::ReadWholeFrame(dpy, target, timeout, &frame, &error) && WritePng(frame, out, &error);
  XCloseDisplay(dpy);
  if (!ok) std::fprintf(stderr, "x11_shot: %s\n", error.c_str());
  return ok ? 0 : 1;
}
