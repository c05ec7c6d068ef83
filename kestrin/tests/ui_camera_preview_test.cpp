// The camera preview: the failure picture without pictures, the first ten
// pictures dropped, the last picture kept through 49 paints, the signal
// icon following NetworkSpace, the risk frame over the preview for ten
// seconds, and leaving NetworkSpace when the window goes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "NetworkSpace.h"
#include "controls/ui_camera_preview.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/picture_file.h"
#include "testing/window_png.h"
#include "windows/GuideWnd.h"

using testing_support::MatchesReferencePng;

namespace {

void Pump(std::chrono::milliseconds time) {
  testing_support::PumpUntil([] { return false; }, time);
}

constexpr uint32_t kBack = 0xF7F8F9;
constexpr uint32_t kPicture = 0x3D7FD6;

class Preview : public ui_camera_preview {
 public:
  Preview(int metric, bool* deleted) : ui_camera_preview(metric), deleted_(deleted) {}
  ~Preview() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

class CameraPreviewTest : public ::testing::Test {
 protected:
  void Make(int metric) {
    NetworkSpace::Instance().BuildReport();  // own network good, nobody told
    preview_ = new Preview(metric, &deleted_);
    ASSERT_NE(preview_->Create(nullptr, L"", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 100, 100, 0, 0), nullptr);
    hwnd_ = preview_->GetHWND();
  }
  void TearDown() override {
    if (!deleted_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    EXPECT_TRUE(deleted_);
    // Nobody is told of a preview that has gone.
    NetworkSpace::Instance().NotifyDelegates(0);
  }
  // One paint of the whole preview.
  void PaintOnce() {
    InvalidateRect(hwnd_, nullptr, TRUE);
    ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  }
  uint32_t At(int x, int y) {
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(hwnd_, &p));
    return p.At(x, y) & 0xFFFFFF;
  }
  void Send(int count, uint32_t rgb = kPicture) {
    std::thread capture([&] {
      std::vector<uint8_t> px = testing_support::SolidRgb24(320, 240, rgb);
      for (int i = 0; i < count; ++i) preview_->OnFrame(px.data(), 320, 240, Kavmo::kCameraFormatRGB24);
    });
    capture.join();
  }

  Preview* preview_ = nullptr;
  HWND hwnd_ = nullptr;
  bool deleted_ = false;
};

TEST_F(CameraPreviewTest, FailurePictureFirstAndUntilTheEleventhPicture) {
  Make(0);
  EXPECT_EQ(GetWindowLongW(hwnd_, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cx, 380);
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cy, 285);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  EXPECT_EQ(preview_->picture_shown(), 0);
  EXPECT_EQ(At(370, 270), kBack);
  EXPECT_NE(At(190, 142), kBack);  // the failure image in the middle
  EXPECT_TRUE(MatchesReferencePng(hwnd_, kit_test::DataPath("ui_camera_preview_failed.png")));

  // No pictures at all: dropped, and they count for nothing.
  std::vector<uint8_t> px(16 * 16 * 3);
  for (int i = 0; i < 12; ++i) preview_->OnFrame(nullptr, 16, 16, 0);
  for (auto [w, h] : {std::pair<int, int>{0, 16}, {16, -1}, {5000, 16}, {16, 4097}})
    preview_->OnFrame(px.data(), w, h, 0);
  PaintOnce();
  EXPECT_EQ(preview_->picture_shown(), 0);
  DestroyWindow(hwnd_);
  EXPECT_TRUE(deleted_);
  deleted_ = false;
  Make(0);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd_));

  Send(10);  // dropped while the camera settles
  Pump(std::chrono::milliseconds(200));
  PaintOnce();
  EXPECT_EQ(preview_->picture_shown(), 0);
  EXPECT_EQ(At(370, 270), kBack);
  Send(1);
  // The 90 ms timer repaints for the new picture.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return preview_->picture_shown() == 1; }));
  ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  EXPECT_EQ(At(370, 270), kPicture);
  EXPECT_EQ(At(190, 142), kPicture);
  EXPECT_TRUE(MatchesReferencePng(hwnd_, kit_test::DataPath("ui_camera_preview_good.png")));

  // Pictures stop: the last one stays through 49 paints, the 50th shows the
  // failure picture, which then stays.
  for (int paint = 1; paint <= 49; ++paint) {
    PaintOnce();
    ASSERT_EQ(At(370, 270), kPicture) << paint;
  }
  PaintOnce();
  EXPECT_EQ(preview_->picture_shown(), 0);
  EXPECT_EQ(At(370, 270), kBack);
  for (int paint = 0; paint < 60; ++paint) PaintOnce();
  EXPECT_EQ(At(370, 270), kBack);
  Send(1, 0x20A060);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return preview_->picture_shown() == 1; }));
  ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  EXPECT_EQ(At(370, 270), 0x20A060u);
}

TEST_F(CameraPreviewTest, TheSignalIconFollowsTheOwnNetworkOnlyForMetricZero) {
  Make(0);
  Send(11);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return preview_->picture_shown() == 1; }));
  ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  // The first bar of the icon: green while good, red while bad.
  const uint32_t good = At(5, 14);
  EXPECT_NE(good, kPicture);
  // Bad, then good again: each change repaints with its icon.
  NetworkSpace& space = NetworkSpace::Instance();
  ASSERT_TRUE(space.UpdateFromProbe(nullptr, R"({"loss":90,"rtt":20})"));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return At(5, 14) != good; }));
  const uint32_t bad = At(5, 14);
  EXPECT_NE(bad, kPicture);
  EXPECT_TRUE(MatchesReferencePng(hwnd_, kit_test::DataPath("ui_camera_preview_bad.png")));
  ASSERT_TRUE(space.UpdateFromProbe(nullptr, R"({"loss":0,"rtt":20})"));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return At(5, 14) == good; }));
  DestroyWindow(hwnd_);
  EXPECT_TRUE(deleted_);

  // The other party's preview draws no icon.
  deleted_ = false;
  Make(1);
  Send(11);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return preview_->picture_shown() == 1; }));
  ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  EXPECT_EQ(At(5, 14), kPicture);
  ASSERT_TRUE(space.UpdateFromProbe(nullptr, R"({"loss":90,"rtt":20})"));
  PaintOnce();
  EXPECT_EQ(At(5, 14), kPicture);
  space.BuildReport();
}

TEST_F(CameraPreviewTest, RiskFrameShowsTenSecondsFollowsAndIgnoresRepeats) {
  Make(0);
  RiskBkWnd* frame = preview_->risk_frame();
  ASSERT_NE(frame, nullptr);
  HWND frame_hwnd = frame->GetHWND();
  EXPECT_EQ(GetWindow(frame_hwnd, GW_OWNER), hwnd_);
  EXPECT_FALSE(IsWindowVisible(frame_hwnd));
  DuiLib::CControlUI* layout = frame->m_PaintManager.FindControl(L"main_layout");
  preview_->OnRiskChanged(2);
  EXPECT_FALSE(IsWindowVisible(frame_hwnd));
  auto shown_at = std::chrono::steady_clock::now();
  preview_->OnRiskChanged(6);
  EXPECT_TRUE(IsWindowVisible(frame_hwnd));
  EXPECT_EQ(std::wstring(layout->GetBkImage()), L"images/risk/bk.png");
  RECT own{}, over{};
  GetWindowRect(hwnd_, &own);
  GetWindowRect(frame_hwnd, &over);
  EXPECT_TRUE(EqualRect(&own, &over));
  ASSERT_TRUE(kit_test::WaitPainted(frame_hwnd));
  EXPECT_TRUE(MatchesReferencePng(frame_hwnd, kit_test::DataPath("ui_camera_preview_risk.png")));

  // Moved and resized: the frame follows.
  MoveWindow(hwnd_, 40, 60, 300, 225, TRUE);
  Pump(std::chrono::milliseconds(50));
  GetWindowRect(hwnd_, &own);
  GetWindowRect(frame_hwnd, &over);
  EXPECT_TRUE(EqualRect(&own, &over));
  SetWindowPos(hwnd_, nullptr, 80, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Pump(std::chrono::milliseconds(50));
  GetWindowRect(hwnd_, &own);
  GetWindowRect(frame_hwnd, &over);
  EXPECT_TRUE(EqualRect(&own, &over));

  // A second call while it shows changes nothing and does not restart the
  // ten seconds.
  Pump(std::chrono::milliseconds(3000));
  preview_->OnRiskChanged(0);
  EXPECT_EQ(std::wstring(layout->GetBkImage()), L"images/risk/bk.png");
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(frame_hwnd); }, std::chrono::seconds(12)));
  auto took = std::chrono::steady_clock::now() - shown_at;
  EXPECT_GE(took, std::chrono::milliseconds(9900));
  EXPECT_LT(took, std::chrono::milliseconds(11500));
  // Hidden, a risk level shows it again, red for 0.
  preview_->OnRiskChanged(0);
  EXPECT_TRUE(IsWindowVisible(frame_hwnd));
  EXPECT_EQ(std::wstring(layout->GetBkImage()), L"images/risk/red_bk.png");
  DestroyWindow(hwnd_);
  EXPECT_FALSE(IsWindow(frame_hwnd));
}

}  // namespace
