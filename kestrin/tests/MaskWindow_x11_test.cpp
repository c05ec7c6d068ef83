// The eye-care mask of the first-generation classroom on a real X server
// with a compositing manager: made as the classroom makes it (owned by the
// lesson window, hidden at once), shown by the eye-care button, it tints
// the screen faintly while a click goes through to the lesson window below,
// which keeps the focus. (Without a compositor, the classroom library's
// copy of the same source is tested.)
#include <windows.h>

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <memory>

#include "common/windows/MaskWindow.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/click_target.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xtest_input.h"
#include "testing/xvfb.h"

namespace {

bool Near(uint32_t a, uint32_t b, int tolerance = 4) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

TEST(MaskWindowOnX11, ThroughACompositorTheTintShowsAndClicksAndFocusStayBelow) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::XvfbDisplay xvfb;
  Display* peer = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(peer, nullptr);
  ASSERT_TRUE(xvfb.StartCompositor());
  Atom cm = XInternAtom(peer, "_NET_WM_CM_S0", False);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return XGetSelectionOwner(peer, cm) != 0; }));
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  {
    testing_support::UiThread ui;
    std::unique_ptr<testing_support::ClickTarget> lesson_window;
    HWND lesson = nullptr, mask_hwnd = nullptr;
    ui.Run([&] {
      lesson_window = std::make_unique<testing_support::ClickTarget>(RECT{100, 100, 400, 300}, RGB(0x20, 0x40, 0xC0));
      lesson = lesson_window->hwnd();
      ShowWindow(lesson, SW_SHOW);
      UpdateWindow(lesson);
      SetForegroundWindow(lesson);
      SetFocus(lesson);
      MaskWindow* mask = MaskWindow::GetInstance();
      ASSERT_TRUE(mask->CreateOver(lesson));
      mask_hwnd = mask->GetHWND();
      EXPECT_FALSE(IsWindowVisible(mask_hwnd));
      mask->Toggle();
    });
    auto pixel = [&](int x, int y) { return testing_support::ScreenPixel(peer, x, y); };
    // The lesson's blue under green at alpha 0x19.
    const uint32_t tinted = (0x20 + (0x88 - 0x20) * 25 / 255) << 16 | (0x40 + (0xD7 - 0x40) * 25 / 255) << 8 |
                            (0xC0 - (0xC0 - 0x5C) * 25 / 255);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return Near(pixel(200, 200), tinted); }, std::chrono::seconds(10)))
        << std::hex << pixel(200, 200) << " wanted " << tinted;
    XImage* shot = XGetImage(peer, DefaultRootWindow(peer), 0, 0, 640, 400, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    testing_support::WindowPixels p;
    p.width = 640;
    p.height = 400;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) {
        uint32_t v = static_cast<uint32_t>(XGetPixel(shot, x, y));
        p.bgra.insert(p.bgra.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0xFF});
      }
    XDestroyImage(shot);
    EXPECT_TRUE(testing_support::WritePng(p, kit_test::ScreenshotPath("mask_window_composited")));

    const int before = lesson_window->clicks();
    testing_support::XTestInput(peer).Click(200, 200);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return lesson_window->clicks() > before; }));
    ui.Run([&] {
      EXPECT_TRUE(IsWindowVisible(mask_hwnd));
      EXPECT_EQ(GetForegroundWindow(), lesson);
      EXPECT_EQ(GetFocus(), lesson);
      DestroyWindow(mask_hwnd);
      lesson_window.reset();
    });
  }
  win32_ShutdownDisplayBackend();
  XCloseDisplay(peer);
}

}  // namespace
