// The canvas over a page on a real X server (Xvfb), without and with a
// compositing manager: what the screen shows through the canvas, and a real
// click (XTest) reaching the handler of the canvas's input mode.
#include "VellixImpl.h"

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xvfb.h"
#include "vellix_test_support.h"

namespace {

using testing_support::UiThread;

// Heard on the UI thread, read on the test's.
class LockedDelegate : public Vellix::Delegate {
 public:
  void OnMessage(UINT message, WPARAM, LPARAM lParam) override {
    std::lock_guard<std::mutex> g(lock_);
    if (message == WM_LBUTTONDOWN) downs_.push_back(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  }
  std::vector<POINT> downs() {
    std::lock_guard<std::mutex> g(lock_);
    return downs_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock_);
    downs_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<POINT> downs_;
};

// Sees the button presses the canvas's kit gets.
class KitPresses : public DuiLib::IMessageFilterUI {
 public:
  LRESULT MessageHandler(UINT message, WPARAM, LPARAM, bool& handled) override {
    handled = false;
    if (message == WM_LBUTTONDOWN) ++presses;
    return 0;
  }
  std::atomic<int> presses{0};
};

bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

class CanvasOnX11 : public ::testing::Test {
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
      if (vellix_) DestroyVellix(vellix_);
      vellix_ = nullptr;
      if (canvas_ && IsWindow(canvas_)) DestroyWindow(canvas_);
      if (page_ && IsWindow(page_->GetHWND())) DestroyWindow(page_->GetHWND());
      page_.reset();
    });
    ui_.reset();
    win32_ShutdownDisplayBackend();
    if (peer_) XCloseDisplay(peer_);
    xvfb_.reset();
  }

  // The classroom's order of calls over a page at (100, 50).
  void Open() {
    ui_->Run([this] {
      page_.reset(new vellix_test::PageWnd());
      page_->Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, 100, 50, 1000, 725);
      vellix_ = CreateVellix(page_->GetHWND(), &delegate_);
      ASSERT_TRUE(vellix_->Create(8000, 5800));
      vellix_->SetTool(11);
      vellix_->SetTextEditable(false);
      ASSERT_TRUE(vellix_->Move(100, 50, 1000, 725));
      // A red frame from the teacher, to show what the canvas draws.
      vellix_->SetPage(1);
      vellix_->ApplyRemote(0, "{\"shape\":0,\"uuid\":\"a1\",\"color\":4294901760,\"width\":8,"
                              "\"left\":4000,\"top\":2900,\"right\":6000,\"bottom\":4000}");
      canvas_ = vellix_->GetHwnd();
      static_cast<vellix::VellixImpl*>(vellix_)->canvas()->PaintManager()->AddMessageFilter(&kit_);
    });
    ASSERT_NE(canvas_, nullptr);
    ASSERT_TRUE(testing_support::PumpUntil([&] { return win32_GetX11Window(canvas_) != 0; }));
  }

  // The screen over the page once page and canvas have shown a frame.
  testing_support::ScreenFrame Shoot(const std::string& png) {
    testing_support::ScreenFrame page, shot;
    std::string error;
    EXPECT_TRUE(testing_support::ReadWholeFrame(peer_, {"page", 0, false}, 20, &page, &error)) << error;
    testing_support::FrameTarget canvas;
    canvas.id = win32_GetX11Window(canvas_);
    EXPECT_TRUE(testing_support::ReadWholeFrame(peer_, canvas, 20, &shot, &error)) << error;
    testing_support::WindowPixels p;
    p.width = shot.width;
    p.height = shot.height;
    for (uint32_t rgb : shot.rgb)
      for (int shift : {0, 8, 16, 24}) p.bgra.push_back(shift == 24 ? 0xFF : static_cast<uint8_t>(rgb >> shift));
    EXPECT_TRUE(testing_support::WritePng(p, ::testing::TempDir() + png));
    return shot;
  }

  // The page's own colours show through the canvas: the blue block, the
  // orange part below, the paper; the teacher's frame is drawn over them.
  void ExpectPageShowsThrough(const testing_support::ScreenFrame& shot) {
    ASSERT_EQ(shot.x, 100);
    ASSERT_EQ(shot.y, 50);
    ASSERT_EQ(shot.width, 1000);
    ASSERT_EQ(shot.height, 725);
    struct {
      POINT at;
      uint32_t rgb;
    } expected[] = {{{100, 100}, 0x3A7BD5}, {{400, 500}, 0xE8A33D}, {{700, 30}, 0xF4F1E8}};
    for (const auto& e : expected) {
      const uint32_t got = shot.rgb[static_cast<size_t>(e.at.y) * shot.width + e.at.x];
      EXPECT_TRUE(Near(got, e.rgb, 3)) << e.at.x << "," << e.at.y << ": " << std::hex << got;
    }
    const uint32_t frame = shot.rgb[static_cast<size_t>(430) * shot.width + 503];
    EXPECT_TRUE(Near(frame, 0xFF0000, 40)) << std::hex << frame;
  }

  // A press and release at a screen point; true once the delegate heard the
  // press at `client`.
  bool ClickReachesDelegate(int x, int y, POINT client) {
    delegate_.clear();
    XTestFakeMotionEvent(peer_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, False, CurrentTime);
    XFlush(peer_);
    return testing_support::PumpUntil([&] {
      auto downs = delegate_.downs();
      return !downs.empty() && downs[0].x == client.x && downs[0].y == client.y;
    });
  }

  void ClickAndWaitForKit(int x, int y) {
    const int before = kit_.presses;
    XTestFakeMotionEvent(peer_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, True, CurrentTime);
    XTestFakeButtonEvent(peer_, Button1, False, CurrentTime);
    XFlush(peer_);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return kit_.presses > before; }));
  }

  std::unique_ptr<testing_support::XvfbDisplay> xvfb_;
  Display* peer_ = nullptr;
  std::unique_ptr<UiThread> ui_;
  std::unique_ptr<vellix_test::PageWnd> page_;
  LockedDelegate delegate_;
  KitPresses kit_;
  Vellix* vellix_ = nullptr;
  HWND canvas_ = nullptr;
};

TEST_F(CanvasOnX11, WithoutACompositorThePageShowsAndClicksLandOnTheCanvas) {
  Open();
  ExpectPageShowsThrough(Shoot("vellix_x11_canvas.png"));
  // Mode 11 hands the click to the delegate, in canvas coordinates.
  EXPECT_TRUE(ClickReachesDelegate(600, 400, POINT{500, 350}));
  EXPECT_TRUE(ClickReachesDelegate(110, 60, POINT{10, 10}));
  // Mode 4 gives it to the kit only.
  ui_->Run([this] { vellix_->SetTool(4); });
  delegate_.clear();
  ClickAndWaitForKit(600, 400);
  EXPECT_TRUE(delegate_.downs().empty());
  // And back in mode 11 the delegate hears it again (elsewhere, so that it
  // is no double click).
  ui_->Run([this] { vellix_->SetTool(11); });
  EXPECT_TRUE(ClickReachesDelegate(300, 650, POINT{200, 600}));
}

TEST_F(CanvasOnX11, WithACompositorThePageShowsThroughTheBlend) {
  ASSERT_TRUE(xvfb_->StartCompositor());
  Atom cm = XInternAtom(peer_, "_NET_WM_CM_S0", False);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return XGetSelectionOwner(peer_, cm) != 0; }));
  Open();
  ExpectPageShowsThrough(Shoot("vellix_x11_canvas_composited.png"));
  EXPECT_TRUE(ClickReachesDelegate(600, 400, POINT{500, 350}));
}

}  // namespace
