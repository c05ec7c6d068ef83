// Window capture to file: a painted 1000 x 664 window is captured and
// written by its file name's ending; other endings and missing folders
// write nothing and answer false.
#include "controls/window_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"

namespace {

constexpr int kWidth = 1000, kHeight = 664;

// Left half red, right half blue.
LRESULT CALLBACK PaintedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps{};
    // BeginPaint clears the window's update region, which is the condition SetUp waits for before
    // it captures.
    HDC hdc = BeginPaint(hwnd, &ps);
    HBRUSH red = CreateSolidBrush(RGB(220, 30, 40)), blue = CreateSolidBrush(RGB(20, 60, 200));
    RECT left{0, 0, kWidth / 2, kHeight}, right{kWidth / 2, 0, kWidth, kHeight};
    FillRect(hdc, &left, red);
    FillRect(hdc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

using testing_support::FileHead;
using testing_support::NearColour;
using testing_support::PictureFile;
using testing_support::ReadPictureFile;

// Each test gets its own window, bitmap and files_ folder, so the check for an empty folder in the
// last test can't be upset by files another test saved.
class WindowCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaintedProc;
    wc.lpszClassName = L"window_capture_test";
    // The result is ignored because the class stays registered after the first test in the
    // process, so later calls fail harmlessly; CreateWindowExW still finds it by name.
    RegisterClassW(&wc);
    // WS_POPUP without a border or caption makes the client area the full kWidth x kHeight, so
    // captured pixels line up with the painted halves.
    hwnd_ = CreateWindowExW(0, L"window_capture_test", L"capture", WS_POPUP | WS_VISIBLE, 30, 20, kWidth, kHeight,
                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd_);
    UpdateWindow(hwnd_);
    ASSERT_TRUE(testing_support::PumpUntil([&] {
      RECT r;
      return !GetUpdateRect(hwnd_, &r, FALSE);
    }));
    bitmap_ = CaptureWindowBitmap(hwnd_);
    ASSERT_TRUE(bitmap_);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp fails, so the bitmap may still be null here.
    if (bitmap_) DeleteObject(bitmap_);
    DestroyWindow(hwnd_);
  }
  std::string Path(const std::string& name) { return files_.path() + "/" + name; }

  testing_support::TempDataRoot files_;
  HWND hwnd_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

TEST_F(WindowCaptureTest, CaptureHoldsTheWindowsPicture) {
  BITMAP info{};
  ASSERT_TRUE(GetObjectW(bitmap_, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, kWidth);
  // The sign of the height is ignored, so a top-down or bottom-up bitmap both pass.
  EXPECT_EQ(std::abs(info.bmHeight), kHeight);
}

TEST_F(WindowCaptureTest, PngIsOpaqueRgbaOfTheWindowsSize) {
  ASSERT_TRUE(SaveBitmapToFile(Path("shot.png"), bitmap_));
  PictureFile d = ReadPictureFile(Path("shot.png"));
  EXPECT_EQ(d.width, kWidth);
  EXPECT_EQ(d.height, kHeight);
  EXPECT_EQ(d.channels, 4);
  bool opaque = true;
  // Starts at byte 3 and steps by 4 to visit the alpha byte of each pixel.
  for (size_t i = 3; i < d.rgba.size(); i += 4) opaque = opaque && d.rgba[i] == 255;
  EXPECT_TRUE(opaque);
  // Colours read as 0xAARRGGBB: RGB(220, 30, 40) is DC 1E 28 in hex, with FF for alpha.
  EXPECT_EQ(d.At(10, 10), 0xFFDC1E28u);
  EXPECT_EQ(d.At(kWidth - 10, kHeight - 10), 0xFF143CC8u);
}

TEST_F(WindowCaptureTest, BmpAndJpgKeepTheColours) {
  struct Case {
    const char* name;
    std::string magic;
    int tolerance;
  };
  // BMP must match exactly, while JPEG is lossy and gets a tolerance of 12.
  for (const Case& c : {Case{"shot.bmp", "BM", 0}, Case{"shot.jpg", "\xFF\xD8\xFF", 12}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SaveBitmapToFile(Path(c.name), bitmap_));
    EXPECT_EQ(FileHead(Path(c.name), c.magic.size()), c.magic);
    PictureFile d = ReadPictureFile(Path(c.name));
    EXPECT_EQ(d.width, kWidth);
    EXPECT_EQ(d.height, kHeight);
    EXPECT_TRUE(NearColour(d.At(100, 300), 0xFFDC1E28u, c.tolerance)) << std::hex << d.At(100, 300);
    EXPECT_TRUE(NearColour(d.At(900, 300), 0xFF143CC8u, c.tolerance)) << std::hex << d.At(900, 300);
  }
}

TEST_F(WindowCaptureTest, OtherEndingsAndMissingFoldersWriteNothing) {
  // Endings are matched by case, so "shot.JPG" and "shot.Png" are refused although ".jpg" and
  // ".png" work.
  for (const char* name : {"shot.JPG", "shot.jpeg", "shot.Png", "shot", "no_such_folder/shot.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SaveBitmapToFile(Path(name), bitmap_));
    EXPECT_FALSE(std::filesystem::exists(Path(name)));
  }
  EXPECT_FALSE(SaveBitmapToFile(Path("none.png"), nullptr));
  // Also proves that no_such_folder wasn't created along the way.
  EXPECT_TRUE(std::filesystem::is_empty(files_.path()));
}

}  // namespace
