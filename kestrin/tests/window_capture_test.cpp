// Window capture to file: a painted 1000 x 664 window is captured and
// written by its file name's ending; other endings and missing folders
// write nothing and answer false.
#include "controls/window_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr int kWidth = 1000, kHeight = 664;

// Left half red, right half blue.
LRESULT CALLBACK PaintedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps{};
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

struct Decoded {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> rgba;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
  }
};

Decoded Decode(const std::string& path) {
  Decoded d;
  stbi_uc* data = stbi_load(path.c_str(), &d.width, &d.height, &d.channels, 4);
  if (data) {
    d.rgba.assign(data, data + static_cast<size_t>(d.width) * d.height * 4);
    stbi_image_free(data);
  }
  return d;
}

bool Near(uint32_t argb, uint32_t expected, int tolerance) {
  for (int shift : {0, 8, 16, 24}) {
    int a = (argb >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

std::string Head(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(&bytes[0], static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

class WindowCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaintedProc;
    wc.lpszClassName = L"window_capture_test";
    RegisterClassW(&wc);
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
  EXPECT_EQ(std::abs(info.bmHeight), kHeight);
}

TEST_F(WindowCaptureTest, PngIsOpaqueRgbaOfTheWindowsSize) {
  ASSERT_TRUE(SaveBitmapToFile(Path("shot.png"), bitmap_));
  Decoded d = Decode(Path("shot.png"));
  EXPECT_EQ(d.width, kWidth);
  EXPECT_EQ(d.height, kHeight);
  EXPECT_EQ(d.channels, 4);
  bool opaque = true;
  for (size_t i = 3; i < d.rgba.size(); i += 4) opaque = opaque && d.rgba[i] == 255;
  EXPECT_TRUE(opaque);
  EXPECT_EQ(d.At(10, 10), 0xFFDC1E28u);
  EXPECT_EQ(d.At(kWidth - 10, kHeight - 10), 0xFF143CC8u);
}

TEST_F(WindowCaptureTest, BmpAndJpgKeepTheColours) {
  struct Case {
    const char* name;
    std::string magic;
    int tolerance;
  };
  for (const Case& c : {Case{"shot.bmp", "BM", 0}, Case{"shot.jpg", "\xFF\xD8\xFF", 12}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SaveBitmapToFile(Path(c.name), bitmap_));
    EXPECT_EQ(Head(Path(c.name), c.magic.size()), c.magic);
    Decoded d = Decode(Path(c.name));
    EXPECT_EQ(d.width, kWidth);
    EXPECT_EQ(d.height, kHeight);
    EXPECT_TRUE(Near(d.At(100, 300), 0xFFDC1E28u, c.tolerance)) << std::hex << d.At(100, 300);
    EXPECT_TRUE(Near(d.At(900, 300), 0xFF143CC8u, c.tolerance)) << std::hex << d.At(900, 300);
  }
}

TEST_F(WindowCaptureTest, OtherEndingsAndMissingFoldersWriteNothing) {
  for (const char* name : {"shot.JPG", "shot.jpeg", "shot.Png", "shot", "no_such_folder/shot.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SaveBitmapToFile(Path(name), bitmap_));
    EXPECT_FALSE(std::filesystem::exists(Path(name)));
  }
  EXPECT_FALSE(SaveBitmapToFile(Path("none.png"), nullptr));
  EXPECT_TRUE(std::filesystem::is_empty(files_.path()));
}

}  // namespace
