// A remote frame handed to the output device ends up in a window when the
// sink draws it there, as the video tiles do.
#include <gdi/gdi.h>
#include <windows.h>

#include "optivo/WindowOutputDevice.h"
#include "optivo/tests/test_support.h"

namespace {

constexpr int kWindowWidth = 160;
constexpr int kWindowHeight = 120;

// Stands in for the window core's surface of one window.
struct Surface {
  HWND hwnd = nullptr;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kWindowWidth * kWindowHeight, 0);
  int releases = 0;
};

BOOL Acquire(HWND hwnd, gdi_WindowSurface* out, void* context) {
  auto* s = static_cast<Surface*>(context);
  if (hwnd != s->hwnd) return FALSE;
  out->bits = s->pixels.data();
  out->width = kWindowWidth;
  out->height = kWindowHeight;
  out->stride = kWindowWidth * 4;
  return TRUE;
}

void ReleaseSurface(HWND, const RECT*, void* context) { ++static_cast<Surface*>(context)->releases; }

// Draws each frame stretched over the window's client area.
class WindowSink : public Kavmo::IVideoFilter {
 public:
  explicit WindowSink(HWND hwnd) : hwnd_(hwnd) {}
  void OnFrame(const void* buffer, int width, int height, int) override {
    HDC dc = GetDC(hwnd_);
    if (!dc) return;
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, 0, 0, kWindowWidth, kWindowHeight, 0, 0, width, height, buffer, &bmi, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(hwnd_, dc);
  }

 private:
  HWND hwnd_;
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return DefWindowProcW(hwnd, msg, wparam, lparam); }

TEST(WindowOutputDeviceTest, RenderedFramesReachTheWindowThroughTheSink) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = L"OptivoRenderTest";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, L"OptivoRenderTest", L"", 0, 0, 0, kWindowWidth, kWindowHeight, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  Surface surface;
  surface.hwnd = hwnd;
  gdi_WindowSurfaceProvider provider{};
  provider.acquire = Acquire;
  provider.release = ReleaseSurface;
  provider.context = &surface;
  gdi_SetWindowSurfaceProvider(&provider);

  // 320 x 240 RGB24: left half red, right half blue (bytes B, G, R).
  std::vector<uint8_t> frame(320 * 240 * 3);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &frame[(y * 320 + x) * 3];
      p[0] = x < 160 ? 0 : 255;
      p[2] = x < 160 ? 255 : 0;
    }
  }
  optivo::CWindowOutputDevice output;
  WindowSink sink(hwnd);
  output.SetSink(&sink);
  output.Render(frame.data(), 320, 240);

  EXPECT_EQ(surface.releases, 1);
  auto pixel = [&](int x, int y) { return surface.pixels[y * kWindowWidth + x] & 0x00FFFFFFu; };
  EXPECT_EQ(pixel(10, 60), 0x00FF0000u);   // red
  EXPECT_EQ(pixel(150, 60), 0x000000FFu);  // blue
  EXPECT_EQ(pixel(70, 119), 0x00FF0000u);

  output.Render(nullptr, 320, 240);
  EXPECT_EQ(surface.releases, 1);
  gdi_SetWindowSurfaceProvider(nullptr);
  DestroyWindow(hwnd);
}

TEST(WindowOutputDeviceTest, ChangingTheSinkWaitsForAFrameCallInProgress) {
  std::vector<uint8_t> frame(4 * 4 * 3);
  for (bool update : {false, true}) {
    SCOPED_TRACE(update ? "UpdateSink" : "SetSink");
    optivo::CWindowOutputDevice output;
    optivo_test::GateSink sink;
    output.SetSink(&sink);
    EXPECT_TRUE(optivo_test::ChangeWaitsForTheFrameCall(
        &sink, [&] { output.Render(frame.data(), 4, 4); },
        [&] { update ? output.UpdateSink(nullptr) : output.SetSink(nullptr); }));
    // The cleared sink is not called again.
    output.Render(frame.data(), 4, 4);
    EXPECT_EQ(sink.frames(), 1);
  }
}

}  // namespace
