// The HTML-mode writing area over a coloured page on a real X server
// without a compositing manager: the page shows through the area's alpha-1
// layer, the ink shows over it, and a real click on the see-through part
// still reaches the area.
#include "whiteboard/SuperClassView.h"

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <memory>

#include "common/path_util.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xvfb.h"

namespace {

using testing_support::UiThread;

bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// Blue above, orange below: the web page under the area.
class PageWnd : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"writing_area_x11_page"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"600,400\"><VerticalLayout bkcolor=\"#FF3A7BD5\"><Control height=\"200\" />"
           L"<Control bkcolor=\"#FFE8A33D\" /></VerticalLayout></Window>";
  }
};

// Counts the left presses the area's window gets.
class Presses : public DuiLib::IMessageFilterUI {
 public:
  std::atomic<int> count{0};
  std::atomic<int> last_x{-1}, last_y{-1};
  LRESULT MessageHandler(UINT msg, WPARAM, LPARAM lParam, bool& handled) override {
    if (msg == WM_LBUTTONDOWN) {
      ++count;
      last_x = GET_X_LPARAM(lParam);
      last_y = GET_Y_LPARAM(lParam);
    }
    handled = false;
    return 0;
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
  void TearDown() override {
    ui_->Run([this] {
      if (view_ && IsWindow(view_->GetHWND())) DestroyWindow(view_->GetHWND());
      delete view_;
      view_ = nullptr;
      if (page_ && IsWindow(page_->GetHWND())) DestroyWindow(page_->GetHWND());
      page_.reset();
    });
    ui_.reset();
    win32_ShutdownDisplayBackend();
    if (peer_) XCloseDisplay(peer_);
    xvfb_.reset();
  }

  testing_support::TempDataRoot root_;
  std::unique_ptr<testing_support::XvfbDisplay> xvfb_;
  Display* peer_ = nullptr;
  std::unique_ptr<UiThread> ui_;
  std::unique_ptr<PageWnd> page_;
  SuperClassView* view_ = nullptr;
  Presses presses_;
};

TEST_F(WritingAreaOnX11, WithoutACompositorThePageShowsThroughAndTheLayerStillTakesClicks) {
  Atom cm = XInternAtom(peer_, "_NET_WM_CM_S0", False);
  ASSERT_EQ(XGetSelectionOwner(peer_, cm), 0u) << "no compositing manager on this display";
  HWND area = nullptr, page = nullptr;
  ui_->Run([&] {
    page_.reset(new PageWnd());
    page = page_->Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 100, 50, 600, 400);
    MoveWindow(page, 100, 50, 600, 400, TRUE);
    // An HTML whiteboard's area: an owned pop-up over its page, no bar.
    view_ = new SuperClassView(2);
    area = view_->Create(page, L"writing area", WS_POPUP | WS_VISIBLE, 0);
    SetWindowPos(area, HWND_TOP, 100, 50, 600, 400, SWP_NOACTIVATE);
    SetTimer(area, 0, 50, nullptr);
    view_->m_PaintManager.AddMessageFilter(&presses_);
    // Teacher red and student dark blue across both colours of the page.
    for (int k = 0; k < 20; ++k) {
      view_->DrawInkCommand(InkCommand::Make(0, 1, 0, 1, 1000 + k * 250, 1200, 1250 + k * 250, 3400));
      view_->DrawInkCommand(InkCommand::Make(0, 1, 1, 5, 1000 + k * 250, 3400, 1250 + k * 250, 1200));
    }
  });
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return win32_GetX11Window(area) && win32_GetX11Window(page); }));
  // Frames once both X windows are there.
  ui_->Run([&] {
    page_->m_PaintManager.PaintNow();
    view_->m_PaintManager.PaintNow();
  });

  testing_support::ScreenFrame shot;
  std::string error;
  ASSERT_TRUE(testing_support::ReadWholeFrame(peer_, {"writing area", 0, false}, 30, &shot, &error)) << error;
  ASSERT_EQ(shot.width, 600);
  ASSERT_EQ(shot.height, 400);
  testing_support::WindowPixels png;
  png.width = shot.width;
  png.height = shot.height;
  for (uint32_t rgb : shot.rgb)
    for (int shift : {0, 8, 16, 24}) png.bgra.push_back(shift == 24 ? 0xFF : static_cast<uint8_t>(rgb >> shift));
  EXPECT_TRUE(testing_support::WritePng(png, GetExeDirectory() + "/../screenshots/writing_area_html_x11.png"));

  auto at = [&](int x, int y) { return shot.rgb[static_cast<size_t>(y) * shot.width + x]; };
  // Off the ink the page itself, not black.
  EXPECT_TRUE(Near(at(20, 20), 0x3A7BD5, 3)) << std::hex << at(20, 20);
  EXPECT_TRUE(Near(at(20, 380), 0xE8A33D, 3)) << std::hex << at(20, 380);
  EXPECT_TRUE(Near(at(580, 100), 0x3A7BD5, 3)) << std::hex << at(580, 100);
  int red = 0, dark_blue = 0, black = 0;
  for (int y = 80; y < 320; ++y)
    for (int x = 60; x < 540; ++x) {
      red += Near(at(x, y), 0xFF0000, 0x50);
      dark_blue += Near(at(x, y), 0x0750C0, 0x40);
      black += Near(at(x, y), 0x000000, 8);
    }
  EXPECT_GT(red, 100) << "the teacher's ink shows";
  EXPECT_GT(dark_blue, 100) << "the student's ink shows";
  EXPECT_LT(black, 60) << "the see-through layer is not shown black";

  // A real click where only the page shows lands on the area.
  XTestFakeMotionEvent(peer_, -1, 100 + 30, 50 + 370, CurrentTime);
  XTestFakeButtonEvent(peer_, Button1, True, CurrentTime);
  XTestFakeButtonEvent(peer_, Button1, False, CurrentTime);
  XFlush(peer_);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return presses_.count.load() > 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(presses_.last_x.load(), 30);
  EXPECT_EQ(presses_.last_y.load(), 370);
}

}  // namespace
