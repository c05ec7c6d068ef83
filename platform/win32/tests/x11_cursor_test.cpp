// Cursors and window icons on a real X server (Xvfb): the pointer's cursor
// image is read back with XFixes from a second connection.
#include <windows.h>

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/xvfb.h"

namespace {

using testing_support::UiThread;

HCURSOR g_chosen = nullptr;  // what the window picks on WM_SETCURSOR; UI thread

// Returning TRUE ends the handling of WM_SETCURSOR. With g_chosen null, or outside the client
// area, DefWindowProcW decides and falls back on the class cursor.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_SETCURSOR && LOWORD(lparam) == HTCLIENT && g_chosen) {
    SetCursor(g_chosen);
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The condition is tried before the clock, so one that already holds succeeds at once. It runs on
// the calling thread, about every 5 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct CursorShot {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<uint32_t> pixels;  // premultiplied ARGB
  // The hot spot counts too, so two cursors with equal pixels but different hot spots differ.
  bool operator==(const CursorShot& o) const {
    return width == o.width && height == o.height && xhot == o.xhot && yhot == o.yhot && pixels == o.pixels;
  }
};

// Low byte first, as the file format wants: 0x1234 is stored as 34 12.
void Put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A one-entry 32-bit .cur file of `argb` (top row first).
std::vector<uint8_t> CurFile(int w, int h, int hot_x, int hot_y, const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> bmp;
  Put32(bmp, 40);
  Put32(bmp, static_cast<uint32_t>(w));
  // The header's height covers the colour rows and the mask rows together, so a 16-row image is
  // stored as 32.
  Put32(bmp, static_cast<uint32_t>(h * 2));
  Put16(bmp, 1);
  Put16(bmp, 32);
  // Six zero fields fill the header up to its stated size: 16 + 6 * 4 = 40 bytes.
  for (int i = 0; i < 6; ++i) Put32(bmp, 0);
  // Rows are stored bottom first, while argb has the top row first.
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) Put32(bmp, argb[static_cast<size_t>(y) * w + x]);
  // The mask has one bit per pixel, with rows padded to 4 bytes. A 24x16 image needs 4 * 16 = 64
  // bytes. All zero, it masks nothing out and leaves transparency to the alpha channel.
  bmp.insert(bmp.end(), static_cast<size_t>((w + 31) / 32 * 4 * h), 0);
  std::vector<uint8_t> f;
  Put16(f, 0);
  Put16(f, 2);
  Put16(f, 1);
  // Width and height have one byte each, so sizes must stay below 256 to be stored as they are.
  f.push_back(static_cast<uint8_t>(w));
  f.push_back(static_cast<uint8_t>(h));
  f.push_back(0);
  f.push_back(0);
  Put16(f, static_cast<unsigned>(hot_x));
  Put16(f, static_cast<unsigned>(hot_y));
  Put32(f, static_cast<uint32_t>(bmp.size()));
  // The image starts after the 6-byte file header and the single 16-byte entry.
  Put32(f, 22);
  f.insert(f.end(), bmp.begin(), bmp.end());
  return f;
}

class X11CursorTest : public ::testing::Test {
 protected:
  // The server, the peer connection, the UI thread and the window class are shared by the whole
  // suite. A failure to connect is only recorded here, and SetUp turns it into a failure of each
  // test.
  static void SetUpTestSuite() {
    unsetenv("KESTRIN_DISPLAY");
    xvfb_ = new testing_support::XvfbDisplay();
    peer_ = XOpenDisplay(xvfb_->name().c_str());
    int event_base = 0, error_base = 0;
    xfixes_ = peer_ && XFixesQueryExtension(peer_, &event_base, &error_base);
    ui_ = new UiThread();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"x11_cursor_test";
    wc.hCursor = LoadCursorW(nullptr, IDC_CROSS);
    RegisterClassExW(&wc);
  }
  static void TearDownTestSuite() {
    // The UI thread goes first, while the display backend it uses is still up. The server goes
    // last, after both of its clients have let go.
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
    ASSERT_TRUE(xfixes_);
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  }
  void TearDown() override {
    // A window can only be destroyed by the thread that created it. IsWindow also covers a test
    // that never opened one.
    ui_->Run([this] {
      g_chosen = nullptr;
      if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    });
  }

  HWND Open(RECT r) {
    ui_->Run([&] {
      hwnd_ = CreateWindowExW(0, L"x11_cursor_test", L"cursor", WS_POPUP, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
      ShowWindow(hwnd_, SW_SHOW);
      UpdateWindow(hwnd_);
    });
    // Waits until the server itself reports the window as viewable, seen from the peer's
    // connection. Pointer moves before that would not land on it.
    EXPECT_TRUE(WaitUntil([&] {
      XWindowAttributes a{};
      ::Window w = static_cast<::Window>(win32_GetX11Window(hwnd_));
      return w && XGetWindowAttributes(peer_, w, &a) && a.map_state == IsViewable;
    }));
    return hwnd_;
  }

  static void MoveTo(int x, int y) {
    // Screen -1 means the one the pointer is on. The move is only sent, not waited for, so callers
    // poll Shot or call XSync.
    XTestFakeMotionEvent(peer_, -1, x, y, CurrentTime);
    XFlush(peer_);
  }

  // Gives an empty shot when the server returns no image, so callers that poll can simply try
  // again.
  static CursorShot Shot() {
    CursorShot s;
    XFixesCursorImage* img = XFixesGetCursorImage(peer_);
    if (!img) return s;
    s.width = img->width;
    s.height = img->height;
    s.xhot = img->xhot;
    s.yhot = img->yhot;
    for (size_t i = 0; i < static_cast<size_t>(img->width) * img->height; ++i)
      s.pixels.push_back(static_cast<uint32_t>(img->pixels[i]));
    XFree(img);
    return s;
  }

  // The image of a font cursor, shown by the peer's own window.
  static CursorShot FontCursorShot(unsigned shape) {
    // From over the bare root, so the change is seen.
    MoveTo(5, 5);
    // Makes the server carry out the move first, so that the shot below shows the root's cursor.
    XSync(peer_, False);
    CursorShot before = Shot();
    ::Window w = XCreateSimpleWindow(peer_, DefaultRootWindow(peer_), 1000, 600, 50, 50, 0, 0, 0);
    Cursor c = XCreateFontCursor(peer_, shape);
    XDefineCursor(peer_, w, c);
    XMapRaised(peer_, w);
    XSync(peer_, False);
    // Falls inside the 50x50 window at 1000, 600, which the XSync above has already mapped.
    MoveTo(1020, 620);
    CursorShot shot;
    // Waits for any change from the root's cursor, so a shape that looks just like it would time
    // out here.
    EXPECT_TRUE(WaitUntil([&] {
      shot = Shot();
      return !(shot == before);
    }));
    XDestroyWindow(peer_, w);
    XFreeCursor(peer_, c);
    XSync(peer_, False);
    return shot;
  }

  static testing_support::XvfbDisplay* xvfb_;
  static Display* peer_;
  static bool xfixes_;
  static UiThread* ui_;
  HWND hwnd_ = nullptr;
};

testing_support::XvfbDisplay* X11CursorTest::xvfb_ = nullptr;
Display* X11CursorTest::peer_ = nullptr;
bool X11CursorTest::xfixes_ = false;
UiThread* X11CursorTest::ui_ = nullptr;

TEST_F(X11CursorTest, TheClassCursorShowsOverTheWindow) {
  CursorShot cross = FontCursorShot(XC_crosshair);
  CursorShot arrow = FontCursorShot(XC_left_ptr);
  // Were the two images equal, the checks below could not tell a changed cursor from an unchanged
  // one.
  ASSERT_FALSE(cross == arrow);
  Open(RECT{100, 100, 300, 250});
  MoveTo(150, 150);
  EXPECT_TRUE(WaitUntil([&] { return Shot() == cross; }));
  // SetClassLongPtr changes what the next move shows.
  ui_->Run([&] {
    SetClassLongPtrW(hwnd_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
  });
  MoveTo(160, 160);
  EXPECT_TRUE(WaitUntil([&] { return Shot() == arrow; }));
  // The class is shared by the suite, so its cursor is put back for the tests that follow.
  ui_->Run([&] {
    SetClassLongPtrW(hwnd_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_CROSS)));
  });
}

TEST_F(X11CursorTest, AFileCursorShowsWithItsPixelsAndHotSpot) {
  testing_support::TempDataRoot root;
  std::vector<uint32_t> argb(24 * 16);
  // Cycles through opaque red, half-transparent white and fully transparent pixels.
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = (i % 3 == 0) ? 0xFFFF0000u : (i % 3 == 1) ? 0x80FFFFFFu : 0u;
  std::string path = std::string(std::getenv("KESTRIN_DATA_ROOT")) + "/pen.cur";
  std::vector<uint8_t> file = CurFile(24, 16, 3, 11, argb);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  // Widens byte by byte, which is right for an ASCII path.
  std::wstring wpath(path.begin(), path.end());
  HCURSOR pen = nullptr;
  ui_->Run([&] {
    // Loaded and stored on the UI thread, the same one on which Proc reads g_chosen.
    pen = LoadCursorFromFileW(wpath.c_str());
    g_chosen = pen;
  });
  // Checked out here because an ASSERT inside the lambda would leave only the lambda, not the
  // test.
  ASSERT_NE(pen, nullptr);
  CursorShot want;
  want.width = 24;
  want.height = 16;
  want.xhot = 3;
  want.yhot = 11;
  // The server reports premultiplied colour: white at alpha 0x80 becomes 0x80 in each channel.
  // Opaque red and zero stay as they are.
  for (uint32_t px : argb) want.pixels.push_back(px == 0x80FFFFFFu ? 0x80808080u : px);
  Open(RECT{100, 100, 300, 250});
  MoveTo(170, 170);
  EXPECT_TRUE(WaitUntil([&] { return Shot() == want; }));
  ui_->Run([&] { EXPECT_EQ(GetCursor(), pen); });

  // SetCursor(null) hides the cursor: an empty image.
  ui_->Run([&] { SetCursor(nullptr); });
  EXPECT_TRUE(WaitUntil([&] {
    CursorShot s = Shot();
    for (uint32_t px : s.pixels)
      if (px) return false;
    // An empty pixel list means the shot failed, which must not pass for a hidden cursor.
    return !s.pixels.empty();
  }));
  ui_->Run([&] {
    // Cleared before the cursor is destroyed, so Proc cannot set a dead handle.
    g_chosen = nullptr;
    DestroyCursor(pen);
  });
}

TEST_F(X11CursorTest, TheWindowIconIsPublishedAsArgbData) {
  testing_support::TempDataRoot root;
  std::vector<uint32_t> argb(16 * 16);
  // The factor is odd, so all 256 pixels differ and a shifted or flipped image is noticed. Pixel
  // 17, for example, is 0xFF112233.
  for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203u & 0xFFFFFFu);
  std::string path = std::string(std::getenv("KESTRIN_DATA_ROOT")) + "/app.ico";
  std::vector<uint8_t> file = CurFile(16, 16, 0, 0, argb);
  // Byte 2 is the low byte of the type field, where CurFile wrote 2.
  file[2] = 1;  // an icon, not a cursor
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  std::wstring wpath(path.begin(), path.end());
  HWND hwnd = Open(RECT{100, 100, 200, 200});
  HICON icon = nullptr;
  ui_->Run([&] {
    // Zero sizes without LR_DEFAULTSIZE keep the file's own size, here 16x16.
    icon = static_cast<HICON>(LoadImageW(nullptr, wpath.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  });
  ASSERT_NE(icon, nullptr);
  ::Window w = static_cast<::Window>(win32_GetX11Window(hwnd));
  Atom net_wm_icon = XInternAtom(peer_, "_NET_WM_ICON", False);
  std::vector<unsigned long> got;
  // Clears the old result first, so a missing property or one of another type gives false. Both
  // waits below build on that.
  auto read = [&] {
    got.clear();
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // False leaves the property in place, as the wait may read it more than once. The limit of
    // 65536 items is well above the 258 needed.
    if (XGetWindowProperty(peer_, w, net_wm_icon, 0, 1 << 16, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success && data) {
      auto* longs = reinterpret_cast<unsigned long*>(data);
      got.assign(longs, longs + n);
      XFree(data);
    }
    return !got.empty();
  };
  ASSERT_TRUE(WaitUntil(read));
  // The property holds the width, the height and then 16 * 16 pixels with the top row first.
  ASSERT_EQ(got.size(), 2u + 256u);
  EXPECT_EQ(got[0], 16u);
  EXPECT_EQ(got[1], 16u);
  for (size_t i = 0; i < argb.size(); ++i) ASSERT_EQ(got[2 + i] & 0xFFFFFFFFu, argb[i]) << i;  // Xlib widens to long

  // Taking the icon away removes the property.
  ui_->Run([&] { SendMessageW(hwnd, WM_SETICON, ICON_BIG, 0); });
  EXPECT_TRUE(WaitUntil([&] { return !read(); }));
  // Destroyed only once the window has given the icon up.
  ui_->Run([&] { DestroyIcon(icon); });
}

}  // namespace
