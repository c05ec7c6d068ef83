// The open dialog as a real X window under Xvfb, used with XTest as a
// user would: a click and a Ctrl+click in the list and a click on the open
// button; then a name typed into the name box and Enter. The screen's
// picture of the dialog is saved.
#include <win32/commdlg.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "testing/xtest_input.h"
#include "testing/xvfb.h"

// Xlib last: its macros clash with other names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using dialog_test::DialogThread;
using dialog_test::FindDialog;
using dialog_test::IsFileDialog;
using dialog_test::WaitUntil;

// The colour expected at a point on the open button, as 0xRRGGBB.
constexpr uint32_t kAccent = 0x2A89FF;

// Reads one pixel from the root window, so it sees whatever is really displayed there. A failed
// read gives 0, which looks the same as black. The point must lie inside the screen, as XGetImage
// raises an X error otherwise.
uint32_t ScreenPixel(Display* dpy, int x, int y) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const uint32_t p = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return p;
}

// What the screen shows of the rectangle.
bool ReadScreen(Display* dpy, const RECT& r, testing_support::WindowPixels* out) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), r.left, r.top, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return false;
  testing_support::WindowPixels& px = *out;
  px.width = w;
  px.height = h;
  // Widened to size_t before multiplying, so the byte count is not computed in int.
  px.bgra.resize(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      uint8_t* d = &px.bgra[(static_cast<size_t>(y) * w + x) * 4];
      // Splits 0xRRGGBB into blue, green, red and an opaque alpha: 0x2A89FF becomes FF 89 2A FF.
      d[0] = p & 0xFF, d[1] = (p >> 8) & 0xFF, d[2] = (p >> 16) & 0xFF, d[3] = 255;
    }
  XDestroyImage(image);
  return true;
}

// The screen shows the window's whole picture.
bool OnScreen(Display* dpy, HWND hwnd, const RECT& r) {
  // Compares what the X server displays with the window's own surface. The sizes must agree first,
  // because the loops below index both pictures by the screen's dimensions.
  testing_support::WindowPixels screen, surface;
  if (!dialog_test::Painted(hwnd) || !ReadScreen(dpy, r, &screen) ||
      !testing_support::ReadWindowPixels(hwnd, &surface) || screen.width != surface.width ||
      screen.height != surface.height)
    return false;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x)
      if ((screen.At(x, y) & 0xFFFFFF) != (surface.At(x, y) & 0xFFFFFF)) return false;
  return true;
}

// Holds what both tests share: the X server, the folder of pictures, a second X connection that
// plays the user, and the buffer the dialog answers into. The server and folder are members, so
// they exist before SetUp and outlast TearDown.
class X11FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() + "/pictures";
    std::filesystem::create_directories(folder_);
    for (const char* name : {"a.png", "b.png", "c.png"}) std::ofstream(folder_ + "/" + name) << name;
    // Chosen before any dialog is opened, so that the dialogs become real X windows; TearDown
    // shuts the backend down again.
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    dpy_ = XOpenDisplay(xvfb_.name().c_str());
    ASSERT_NE(dpy_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so the connection may still be null.
    if (dpy_) XCloseDisplay(dpy_);
    win32_ShutdownDisplayBackend();
  }
  OPENFILENAMEA Ofn() {
    // An empty string here means that no file name is proposed. The returned structure points into
    // buffer_ and folder_, so both must stay alive and unchanged while the dialog is open.
    std::memset(buffer_, 0, sizeof buffer_);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    // Pairs of description and pattern, each ended by a NUL, with an empty string closing the
    // list. The written \0 ends the pattern and the literal's own terminator ends the list.
    ofn.lpstrFilter = "图片\0*.png\0";
    ofn.lpstrFile = buffer_;
    ofn.nMaxFile = sizeof buffer_;
    ofn.lpstrInitialDir = folder_.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT;
    return ofn;
  }
  // The dialog on the screen, its open button painted.
  HWND Shown(RECT* rect) {
    HWND dialog = FindDialog(L"打开", IsFileDialog);
    if (!dialog) return nullptr;
    // The rectangle is read again on every try, so the one handed back belongs to the moment when
    // screen and surface matched, and clicks can be placed from it.
    const bool painted = WaitUntil([&] {
      GetWindowRect(dialog, rect);
      return win32_GetX11Window(dialog) != 0 && OnScreen(dpy_, dialog, *rect);
    });
    EXPECT_EQ(ScreenPixel(dpy_, rect->right - 100, rect->bottom - 79), kAccent) << "the open button";
    return painted ? dialog : nullptr;
  }
  // Control is pressed, the click made and Control released over one connection, which keeps them
  // in that order. Without the release, later input would still count as Ctrl input. The flush
  // sends requests that Xlib may still be buffering.
  void Click(int x, int y, bool control = false) {
    const KeyCode ctrl = XKeysymToKeycode(dpy_, XK_Control_L);
    if (control) XTestFakeKeyEvent(dpy_, ctrl, True, CurrentTime);
    testing_support::XTestInput(dpy_).Click(x, y);
    if (control) XTestFakeKeyEvent(dpy_, ctrl, False, CurrentTime);
    XFlush(dpy_);
  }

  testing_support::XvfbDisplay xvfb_;
  testing_support::TempDataRoot root_;
  Display* dpy_ = nullptr;
  std::string folder_;
  char buffer_[1024];
};

TEST_F(X11FileDialog, ClicksInTheListAndOnOpen) {
  OPENFILENAMEA ofn = Ofn();
  // The lambda refers to ofn, which is declared first and so outlives the thread object. buffer_
  // is read only after Wait.
  DialogThread<BOOL> shown([&] { return GetOpenFileNameA(&ofn); });
  RECT r{};
  HWND dialog = Shown(&r);
  ASSERT_NE(dialog, nullptr);
  const std::string path = testing::TempDir() + "x11_file_dialog.png";
  testing_support::WindowPixels screen;
  ASSERT_TRUE(ReadScreen(dpy_, r, &screen));
  ASSERT_TRUE(testing_support::WritePng(screen, path));
  std::printf("screenshot: %s\n", path.c_str());

  // The list starts 82 pixels down; rows are 24 high.
  Click(r.left + 60, r.top + 82 + 12);
  // Waits until the first click has shown its effect before the Ctrl+click adds to the selection.
  ASSERT_TRUE(WaitUntil([&] { return dialog_test::ItemText(dialog, edt1) == L"a.png"; }));
  // The middle of the third row: 82 + 48 + 12 = 142 pixels down, in a row spanning 130 to 154.
  Click(r.left + 60, r.top + 82 + 2 * 24 + 12, true);
  // Several names are shown quoted and separated by spaces, while a single one stands bare.
  ASSERT_TRUE(WaitUntil([&] { return dialog_test::ItemText(dialog, edt1) == L"\"a.png\" \"c.png\""; }));
  Click(r.right - 60, r.bottom - 80);
  BOOL result = FALSE;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_TRUE(result);
  std::vector<std::string> parts;
  // A multiple selection comes back as the folder, then each name, all NUL-terminated, with an
  // empty string at the end. Stepping by length + 1 lands on the next entry, and the empty one
  // stops the loop.
  for (const char* p = buffer_; *p; p += std::strlen(p) + 1) parts.push_back(p);
  EXPECT_EQ(parts, (std::vector<std::string>{folder_, "a.png", "c.png"}));
}

TEST_F(X11FileDialog, ANameTypedIntoTheBoxAndEnter) {
  OPENFILENAMEA ofn = Ofn();
  DialogThread<BOOL> shown([&] { return GetOpenFileNameA(&ofn); });
  RECT r{};
  HWND dialog = Shown(&r);
  ASSERT_NE(dialog, nullptr);
  // The name box has the focus from the start.
  testing_support::XTestInput(dpy_).Type("b.pngx");
  // Removes the surplus x typed above, so the test covers editing as well as typing.
  testing_support::XTestInput(dpy_).Tap(XK_BackSpace);
  XFlush(dpy_);
  // Enter is held back until the box reads b.png, so the dialog cannot accept a half-typed name.
  ASSERT_TRUE(WaitUntil([&] { return dialog_test::ItemText(dialog, edt1) == L"b.png"; }));
  testing_support::XTestInput(dpy_).Type("\r");
  XFlush(dpy_);
  BOOL result = FALSE;
  ASSERT_TRUE(shown.Wait(&result));
  EXPECT_TRUE(result);
  // With one file chosen the buffer holds a single full path, not the folder and name apart, even
  // though multiple selection is allowed.
  EXPECT_EQ(std::string(buffer_), folder_ + "/b.png");
}

}  // namespace
