// See-through windows on a real X server, without and with a compositing
// manager: a layered window half see-through over an opaque one, a
// click-through window whose clicks reach the window below, and a window
// cut by its window region.
#include <windows.h>

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "testing/ui_loop.h"
#include "testing/xvfb.h"

namespace {

using testing_support::UiThread;

struct Click {
  HWND hwnd;
  POINT at;
};
std::mutex g_lock;
std::vector<Click> g_clicks;

// Left half opaque white, right half white at a quarter alpha
// (premultiplied), for the layered window; opaque blue for the other, and
// green for the one named "cut".
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_LBUTTONDOWN) {
    std::lock_guard<std::mutex> g(g_lock);
    g_clicks.push_back({hwnd, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}});
  }
  if (msg == WM_PAINT) {
    bool layered = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    wchar_t title[16] = {};
    GetWindowTextW(hwnd, title, 16);
    const uint32_t opaque = std::wstring(title) == L"cut" ? 0xFF00FF00u : 0xFF0000FFu;
    win32_SurfaceView v{};
    if (win32_LockWindowSurface(hwnd, &v)) {
      for (int y = 0; y < v.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(v.bits) + static_cast<size_t>(y) * v.stride);
        for (int x = 0; x < v.width; ++x) row[x] = !layered ? opaque : x < v.width / 2 ? 0xFFFFFFFFu : 0x40404040u;
      }
      win32_UnlockWindowSurface(hwnd);
    }
    ValidateRect(hwnd, nullptr);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool Near(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 12)
      return false;
  return true;
}

class X11LayeredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTRIN_DISPLAY");
    xvfb_.reset(new testing_support::XvfbDisplay());
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    ASSERT_NE(peer_, nullptr);
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = L"x11_layered_test";
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    ui_.reset(new UiThread());
    std::lock_guard<std::mutex> g(g_lock);
    g_clicks.clear();
  }
  void TearDown() override {
    ui_->Run([this] {
      for (HWND h : {below_, above_})
        if (IsWindow(h)) DestroyWindow(h);
    });
    ui_.reset();
    win32_ShutdownDisplayBackend();
    if (peer_) XCloseDisplay(peer_);
    xvfb_.reset();
  }

  // An opaque window, and over it a layered tool window (which no window
  // manager would place) whose right half is see-through.
  void Open(DWORD extra_ex_style, DWORD kind = WS_EX_TOOLWINDOW | WS_EX_TOPMOST) {
    ui_->Run([&] {
      below_ = CreateWindowExW(0, L"x11_layered_test", L"below", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
      ShowWindow(below_, SW_SHOWNOACTIVATE);
      UpdateWindow(below_);
      above_ = CreateWindowExW(WS_EX_LAYERED | kind | extra_ex_style, L"x11_layered_test",
                               L"above", WS_POPUP, 150, 150, 200, 100, nullptr, nullptr, nullptr, nullptr);
      ShowWindow(above_, SW_SHOWNOACTIVATE);
      UpdateWindow(above_);
    });
  }

  uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }

  void ClickAt(int x, int y) {
    XTestFakeMotionEvent(peer_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, False, CurrentTime);
    XFlush(peer_);
  }
  // Which window the click at a screen point reached, and where.
  bool ClickReaches(int x, int y, HWND want, POINT at) {
    {
      std::lock_guard<std::mutex> g(g_lock);
      g_clicks.clear();
    }
    ClickAt(x, y);
    return testing_support::PumpUntil([&] {
      std::lock_guard<std::mutex> g(g_lock);
      return !g_clicks.empty() && g_clicks[0].hwnd == want && g_clicks[0].at.x == at.x && g_clicks[0].at.y == at.y;
    });
  }

  std::unique_ptr<testing_support::XvfbDisplay> xvfb_;
  Display* peer_ = nullptr;
  std::unique_ptr<UiThread> ui_;
  HWND below_ = nullptr, above_ = nullptr;
};

TEST_F(X11LayeredTest, WithoutACompositorLowAlphaLeavesTheShapeButStillTakesClicks) {
  Open(0);
  // The opaque half shows, the see-through half shows the window below.
  EXPECT_TRUE(testing_support::PumpUntil(
      [&] { return ScreenPixel(200, 200) == 0xFFFFFFu && ScreenPixel(300, 200) == 0x0000FFu; }))
      << std::hex << ScreenPixel(200, 200) << " " << ScreenPixel(300, 200);
  EXPECT_TRUE(ClickReaches(300, 200, above_, POINT{150, 50}));
  EXPECT_TRUE(ClickReaches(200, 200, above_, POINT{50, 50}));
  EXPECT_TRUE(ClickReaches(120, 120, below_, POINT{20, 20}));
}

// An owned popup of the window manager's kind (no tool window), as the
// canvas over a page is, when no window manager frames it.
TEST_F(X11LayeredTest, WithoutACompositorAManagedPopupTakesClicksOnItsSeeThroughPart) {
  Open(0, 0);
  EXPECT_TRUE(testing_support::PumpUntil(
      [&] { return ScreenPixel(200, 200) == 0xFFFFFFu && ScreenPixel(300, 200) == 0x0000FFu; }));
  EXPECT_TRUE(ClickReaches(300, 200, above_, POINT{150, 50}));
  EXPECT_TRUE(ClickReaches(120, 120, below_, POINT{20, 20}));
}

TEST_F(X11LayeredTest, ClicksGoThroughAClickThroughWindow) {
  Open(WS_EX_TRANSPARENT);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return ScreenPixel(200, 200) == 0xFFFFFFu; }));
  EXPECT_TRUE(ClickReaches(200, 200, below_, POINT{100, 100}));
  EXPECT_TRUE(ClickReaches(300, 200, below_, POINT{200, 100}));
}

// A window that is not layered, with a window region of its left half and
// a notch: outside the region the window below shows and takes the clicks.
TEST_F(X11LayeredTest, AWindowRegionCutsAWindowThatIsNotLayered) {
  ui_->Run([&] {
    below_ = CreateWindowExW(0, L"x11_layered_test", L"below", WS_POPUP, 100, 100, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    ShowWindow(below_, SW_SHOWNOACTIVATE);
    UpdateWindow(below_);
    above_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"x11_layered_test", L"cut", WS_POPUP, 150, 150, 200,
                             100, nullptr, nullptr, nullptr, nullptr);
    const RECT shape[] = {{10, 0, 100, 10}, {0, 10, 100, 100}};
    ASSERT_TRUE(win32_SetWindowShape(above_, shape, 2));
    ShowWindow(above_, SW_SHOWNOACTIVATE);
    UpdateWindow(above_);
  });
  int count = -2;
  RECT got[2]{};
  ui_->Run([&] { count = win32_GetWindowShape(above_, got, 2); });
  EXPECT_EQ(count, 2);
  EXPECT_EQ(got[1].bottom, 100);
  // The notch and the right half leave the window: the one below shows and takes the clicks there.
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    return ScreenPixel(200, 200) == 0x00FF00u && ScreenPixel(300, 200) == 0x0000FFu && ScreenPixel(152, 152) == 0x0000FFu;
  })) << std::hex << ScreenPixel(200, 200) << " " << ScreenPixel(300, 200) << " " << ScreenPixel(152, 152);
  EXPECT_TRUE(ClickReaches(200, 200, above_, POINT{50, 50}));
  EXPECT_TRUE(ClickReaches(300, 200, below_, POINT{200, 100}));
  EXPECT_TRUE(ClickReaches(152, 152, below_, POINT{52, 52}));
  // Cleared: the whole window again.
  ui_->Run([&] {
    EXPECT_TRUE(win32_SetWindowShape(above_, nullptr, 0));
    InvalidateRect(above_, nullptr, FALSE);
    UpdateWindow(above_);
  });
  ui_->Run([&] { count = win32_GetWindowShape(above_, nullptr, 0); });
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return ScreenPixel(300, 200) == 0x00FF00u; }));
  EXPECT_TRUE(ClickReaches(300, 200, above_, POINT{150, 50}));
  // A child window has no shape of its own.
  ui_->Run([&] {
    HWND child = CreateWindowExW(0, L"x11_layered_test", L"", WS_CHILD, 0, 0, 10, 10, above_, nullptr, nullptr,
                                 nullptr);
    const RECT r{0, 0, 5, 5};
    EXPECT_FALSE(win32_SetWindowShape(child, &r, 1));
  });
}

TEST_F(X11LayeredTest, WithACompositorAlphaBlends) {
  ASSERT_TRUE(xvfb_->StartCompositor());
  Atom cm = XInternAtom(peer_, "_NET_WM_CM_S0", False);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return XGetSelectionOwner(peer_, cm) != 0; }));
  Open(0);
  // White at a quarter over blue.
  EXPECT_TRUE(testing_support::PumpUntil(
      [&] { return Near(ScreenPixel(300, 200), 0x4040FFu) && ScreenPixel(200, 200) == 0xFFFFFFu; }))
      << std::hex << ScreenPixel(200, 200) << " " << ScreenPixel(300, 200);
  EXPECT_TRUE(ClickReaches(300, 200, above_, POINT{150, 50}));
}

}  // namespace
