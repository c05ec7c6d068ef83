// Window pictures as files: a rectangle of a painted headless window as a
// JPEG in "imgtmp" with its colours, names of their own, empty rectangles
// and a JPEG that cannot be written; a bitmap saved by its file name's
// ending, checked by the file's signature and pixels.
#include "tools/WindowCapture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "common/path_util.h"
#include "common/string_util.h"
#include "common/window_capture.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"

namespace {

// The sizes and colours are shared by the painting and the checks: the halves meet at x = 200, and
// the sample points below are chosen from these numbers.
constexpr int kWidth = 400, kHeight = 300;
constexpr COLORREF kRed = RGB(220, 30, 40), kBlue = RGB(20, 60, 200), kGreen = RGB(30, 180, 60);

// Red left half, blue right half, a green square at (50, 50)-(150, 150).
LRESULT CALLBACK PaintedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    const struct {
      RECT r;
      COLORREF c;
    } parts[] = {{{0, 0, kWidth / 2, kHeight}, kRed}, {{kWidth / 2, 0, kWidth, kHeight}, kBlue},
                 {{50, 50, 150, 150}, kGreen}};
    // The order matters: the green square lies inside the red half, so it has to be filled last or
    // red would cover it.
    for (const auto& p : parts) {
      HBRUSH b = CreateSolidBrush(p.c);
      FillRect(dc, &p.r, b);
      DeleteObject(b);
    }
    // Ends the paint that BeginPaint began; the update region is now empty, which SetUp waits for.
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

using testing_support::FileHead;
using testing_support::PictureFile;
using testing_support::ReadPictureFile;

// Opaque and near the colour.
bool Near(uint32_t argb, COLORREF colour, int tolerance) {
  // A COLORREF keeps red in its low byte, while the pixels read back are 0xAARRGGBB, so the
  // channels are put together anew. kRed (220, 30, 40) becomes 0xFFDC1E28.
  const uint32_t expected = 0xFF000000u | GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
  return testing_support::NearColour(argb, expected, tolerance);
}

class WindowCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaintedProc;
    wc.lpszClassName = L"aulix_window_capture_test";
    // The result is not checked: once an earlier test in the same process has registered the name,
    // a repeat fails and the window uses that first registration, which has the same procedure.
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 30, 20, kWidth, kHeight, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd_);
    UpdateWindow(hwnd_);
    // Captures need painted pixels, so this pumps messages until no part of the window is waiting
    // for WM_PAINT.
    ASSERT_TRUE(testing_support::PumpUntil([&] {
      RECT r;
      return !GetUpdateRect(hwnd_, &r, FALSE);
    }));
    imgtmp_ = NormalizePath(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")));
  }
  void TearDown() override { DestroyWindow(hwnd_); }

  // Full paths, so that two calls can be compared as sets. The iterator throws if the folder is
  // missing, so imgtmp_ must exist even before the first capture.
  std::set<std::string> TempFiles() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(imgtmp_)) names.insert(e.path().string());
    return names;
  }

  testing_support::TempDataRoot root_;
  HWND hwnd_ = nullptr;
  std::string imgtmp_;
};

TEST_F(WindowCaptureTest, ARectangleBecomesAJpegOfItsColours) {
  // The numbers are left, top, right and bottom, so the picture is 240 - 40 = 200 wide and 140 -
  // 40 = 100 high, and its pixel (x, y) is the window's (x + 40, y + 40).
  const std::string path = CaptureWindowToJpeg(hwnd_, 40, 40, 240, 140);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind(imgtmp_ + "/", 0), 0u) << path;
  // The time in the name stops at seconds, so two captures within one second differ only by the
  // six characters after it.
  EXPECT_TRUE(std::regex_match(GetFileName(path),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_[A-Za-z0-9]{6}\.jpg)")))
      << path;
  EXPECT_EQ(FileHead(path, 3), "\xFF\xD8\xFF");
  const PictureFile d = ReadPictureFile(path);
  ASSERT_EQ(d.width, 200);
  ASSERT_EQ(d.height, 100);
  EXPECT_TRUE(Near(d.At(5, 5), kRed, 12)) << std::hex << d.At(5, 5);      // (45, 45)
  EXPECT_TRUE(Near(d.At(50, 50), kGreen, 12)) << std::hex << d.At(50, 50);  // (90, 90)
  EXPECT_TRUE(Near(d.At(190, 90), kBlue, 12)) << std::hex << d.At(190, 90);  // (230, 130)

  // A second capture at once gets a file of its own.
  const std::string again = CaptureWindowToJpeg(hwnd_, 40, 40, 240, 140);
  ASSERT_FALSE(again.empty());
  EXPECT_NE(again, path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(again));
}

TEST_F(WindowCaptureTest, NothingIsLeftForEmptyRectanglesOrAJpegThatCannotBeWritten) {
  // In order: no width, no height, negative width, both negative, negative height. Reversed edges
  // count as empty and are not swapped.
  const struct {
    int left, top, right, bottom;
  } cases[] = {{10, 10, 10, 50}, {10, 10, 50, 10}, {50, 10, 10, 50}, {0, 0, -5, -5}, {10, 60, 30, 20},
               // wider than any bitmap
               {0, 0, 70000, 1}};
  const std::set<std::string> before = TempFiles();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.right - c.left) + " x " + std::to_string(c.bottom - c.top));
    EXPECT_EQ(CaptureWindowToJpeg(hwnd_, c.left, c.top, c.right, c.bottom), "");
  }
  EXPECT_EQ(TempFiles(), before);

  // Files may not grow past 100 bytes for a moment: the JPEG cannot be
  // written, and the file made for it goes again.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Only the soft limit is lowered; keeping the hard one lets the old value be set again without
  // privileges.
  const rlimit small{100, old.rlim_max};
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error instead.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string path = CaptureWindowToJpeg(hwnd_, 0, 0, 200, 200);
  // The limit holds for the whole process, so it is lifted before the checks, and before the
  // signal gets its old handling back.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(path, "");
  EXPECT_EQ(TempFiles(), before);
}

TEST_F(WindowCaptureTest, ABitmapIsSavedInTheFormatItsNameAsksFor) {
  HBITMAP bitmap = CaptureWindowBitmap(hwnd_);
  ASSERT_TRUE(bitmap);
  const std::string png = "\x89PNG", bmp = "BM", jpeg = "\xFF\xD8\xFF";
  struct Case {
    const char* name;
    std::string signature;
    int tolerance;
  };
  // Case does not matter and only the last ending counts, so a.bmp.png is a PNG. An unknown ending
  // or none also gives PNG. PNG and BMP must match exactly; JPEG is lossy and gets a tolerance of
  // 12.
  const Case cases[] = {
      {"a.png", png, 0},   {"a.bmp", bmp, 0},   {"a.jpg", jpeg, 12}, {"a.jpeg", jpeg, 12},
      {"b.JPG", jpeg, 12}, {"b.Bmp", bmp, 0},   {"a.PNG", png, 0},   {"a.gif", png, 0},
      {"noending", png, 0}, {"a.bmp.png", png, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root_.path() + "/" + c.name;
    ASSERT_TRUE(SaveBitmapToFile(path, bitmap));
    EXPECT_EQ(FileHead(path, c.signature.size()), c.signature);
    const PictureFile d = ReadPictureFile(path);
    ASSERT_EQ(d.width, kWidth);
    ASSERT_EQ(d.height, kHeight);
    if (c.signature == png) {
      EXPECT_EQ(d.channels, 4) << "RGBA";
    }
    bool opaque = true;
    // Four bytes a pixel with alpha last, so the alphas are at 3, 7, 11 and so on.
    for (size_t i = 3; i < d.rgba.size(); i += 4) opaque = opaque && d.rgba[i] == 255;
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(Near(d.At(20, 250), kRed, c.tolerance)) << std::hex << d.At(20, 250);
    EXPECT_TRUE(Near(d.At(100, 100), kGreen, c.tolerance)) << std::hex << d.At(100, 100);
    EXPECT_TRUE(Near(d.At(380, 20), kBlue, c.tolerance)) << std::hex << d.At(380, 20);
  }
  // A missing folder is not created for the caller; the save fails, as it does for a null bitmap.
  EXPECT_FALSE(SaveBitmapToFile(root_.path() + "/no_such_folder/a.png", bitmap));
  EXPECT_FALSE(SaveBitmapToFile(root_.path() + "/none.png", nullptr));
  // The captured bitmap belongs to the caller, and one handle serves all the saves above, so it is
  // deleted only here.
  DeleteObject(bitmap);
}

}  // namespace
