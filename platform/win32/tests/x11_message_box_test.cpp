// The program's message box as a real X window: a user clicks its confirm
// button through XTest, the modal result comes back, and what the screen
// shows is the headless picture.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "testing/xvfb.h"
#include "windows/ui_msg_box.h"

// Xlib last: its macros (None, Bool, Status) clash with the kit's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

namespace {

unsigned long CardinalProperty(Display* dpy, ::Window w, const char* name) {
  Atom type;
  int format;
  unsigned long count, after, value = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1)
    value = *reinterpret_cast<unsigned long*>(data);
  if (data) XFree(data);
  return value;
}

// The first painted window of ours on the screen.
::Window FindPainted(Display* dpy) {
  ::Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
  unsigned n = 0;
  ::Window found = 0;
  if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
        CardinalProperty(dpy, children[i], "_KESTRIN_FRAME") > 0)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// What the screen shows of a rectangle, as 0xRRGGBB.
std::vector<uint32_t> ScreenPixels(Display* dpy, RECT r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<uint32_t> out;
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), r.left, r.top, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return out;
  out.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return out;
}

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

bool Close(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  return true;
}

// The window's own pixels as the screen should show them: premultiplied
// colour, which is what an X server without a compositor displays.
std::vector<uint32_t> SurfaceColours(HWND hwnd) {
  testing_support::WindowPixels px;
  std::vector<uint32_t> out;
  if (!testing_support::ReadWindowPixels(hwnd, &px)) return out;
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) out.push_back(px.At(x, y) & 0xFFFFFF);
  return out;
}

struct Shot {
  RECT rect{};
  std::vector<uint32_t> screen;
  std::vector<uint32_t> surface;
  bool ok = false;
  std::string error;
};

// Plays the user: waits for the box on the screen, fully painted, records
// the picture and clicks the confirm button at `button` (client coordinates).
void User(const std::string& display, Shot* shot, std::atomic<POINT*>* button) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) {
    shot->error = "no display";
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    ::Window x = FindPainted(dpy);
    HWND hwnd = x ? reinterpret_cast<HWND>(static_cast<uintptr_t>(CardinalProperty(dpy, x, "_KESTRIN_HWND")))
                  : nullptr;
    RECT pending{};
    if (hwnd && IsWindow(hwnd) && !GetUpdateRect(hwnd, &pending, FALSE) && button->load()) {
      GetWindowRect(hwnd, &shot->rect);
      shot->surface = SurfaceColours(hwnd);
      shot->screen = ScreenPixels(dpy, shot->rect);
      // The newest frame may still be on its way: take the picture once it
      // agrees with the surface.
      if (!shot->surface.empty() && shot->screen == shot->surface) {
        POINT at = *button->load();
        XTestFakeMotionEvent(dpy, -1, shot->rect.left + at.x, shot->rect.top + at.y, CurrentTime);
        XTestFakeButtonEvent(dpy, Button1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
        XFlush(dpy);
        shot->ok = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!shot->ok && shot->error.empty()) shot->error = "the box never showed its picture";
  XCloseDisplay(dpy);
}

// Tells the user where the confirm button is once the layout is done.
class LocatedMsgBox : public ui_msg_box {
 public:
  std::atomic<POINT*> button{nullptr};
  POINT centre{};

 protected:
  void InitWindow() override {
    ui_msg_box::InitWindow();
    m_PaintManager.UpdateLayout();
    if (DuiLib::CControlUI* ok = m_PaintManager.FindControl(L"btnOK")) {
      RECT r = ok->GetPos();
      centre = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      button.store(&centre);
    }
  }
};

TEST(X11MessageBox, ConfirmClickedOnTheScreenReturnsOneAndTheScreenShowsTheHeadlessPicture) {
  testing_support::XvfbDisplay xvfb;
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);

  LocatedMsgBox box;
  MsgBoxOptions options;
  options.tip = L"确定要退出客户端吗？";
  options.content = L"退出后将无法收到上课提醒";
  Shot shot;
  std::thread user(User, xvfb.name(), &shot, &box.button);
  BYTE result = box.Show(options);
  user.join();
  win32_ShutdownDisplayBackend();

  ASSERT_TRUE(shot.ok) << shot.error;
  EXPECT_EQ(result, ui_msg_box::kConfirm);
  EXPECT_FALSE(IsWindow(box.GetHWND()));

  // The screen against the program's headless reference picture, where
  // that picture is opaque.
  cairo_surface_t* ref = cairo_image_surface_create_from_png(kit_test::DataPath("ui_msg_box.png").c_str());
  ASSERT_EQ(cairo_surface_status(ref), CAIRO_STATUS_SUCCESS);
  int w = cairo_image_surface_get_width(ref), h = cairo_image_surface_get_height(ref);
  ASSERT_EQ(w, shot.rect.right - shot.rect.left);
  ASSERT_EQ(h, shot.rect.bottom - shot.rect.top);
  cairo_surface_flush(ref);
  const unsigned char* data = cairo_image_surface_get_data(ref);
  int stride = cairo_image_surface_get_stride(ref);
  int compared = 0, differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
      if ((p >> 24) != 0xFF) continue;
      ++compared;
      if (!Close(p & 0xFFFFFF, shot.screen[static_cast<size_t>(y) * w + x], 24)) ++differing;
    }
  }
  cairo_surface_destroy(ref);
  EXPECT_GT(compared, w * h / 2);
  EXPECT_LE(differing, compared / 100) << differing << " of " << compared << " pixels differ";
}

}  // namespace
