// Window shadows: the pixels around a window from the layout's shadow
// attributes, following the window, hiding with it; a missing picture.
#include "UIlib.h"

#include <gtest/gtest.h>

#include "kit_test_window.h"
#include "testing/window_png.h"

using namespace DuiLib;
using kit_test::LayoutWnd;

namespace {

const wchar_t kShadowed[] =
    L"<Window size=\"200,100\" showshadow=\"true\" shadowsize=\"8\" shadowdarkness=\"200\" shadowsharpness=\"4\" "
    L"shadowcolor=\"#FF102030\" shadowposition=\"x,1\">"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\" /></Window>";

uint8_t Alpha(const testing_support::WindowPixels& p, int x, int y) { return static_cast<uint8_t>(p.At(x, y) >> 24); }

TEST(Shadow, DrawnAroundTheWindowFromTheLayout) {
  LayoutWnd w(kShadowed);
  ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP, 0, 100, 100, 0, 0), nullptr);
  CShadowUI* shadow = w.m_PaintManager.GetShadow();
  EXPECT_TRUE(shadow->IsShowShadow());
  // Nothing while the window is hidden.
  EXPECT_TRUE(shadow->GetShadowWindow() == nullptr || !IsWindowVisible(shadow->GetShadowWindow()));
  ShowWindow(w.GetHWND(), SW_SHOWNOACTIVATE);
  HWND s = shadow->GetShadowWindow();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(IsWindowVisible(s));
  RECT r{};
  GetWindowRect(s, &r);
  EXPECT_EQ(r.left, 92);
  EXPECT_EQ(r.top, 92);
  EXPECT_EQ(r.right, 308);
  EXPECT_EQ(r.bottom, 208);
  // Just below the window it shades.
  EXPECT_EQ(GetWindow(w.GetHWND(), GW_HWNDNEXT), s);

  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(s, &p));
  ASSERT_EQ(p.width, 216);
  ASSERT_EQ(p.height, 116);
  EXPECT_EQ(Alpha(p, 4, 58), 200);      // solid part of the left edge
  EXPECT_EQ(Alpha(p, 211, 58), 200);    // and of the right one
  EXPECT_EQ(p.At(4, 58) & 0xFFFFFF, ((0x10u * 200 + 127) / 255 << 16) | ((0x20u * 200 + 127) / 255 << 8) |
                                       ((0x30u * 200 + 127) / 255));
  EXPECT_LT(Alpha(p, 0, 58), 60);       // soft outer edge
  EXPECT_GT(Alpha(p, 0, 58), 0);
  EXPECT_EQ(Alpha(p, 0, 0), 0);         // rounded outer corner
  EXPECT_EQ(Alpha(p, 108, 58), 0);      // under the window: left clear
  EXPECT_GT(Alpha(p, 7, 58), 0);        // shaded right up to the window's edges
  EXPECT_GT(Alpha(p, 208, 58), 0);
  EXPECT_EQ(Alpha(p, 8, 58), 0);
  EXPECT_EQ(Alpha(p, 207, 58), 0);
  EXPECT_EQ(Alpha(p, 8, 8), 0);

  // A move alone carries the same pixels along.
  SetWindowPos(w.GetHWND(), nullptr, 140, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(s, &r);
  EXPECT_EQ(r.left, 132);
  EXPECT_EQ(r.top, 52);
  testing_support::WindowPixels moved;
  ASSERT_TRUE(testing_support::ReadWindowPixels(s, &moved));
  ASSERT_EQ(moved.width, 216);
  EXPECT_EQ(Alpha(moved, 4, 58), 200);
  EXPECT_EQ(Alpha(moved, 108, 58), 0);
  // A new size paints anew.
  SetWindowPos(w.GetHWND(), nullptr, 300, 40, 250, 120, SWP_NOZORDER | SWP_NOACTIVATE);
  GetWindowRect(s, &r);
  EXPECT_EQ(r.left, 292);
  EXPECT_EQ(r.top, 32);
  EXPECT_EQ(r.right - r.left, 266);
  ShowWindow(w.GetHWND(), SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(s));
  DestroyWindow(w.GetHWND());
  EXPECT_FALSE(IsWindow(s));
}

TEST(Shadow, SettingsOutOfRangeAreRefused) {
  CShadowUI shadow;
  EXPECT_FALSE(shadow.SetSize(36));
  EXPECT_FALSE(shadow.SetSize(-1));
  EXPECT_FALSE(shadow.SetSharpness(21));
  EXPECT_FALSE(shadow.SetDarkness(256));
  EXPECT_FALSE(shadow.SetShadowCorner(RECT{-1, 0, 0, 0}));
  EXPECT_TRUE(shadow.SetSize(5));
  EXPECT_EQ(shadow.GetSize(), 5);
}

TEST(Shadow, MissingPictureDrawsNothing) {
  LayoutWnd w(L"<Window size=\"120,80\"><VerticalLayout bkcolor=\"#FFFFFFFF\" /></Window>");
  ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 50, 50, 0, 0), nullptr);
  CShadowUI shadow;
  shadow.SetImage(L"no_such_shadow.png");
  shadow.SetShadowCorner(RECT{23, 13, 23, 33});
  shadow.ShowShadow(true);
  shadow.Create(&w.m_PaintManager);
  HWND s = shadow.GetShadowWindow();
  ASSERT_NE(s, nullptr);
  RECT r{};
  GetWindowRect(s, &r);
  EXPECT_EQ(r.left, 27);
  EXPECT_EQ(r.top, 37);
  EXPECT_EQ(r.right, 193);
  EXPECT_EQ(r.bottom, 163);
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(s, &p));
  for (size_t i = 3; i < p.bgra.size(); i += 4) ASSERT_EQ(p.bgra[i], 0) << "pixel " << i / 4;
  DestroyWindow(w.GetHWND());
}

}  // namespace
