// The eye-protection mask: it covers the virtual screen of every monitor,
// stays topmost, toggles, and lets clicks through to the windows below on
// a real X server.
#include <windows.h>

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "aulix_st/tests/window_support.h"
#include "testing/click_target.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xtest_input.h"
#include "testing/xvfb.h"
#include "common/windows/MaskWindow.h"

using namespace DuiLib;

namespace {

class Owner : public WindowImplBase {
 public:
  int clicks = 0;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"aulix_mask_owner"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"400,300\"><VerticalLayout bkcolor=\"#FF2040C0\" /></Window>";
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    if (uMsg == WM_LBUTTONDOWN) ++clicks;
    bHandled = FALSE;
    return 0;
  }
};

bool Topmost(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

TEST(MaskWindowHeadless, CoversBothMonitorsAndTogglesBackToHidden) {
  aulix_test::UseLibrarySkin();
  win32_SetTestMonitor(RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040});
  RECT left{-1280, 0, 0, 1024};
  win32_SetTestSecondMonitor(&left);
  Owner owner;
  ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  SetWindowPos(owner.GetHWND(), nullptr, 100, 100, 400, 300, SWP_NOZORDER);

  MaskWindow* mask = MaskWindow::GetInstance();
  EXPECT_EQ(MaskWindow::GetInstance(), mask);
  ASSERT_TRUE(mask->CreateOver(owner.GetHWND()));
  HWND hwnd = mask->GetHWND();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(mask->IsShown());
  RECT r{};
  GetWindowRect(hwnd, &r);
  RECT all{-1280, 0, 1920, 1080};
  EXPECT_TRUE(EqualRect(&r, &all)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  RECT covered = mask->Covered();
  EXPECT_TRUE(EqualRect(&covered, &all));
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), owner.GetHWND());
  LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  EXPECT_EQ(ex & MaskWindow::kExStyle, static_cast<LONG>(MaskWindow::kExStyle));
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  EXPECT_STREQ(cls, L"UIScrCaptureFrame");
  auto* image = mask->m_PaintManager.FindControl(L"desktopimage");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetBkColor(), 0x1988D75Cu);
  EXPECT_NE(mask->m_PaintManager.FindControl(L"desktopmask"), nullptr);

  mask->Toggle();
  EXPECT_TRUE(mask->IsShown());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(Topmost(hwnd));
  // What a screen shows over the owner: its blue under a faint green.
  owner.m_PaintManager.PaintNow();
  mask->m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadScreenPixels(RECT{100, 100, 500, 400}, &p));
  EXPECT_TRUE(testing_support::WritePng(p, aulix_test::ShotPath("mask_window_over_owner.png")));
  uint32_t px = p.At(200, 150);
  int red = (px >> 16) & 0xFF, green = (px >> 8) & 0xFF, blue = px & 0xFF;
  EXPECT_NEAR(red, 0x20 + (0x88 - 0x20) * 25 / 255, 3);
  EXPECT_NEAR(green, 0x40 + (0xD7 - 0x40) * 25 / 255, 3);
  EXPECT_NEAR(blue, 0xC0 - (0xC0 - 0x5C) * 25 / 255, 3);

  mask->Toggle();
  EXPECT_FALSE(mask->IsShown());
  EXPECT_FALSE(IsWindowVisible(hwnd));

  DestroyWindow(hwnd);
  EXPECT_EQ(MaskWindow::Existing(), nullptr);
  DestroyWindow(owner.GetHWND());
  win32_SetTestSecondMonitor(nullptr);
}

TEST(MaskWindowOnX11, ClicksGoThroughAndTheFaintTintShowsNothingWithoutACompositor) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::XvfbDisplay xvfb;
  Display* peer = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  {
    testing_support::UiThread ui;
    std::unique_ptr<testing_support::ClickTarget> below_window;
    HWND below = nullptr, mask_hwnd = nullptr;
    ui.Run([&] {
      aulix_test::UseLibrarySkin();
      below_window = std::make_unique<testing_support::ClickTarget>(RECT{100, 100, 400, 300}, RGB(0x20, 0x40, 0xC0));
      below = below_window->hwnd();
      ShowWindow(below, SW_SHOWNOACTIVATE);
      UpdateWindow(below);
      MaskWindow* mask = MaskWindow::GetInstance();
      ASSERT_TRUE(mask->CreateOver(below));
      mask->Toggle();
      mask_hwnd = mask->GetHWND();
    });
    auto pixel = [&](int x, int y) { return testing_support::ScreenPixel(peer, x, y); };
    EXPECT_TRUE(testing_support::PumpUntil([&] { return pixel(200, 200) == 0x2040C0u; }))
        << std::hex << pixel(200, 200);
    // Give the mask time to be mapped before the click.
    testing_support::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(pixel(200, 200), 0x2040C0u);
    int before = below_window->clicks();
    testing_support::XTestInput(peer).Click(200, 200);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return below_window->clicks() > before; }));
    ui.Run([&] {
      EXPECT_TRUE(IsWindowVisible(mask_hwnd));
      DestroyWindow(mask_hwnd);
      below_window.reset();
    });
  }
  win32_ShutdownDisplayBackend();
  XCloseDisplay(peer);
}

}  // namespace
