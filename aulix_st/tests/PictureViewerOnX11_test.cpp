// The picture viewer on a real X server: the display window keys out its
// colour RGB 69, 77, 109, so around the picture the viewer's own backdrop
// shows and only the picture is drawn by the display window.
#include "windows/PictureViewerWnd.h"

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "testing/xvfb.h"
#include "windows/ImageDisplayer.h"

#include <win32/display.h>
#include <win32/surface.h>

namespace {

bool Near(uint32_t rgb, uint32_t want) { return testing_support::NearColour(rgb | 0xFF000000, want | 0xFF000000, 24); }

TEST(PictureViewerOnX11, OnlyThePictureShowsOfTheDisplayWindow) {
  unsetenv("KESTRIN_DISPLAY");
  testing_support::TempDataRoot root;
  testing_support::XvfbDisplay xvfb;
  Display* peer = XOpenDisplay(xvfb.name().c_str());
  ASSERT_NE(peer, nullptr);
  const std::string path = root.path() + "/photo.png";
  ASSERT_TRUE(testing_support::WriteTestPicture(path, 600, 400));

  auto ui = std::make_unique<testing_support::UiThread>();
  PictureViewerWnd* viewer = nullptr;
  HWND frame = nullptr, shown = nullptr;
  ui->Run([&] {
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    aulix_test::UseLibrarySkin();
    viewer = new PictureViewerWnd(::Utf8ToWide(path), 0);
    frame = viewer->Create(nullptr, L"", WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    ASSERT_NE(frame, nullptr);
    viewer->ShowViewer(SW_SHOWNORMAL);
    MoveWindow(frame, 100, 50, 1000, 668, TRUE);
    viewer->displayer()->FitToWindow();
    shown = viewer->displayer()->GetHWND();
  });
  ASSERT_NE(shown, nullptr);
  unsigned long id = 0;
  ASSERT_TRUE(testing_support::PumpUntil([&] {
    ui->Run([&] { id = win32_GetX11Window(shown); });
    return id != 0;
  }));

  // What the display window draws: the key colour beside the picture.
  std::vector<uint8_t> surface;
  int width = 0, height = 0;
  ui->Run([&] {
    UpdateWindow(shown);
    ASSERT_TRUE(win32_ReadWindowSurface(shown, nullptr, 0, &width, &height));
    surface.resize(size_t(width) * height * 4);
    ASSERT_TRUE(win32_ReadWindowSurface(shown, surface.data(), width * 4, &width, &height));
  });
  ASSERT_EQ(width, 1000);
  const uint8_t* key = &surface[(size_t(254) * width + 100) * 4];
  EXPECT_EQ(key[2], 69);
  EXPECT_EQ(key[1], 77);
  EXPECT_EQ(key[0], 109);

  // What the screen shows there: the viewer's backdrop; the picture itself
  // where it lies (600 x 400 at 100 %, centred above the zoom bar).
  testing_support::ScreenFrame under, shot;
  std::string error;
  ASSERT_TRUE(testing_support::ReadWholeFrame(peer, {"图片放大", 0, false}, 20, &under, &error)) << error;
  auto at = [&](int x, int y) { return shot.rgb[size_t(y) * shot.width + x]; };
  // An earlier frame may still show the picture as fitted before the last
  // move; the frame of the final layout follows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    ASSERT_TRUE(testing_support::ReadWholeFrame(peer, {"", id, false}, 20, &shot, &error)) << error;
    ASSERT_EQ(shot.width, 1000);
    if (Near(at(300, 293), 0x285AC8) && Near(at(700, 293), 0xFA961E)) break;
    ui->Run([&] { UpdateWindow(shown); });
  } while (std::chrono::steady_clock::now() < deadline);
  // The display window's own idea of its size is the one on the screen.
  RECT client{};
  ui->Run([&] { GetClientRect(shown, &client); });
  EXPECT_EQ(client.right, shot.width);
  EXPECT_EQ(client.bottom, shot.height);
  ASSERT_EQ(shot.y, 96);
  testing_support::WindowPixels png;
  png.width = shot.width;
  png.height = shot.height;
  for (uint32_t rgb : shot.rgb)
    for (int shift : {0, 8, 16, 24}) png.bgra.push_back(shift == 24 ? 0xFF : uint8_t(rgb >> shift));
  EXPECT_TRUE(testing_support::WritePng(png, kit_test::ScreenshotPath("picture_viewer_x11")));
  EXPECT_TRUE(Near(at(300, 293), 0x285AC8)) << std::hex << at(300, 293);
  EXPECT_TRUE(Near(at(700, 293), 0xFA961E)) << std::hex << at(700, 293);
  EXPECT_TRUE(Near(at(500, 103), 0xDC1E1E)) << std::hex << at(500, 103);
  for (int y : {20, 254, 480})
    for (int x : {20, 100, 900}) {
      EXPECT_FALSE(Near(at(x, y), 0x454D6D)) << x << "," << y;
      EXPECT_TRUE(Near(at(x, y), 0x2E3238)) << std::hex << at(x, y) << " at " << std::dec << x << "," << y;
    }

  ui->Run([&] { DestroyWindow(frame); });
  ui.reset();
  win32_ShutdownDisplayBackend();
  XCloseDisplay(peer);
}

}  // namespace
