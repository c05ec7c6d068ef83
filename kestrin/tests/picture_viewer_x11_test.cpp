// The picture viewer as a user sees it on a real X server: the picture
// where the fit puts it, the surface's key colour see-through, so the
// frame's backdrop shows around the picture; the screen read back.
#include <windows.h>

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "gdi/gdiplus.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xvfb.h"
#include "whiteboard/ui_view_picture.h"

// Xlib last: its Status and None macros break the layer's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// 600 x 800: blue with an orange right half.
std::wstring WritePicture(const std::string& path) {
  Gdiplus::Bitmap bitmap(600, 800, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(255, 40, 90, 200));
    Gdiplus::SolidBrush orange(Gdiplus::Color(255, 250, 150, 30));
    g.FillRectangle(&orange, 300, 0, 300, 800);
  }
  UINT count = 0, size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  const std::wstring wide = Utf8ToWide(path);
  for (UINT i = 0; i < count; ++i)
    if (std::wstring(codecs[i].MimeType) == L"image/bmp") bitmap.Save(wide.c_str(), &codecs[i].Clsid);
  return wide;
}

TEST(PictureViewerOnX11, TheKeyColourIsSeeThroughAndTheBackdropShowsAroundThePicture) {
  testing_support::TempDataRoot root;
  setenv("KESTRIN_DISPLAY", "x11", 1);
  testing_support::XvfbDisplay xvfb;
  Display* peer = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  {
    testing_support::UiThread ui;
    HWND frame = nullptr;
    ui_view_picture_base* surface = nullptr;
    const std::wstring picture = WritePicture(root.path() + "/tall.bmp");
    ui.Run([&] {
      auto* viewer = new ui_view_picture(picture, 0);
      frame = viewer->Create(nullptr, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0);
      ASSERT_NE(frame, nullptr);
      MoveWindow(frame, 0, 0, 1000, 668, TRUE);
      viewer->ShowWindow(true, true);
      surface = viewer->surface;
    });
    // The surface follows the frame once the server has placed both.
    RECT client{};
    EXPECT_TRUE(testing_support::PumpUntil([&] {
      ui.Run([&] { GetClientRect(surface->GetHWND(), &client); });
      return client.right == 1000 && client.bottom == 622;
    })) << client.right << "x" << client.bottom << " " << [&] {
      RECT w{}, f{};
      ui.Run([&] { GetWindowRect(surface->GetHWND(), &w); GetWindowRect(frame, &f); });
      return std::to_string(w.left) + "," + std::to_string(w.top) + "," + std::to_string(w.right) + "," + std::to_string(w.bottom) + " frame " + std::to_string(f.left) + "," + std::to_string(f.top) + "," + std::to_string(f.right) + "," + std::to_string(f.bottom);
    }();
    ui.Run([&] {
      surface->FitPicture();
      EXPECT_FLOAT_EQ(surface->zoom(), 0.5f);
    });
    auto pixel = [&](int x, int y) { return testing_support::ScreenPixel(peer, x, y); };
    // The picture at (350, 93) of the surface, itself 46 pixels below the frame's top.
    const int top = 46 + 93;
    EXPECT_TRUE(testing_support::PumpUntil([&] { return pixel(350 + 60, top + 200) == 0x285AC8u; }))
        << std::hex << pixel(350 + 60, top + 200);
    EXPECT_EQ(pixel(350 + 240, top + 200), 0xFA961Eu);
    {
      XImage* shot = XGetImage(peer, DefaultRootWindow(peer), 0, 0, 1000, 668, AllPlanes, ZPixmap);
      testing_support::WindowPixels p;
      p.width = 1000;
      p.height = 668;
      p.bgra.resize(size_t(1000) * 668 * 4);
      for (int y = 0; y < 668; ++y)
        for (int x = 0; x < 1000; ++x) {
          const unsigned long v = XGetPixel(shot, x, y);
          uint8_t* d = &p.bgra[(size_t(y) * 1000 + x) * 4];
          d[0] = uint8_t(v), d[1] = uint8_t(v >> 8), d[2] = uint8_t(v >> 16), d[3] = 255;
        }
      XDestroyImage(shot);
      const std::string folder = GetExeDirectory() + "/../screenshots";
      std::filesystem::create_directories(folder);
      EXPECT_TRUE(testing_support::WritePng(p, folder + "/picture_viewer_x11.png"));
    }
    // Around it, where the surface paints its key colour, the backdrop.
    for (POINT p : {POINT{100, 300}, POINT{900, 300}, POINT{500, top - 20}, POINT{300, 640}})
      EXPECT_EQ(pixel(p.x, p.y), 0x2E3238u) << p.x << "," << p.y;
    XImage* all = XGetImage(peer, DefaultRootWindow(peer), 0, 46, 1000, 622, AllPlanes, ZPixmap);
    ASSERT_NE(all, nullptr);
    int keyed = 0;
    for (int y = 0; y < 622; ++y)
      for (int x = 0; x < 1000; ++x)
        if ((XGetPixel(all, x, y) & 0xFFFFFF) == 0x454D6D) ++keyed;
    XDestroyImage(all);
    EXPECT_EQ(keyed, 0) << "key-colour pixels on the screen";
    // A later size and move of the shown frame: the surface follows.
    ui.Run([&] { MoveWindow(frame, 20, 10, 1100, 700, TRUE); });
    RECT placed{};
    EXPECT_TRUE(testing_support::PumpUntil([&] {
      ui.Run([&] { GetWindowRect(surface->GetHWND(), &placed); });
      return placed.left == 20 && placed.top == 56 && placed.right == 1120 && placed.bottom == 710;
    })) << placed.left << "," << placed.top << "," << placed.right << "," << placed.bottom;
    ui.Run([&] { DestroyWindow(frame); });
  }
  win32_ShutdownDisplayBackend();
  XCloseDisplay(peer);
}

}  // namespace
