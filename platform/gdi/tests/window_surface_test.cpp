// Window DCs over the window core's surfaces: every window gets pixels,
// children draw into their top-level window at their offset, layered
// windows take their content from UpdateLayeredWindow.
#include <gdi/gdi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "testing/window_png.h"

namespace {

// Checks what drawing through window DCs leaves in a window's pixels and on the screen. The
// fixture registers one window class whose procedure paints blue, so blue in a result means
// WM_PAINT ran, while red or green comes from a test's own GetDC drawing. Tests create windows
// through Make, draw or force a paint, then read pixels back as 0xAARRGGBB. A pixel nobody has
// drawn reads 0, alpha included, which tells it apart from painted black.
const wchar_t kClass[] = L"gdi_test.SurfaceWindow";

// Fills only rcPaint, so the blue marks the area that was invalid. When BeginPaint gives no DC
// there is nothing to fill and no EndPaint to pair with it.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
      HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
      FillRect(dc, &ps.rcPaint, b);
      DeleteObject(b);
      EndPaint(hwnd, &ps);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class WindowSurface : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
  }
  HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, DWORD ex = 0) {
    HWND hwnd = CreateWindowExW(ex, kClass, L"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    made_.push_back(hwnd);
    return hwnd;
  }
  // Newest first, so children go before their parents; destroying a parent first would take its
  // children along and leave dead handles in the list.
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) DestroyWindow(*it);
  }
  std::vector<HWND> made_;
};

// The window is never shown, yet its pixels can be drawn and read. Coordinates are the window's
// own, so its position at 10, 10 does not shift them.
TEST_F(WindowSurface, GetDcDrawsIntoTheTopLevelWindowsPixels) {
  HWND top = Make(WS_POPUP, 10, 10, 40, 30);
  HDC dc = GetDC(top);
  ASSERT_NE(dc, nullptr);
  RECT r{5, 5, 15, 10};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  DeleteObject(red);
  ReleaseDC(top, dc);
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(top, &p));
  EXPECT_EQ(p.width, 40);
  EXPECT_EQ(p.height, 30);
  EXPECT_EQ(p.At(5, 5), 0xFFFF0000u);
  // FillRect leaves out the right and bottom edges: 5,5 to 15,10 ends at pixel 14,9.
  EXPECT_EQ(p.At(14, 9), 0xFFFF0000u);
  EXPECT_EQ(p.At(15, 10), 0u);
}

TEST_F(WindowSurface, AChildDrawsAtItsOffsetAndIsClippedToTheParent) {
  HWND top = Make(WS_POPUP, 0, 0, 50, 50);
  HWND child = Make(WS_CHILD | WS_VISIBLE, 30, 20, 40, 40, top);
  HDC dc = GetDC(child);
  ASSERT_NE(dc, nullptr);
  RECT all{0, 0, 40, 40};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &all, green);
  DeleteObject(green);
  ReleaseDC(child, dc);
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(top, &p));
  EXPECT_EQ(p.At(29, 19), 0u);
  EXPECT_EQ(p.At(30, 20), 0xFF00FF00u);
  EXPECT_EQ(p.At(49, 49), 0xFF00FF00u);
  testing_support::WindowPixels c;
  ASSERT_TRUE(testing_support::ReadWindowPixels(child, &c));
  // The child's readback is cut to the part inside its parent: 50 - 30 = 20 wide and 50 - 20 = 30
  // high.
  EXPECT_EQ(c.width, 20);
  EXPECT_EQ(c.height, 30);
}

TEST_F(WindowSurface, BeginPaintPaintsTheInvalidAreaOnly) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 20, 20);
  // A window created visible starts out wholly invalid; without this the paint would cover all 20
  // columns instead of the left 10.
  ValidateRect(top, nullptr);
  RECT part{0, 0, 10, 20};
  InvalidateRect(top, &part, FALSE);
  UpdateWindow(top);
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(top, &p));
  EXPECT_EQ(p.At(9, 19), 0xFF0000FFu);
  EXPECT_EQ(p.At(10, 0), 0u);
  RECT left{};
  // BeginPaint in Proc has emptied the update region.
  EXPECT_FALSE(GetUpdateRect(top, &left, FALSE));
}

TEST_F(WindowSurface, APaintWithNoPixelsStillValidates) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  // Starts at y 60 in a parent 50 high, so no part of it is visible; the next window has no width
  // at all.
  HWND outside = Make(WS_CHILD | WS_VISIBLE, 10, 60, 20, 20, top);
  HWND empty = Make(WS_POPUP | WS_VISIBLE, 0, 0, 0, 10);
  for (HWND hwnd : {outside, empty}) {
    InvalidateRect(hwnd, nullptr, FALSE);
    PAINTSTRUCT ps;
    EXPECT_EQ(BeginPaint(hwnd, &ps), nullptr);
    RECT left{};
    // Validation must happen even without a DC, or the window would go on being sent WM_PAINT.
    EXPECT_FALSE(GetUpdateRect(hwnd, &left, FALSE));
  }
}

TEST_F(WindowSurface, AChildThatClipsSiblingsPaintsAroundTheOnesAboveIt) {
  // Painting blue all over, the lower child leaves the upper one's pixels.
  for (bool clips : {true, false}) {
    SCOPED_TRACE(clips);
    HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 40);
    HWND lower = Make(WS_CHILD | WS_VISIBLE | (clips ? WS_CLIPSIBLINGS : 0), 0, 0, 40, 40, top);
    HWND upper = Make(WS_CHILD | WS_VISIBLE, 10, 10, 10, 10, top);
    // Uses up the upper child's pending blue paint now, so that it cannot later cover the red
    // drawn below.
    UpdateWindow(upper);
    HDC dc = GetDC(upper);
    RECT all{0, 0, 10, 10};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(upper, dc);
    InvalidateRect(lower, nullptr, FALSE);
    UpdateWindow(lower);
    testing_support::WindowPixels p;
    ASSERT_TRUE(testing_support::ReadWindowPixels(top, &p));
    EXPECT_EQ(p.At(5, 5), 0xFF0000FFu);
    // This point lies in both children: red survives only if the lower one's paint was clipped.
    // The two points after it lie just beside and under the upper child, showing that no more than
    // its 10 x 10 area was spared.
    EXPECT_EQ(p.At(15, 15), clips ? 0xFFFF0000u : 0xFF0000FFu);
    EXPECT_EQ(p.At(25, 15), 0xFF0000FFu);
    EXPECT_EQ(p.At(15, 25), 0xFF0000FFu);
  }
}

TEST_F(WindowSurface, ResizingKeepsTheOldPixelsThatStillFit) {
  HWND top = Make(WS_POPUP, 0, 0, 10, 10);
  HDC dc = GetDC(top);
  RECT all{0, 0, 10, 10};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(top, dc);
  // Wider but shorter, so one call tests both directions: columns 10-19 are new and rows 5-9 are
  // lost.
  SetWindowPos(top, nullptr, 0, 0, 20, 5, SWP_NOMOVE | SWP_NOZORDER);
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(top, &p));
  EXPECT_EQ(p.width, 20);
  EXPECT_EQ(p.height, 5);
  EXPECT_EQ(p.At(9, 4), 0xFFFF0000u);
  EXPECT_EQ(p.At(10, 0), 0u);
}

TEST_F(WindowSurface, UpdateLayeredWindowMovesTheWindowAndTakesThePixels) {
  HWND top = Make(WS_POPUP, 0, 0, 10, 10, nullptr, WS_EX_LAYERED);
  HDC mem = CreateCompatibleDC(nullptr);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 30;
  // Negative height makes the rows run top down, so the first pixel in bits is the top left one.
  bmi.bmiHeader.biHeight = -20;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bm);
  static_cast<uint32_t*>(bits)[0] = 0x80400000u;  // half-transparent, premultiplied
  POINT pos{100, 50};
  SIZE size{30, 20};
  POINT src{0, 0};
  // 200 is the alpha for the whole window, on top of each pixel's own.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 200, AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(top, nullptr, &pos, &size, mem, &src, 0, &blend, ULW_ALPHA));
  RECT wr{};
  GetWindowRect(top, &wr);
  EXPECT_EQ(wr.left, 100);
  EXPECT_EQ(wr.top, 50);
  EXPECT_EQ(wr.right - wr.left, 30);
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(top, &p));
  // The pixel comes back as supplied; scaled by 200/255, its alpha of 128 would read about 100.
  // The window's alpha is kept apart and read back below.
  EXPECT_EQ(p.At(0, 0), 0x80400000u);
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(top, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 200);
  EXPECT_TRUE(flags & LWA_ALPHA);
  // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
}

TEST_F(WindowSurface, NoPixelsForDeadOrEmptyWindows) {
  HWND empty = Make(WS_POPUP, 0, 0, 0, 10);
  EXPECT_EQ(GetDC(empty), nullptr);
  // Created without Make, because the test destroys it itself and TearDown must not do so again.
  HWND gone = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(GetDC(gone), nullptr);
  HWND plain = Make(WS_POPUP, 0, 0, 10, 10);
  // Refused because the window lacks WS_EX_LAYERED.
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 10, LWA_ALPHA));
}

// A window region: the window takes the handle, gives back a copy, and
// the screen leaves out what lies outside it; null gives back the whole.
TEST_F(WindowSurface, AWindowRegionIsTakenCopiedBackAndCleared) {
  // The second window lies wholly inside this one, so wherever its region leaves it out, this
  // one's blue must show.
  HWND below = Make(WS_POPUP | WS_VISIBLE, 400, 400, 60, 40);
  HWND above = Make(WS_POPUP | WS_VISIBLE, 410, 410, 40, 20);
  // GetWindowRgn writes into an existing region, so an empty one is made to receive the copies.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(above, copy), RGN_ERROR) << "none yet";
  HRGN region = CreateRectRgn(0, 0, 20, 20);
  // On success the window owns the handle, so the test never deletes it.
  ASSERT_NE(SetWindowRgn(above, region, TRUE), 0);
  RECT box{};
  EXPECT_EQ(GetRgnBox(region, &box), RGN_ERROR) << "the window took the handle";
  EXPECT_EQ(GetWindowRgn(above, copy), SIMPLEREGION);
  GetRgnBox(copy, &box);
  EXPECT_EQ(box.right, 20);
  EXPECT_EQ(box.bottom, 20);

  // Painted red over the blue one below: only its left half shows.
  HDC dc = GetDC(above);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 40, 20};
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(above, dc);
  UpdateWindow(below);
  testing_support::WindowPixels screen;
  // This is the upper window's rectangle, so screen points match its own coordinates: x 10 is
  // inside the 20-wide region, x 30 outside.
  ASSERT_TRUE(testing_support::ReadScreenPixels(RECT{410, 410, 450, 430}, &screen));
  EXPECT_EQ(screen.At(10, 10), 0xFFFF0000u);
  EXPECT_EQ(screen.At(30, 10), 0xFF0000FFu);

  // An empty region shows nothing; null shows the whole window again.
  ASSERT_NE(SetWindowRgn(above, CreateRectRgn(0, 0, 0, 0), FALSE), 0);
  // An empty region still counts as a region, unlike having none, which gives RGN_ERROR.
  EXPECT_EQ(GetWindowRgn(above, copy), NULLREGION);
  ASSERT_NE(SetWindowRgn(above, nullptr, FALSE), 0);
  EXPECT_EQ(GetWindowRgn(above, copy), RGN_ERROR);
  ASSERT_TRUE(testing_support::ReadScreenPixels(RECT{410, 410, 450, 430}, &screen));
  // Nothing was redrawn since the fill, so the red beyond the region had been stored all along:
  // the region limits what the screen shows, not what the DC draws.
  EXPECT_EQ(screen.At(30, 10), 0xFFFF0000u);

  // A child keeps its region handle: it takes none.
  HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, above);
  HRGN kept = CreateRectRgn(0, 0, 5, 5);
  EXPECT_EQ(SetWindowRgn(child, kept, FALSE), 0);
  EXPECT_EQ(GetRgnBox(kept, &box), SIMPLEREGION);
  // The refused handle still belongs to the test.
  DeleteObject(kept);
  DeleteObject(copy);
}

}  // namespace
