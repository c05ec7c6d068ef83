// The layered writing area over a page on a real X server with a
// compositing manager: the page shows off the ink, and a real drag (XTest)
// with the eraser on removes the student's ink under it.
#include "windows/canvas/SuperClassView.h"

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <memory>

#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xvfb.h"

namespace {

using testing_support::UiThread;

// The flag makes the call take an address instead of a module name, hence the cast. The static's
// address lies in whichever binary this test is linked into, so the lookup finds that one.
HMODULE OwnModule() {
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  return module;
}

// Compares blue, green and red one by one and ignores the top byte; a difference equal to the
// tolerance still passes. The casts to int keep a negative difference from wrapping around as
// unsigned.
bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// Blue above, orange below: the courseware under the area.
class PageWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"writing_area_x11_page"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"600,400\"><VerticalLayout bkcolor=\"#FF3A7BD5\"><Control height=\"200\" />"
           L"<Control bkcolor=\"#FFE8A33D\" /></VerticalLayout></Window>";
  }
};

class WritingAreaOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTRIN_DISPLAY");
    xvfb_.reset(new testing_support::XvfbDisplay());
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    ASSERT_NE(peer_, nullptr);
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    ui_.reset(new UiThread());
  }
  // The windows go first, on the UI thread, because Win32 lets only the creating thread destroy a
  // window. The PageWnd object is released after its window is gone, then the thread and the
  // display backend end, and the X server goes last, once nothing here is connected to it.
  void TearDown() override {
    ui_->Run([this] {
      if (area_ && IsWindow(area_)) DestroyWindow(area_);
      if (page_ && IsWindow(page_->GetHWND())) DestroyWindow(page_->GetHWND());
      page_.reset();
    });
    ui_.reset();
    win32_ShutdownDisplayBackend();
    if (peer_) XCloseDisplay(peer_);
    xvfb_.reset();
  }

  // A page at (100, 50) and its writing area over it, as an HTML5 page
  // makes them: an owned pop-up, the delegate, timer 0.
  void Open() {
    // A failed ASSERT inside this lambda leaves only the lambda, not Open, which is why area_ is
    // checked again after Run.
    ui_->Run([this] {
      DuiLib::CPaintManagerUI::SetInstance(OwnModule());
      page_.reset(new PageWnd());
      page_->Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 100, 50, 600, 400);
      view_ = new SuperClassView(true);
      area_ = view_->Create(page_->GetHWND(), L"writing area", WS_POPUP | WS_VISIBLE, 0, 100, 50, 600, 400);
      ASSERT_NE(area_, nullptr);
      SetWindowPos(area_, HWND_TOP, 100, 50, 600, 400, SWP_NOACTIVATE);
      SetTimer(area_, 0, 50, nullptr);
      for (int k = 0; k < 20; ++k) view_->DrawPenSegment(PenSegment::Make(0, 1, 1, 0, 1, 1000 + k * 300, 2000, 1300 + k * 300, 3800));
      for (int k = 0; k < 20; ++k) view_->DrawPenSegment(PenSegment::Make(0, 1, 1, 1, 0, 1000 + k * 300, 4400, 1300 + k * 300, 3200));
      view_->m_PaintManager.PaintNow();
    });
    ASSERT_NE(area_, nullptr);
    ASSERT_TRUE(testing_support::PumpUntil([&] { return win32_GetX11Window(area_) != 0; }));
    // A frame once the X window is there.
    ui_->Run([this] { view_->m_PaintManager.PaintNow(); });
  }

  // Requires a whole frame of the page as well, but returns only the area's. Each pixel is split
  // from its low byte upwards into blue, green and red with a constant 0xFF alpha. The PNG is
  // there to look at and is compared with nothing.
  testing_support::ScreenFrame Shoot(const std::string& png) {
    testing_support::ScreenFrame page, shot;
    std::string error;
    EXPECT_TRUE(testing_support::ReadWholeFrame(peer_, {"page", 0, false}, 20, &page, &error)) << error;
    testing_support::FrameTarget area{"writing area", 0, false};
    EXPECT_TRUE(testing_support::ReadWholeFrame(peer_, area, 20, &shot, &error)) << error;
    testing_support::WindowPixels p;
    p.width = shot.width;
    p.height = shot.height;
    for (uint32_t rgb : shot.rgb)
      for (int shift : {0, 8, 16, 24}) p.bgra.push_back(shift == 24 ? 0xFF : static_cast<uint8_t>(rgb >> shift));
    EXPECT_TRUE(testing_support::WritePng(p, ::testing::TempDir() + png));
    return shot;
  }

  std::unique_ptr<testing_support::XvfbDisplay> xvfb_;
  Display* peer_ = nullptr;
  std::unique_ptr<UiThread> ui_;
  std::unique_ptr<PageWnd> page_;
  SuperClassView* view_ = nullptr;
  HWND area_ = nullptr;
};

TEST_F(WritingAreaOnX11, ThePageShowsOffTheInkAndARealDragErases) {
  ASSERT_TRUE(xvfb_->StartCompositor());
  // A compositing manager for screen 0 announces itself by owning this selection. Waiting for an
  // owner before Open ensures the layered window is blended from its first frame.
  Atom cm = XInternAtom(peer_, "_NET_WM_CM_S0", False);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return XGetSelectionOwner(peer_, cm) != 0; }));
  Open();
  testing_support::ScreenFrame shot = Shoot("writing_area_x11.png");
  ASSERT_EQ(shot.width, 600);
  ASSERT_EQ(shot.height, 400);
  auto at = [&](int x, int y) { return shot.rgb[static_cast<size_t>(y) * shot.width + x]; };
  EXPECT_TRUE(Near(at(20, 20), 0x3A7BD5, 3)) << std::hex << at(20, 20);
  EXPECT_TRUE(Near(at(20, 380), 0xE8A33D, 3)) << std::hex << at(20, 380);
  int red = 0;
  for (int y = 150; y < 250; ++y)
    for (int x = 80; x < 520; ++x) red += Near(at(x, y), 0xFF0000, 0x50);
  EXPECT_GT(red, 30) << "the teacher's ink shows";

  // Eraser on, then a real drag over the student's ink (board y 3200-4400
  // is 220-300 px at a scale of 400 / 5800).
  ui_->Run([this] { view_->set_enable_eraser(true); });
  // XTest takes root coordinates and the area sits at (100, 50), so the drag runs from y 200 to y
  // 320 inside it. At 400 / 5800 that is 2900 to 4640 board units, which encloses the student's
  // 3200 to 4400.
  XTestFakeMotionEvent(peer_, -1, 150, 250, CurrentTime);
  XTestFakeButtonEvent(peer_, Button1, True, CurrentTime);
  for (int i = 1; i <= 10; ++i) XTestFakeMotionEvent(peer_, -1, 150 + i * 50, 250 + i * 12, CurrentTime);
  XTestFakeButtonEvent(peer_, Button1, False, CurrentTime);
  // Xlib buffers requests; without the flush the drag could still be waiting on this side while
  // the loop below polls.
  XFlush(peer_);
  size_t left = 1;
  // The events reach the window asynchronously, so the store is polled, and read on the UI thread
  // that changes it. left starts at 1 so that a count never read can't pass for an empty store.
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    ui_->Run([&] { left = view_->logical_store().at(0).at(1).size(); });
    return left == 0;
  })) << left;
  ui_->Run([&] { EXPECT_EQ(view_->logical_store().at(0).at(0).size(), 20u) << "the teacher's ink stays"; });
}

}  // namespace
