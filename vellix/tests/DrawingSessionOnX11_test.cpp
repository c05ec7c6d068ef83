// The drawing session driven by real mouse and keys (XTest) through the X
// display backend gives the document of the headless session; the class
// cursors of the modes are what the X server shows over the canvas.
#include "VellixImpl.h"

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "drawing_session.h"
#include "testing/ui_loop.h"
#include "testing/xtest_input.h"
#include "testing/xvfb.h"
#include "vellix_test_support.h"

namespace {

using testing_support::UiThread;

// What the canvas window received, counted before it handles it.
std::atomic<int> g_downs{0}, g_ups{0};
// Holds the packed client position of the latest move, which MoveTo compares with the one it asked
// for. It is atomic because the window's thread writes it while the test's thread polls it.
std::atomic<LPARAM> g_last_move{-1};
WNDPROC g_canvas_proc = nullptr;

LRESULT CALLBACK Watch(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The second press of a double click arrives as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN, so
  // both must count or Button would time out on it.
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) ++g_downs;
  if (msg == WM_LBUTTONUP) ++g_ups;
  if (msg == WM_MOUSEMOVE) g_last_move = lparam;
  return CallWindowProcW(g_canvas_proc, hwnd, msg, wparam, lparam);
}

// Puts width and height before the pixels, so images of different shape never compare equal. The
// result is empty when the server gives no image.
std::vector<uint32_t> CursorImage(Display* dpy) {
  std::vector<uint32_t> out;
  XFixesCursorImage* img = XFixesGetCursorImage(dpy);
  if (!img) return out;
  out.push_back(img->width);
  out.push_back(img->height);
  // XFixes stores each 32-bit pixel in an unsigned long, which may be 64 bits wide, so the pixels
  // are narrowed one by one instead of copied as a block.
  for (size_t i = 0; i < static_cast<size_t>(img->width) * img->height; ++i)
    out.push_back(static_cast<uint32_t>(img->pixels[i]));
  XFree(img);
  return out;
}

class DrawingSessionOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTRIN_DISPLAY");
    setenv("LC_ALL", "C.UTF-8", 1);
    // Turns off X input methods, so typed keys reach the window directly.
    setenv("XMODIFIERS", "@im=none", 1);
    xvfb_.reset(new testing_support::XvfbDisplay());
    // The peer is the test's own connection, used to inject input and to read window and cursor
    // state from the server's side.
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    ASSERT_NE(peer_, nullptr);
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XFixesQueryExtension(peer_, &event_base, &error_base));
    input_.reset(new testing_support::XTestInput(peer_));
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    ui_.reset(new UiThread());
    // A window's messages go to the thread that created it, so the windows are made on the UI
    // thread and later calls to the canvas go through Run as well.
    ui_->Run([this] {
      page_.reset(new vellix_test::PageWnd());
      page_->Create(nullptr, L"page", WS_POPUP | WS_VISIBLE, 0, kLeft, kTop, 1000, 725);
      vellix_ = CreateVellix(page_->GetHWND(), &delegate_);
      ASSERT_TRUE(vellix_->Create(8000, 5800));
      vellix_->SetTool(11);
      vellix_->SetTextEditable(false);
      ASSERT_TRUE(vellix_->Move(kLeft, kTop, 1000, 725));
      vellix_->SetPage(1);
      vellix_->SetPenColor(0xFFD03030);
      vellix_->SetPenWidth(2);
      vellix_->Show();
      canvas_ = vellix_->GetHwnd();
      g_canvas_proc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(canvas_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
    });
    // A failed ASSERT inside the lambda only leaves the lambda, so SetUp would carry on; this
    // stops it when the canvas was never reached.
    ASSERT_NE(canvas_, nullptr);
    ASSERT_TRUE(testing_support::PumpUntil([&] { return win32_GetX11Window(canvas_) != 0; }));
    ::Window x = static_cast<::Window>(win32_GetX11Window(canvas_));
    ASSERT_TRUE(testing_support::PumpUntil([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(peer_, x, &a) && a.map_state == IsViewable;
    }));
    // X rejects focus on a window that isn't viewable, hence the wait for the map state. The sync
    // makes the focus take effect before any key is sent.
    XSetInputFocus(peer_, x, RevertToParent, CurrentTime);
    XSync(peer_, False);
  }
  // Undoes SetUp on the UI thread first, putting the canvas's own procedure back before the
  // windows go. The IsWindow checks skip windows that are already destroyed.
  void TearDown() override {
    ui_->Run([this] {
      if (canvas_ && IsWindow(canvas_) && g_canvas_proc)
        SetWindowLongPtrW(canvas_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_canvas_proc));
      if (vellix_) DestroyVellix(vellix_);
      if (canvas_ && IsWindow(canvas_)) DestroyWindow(canvas_);
      if (page_ && IsWindow(page_->GetHWND())) DestroyWindow(page_->GetHWND());
      page_.reset();
    });
    // The order matters from here: the UI thread ends before its display backend, the input helper
    // goes before the connection it uses, and the X server goes last because the others depend on
    // it.
    ui_.reset();
    win32_ShutdownDisplayBackend();
    input_.reset();
    if (peer_) XCloseDisplay(peer_);
    xvfb_.reset();
  }

  // Moves the pointer to a canvas point; returns once the canvas has the
  // move (nothing comes when the pointer is there already).
  void MoveTo(int x, int y) {
    if (x == at_.x && y == at_.y) return;
    at_ = POINT{x, y};
    // XTest takes screen positions, while the canvas reports client ones: canvas point 300,300 is
    // sent as 400,350 and awaited as 300,300.
    input_->MoveTo(kLeft + x, kTop + y);
    const LPARAM want = MAKELPARAM(x, y);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return g_last_move == want; })) << x << "," << y;
  }
  void Button(bool press) {
    std::atomic<int>& count = press ? g_downs : g_ups;
    // The count is read before the event is sent; read afterwards, it could already include this
    // press and the wait would never end well.
    const int before = count;
    XTestFakeButtonEvent(peer_, Button1, press ? True : False, CurrentTime);
    XFlush(peer_);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return count > before; }));
  }
  std::string SaveAll() {
    std::string doc;
    ui_->Run([&] { doc = vellix_->SaveAll(); });
    return doc;
  }

  static constexpr int kLeft = 100, kTop = 50;
  std::unique_ptr<testing_support::XvfbDisplay> xvfb_;
  Display* peer_ = nullptr;
  std::unique_ptr<testing_support::XTestInput> input_;
  std::unique_ptr<UiThread> ui_;
  std::unique_ptr<vellix_test::PageWnd> page_;
  Vellix::Delegate delegate_;
  Vellix* vellix_ = nullptr;
  HWND canvas_ = nullptr;
  POINT at_{-1, -1};
};

TEST_F(DrawingSessionOnX11, RealInputGivesTheHeadlessDocument) {
  vellix_test::SessionInput in;
  in.set_tool = [&](int tool) { ui_->Run([&] { vellix_->SetTool(tool); }); };
  in.hover = [&](int x, int y) { MoveTo(x, y); };
  in.drag = in.hover;
  in.down = [&](int x, int y) {
    MoveTo(x, y);
    Button(true);
  };
  in.up = [&](int x, int y) {
    MoveTo(x, y);
    Button(false);
  };
  in.left_ctrl = [&](bool down) {
    // Waits until the UI side sees the key change, since a click sent sooner could be handled with
    // the old Ctrl state.
    XTestFakeKeyEvent(peer_, XKeysymToKeycode(peer_, XK_Control_L), down ? True : False, CurrentTime);
    XFlush(peer_);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return (GetKeyState(VK_LCONTROL) < 0) == down; }));
  };
  in.delete_key = [&] {
    // Delete has no counter in Watch, so a change in the saved document is the sign that it was
    // handled. The session must therefore press it only with something to delete.
    const std::string before = SaveAll();
    input_->Tap(XK_Delete);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return SaveAll() != before; }));
  };
  in.type = [&](const std::string& text) {
    input_->Type(text);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return SaveAll().find(text) != std::string::npos; })) << text;
  };
  in.step = [](const std::string&) {};
  vellix_test::RunDrawingSession(in);

  // Shape ids differ from run to run, so they are stripped before the comparison. The golden file
  // is only read here; the headless session test can rewrite it.
  const std::string doc = vellix_test::WithoutIds(SaveAll());
  std::ifstream golden(std::string(VELLIX_TEST_DATA) + "session_golden.json", std::ios::binary);
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(doc, want.str());
}

TEST_F(DrawingSessionOnX11, TheModesClassCursorsShowOverTheCanvas) {
  // The server's own font cursors, shown by a window of the peer.
  auto font_cursor = [&](unsigned shape) {
    ::Window w = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 1150, 10, 40, 40, 0, 0, 0);
    Cursor c = XCreateFontCursor(peer_, shape);
    XDefineCursor(peer_, w, c);
    XMapRaised(peer_, w);
    XSync(peer_, False);
    // The middle of the helper window, which covers 1150 to 1190 across and so lies to the right
    // of the canvas, which ends at 1100.
    input_->MoveTo(1170, 30);
    std::vector<uint32_t> image;
    EXPECT_TRUE(testing_support::PumpUntil([&] {
      XSync(peer_, False);
      image = CursorImage(peer_);
      // Accepts the image only when two reads in a row agree.
      return !image.empty() && image == CursorImage(peer_);
    }));
    XDestroyWindow(peer_, w);
    XFreeCursor(peer_, c);
    XSync(peer_, False);
    return image;
  };
  const std::vector<uint32_t> cross = font_cursor(XC_crosshair), beam = font_cursor(XC_xterm);
  // If both cursors looked alike, the cases below could not tell the modes apart.
  ASSERT_NE(cross, beam);
  struct {
    int tool;
    const std::vector<uint32_t>* cursor;
  } cases[] = {{0, &cross}, {5, &beam}, {3, &cross}};
  int x = 300;
  for (const auto& c : cases) {
    ui_->Run([&] { vellix_->SetTool(c.tool); });
    // A new x for each case, 340, 380 and 420, makes a real move every time; MoveTo skips a point
    // it has already sent.
    x += 40;
    MoveTo(x, 300);
    EXPECT_TRUE(testing_support::PumpUntil([&] { return CursorImage(peer_) == *c.cursor; })) << c.tool;
  }
}

}  // namespace
