// The X11 display backend against a real X server (Xvfb), driven from a
// second X connection with XTest as a user and a window manager would.
#include <windows.h>

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/ui_loop.h"
#include "testing/xvfb.h"

namespace {

using testing_support::UiThread;

// One message as the window procedure received it. The button state is sampled at that moment
// because it may have changed by the time a test looks at the entry.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  bool left_held;  // GetKeyState(VK_LBUTTON) as the procedure saw it
};

// Guards g_log, which the UI thread appends to while the test thread searches, copies and clears
// it. g_changed is signalled after an append to wake WaitForMessage.
std::mutex g_lock;
std::condition_variable g_changed;
std::vector<Seen> g_log;

// Picks the messages worth logging. A message missing from this list never reaches g_log, so
// waiting for it would run into the timeout; add it here before testing for it.
bool Recorded(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: case WM_MOUSEMOVE: case WM_MOUSEWHEEL: case WM_MOUSELEAVE: case WM_KEYDOWN:
    case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSCHAR: case WM_SYSCOMMAND: case WM_CLOSE: case WM_MOVE:
    case WM_SIZE: case WM_ACTIVATE:
      return true;
    default:
      return false;
  }
}

// Fills the client area with the colour kept in the window's user data.
void Paint(HWND hwnd) {
  win32_SurfaceView v{};
  if (!win32_LockWindowSurface(hwnd, &v)) return;
  uint32_t colour = static_cast<uint32_t>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  for (int y = 0; y < v.height; ++y) {
    // The stride counts bytes, so the row's address is worked out on a byte pointer before it is
    // read as 32-bit pixels.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(v.bits) + static_cast<size_t>(y) * v.stride);
    for (int x = 0; x < v.width; ++x) row[x] = colour;
  }
  win32_UnlockWindowSurface(hwnd);
}

// Logs a message before acting on it. A test that finds WM_CLOSE in the log may therefore still
// see the window alive for a moment, and has to poll for its destruction.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (Recorded(msg)) {
    {
      // The inner scope drops the lock before the notification, so the woken test thread does not
      // block on it at once.
      std::lock_guard<std::mutex> g(g_lock);
      g_log.push_back({hwnd, msg, wparam, lparam, GetKeyState(VK_LBUTTON) < 0});
    }
    g_changed.notify_all();
  }
  // Keeps the UI thread busy for `wparam` milliseconds.
  if (msg == WM_APP + 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wparam));
    return 0;
  }
  // A pressed child takes the keyboard, as the UI kit's windows do.
  if (msg == WM_LBUTTONDOWN && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) SetFocus(hwnd);
  // Painting a window also paints its direct children, which is why Child only needs to invalidate
  // the parent. Without BeginPaint nothing else clears the update region, so ValidateRect must, or
  // WM_PAINT would keep coming.
  if (msg == WM_PAINT) {
    Paint(hwnd);
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) Paint(c);
    ValidateRect(hwnd, nullptr);
    return 0;
  }
  // The default handling matters to the tests: it turns the SC_CLOSE command into WM_CLOSE and
  // destroys the window on WM_CLOSE.
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

const wchar_t kClass[] = L"x11_backend_test";

void RegisterOnce() {
  // The initialiser of a static local runs once, so repeated calls do not register the class a
  // second time.
  static bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)done;
}

// Waits for a message matching `pred`, and returns it.
bool WaitForMessage(const std::function<bool(const Seen&)>& pred, Seen* out = nullptr,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // Scans the log from its start at each wake-up, so it returns the oldest match, even one logged
  // before the call; tests call ClearLog between steps for that reason. The predicate runs with
  // g_lock held and must not call LogOf or ClearLog, which take the same non-recursive mutex. On
  // timeout the result is false and `out` stays untouched.
  std::unique_lock<std::mutex> g(g_lock);
  return g_changed.wait_for(g, timeout, [&] {
    for (const Seen& s : g_log) {
      if (pred(s)) {
        if (out) *out = s;
        return true;
      }
    }
    return false;
  });
}

void ClearLog() {
  std::lock_guard<std::mutex> g(g_lock);
  g_log.clear();
}

// Returns a copy of the matching entries in arrival order, without waiting. To prove that
// something did not happen, first wait for a message that would have come after it.
std::vector<Seen> LogOf(HWND hwnd, UINT msg) {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<Seen> out;
  for (const Seen& s : g_log)
    if (s.hwnd == hwnd && s.msg == msg) out.push_back(s);
  return out;
}

// Polls a condition that no logged message announces, such as a pixel or the X server's geometry.
// The condition is tested once before the deadline is looked at, and runs without g_lock.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The X server, the peer connection and the UI thread are shared by the whole suite, while windows
// belong to a single test. The peer plays the user and the window manager: it injects input, sends
// requests and reads back what the server really shows.
class X11BackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The variable overrides the backend a test asks for, so a value inherited from the caller's
    // environment would change the outcome.
    unsetenv("KESTRIN_DISPLAY");
    xvfb_ = new testing_support::XvfbDisplay();
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    ui_ = new UiThread();
    RegisterOnce();
  }
  static void TearDownTestSuite() {
    // Taken down in dependency order: first the thread that owns the windows, then the backend's
    // use of the display, then the peer connection, and the server last, when nothing is connected
    // to it from here.
    delete ui_;
    ui_ = nullptr;
    win32_ShutdownDisplayBackend();
    if (peer_) XCloseDisplay(peer_);
    peer_ = nullptr;
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    // Selected again for each test, because some tests shut the backend down or leave it headless.
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    ClearLog();
  }
  void TearDown() override {
    // DestroyWindow works only on the thread that created the window, so this runs on the UI
    // thread. IsWindow skips windows the test has already destroyed or closed.
    ui_->Run([this] {
      for (HWND h : windows_)
        if (IsWindow(h)) DestroyWindow(h);
    });
    windows_.clear();
  }

  // A window of the UI thread filled with `colour` (0xAARRGGBB).
  HWND Open(RECT r, uint32_t colour, DWORD style = WS_POPUP, DWORD ex_style = 0, HWND owner = nullptr,
            const wchar_t* title = L"x11 test") {
    HWND hwnd = nullptr;
    // Created on the UI thread, since a window's messages go to the thread that made it. The
    // captured references rely on Run returning after the work is done.
    ui_->Run([&] {
      hwnd = CreateWindowExW(ex_style, kClass, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             owner, nullptr, nullptr, nullptr);
      // The colour has to be stored before the window is shown, because the first WM_PAINT reads
      // it from the user data.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
      ShowWindow(hwnd, SW_SHOW);
      UpdateWindow(hwnd);
    });
    windows_.push_back(hwnd);
    return hwnd;
  }

  // Adds a child placed in the parent's client coordinates. It is not put in windows_, because
  // destroying the parent destroys it too.
  HWND Child(HWND parent, RECT r, uint32_t colour) {
    HWND hwnd = nullptr;
    ui_->Run([&] {
      hwnd = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
      // The child is visible from creation, before its colour is stored, so the parent is
      // repainted afterwards to draw the child in the right colour.
      InvalidateRect(parent, nullptr, FALSE);
      UpdateWindow(parent);
    });
    return hwnd;
  }

  // Gives the X window behind an HWND, or 0 if there is none, as with the headless backend or
  // after destruction.
  static ::Window XOf(HWND hwnd) { return static_cast<::Window>(win32_GetX11Window(hwnd)); }

  // IsViewable means that the window and its ancestors are mapped. The test for 0 comes first so
  // that no request is sent for a window that does not exist yet.
  static bool Viewable(::Window w) {
    XWindowAttributes a{};
    return w && XGetWindowAttributes(peer_, w, &a) && a.map_state == IsViewable;
  }

  // Reads the counter the backend keeps in a window property; 0 means the property is absent or
  // unreadable. Xlib hands back 32-bit items as unsigned long, hence the cast.
  static unsigned long Frames(::Window w) {
    Atom type;
    int format;
    unsigned long count, after, frames = 0;
    unsigned char* data = nullptr;
    Atom frame = XInternAtom(peer_, "_KESTRIN_FRAME", False);
    if (XGetWindowProperty(peer_, w, frame, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1)
      frames = *reinterpret_cast<unsigned long*>(data);
    // Xlib can allocate a buffer even for an empty property, so it is freed whatever the count
    // was.
    if (data) XFree(data);
    return frames;
  }

  // Waits until the window is on the screen and painted.
  static void WaitShown(HWND hwnd) {
    // Being mapped is not enough, as a pixel read before the first frame would show something
    // else. XOf is asked again on each poll because the X window may be created late.
    ASSERT_TRUE(WaitUntil([&] { return Viewable(XOf(hwnd)) && Frames(XOf(hwnd)) > 0; }));
  }

  // Gives the window's rectangle on the screen, right and bottom exclusive. The attributes hold a
  // position relative to the X parent, which need not be the root, so the origin is translated to
  // root coordinates.
  static RECT XGeometry(::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(peer_, w, &a);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(peer_, w, DefaultRootWindow(peer_), 0, 0, &x, &y, &child);
    return RECT{x, y, x + a.width, y + a.height};
  }

  // Reads from the root window, so the result is what ends up visible there, stacking included.
  // The top byte is masked off: a window filled with 0xFF3366CC reads as 0x3366CC. A failed read
  // returns 0, the same as black.
  static uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(peer_, DefaultRootWindow(peer_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }

  // A window manager's close request for the window.
  static void RequestClose(::Window x) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = x;
    ev.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(peer_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is how a window manager reaches it.
    XSendEvent(peer_, x, False, NoEventMask, &ev);
    XFlush(peer_);
  }
  static void MoveTo(int x, int y) {
    // Screen coordinates, on the screen the pointer is already on (-1). Xlib buffers requests, so
    // without the flush the motion might not be sent before the test starts waiting.
    XTestFakeMotionEvent(peer_, -1, x, y, CurrentTime);
    XFlush(peer_);
  }
  // Moves first, because a faked button event carries no position and takes effect where the
  // pointer is.
  static void Click(int x, int y, unsigned button = Button1) {
    MoveTo(x, y);
    XTestFakeButtonEvent(peer_, button, True, CurrentTime);
    XTestFakeButtonEvent(peer_, button, False, CurrentTime);
    XFlush(peer_);
  }
  // XTest sends key codes, not characters, so a capital letter needs Shift held around the key.
  // Shift is released last, so the key goes up while it is still down.
  static void Key(KeySym sym, bool shift = false) {
    KeyCode shift_code = XKeysymToKeycode(peer_, XK_Shift_L);
    KeyCode code = XKeysymToKeycode(peer_, sym);
    if (shift) XTestFakeKeyEvent(peer_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(peer_, code, True, CurrentTime);
    XTestFakeKeyEvent(peer_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(peer_, shift_code, False, CurrentTime);
    XFlush(peer_);
  }

  static testing_support::XvfbDisplay* xvfb_;
  static Display* peer_;
  static UiThread* ui_;
  // Top-level windows opened by the current test, for TearDown to destroy.
  std::vector<HWND> windows_;
};

testing_support::XvfbDisplay* X11BackendTest::xvfb_ = nullptr;
Display* X11BackendTest::peer_ = nullptr;
UiThread* X11BackendTest::ui_ = nullptr;

TEST_F(X11BackendTest, SelectionFollowsTheSettingAndTheEnvironment) {
  // The rows show the precedence: a non-empty environment value beats the configured one, an empty
  // value counts as unset, and with neither the result is headless. Asking for X11 where no server
  // answers also ends up headless.
  struct Case {
    const char* env;
    const char* configured;
    const char* display;  // null: the test's server
    win32_DisplayBackend expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, WIN32_DISPLAY_HEADLESS},
      {nullptr, "x11", nullptr, WIN32_DISPLAY_X11},
      {"headless", "x11", nullptr, WIN32_DISPLAY_HEADLESS},
      {"x11", "headless", nullptr, WIN32_DISPLAY_X11},
      {"", "x11", nullptr, WIN32_DISPLAY_X11},
      {nullptr, "x11", ":4093", WIN32_DISPLAY_HEADLESS},  // no server there
  };
  std::string display = xvfb_->name();
  for (const Case& c : cases) {
    // Each row starts with no backend, so the choice made for the row before cannot carry over.
    win32_ShutdownDisplayBackend();
    if (c.env) setenv("KESTRIN_DISPLAY", c.env, 1); else unsetenv("KESTRIN_DISPLAY");
    setenv("DISPLAY", c.display ? c.display : display.c_str(), 1);
    EXPECT_EQ(win32_SelectDisplayBackend(c.configured), c.expected)
        << (c.env ? c.env : "(unset)") << " / " << (c.configured ? c.configured : "(null)");
    EXPECT_EQ(win32_GetDisplayBackend(), c.expected);
  }
  // Puts the environment back for the tests that follow, since the last row points DISPLAY at a
  // missing server.
  unsetenv("KESTRIN_DISPLAY");
  setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(X11BackendTest, HeadlessWindowsGetNoXWindow) {
  // Undoes the selection made in SetUp, so that the window is opened with no X connection behind
  // it.
  win32_ShutdownDisplayBackend();
  HWND hwnd = Open(RECT{10, 10, 60, 60}, 0xFF00FF00);
  EXPECT_EQ(win32_GetX11Window(hwnd), 0u);
  // Selecting the backend shows what is already visible.
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  WaitShown(hwnd);
  EXPECT_EQ(ScreenPixel(30, 30), 0x00FF00u);
}

TEST_F(X11BackendTest, WindowShowsItsSurfaceAtItsPlaceWithItsTitle) {
  HWND hwnd = Open(RECT{100, 80, 300, 230}, 0xFF3366CC, WS_POPUP, 0, nullptr, L"Kestrin — 课堂");
  WaitShown(hwnd);
  ::Window x = XOf(hwnd);
  RECT g = XGeometry(x);
  EXPECT_EQ(g.left, 100);
  EXPECT_EQ(g.top, 80);
  EXPECT_EQ(g.right, 300);
  EXPECT_EQ(g.bottom, 230);
  EXPECT_EQ(ScreenPixel(150, 100), 0x3366CCu);
  // Right and bottom are exclusive, so (299, 229) is the last pixel inside; a surface one row or
  // column short would fail here.
  EXPECT_EQ(ScreenPixel(299, 229), 0x3366CCu);

  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length is given in 32-bit units, so this allows up to 1024 bytes of title.
  XGetWindowProperty(peer_, x, XInternAtom(peer_, "_NET_WM_NAME", False), 0, 256, False,
                     XInternAtom(peer_, "UTF8_STRING", False), &type, &format, &count, &after, &data);
  ASSERT_NE(data, nullptr);
  // The title must arrive as UTF-8: the dash and the two Chinese characters take three bytes each.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "Kestrin \xE2\x80\x94 \xE8\xAF\xBE\xE5\xA0\x82");
  XFree(data);

  // Our side moves, resizes, retitles, hides.
  ui_->Run([&] {
    SetWindowPos(hwnd, nullptr, 40, 50, 120, 90, SWP_NOZORDER);
    SetWindowTextW(hwnd, L"second");
  });
  // The server carries out the move on its own time, so the geometry is polled. Position (40, 50)
  // with size 120 x 90 gives right 160 and bottom 140.
  EXPECT_TRUE(WaitUntil([&] {
    RECT r = XGeometry(x);
    return r.left == 40 && r.top == 50 && r.right == 160 && r.bottom == 140;
  }));
  char* name = nullptr;
  EXPECT_TRUE(WaitUntil([&] {
    // Each poll may fetch a new string, so the one from the previous poll is freed first; the last
    // one is freed after the wait.
    if (name) XFree(name);
    name = nullptr;
    return XFetchName(peer_, x, &name) && name && std::string(name) == "second";
  }));
  if (name) XFree(name);
  ui_->Run([&] { ShowWindow(hwnd, SW_HIDE); });
  // Hiding unmaps the X window, and the id is still good for the query; destroying the window is
  // what drops the mapping to 0.
  EXPECT_TRUE(WaitUntil([&] { return !Viewable(x); }));
  ui_->Run([&] { DestroyWindow(hwnd); });
  EXPECT_EQ(win32_GetX11Window(hwnd), 0u);
}

TEST_F(X11BackendTest, RepaintReachesTheScreen) {
  HWND hwnd = Open(RECT{0, 0, 50, 50}, 0xFFFF0000);
  WaitShown(hwnd);
  EXPECT_EQ(ScreenPixel(10, 10), 0xFF0000u);
  ui_->Run([&] {
    // Storing the new colour draws nothing by itself. The invalidation marks the window dirty and
    // UpdateWindow sends WM_PAINT at once.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(0xFF0000FFu));
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  });
  EXPECT_TRUE(WaitUntil([] { return ScreenPixel(10, 10) == 0x0000FFu; }));
}

TEST_F(X11BackendTest, ClicksReachTheWindowUnderThePointerWithClientCoordinates) {
  HWND top = Open(RECT{200, 200, 400, 350}, 0xFF808080);
  // On the screen the child covers x 300 to 380 and y 250 to 330, so (310, 260) lies in it and
  // (220, 230) lies in the parent alone.
  HWND child = Child(top, RECT{100, 50, 180, 130}, 0xFF00FFFF);
  WaitShown(top);
  EXPECT_TRUE(WaitUntil([] { return ScreenPixel(310, 260) == 0x00FFFFu; }));  // the child is drawn inside

  Click(220, 230);
  Seen down{}, up{};
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == top && s.msg == WM_LBUTTONDOWN; }, &down));
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == top && s.msg == WM_LBUTTONUP; }, &up));
  // The window starts at (200, 200), so a click at (220, 230) is (20, 30) in client coordinates.
  EXPECT_EQ(GET_X_LPARAM(down.lparam), 20);
  EXPECT_EQ(GET_Y_LPARAM(down.lparam), 30);
  // The flags describe the buttons after the event: the left one is included on the press and gone
  // on the release.
  EXPECT_EQ(down.wparam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(up.wparam & MK_LBUTTON, 0u);

  // Inside the child: the child gets it, in its own coordinates.
  ClearLog();
  Click(310, 260, Button3);
  Seen rdown{};
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_RBUTTONDOWN; }, &rdown));
  EXPECT_EQ(rdown.hwnd, child);
  // 310 - 200 - 100 is 10 and 260 - 200 - 50 is 10: the origins of both parent and child are taken
  // off.
  EXPECT_EQ(GET_X_LPARAM(rdown.lparam), 10);
  EXPECT_EQ(GET_Y_LPARAM(rdown.lparam), 10);

  // A second quick click on the same spot is a double click (CS_DBLCLKS).
  ClearLog();
  Click(230, 240);
  Click(230, 240);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == top && s.msg == WM_LBUTTONDBLCLK; }));
  // The second press comes as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, so one plain press is
  // left in the log.
  EXPECT_EQ(LogOf(top, WM_LBUTTONDOWN).size(), 1u);

  // The wheel reports screen coordinates and the delta.
  ClearLog();
  // X reports wheel steps as button presses; button 5 is one step towards the user, which Win32
  // expresses as a negative delta.
  Click(230, 240, Button5);
  Seen wheel{};
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_MOUSEWHEEL; }, &wheel));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel.wparam), -WHEEL_DELTA);
  EXPECT_EQ(GET_X_LPARAM(wheel.lparam), 230);
  EXPECT_EQ(GET_Y_LPARAM(wheel.lparam), 240);
}

TEST_F(X11BackendTest, ClickActivatesAndDisabledWindowsIgnoreClicks) {
  HWND a = Open(RECT{0, 0, 100, 100}, 0xFF111111);
  HWND b = Open(RECT{200, 0, 300, 100}, 0xFF222222);
  WaitShown(a);
  WaitShown(b);
  // Focus events from the server arrive after the show: wait for them to settle.
  auto active_is = [&](HWND expected) {
    return WaitUntil([&] {
      HWND active = nullptr;
      ui_->Run([&] { active = GetActiveWindow(); });
      return active == expected;
    });
  };
  // b was shown last and so is active. Checking this first makes the later activation of a the
  // result of the click.
  ASSERT_TRUE(active_is(b));
  Click(50, 50);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == a && s.msg == WM_LBUTTONUP; }));
  EXPECT_TRUE(active_is(a));

  ui_->Run([&] { EnableWindow(b, FALSE); });
  ClearLog();
  Click(250, 50);
  Click(50, 50);  // a marker: once it arrives, b's click would have too
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == a && s.msg == WM_LBUTTONUP; }));
  EXPECT_TRUE(LogOf(b, WM_LBUTTONDOWN).empty());
}

TEST_F(X11BackendTest, CaptureTakesTheMouseOutsideTheWindow) {
  HWND a = Open(RECT{0, 300, 100, 400}, 0xFF444444);
  HWND b = Open(RECT{300, 300, 400, 400}, 0xFF555555);
  WaitShown(a);
  WaitShown(b);
  // Capture can be set only by the thread that owns the window. The pointer then goes over b, yet
  // a gets the move at (350 - 0, 360 - 300) = (350, 60), outside its own 100 x 100 area.
  ui_->Run([&] { SetCapture(a); });
  MoveTo(350, 360);
  Seen move{};
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_MOUSEMOVE && GET_X_LPARAM(s.lparam) == 350; },
                             &move));
  EXPECT_EQ(move.hwnd, a);
  EXPECT_EQ(GET_Y_LPARAM(move.lparam), 60);
  ui_->Run([] { ReleaseCapture(); });
  ClearLog();
  MoveTo(360, 350);
  // A motion still queued from the captured move may reach b first.
  ASSERT_TRUE(WaitForMessage(
      [&](const Seen& s) { return s.msg == WM_MOUSEMOVE && s.hwnd == b && GET_X_LPARAM(s.lparam) == 60; }, &move));
  EXPECT_EQ(GET_Y_LPARAM(move.lparam), 50);
  // Leaving for the other window tells the first one.
  MoveTo(50, 350);
  EXPECT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_MOUSELEAVE && s.hwnd == b; }));
}

// A stroke whose release the display has read while its moves still wait
// in the queue: each move still finds the button held, the release not,
// and a move after the release comes after it.
TEST_F(X11BackendTest, ButtonStateFollowsTheMessagesTakenNotTheDisplay) {
  HWND top = Open(RECT{500, 100, 700, 300}, 0xFF336699);
  WaitShown(top);
  MoveTo(520, 120);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == top && s.msg == WM_MOUSEMOVE; }));
  ClearLog();
  std::atomic<bool> busy{true};
  // Run occupies the UI thread until `busy` is cleared. Calling it from a helper thread leaves the
  // test thread free to send input that cannot be handled yet.
  std::thread busy_ui([&] { ui_->Run([&] { while (busy) std::this_thread::sleep_for(std::chrono::milliseconds(5)); }); });
  XTestFakeButtonEvent(peer_, Button1, True, CurrentTime);
  // The burst ends at i = 5, at (620, 170) on the screen or (120, 70) in the window.
  for (int i = 1; i <= 5; ++i) XTestFakeMotionEvent(peer_, -1, 520 + 20 * i, 120 + 10 * i, CurrentTime);
  XTestFakeButtonEvent(peer_, Button1, False, CurrentTime);
  XTestFakeMotionEvent(peer_, -1, 660, 260, CurrentTime);
  // XSync returns after the server has processed the whole stroke; the pause then gives the
  // display side time to read it while the UI thread is still held up.
  XSync(peer_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  busy = false;
  busy_ui.join();
  // The final move, 660 - 500 = 160, was sent last, so once it is logged the rest of the stroke is
  // too.
  ASSERT_TRUE(WaitForMessage(
      [&](const Seen& s) { return s.hwnd == top && s.msg == WM_MOUSEMOVE && GET_X_LPARAM(s.lparam) == 160; }));
  std::vector<Seen> seen;
  {
    std::lock_guard<std::mutex> g(g_lock);
    for (const Seen& s : g_log)
      if (s.hwnd == top && (s.msg == WM_LBUTTONDOWN || s.msg == WM_MOUSEMOVE || s.msg == WM_LBUTTONUP)) seen.push_back(s);
  }
  // Down, the burst's moves (the newest at least), up, the last move.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front().msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(seen[seen.size() - 2].msg, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(seen.back().msg, static_cast<UINT>(WM_MOUSEMOVE));
  // Covers everything but the last two entries, that is the press and the burst's moves. With four
  // entries it checks indexes 0 and 1.
  for (size_t i = 0; i + 2 < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].left_held) << i;
    if (i > 0) EXPECT_EQ(seen[i].msg, static_cast<UINT>(WM_MOUSEMOVE)) << i;
  }
  EXPECT_EQ(GET_X_LPARAM(seen[seen.size() - 3].lparam), 120);  // the burst's newest place, 620 on the screen
  EXPECT_FALSE(seen[seen.size() - 2].left_held);
  EXPECT_FALSE(seen.back().left_held);
  bool held_now = true;
  // Key state belongs to a thread and follows the messages it has taken, so it is read on the UI
  // thread.
  ui_->Run([&] { held_now = GetKeyState(VK_LBUTTON) < 0; });
  EXPECT_FALSE(held_now);
}

TEST_F(X11BackendTest, KeysArriveAsVirtualKeysAndText) {
  HWND hwnd = Open(RECT{500, 100, 600, 200}, 0xFF666666);
  WaitShown(hwnd);
  MoveTo(550, 150);
  // The virtual key names the key and stays 'A' with or without Shift; the character tells 'a'
  // from 'A'.
  struct Case {
    KeySym sym;
    bool shift;
    UINT vk;
    WPARAM ch;  // 0: no WM_CHAR
    bool extended;
  } cases[] = {
      {XK_a, false, 'A', 'a', false},      {XK_a, true, 'A', 'A', false},
      {XK_5, false, '5', '5', false},      {XK_Return, false, VK_RETURN, '\r', false},
      {XK_BackSpace, false, VK_BACK, 8, false}, {XK_Left, false, VK_LEFT, 0, true},
      {XK_F5, false, VK_F5, 0, false},     {XK_Escape, false, VK_ESCAPE, 27, false},
      {XK_space, false, VK_SPACE, ' ', false}, {XK_comma, false, VK_OEM_COMMA, ',', false},
  };
  for (const Case& c : cases) {
    // Starts each key with an empty log, so the characters counted below belong to this key.
    ClearLog();
    Key(c.sym, c.shift);
    Seen down{}, up{};
    ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_KEYDOWN && s.wparam == c.vk; }, &down))
        << XKeysymToString(c.sym);
    ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_KEYUP && s.wparam == c.vk; }, &up));
    EXPECT_EQ(down.hwnd, hwnd);
    // Bit 24 of lparam marks an extended key, such as the separate arrow keys; bit 31 is set on a
    // release.
    EXPECT_EQ(((down.lparam >> 24) & 1) != 0, c.extended) << XKeysymToString(c.sym);
    EXPECT_EQ((up.lparam >> 31) & 1, 1) << XKeysymToString(c.sym);
    // The character is queued ahead of the release, so after WM_KEYUP has been seen the list is
    // complete and may be checked for being empty.
    std::vector<Seen> chars = LogOf(hwnd, WM_CHAR);
    if (c.ch) {
      ASSERT_EQ(chars.size(), 1u) << XKeysymToString(c.sym);
      EXPECT_EQ(chars[0].wparam, c.ch) << XKeysymToString(c.sym);
    } else {
      EXPECT_TRUE(chars.empty()) << XKeysymToString(c.sym);
    }
    if (c.shift) {
      EXPECT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_KEYDOWN && s.wparam == VK_SHIFT; }));
    }
  }
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

// Keys wait in the queue behind the click before them and go to the focus
// window the click made, not to the one there was when they were typed.
TEST_F(X11BackendTest, KeysGoToTheFocusWindowOfTheMomentTheyAreTaken) {
  // On the screen a covers x 510 to 590 and b covers x 610 to 690, so the clicks at 550 and 650
  // hit one child each.
  HWND top = Open(RECT{500, 300, 700, 400}, 0xFF808080);
  HWND a = Child(top, RECT{10, 10, 90, 90}, 0xFF00FF00);
  HWND b = Child(top, RECT{110, 10, 190, 90}, 0xFF0000FF);
  WaitShown(top);
  // Proc gives the focus to a pressed child, so a holds it before the race below begins.
  Click(550, 350);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == a && s.msg == WM_LBUTTONUP; }));
  ClearLog();
  // The UI thread busy while the click and the key come in together.
  PostMessageW(top, WM_APP + 1, 300, 0);
  // The UI thread is to sleep 300 ms while these queue up. When it resumes, the click moves the
  // focus to b first and the key follows it there.
  Click(650, 350);
  Key(XK_x);
  XSync(peer_, False);
  Seen ch{};
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_CHAR && s.wparam == 'x'; }, &ch));
  EXPECT_EQ(ch.hwnd, b);
  // Had the target been fixed when the key came in, a would have received it.
  EXPECT_TRUE(LogOf(a, WM_KEYDOWN).empty());
  // A window without the focus of its thread gives the keys to the active one.
  ClearLog();
  ui_->Run([&] { SetFocus(nullptr); });
  Key(XK_y);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.msg == WM_CHAR && s.wparam == 'y'; }, &ch));
  EXPECT_EQ(ch.hwnd, top);
}

TEST_F(X11BackendTest, MovesResizesAndCloseRequestsFromTheXSide) {
  HWND hwnd = Open(RECT{600, 400, 700, 480}, 0xFF777777);
  WaitShown(hwnd);
  ::Window x = XOf(hwnd);
  // Sent by the peer, so the backend learns of the change from the server's notification and not
  // from its own call.
  XMoveResizeWindow(peer_, x, 620, 430, 150, 110);
  XFlush(peer_);
  Seen size{}, move{};
  // The log still holds the size and move from creation, so the wait asks for the new width and x.
  // The low word holds width or x, the high word height or y.
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == hwnd && s.msg == WM_SIZE && LOWORD(s.lparam) == 150; },
                             &size));
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == hwnd && s.msg == WM_MOVE && LOWORD(s.lparam) == 620; },
                             &move));
  EXPECT_EQ(HIWORD(size.lparam), 110);
  EXPECT_EQ(HIWORD(move.lparam), 430);
  RECT r{};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 620);
  EXPECT_EQ(r.top, 430);
  EXPECT_EQ(r.right, 770);
  EXPECT_EQ(r.bottom, 540);
  // The new size is painted too.
  EXPECT_TRUE(WaitUntil([] { return ScreenPixel(765, 535) == 0x777777u; }));

  RequestClose(x);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == hwnd && s.msg == WM_CLOSE; }));
  // It comes as the system menu's close, which the default handling turns
  // into WM_CLOSE.
  const std::vector<Seen> commands = LogOf(hwnd, WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), 1u);
  // Windows uses the low four bits of the command itself, so they are masked off before comparing.
  EXPECT_EQ(commands[0].wparam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(win32_GetX11Window(hwnd), 0u);
}

// Moves and resizes in quick succession: the server has carried out the
// later ones before the earlier ones' notifications are read, and those
// echoes must not put the window back to an earlier place or size.
TEST_F(X11BackendTest, OwnMovesInQuickSuccessionEndWhereTheLastPutIt) {
  HWND hwnd = Open(RECT{100, 100, 200, 180}, 0xFF3366AA);
  WaitShown(hwnd);
  ::Window x = XOf(hwnd);
  // After the eighth step the window is at (220, 180) with size 300 x 176, so it ends at (520,
  // 356).
  const RECT last{100 + 8 * 15, 100 + 8 * 10, 100 + 8 * 15 + 100 + 8 * 25, 100 + 8 * 10 + 80 + 8 * 12};
  // Drops the WM_SIZE from creation, which would upset the count of eight below.
  ClearLog();
  // The eight calls run in one task, so the UI loop does not get to read the server's
  // notifications between them.
  ui_->Run([&] {
    for (int i = 1; i <= 8; ++i)
      SetWindowPos(hwnd, nullptr, 100 + i * 15, 100 + i * 10, 100 + i * 25, 80 + i * 12, SWP_NOZORDER | SWP_NOACTIVATE);
  });
  ASSERT_TRUE(WaitUntil([&] {
    const RECT now = XGeometry(x);
    return EqualRect(&last, &now) != FALSE;
  }));
  // A close request sent now arrives after every notification of the moves.
  RequestClose(x);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == hwnd && s.msg == WM_CLOSE; }));
  // Each call changes the size and so logs one WM_SIZE. An old echo applied to the window would
  // show up as a ninth, even if the final size came out right.
  const std::vector<Seen> sizes = LogOf(hwnd, WM_SIZE);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(LOWORD(sizes.back().lparam), last.right - last.left);
  EXPECT_EQ(HIWORD(sizes.back().lparam), last.bottom - last.top);
  EXPECT_EQ(sizes.size(), 8u) << "no size but the eight asked for";
}

TEST_F(X11BackendTest, StackingFollowsTheZOrder) {
  HWND low = Open(RECT{800, 0, 900, 100}, 0xFF0000AA);
  HWND high = Open(RECT{850, 50, 950, 150}, 0xFF00AA00);
  WaitShown(low);
  WaitShown(high);
  // The windows overlap from (850, 50) to (900, 100), so the pixel at (875, 75) shows which one is
  // on top.
  EXPECT_TRUE(WaitUntil([] { return ScreenPixel(875, 75) == 0x00AA00u; }));
  ui_->Run([&] { SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); });
  EXPECT_TRUE(WaitUntil([] { return ScreenPixel(875, 75) == 0x0000AAu; }));
}

TEST_F(X11BackendTest, MinimiseAndRestoreWithoutAWindowManager) {
  HWND hwnd = Open(RECT{0, 600, 80, 680}, 0xFF999999, WS_OVERLAPPEDWINDOW);
  WaitShown(hwnd);
  ::Window x = XOf(hwnd);
  // Stays visible while the other window is minimised, so that there is somewhere to receive the
  // later event.
  HWND marker = Open(RECT{200, 600, 260, 660}, 0xFF999999);
  WaitShown(marker);
  ui_->Run([&] { ShowWindow(hwnd, SW_MINIMIZE); });
  EXPECT_TRUE(WaitUntil([&] { return !Viewable(x); }));
  // Our own state changes come back as property events; once a later
  // event has arrived they have been handled, and must not undo the minimise.
  MoveTo(230, 630);
  ASSERT_TRUE(WaitForMessage([&](const Seen& s) { return s.hwnd == marker && s.msg == WM_MOUSEMOVE; }));
  EXPECT_TRUE(IsIconic(hwnd));
  EXPECT_FALSE(Viewable(x));
  ui_->Run([&] { ShowWindow(hwnd, SW_RESTORE); });
  EXPECT_TRUE(WaitUntil([&] { return Viewable(x); }));
  RECT g = XGeometry(x);
  EXPECT_EQ(g.left, 0);
  EXPECT_EQ(g.top, 600);
}

TEST_F(X11BackendTest, LayeredWindowsUseTheArgbVisual) {
  HWND hwnd = Open(RECT{400, 600, 480, 680}, 0x80000080, WS_POPUP, WS_EX_LAYERED);
  WaitShown(hwnd);
  XVisualInfo vi{};
  // A server may offer no 32-bit TrueColor visual; the window is then expected to have the
  // screen's default depth.
  bool has_argb = XMatchVisualInfo(peer_, DefaultScreen(peer_), 32, TrueColor, &vi) != 0;
  XWindowAttributes a{};
  XGetWindowAttributes(peer_, XOf(hwnd), &a);
  EXPECT_EQ(a.depth, has_argb ? 32 : DefaultDepth(peer_, DefaultScreen(peer_)));
}

TEST_F(X11BackendTest, WorkAreaComesFromTheServer) {
  WaitShown(Open(RECT{0, 0, 10, 10}, 0xFF000000));  // the UI loop now watches the connection
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
  // The property holds x, y, width and height, so the bottom edge is 24 + 740 = 764. Xlib takes
  // 32-bit items as an array of long, whatever the size of long.
  long area[4] = {0, 24, 1280, 740};
  XChangeProperty(peer_, DefaultRootWindow(peer_), XInternAtom(peer_, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
  XFlush(peer_);
  // The change reaches the backend as an event, so the work area is polled until it follows.
  EXPECT_TRUE(WaitUntil([] {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work.top == 24 && work.bottom == 764;
  }));
  // The server outlives this test, so the property is removed to keep a reduced work area from the
  // tests that come after.
  XDeleteProperty(peer_, DefaultRootWindow(peer_), XInternAtom(peer_, "_NET_WORKAREA", False));
  XFlush(peer_);
}

}  // namespace
