// The classroom's video tile in a kit window of the library's skin: frames
// from a source thread, the queue of three shown in order, repaints only
// after a frame, bitmaps per size and an odd row length, the camera-unusual
// picture from the eleventh empty paint, frames that are no pictures, the
// network dot from the classroom's network records and its click.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "controls/CameraControlUI.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "tools/NetworkInfoStore.h"
#include "windows/AulixSkin.h"

using namespace DuiLib;

namespace {

const wchar_t kUnusable[] = L"images/camera_control/icon_camera_unusual.png";

class TileHost : public WindowImplBase {
 public:
  std::vector<TNotifyUI> menus;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tile_host"; }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"224,168\"><VerticalLayout bkcolor=\"#FF2B2F36\">"
           L"<CameraControl name=\"tile\" /></VerticalLayout></Window>";
  }
  AULIX_SKIN_WINDOW
  CControlUI* CreateControl(LPCTSTR name) override {
    return std::wcscmp(name, L"CameraControl") == 0 ? new CCameraControlUI : nullptr;
  }
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == L"camera_control_menu") menus.push_back(msg);
  }
  void OnFinalMessage(HWND) override {}
};

// A picture whose every pixel tells its column (blue) and row (green).
std::vector<uint8_t> Ramp(int width, int height, uint8_t red) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
      p[2] = red;
    }
  return px;
}

class CameraTileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    ASSERT_NE(host_.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    tile_ = static_cast<CCameraControlUI*>(host_.m_PaintManager.FindControl(L"tile"));
    ASSERT_NE(tile_, nullptr);
    ASSERT_NE(tile_->camera_layout(), nullptr);
    ASSERT_NE(tile_->net_stats_button(), nullptr);
    ASSERT_TRUE(kit_test::WaitPainted(host_.GetHWND()));
  }
  void TearDown() override { DestroyWindow(host_.GetHWND()); }

  void PaintNow() {
    InvalidateRect(host_.GetHWND(), nullptr, FALSE);
    host_.m_PaintManager.PaintNow();
  }
  testing_support::WindowPixels Pixels() {
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(host_.GetHWND(), &p));
    return p;
  }
  uint32_t Rgb(int x, int y) { return Pixels().At(x, y) & 0xFFFFFF; }
  bool Invalidated() {
    RECT r;
    return GetUpdateRect(host_.GetHWND(), &r, FALSE) != FALSE;
  }
  std::wstring Picture() { return tile_->camera_layout()->GetBkImage(); }

  TileHost host_;
  CCameraControlUI* tile_ = nullptr;
};

TEST_F(CameraTileTest, FourFramesBeforeAPaintKeepThreeShownInOrderAndTheTimerRepaintsOnlyAfterAFrame) {
  EXPECT_EQ(tile_->GetInterface(L"CameraControl"), tile_);
  EXPECT_EQ(tile_->Reserved(), 0);
  // With nothing to show, the timer leaves the window alone.
  EXPECT_FALSE(testing_support::PumpUntil([&] { return Invalidated(); }, std::chrono::milliseconds(200)));

  const uint32_t colours[] = {0xE53935, 0x43A047, 0x1E88E5, 0xFDD835};
  std::thread source([&] {
    for (uint32_t c : colours) {
      std::vector<uint8_t> px = testing_support::SolidRgb24(160, 120, c);
      tile_->OnFrame(px.data(), 160, 120, 1);
      // The source may reuse its buffer at once.
      std::memset(px.data(), 0, px.size());
    }
  });
  source.join();
  EXPECT_EQ(tile_->queued_frames(), 3u);
  EXPECT_EQ(tile_->pending_frames(), 3);
  // The 50 ms timer sees the frames, repaints and clears the counter.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return tile_->queued_frames() < 3; }));
  EXPECT_EQ(tile_->pending_frames(), 0);
  EXPECT_EQ(Rgb(112, 84), colours[0]);
  for (int i = 1; i < 3; ++i) {
    PaintNow();
    EXPECT_EQ(Rgb(112, 84), colours[i]) << i;
    EXPECT_EQ(Rgb(0, 167), colours[i]) << "stretched over the whole tile";
  }
  EXPECT_EQ(tile_->queued_frames(), 0u);
  EXPECT_EQ(tile_->bitmap_size().cx, 160);
  EXPECT_EQ(Picture(), L"");
}

TEST_F(CameraTileTest, ANewSizeMakesANewBitmapAndAnOddRowLengthPaintsStraight) {
  // 322 pixels: 966-byte rows in a section whose rows take 968.
  struct Case {
    int width, height;
  } cases[] = {{322, 242}, {320, 240}, {224, 168}, {322, 242}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> px = Ramp(c.width, c.height, 0x40);
    tile_->OnFrame(px.data(), c.width, c.height, 1);
    PaintNow();
    EXPECT_EQ(tile_->bitmap_size().cx, c.width);
    EXPECT_EQ(tile_->bitmap_size().cy, c.height);
    // Stretched to 224 x 168: column and row follow the picture's, at the
    // top rows as at the bottom ones (a sheared copy drifts row by row).
    testing_support::WindowPixels p = Pixels();
    for (int y : {2, 84, 165})
      for (int x : {2, 112, 221}) {
        const uint32_t px_at = p.At(x, y);
        const int blue = px_at & 0xFF, green = (px_at >> 8) & 0xFF, red = (px_at >> 16) & 0xFF;
        EXPECT_NEAR(blue, x * 255 / 223, 6) << x << "," << y;
        EXPECT_NEAR(green, y * 255 / 167, 6) << x << "," << y;
        EXPECT_NEAR(red, 0x40, 2) << x << "," << y;
      }
  }
  EXPECT_TRUE(testing_support::SaveWindowPng(host_.GetHWND(), aulix_test::ShotPath("camera_tile_ramp.png")));

  // No pictures: nothing of size 0 or beyond 4096 joins the queue.
  const int pending = tile_->pending_frames();
  std::vector<uint8_t> px(3 * 4097 * 2);
  const struct {
    const void* buffer;
    int width, height;
  } bad[] = {{px.data(), 0, 10}, {px.data(), 10, 0}, {px.data(), -4, 4}, {px.data(), 4097, 2}, {px.data(), 2, 4097},
             {nullptr, 4, 4}};
  for (const auto& b : bad) tile_->OnFrame(b.buffer, b.width, b.height, 1);
  EXPECT_EQ(tile_->queued_frames(), 0u);
  EXPECT_EQ(tile_->pending_frames(), pending);
}

TEST_F(CameraTileTest, TheUnusablePictureShowsFromTheEleventhEmptyPaintUntilAFrame) {
  // Paints so far were empty too; start from a frame.
  std::vector<uint8_t> px = testing_support::SolidRgb24(64, 48, 0x1E88E5);
  tile_->OnFrame(px.data(), 64, 48, 1);
  PaintNow();
  ASSERT_EQ(tile_->empty_paints(), 0);
  for (int paint = 1; paint <= 12; ++paint) {
    PaintNow();
    EXPECT_EQ(Picture() == kUnusable, paint >= 11) << paint;
    EXPECT_EQ(tile_->empty_paints(), std::min(paint, 10)) << paint;
    EXPECT_EQ(Rgb(200, 150), 0x1E88E5u) << "frozen on the last frame, " << paint;
  }
  EXPECT_TRUE(testing_support::SaveWindowPng(host_.GetHWND(), aulix_test::ShotPath("camera_tile_unusable.png")));
  tile_->OnFrame(px.data(), 64, 48, 1);
  PaintNow();
  EXPECT_EQ(Picture(), L"");
  EXPECT_EQ(tile_->empty_paints(), 0);
}

TEST_F(CameraTileTest, TheNetworkDotFollowsTheRecordsAndItsClickAsksForTheMenu) {
  testing_support::TempDataRoot root;
  NetworkInfoStore network(root.path() + "/no-wireless");
  CControlUI* dot = tile_->net_stats_button();
  RECT r = dot->GetPos();
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.right - r.left, 8);
  EXPECT_EQ(r.bottom - r.top, 8);
  EXPECT_EQ(dot->GetBkColor(), CCameraControlUI::kGood);

  // The teacher's party has no record yet: good.
  tile_->party = NetworkInfoStore::kPeer;
  tile_->network = &network;
  dot->SetBkColor(0);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return dot->GetBkColor() == CCameraControlUI::kGood; },
                                         std::chrono::seconds(2)));
  tile_->party = NetworkInfoStore::kOwn;
  network.UpdateQuality("{\"loss\":95,\"rtt\":40}");
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return dot->GetBkColor() == CCameraControlUI::kBad; }));
  // One check every ten ticks of 50 ms (a loaded machine may lag).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  network.UpdateQuality("{\"loss\":0,\"rtt\":40}");
  ASSERT_TRUE(testing_support::PumpUntil([&] { return dot->GetBkColor() == CCameraControlUI::kGood; }));

  ASSERT_TRUE(aulix_test::PostClick(&host_, L"net_stats_button"));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !host_.menus.empty(); }));
  EXPECT_EQ(host_.menus[0].pSender, tile_);
  EXPECT_EQ(static_cast<int>(host_.menus[0].wParam), -1);
  EXPECT_EQ(host_.menus[0].lParam, 0);
}

}  // namespace
