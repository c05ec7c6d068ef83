// Dragging a web browser window by its title bar on a real X server: the
// test presses, moves and releases the pointer with XTest on the bar's
// caption, a small window manager of the test moves the bar as any window
// manager would, and the browser window follows to the same corner.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "web_browser_window_support.h"
#include "win32/display.h"

// After every header of ours: Xlib's macros clash with the layer's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include "testing/x11_frame.h"

using namespace browser_test;

namespace {

// Maps and configures windows as asked and moves a window while the
// pointer drags it after a _NET_WM_MOVERESIZE move request: just enough of
// a window manager for a caption drag.
class MoveOnlyWindowManager {
 public:
  MoveOnlyWindowManager() {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return;
    root_ = DefaultRootWindow(dpy_);
    moveresize_ = XInternAtom(dpy_, "_NET_WM_MOVERESIZE", False);
    XSelectInput(dpy_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(dpy_, False);
    thread_ = std::thread([this] { Loop(); });
  }
  ~MoveOnlyWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  bool moving() const { return moving_ != 0; }
  int moves_started() const { return moves_started_; }

 private:
  void Loop() {
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    while (!stop_) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        Handle(e);
      }
      poll(&p, 1, 20);
    }
  }
  void Handle(const XEvent& e) {
    switch (e.type) {
      case MapRequest:
        XMapWindow(dpy_, e.xmaprequest.window);
        break;
      case ConfigureRequest: {
        const XConfigureRequestEvent& r = e.xconfigurerequest;
        XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(dpy_, r.window, static_cast<unsigned>(r.value_mask), &c);
        break;
      }
      case ClientMessage:
        if (e.xclient.message_type == moveresize_ && e.xclient.data.l[2] == 8) StartMove(e.xclient);
        break;
      case MotionNotify:
        if (moving_) {
          XMoveWindow(dpy_, moving_, origin_x_ + e.xmotion.x_root - start_x_, origin_y_ + e.xmotion.y_root - start_y_);
        }
        break;
      case ButtonRelease:
        if (moving_) {
          XUngrabPointer(dpy_, CurrentTime);
          moving_ = 0;
        }
        break;
      default:
        break;
    }
    XFlush(dpy_);
  }
  void StartMove(const XClientMessageEvent& m) {
    ::Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(dpy_, m.window, root_, 0, 0, &x, &y, &child);
    origin_x_ = x;
    origin_y_ = y;
    start_x_ = static_cast<int>(m.data.l[0]);
    start_y_ = static_cast<int>(m.data.l[1]);
    if (XGrabPointer(dpy_, root_, False, PointerMotionMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync, 0, 0,
                     CurrentTime) == GrabSuccess) {
      moving_ = m.window;
      ++moves_started_;
    }
  }

  Display* dpy_ = nullptr;
  ::Window root_ = 0;
  Atom moveresize_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> moving_{0};
  std::atomic<int> moves_started_{0};
  int origin_x_ = 0, origin_y_ = 0, start_x_ = 0, start_y_ = 0;
  std::thread thread_;
};

class WebBrowserDrag : public BrowserWindowTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    peer_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(peer_);
  }
  void TearDown() override {
    BrowserWindowTest::TearDown();
    if (peer_) XCloseDisplay(peer_);
    // Before the environment stops the X server: a lost connection ends
    // the program.
    win32_ShutdownDisplayBackend();
  }
  void Pointer(int x, int y) {
    XTestFakeMotionEvent(peer_, -1, x, y, CurrentTime);
    XFlush(peer_);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(peer_, 1, down ? True : False, CurrentTime);
    XFlush(peer_);
  }
  // Where X shows a window of ours; empty while it is not on the screen.
  RECT XRect(HWND hwnd) {
    ::Window w = static_cast<::Window>(win32_GetX11Window(hwnd)), child;
    XWindowAttributes a{};
    int x = 0, y = 0;
    if (!w || !XGetWindowAttributes(peer_, w, &a) || a.map_state != IsViewable) return RECT{};
    XTranslateCoordinates(peer_, w, DefaultRootWindow(peer_), 0, 0, &x, &y, &child);
    return RECT{x, y, x + a.width, y + a.height};
  }

  Display* peer_ = nullptr;
};

TEST_F(WebBrowserDrag, DraggingTheCaptionOfTheBarMovesTheWindowToTheSameCorner) {
  MoveOnlyWindowManager wm;
  ASSERT_TRUE(wm.ok());
  Heard* h = nullptr;
  WebBrowser* b = Open("/browser/window.html", 1, 640, 420, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine("ready /browser/window.html")) << h->Dump();
  HWND bar = nullptr;
  ASSERT_TRUE(WaitUi([&] {
    bar = Access::Bar(b) ? Access::Bar(b)->GetHWND() : nullptr;
    return bar && IsWindowVisible(bar) && win32_GetX11Window(bar) != 0;
  }));
  RECT start{};
  OnUi([&] { start = Rect(b->GetHWND()); });
  ASSERT_TRUE(WaitUi([&] {
    RECT x = XRect(bar);
    return x.right > x.left && x.left == start.left && x.top == start.top;
  }));

  // The caption's empty middle, away from the buttons and the sizing edge.
  const int grab_x = start.left + 300, grab_y = start.top + 20;
  // A press that comes while the kit is still settling the bar can be taken
  // as a plain click; a user presses again, and so does the test.
  bool moving = false;
  int presses = 0;
  for (int attempt = 0; attempt < 3 && !moving; ++attempt, ++presses) {
    Pointer(grab_x, grab_y);
    Button(true);
    moving = testing_support::PumpUntil([&] { return wm.moving(); }, std::chrono::seconds(4));
    if (!moving) Button(false);
  }
  ASSERT_TRUE(moving) << "no move request from the caption";
  const int dx = -150, dy = 110;
  for (int step = 1; step <= 5; ++step) Pointer(grab_x + dx * step / 5, grab_y + dy * step / 5);
  Button(false);
  ASSERT_TRUE(WaitUi([&] {
    RECT r = Rect(b->GetHWND());
    return r.left == start.left + dx && r.top == start.top + dy;
  })) << "window at " << Rect(b->GetHWND()).left << "," << Rect(b->GetHWND()).top;
  RECT r{}, bar_rect{};
  OnUi([&] {
    r = Rect(b->GetHWND());
    bar_rect = Rect(bar);
  });
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 420);
  EXPECT_EQ(bar_rect.left, r.left);
  EXPECT_EQ(bar_rect.top, r.top);
  EXPECT_EQ(bar_rect.right - bar_rect.left, 640);
  // X shows both where the program thinks they are.
  EXPECT_TRUE(WaitUi([&] {
    RECT xb = XRect(b->GetHWND()), xt = XRect(bar);
    return xb.left == r.left && xb.top == r.top && xt.left == r.left && xt.top == r.top;
  }));
  // One move request per press, however far the pointer went (a press
  // given up on may have asked for one that came late).
  EXPECT_GE(wm.moves_started(), 1);
  EXPECT_LE(wm.moves_started(), presses);

  // The screen as X shows it, the page under its bar.
  ASSERT_TRUE(WaitPageDrawn(b, 320, 300));
  testing_support::ScreenFrame frame;
  std::string error;
  testing_support::FrameTarget target;
  target.id = win32_GetX11Window(b->GetHWND());
  ASSERT_TRUE(testing_support::ReadWholeFrame(peer_, target, 20, &frame, &error)) << error;
  testing_support::FrameTarget screen;
  screen.any = true;
  ASSERT_TRUE(testing_support::ReadWholeFrame(peer_, screen, 20, &frame, &error)) << error;
  testing_support::WindowPixels shot;
  shot.width = r.right - r.left + 40;
  shot.height = r.bottom - r.top + 40;
  shot.bgra.assign(static_cast<size_t>(shot.width) * shot.height * 4, 0xFF);
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      int sx = r.left - 20 + x, sy = r.top - 20 + y;
      if (sx < 0 || sy < 0 || sx >= frame.width || sy >= frame.height) continue;
      uint32_t p = frame.rgb[static_cast<size_t>(sy) * frame.width + sx];
      uint8_t* d = &shot.bgra[(static_cast<size_t>(y) * shot.width + x) * 4];
      d[0] = p & 0xFF;
      d[1] = (p >> 8) & 0xFF;
      d[2] = (p >> 16) & 0xFF;
    }
  EXPECT_TRUE(testing_support::WritePng(shot, PngPath("web_browser_dragged_on_x")));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  return RUN_ALL_TESTS();
}
