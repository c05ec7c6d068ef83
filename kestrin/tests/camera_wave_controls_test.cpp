// The camera control and the audio wave control in a kit window: pictures
// from the virtual camera through the zone frame and from a test thread,
// the queue of three, bitmaps of odd widths, the icon before and after; the
// wave's bars, their places and the sample limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/ui/AudioWaveControlUI.h"
#include "controls/CameraControlUI.h"
#include "controls/DeviceHelper.h"
#include "kestrin/tests/device_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/picture_file.h"
#include "testing/window_png.h"
#include "windows/skin_window.h"

using namespace DuiLib;
using testing_support::MatchesReferencePng;

namespace {

// The tests read this name back from the layout's background image: this text means that no
// picture is showing, and an empty text means that one is.
const wchar_t kIcon[] = L"images/camera_control/icon_camera_unusual.png";

// A window of the program's skin whose layout holds the two controls.
class ControlHost : public WindowImplBase {
 public:
  explicit ControlHost(const wchar_t* layout) : layout_(layout) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"control_host"; }
  // Returns the markup itself rather than a file name; DuiLib's builder parses a string that
  // starts with '<' as the layout.
  CDuiString GetSkinFile() override { return layout_; }
  KESTRIN_SKIN_WINDOW
  CControlUI* CreateControl(LPCTSTR name) override {
    // The builder asks here about element names it does not know itself, so both custom controls
    // must be listed for the layouts below to load.
    if (std::wcscmp(name, L"CameraControl") == 0) return new CCameraControlUI;
    if (std::wcscmp(name, L"AudioWaveControl") == 0) return new CAudioWaveControlUI;
    return nullptr;
  }
  // Left empty because the host is a member of the test fixture: the window's last message must
  // not free it.
  void OnFinalMessage(HWND) override {}

 private:
  // Not owned and not copied. The layouts passed in are arrays that live as long as the program.
  const wchar_t* layout_;
};

// The size of 320 by 240 is what the button position and the pixel checks below are worked out
// from.
const wchar_t kCameraLayout[] =
    L"<Window size=\"320,240\"><VerticalLayout bkcolor=\"#FF2B2F36\">"
    L"<CameraControl name=\"camera\" /></VerticalLayout></Window>";

// The condition never holds, so this waits out the whole time while the window's messages are
// dispatched.
void Pump(std::chrono::milliseconds time) {
  testing_support::PumpUntil([] { return false; }, time);
}

// Drops the top byte, the alpha, so that a pixel can be compared with a plain 0xRRGGBB number.
uint32_t Rgb(const testing_support::WindowPixels& p, int x, int y) { return p.At(x, y) & 0xFFFFFF; }

class CameraControlTest : public device_test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Created with no size of its own; the window takes it from the size attribute in the layout.
    ASSERT_NE(host_.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    camera_ = static_cast<CCameraControlUI*>(host_.m_PaintManager.FindControl(L"camera"));
    ASSERT_NE(camera_, nullptr);
    // This name is not in the layout text above. The control brings its own children, so finding
    // one also shows that it has built them.
    layout_ = host_.m_PaintManager.FindControl(L"camera_layout");
    ASSERT_NE(layout_, nullptr);
    // One finished paint leaves the update region empty, which Invalidated() needs as its starting
    // point.
    ASSERT_TRUE(Paint());
  }
  void TearDown() override {
    // The window goes while host_ still exists to handle its last messages.
    DestroyWindow(host_.GetHWND());
    DeviceTest::TearDown();
  }
  // Forces a paint of the whole window and waits for it. The burst test relies on one call showing
  // one waiting picture.
  bool Paint() {
    InvalidateRect(host_.GetHWND(), nullptr, FALSE);
    return kit_test::WaitPainted(host_.GetHWND());
  }
  testing_support::WindowPixels Pixels() {
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(host_.GetHWND(), &p));
    return p;
  }
  // Looks at the update region without clearing it, so the answer stays the same until something
  // paints or invalidates.
  bool Invalidated() {
    RECT r;
    return GetUpdateRect(host_.GetHWND(), &r, FALSE) != FALSE;
  }

  ControlHost host_{kCameraLayout};
  // Both pointers belong to the window's control tree, so they are not deleted here and must not
  // be used after the window is gone.
  CCameraControlUI* camera_ = nullptr;
  CControlUI* layout_ = nullptr;
};

TEST_F(CameraControlTest, IconUntilTheFirstPictureAndNoRepaintsBeforeIt) {
  EXPECT_EQ(std::wstring(camera_->GetClass()), L"CameraControl");
  EXPECT_EQ(camera_->GetInterface(L"CameraControl"), camera_);
  EXPECT_EQ(std::wstring(layout_->GetBkImage()), kIcon);
  CControlUI* mic = host_.m_PaintManager.FindControl(L"mic_stats_button");
  ASSERT_NE(mic, nullptr);
  EXPECT_TRUE(mic->IsVisible() && mic->IsEnabled());
  RECT m = mic->GetPos();
  // The button keeps 4 pixels from the right and bottom edges. With its width of 18 it spans x 298
  // to 316.
  EXPECT_EQ(m.right, 320 - 4);
  EXPECT_EQ(m.bottom, 240 - 4);
  EXPECT_EQ(m.right - m.left, 18);
  EXPECT_TRUE(MatchesReferencePng(host_.GetHWND(), kit_test::DataPath("camera_control_icon.png")));
  // Timer 100 ticks, but with no picture yet nothing is invalidated.
  Pump(std::chrono::milliseconds(350));
  EXPECT_FALSE(Invalidated());

  // Mouse and keys change nothing.
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MOUSEMOVE})
    PostMessageW(host_.GetHWND(), message, 0, MAKELPARAM(100, 100));
  PostMessageW(host_.GetHWND(), WM_KEYDOWN, VK_SPACE, 0);
  // The messages above were posted, not sent, so they reach the window only while the test pumps.
  Pump(std::chrono::milliseconds(50));
  EXPECT_EQ(camera_->frames_received(), 0);
  EXPECT_FALSE(Invalidated());
}

TEST_F(CameraControlTest, ABurstKeepsThreePicturesAndTheOldestIsDrawnFirst) {
  const uint32_t colours[] = {0xE53935, 0x43A047, 0x1E88E5, 0xFDD835, 0x8E24AA};
  std::thread burst([&] {
    for (uint32_t c : colours) {
      // This buffer ends with each turn of the loop, before anything is painted. The right colours
      // on screen therefore show that OnFrame copies the pixels.
      std::vector<uint8_t> px = testing_support::SolidRgb24(160, 120, c);
      camera_->OnFrame(px.data(), 160, 120, Kavmo::kCameraFormatRGB24);
    }
  });
  // The whole burst is over before the first paint. A paint in between would take a picture out of
  // the queue and make room for a fourth.
  burst.join();
  // Only accepted pictures are counted: red, green and blue fill the queue, yellow and purple are
  // turned away.
  EXPECT_EQ(camera_->frames_received(), 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Paint());
    EXPECT_EQ(Rgb(Pixels(), 160, 100), colours[i]) << i;
    EXPECT_EQ(std::wstring(layout_->GetBkImage()), L"");
  }
  // The bitmap keeps the size of the picture, 160 wide, not the 320 of the window.
  EXPECT_EQ(camera_->bitmap_size().cx, 160);
  // Nothing waits: the icon comes back, and the timer goes on repainting.
  ASSERT_TRUE(Paint());
  EXPECT_EQ(std::wstring(layout_->GetBkImage()), kIcon);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return Invalidated(); }, std::chrono::milliseconds(500)));
  // Painting empties the update region, so the second wait can succeed only through a new
  // invalidation.
  ASSERT_TRUE(kit_test::WaitPainted(host_.GetHWND()));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return Invalidated(); }, std::chrono::milliseconds(500)));

  // Bad pictures are dropped.
  std::vector<uint8_t> px = testing_support::SolidRgb24(8, 8, 0);
  camera_->OnFrame(nullptr, 8, 8, 0);
  // Zero, negative and larger than 4096, for each side in turn. The buffer holds just 8 by 8
  // pixels, so the size has to be refused before any pixel is read.
  for (auto [w, h] : {std::pair<int, int>{0, 8}, {8, 0}, {-8, 8}, {4097, 8}, {8, 4097}})
    camera_->OnFrame(px.data(), w, h, 0);
  EXPECT_EQ(camera_->frames_received(), 3);
}

TEST_F(CameraControlTest, AnOddWidthIsCopiedRowByRowIntoANewBitmap) {
  // A first picture of another size leaves a 160 by 120 bitmap behind, so the next one cannot
  // simply reuse it.
  std::vector<uint8_t> first = testing_support::SolidRgb24(160, 120, 0x808080);
  camera_->OnFrame(first.data(), 160, 120, 0);
  ASSERT_TRUE(Paint());
  // 322 pixels a row (966 bytes; the bitmap's rows are 968): left half red,
  // right half blue. A block copy would slant the edge down the picture.
  const int w = 322, h = 240;
  std::vector<uint8_t> px = testing_support::SolidRgb24(w, h, 0x0000FF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) {
      // The source rows are packed without padding, three bytes a pixel: row 1 starts at byte 966.
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
      // The bytes run blue, green, red. Clearing the first and setting the third turns a blue
      // pixel red.
      p[0] = 0;
      p[2] = 0xFF;
    }
  camera_->OnFrame(px.data(), w, h, 0);
  ASSERT_TRUE(Paint());
  EXPECT_EQ(camera_->bitmap_size().cx, w);
  EXPECT_EQ(camera_->bitmap_size().cy, h);
  testing_support::WindowPixels p = Pixels();
  // The error of a block copy grows by 2 bytes a row. At row 237 it would be 474 bytes, or 158
  // pixels, so the low rows show it best.
  for (int y : {2, 120, 200, 237}) {
    // Ten pixels to either side of the edge at 160, which leaves room for the slight scaling from
    // 322 to 320.
    EXPECT_EQ(Rgb(p, 150, y), 0xFF0000u) << y;
    EXPECT_EQ(Rgb(p, 170, y), 0x0000FFu) << y;
  }
  EXPECT_TRUE(MatchesReferencePng(host_.GetHWND(), kit_test::DataPath("camera_control_picture.png"), 24, 0.02));
}

TEST_F(CameraControlTest, VirtualCameraPicturesMoveAndStoppingBringsTheIconBack) {
  UseZoneFrame();
  DeviceHelper helper;
  helper.SetFrameSink(camera_);
  std::vector<std::wstring> cameras = helper.GetDeviceNames(DeviceKind::Camera);
  ASSERT_FALSE(cameras.empty());
  helper.SelectDevice(0, DeviceKind::Camera);
  ASSERT_TRUE(helper.StartDevice(DeviceKind::Camera));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return camera_->frames_received() > 2; }));
  // Received does not mean drawn: the empty background image tells that a picture is on screen
  // now.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return layout_->GetBkImage()[0] == 0; }));
  testing_support::WindowPixels first = Pixels();
  // The camera's pictures change from one to the next.
  testing_support::WindowPixels later;
  bool moved = testing_support::PumpUntil([&] {
    // The icon returns whenever the queue runs empty. Such a moment would differ from the first
    // picture without the camera having moved, so it is skipped.
    if (layout_->GetBkImage()[0] != 0) return false;
    later = Pixels();
    return later.bgra != first.bgra;
  });
  EXPECT_TRUE(moved);
  EXPECT_NE(Rgb(first, 160, 120), 0x2B2F36u);  // a picture, not the window's back

  g_zone_wrapper.zone_frame->StopCamera();
  // The camera was given a bare pointer to the control, so it is taken back before TearDown
  // destroys the window and the control with it.
  helper.camera()->ClearSink(camera_);
  int received = camera_->frames_received();
  Pump(std::chrono::milliseconds(400));
  EXPECT_TRUE(testing_support::PumpUntil([&] { return std::wstring(layout_->GetBkImage()) == kIcon; }));
  // Allows for up to three late pictures, a queue's worth, after the count was read.
  EXPECT_LE(camera_->frames_received(), received + 3);
  // Still repainted every 100 ms.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return Invalidated(); }, std::chrono::milliseconds(500)));
}

// --- Audio wave control -------------------------------------------------------

const wchar_t kWaveLayout[] =
    L"<Window size=\"100,60\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
    L"<AudioWaveControl name=\"wave\" /></VerticalLayout></Window>";

class WaveControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(host_.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    wave_ = static_cast<CAudioWaveControlUI*>(host_.m_PaintManager.FindControl(L"wave"));
    ASSERT_NE(wave_, nullptr);
    // Together these make 0x2A89FF, the colour BarRows looks for.
    wave_->red_ = 0x2A;
    wave_->green_ = 0x89;
    wave_->blue_ = 0xFF;
    host_.m_PaintManager.UpdateLayout();
    ASSERT_TRUE(kit_test::WaitPainted(host_.GetHWND()));
  }
  void TearDown() override { DestroyWindow(host_.GetHWND()); }
  // Hands the control a timer event directly. The sample is in place when the call returns, so the
  // tests need not wait for real time to pass.
  void Tick(UINT id) {
    TEventUI event;
    event.Type = UIEVENT_TIMER;
    event.pSender = wave_;
    event.wParam = id;
    wave_->Event(event);
  }
  bool Invalidated() {
    RECT r;
    return GetUpdateRect(host_.GetHWND(), &r, FALSE) != FALSE;
  }
  // Rows of column x whose pixel is the bar's colour.
  std::pair<int, int> BarRows(int x) {
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(host_.GetHWND(), &p));
    // Both stay -1 when the column has no pixel of the bar's colour.
    int top = -1, bottom = -1;
    for (int y = 0; y < p.height; ++y) {
      if ((p.At(x, y) & 0xFFFFFF) != 0x2A89FF) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    return {top, bottom};
  }

  ControlHost host_{kWaveLayout};
  CAudioWaveControlUI* wave_ = nullptr;
};

TEST_F(WaveControlTest, HalfALevelIsABarOfHalfTheHeightOnTheMiddleLineNewestLeft) {
  EXPECT_EQ(std::wstring(wave_->GetClass()), L"AudioWaveControl");
  EXPECT_EQ(wave_->GetInterface(L"AudioWaveControl"), wave_);
  // Timer 100 before any sample repaints nothing.
  Tick(CAudioWaveControlUI::kRepaintTimer);
  EXPECT_FALSE(Invalidated());
  // The level is read when the sample timer fires, so it has to be set before the tick it is meant
  // for.
  wave_->level_ = 100;
  Tick(CAudioWaveControlUI::kSampleTimer);
  wave_->level_ = 50;
  Tick(CAudioWaveControlUI::kSampleTimer);
  EXPECT_EQ(wave_->SampleCount(), 4u);
  Tick(CAudioWaveControlUI::kRepaintTimer);
  EXPECT_TRUE(Invalidated());
  ASSERT_TRUE(kit_test::WaitPainted(host_.GetHWND()));
  // Each sample is followed by a zero slot: oldest first 100, 0, 50, 0, so
  // the newest zero is at x 0, the 50 at 15 and the 100 at 45.
  std::pair<int, int> half = BarRows(15), full = BarRows(45);
  // The control is 60 high. Half a level is 30 rows, centred: (60 - 30) / 2 = 15, so rows 15 to
  // 44.
  EXPECT_NEAR(half.first, 15, 1);
  EXPECT_NEAR(half.second, 44, 1);
  EXPECT_NEAR(full.first, 0, 1);
  EXPECT_NEAR(full.second, 59, 1);
  for (int x : {0, 22, 30}) EXPECT_EQ(BarRows(x).first, -1) << x;  // zero slots and gaps
  EXPECT_TRUE(MatchesReferencePng(host_.GetHWND(), kit_test::DataPath("audio_wave_control.png")));

  // 100 pixels keep 50 samples: the one that makes 51 drops the two oldest.
  wave_->ClearSamples();
  // Each tick adds two slots, so 25 ticks reach the limit of 50 exactly and nothing is dropped
  // yet.
  for (int i = 0; i < 25; ++i) Tick(CAudioWaveControlUI::kSampleTimer);
  EXPECT_EQ(wave_->SampleCount(), 50u);
  // The 26th tick adds two more and the count stays at 50, so two old ones have gone.
  Tick(CAudioWaveControlUI::kSampleTimer);
  EXPECT_EQ(wave_->SampleCount(), 50u);

  // Mouse events do nothing to it.
  PostMessageW(host_.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 30));
  PostMessageW(host_.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(50, 30));
  Pump(std::chrono::milliseconds(30));
  EXPECT_EQ(wave_->SampleCount(), 50u);
}

TEST_F(WaveControlTest, LevelsZeroHalfAndFullLookAsTheirPictures) {
  struct Case {
    int level;
    int top, bottom;  // bar rows; -1 none
    const char* shot;
  } cases[] = {{0, -1, -1, "audio_wave_control_0.png"},
               {50, 15, 44, "audio_wave_control_50.png"},
               {100, 0, 59, "audio_wave_control_100.png"},
               {180, 0, 59, nullptr}};  // above 100: clipped to the control
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    wave_->ClearSamples();
    wave_->level_ = c.level;
    // Fills all 50 slots. At 15 pixels a slot only the newest seven fall within the 100 pixels, so
    // each case fills the whole view with its own level.
    for (int i = 0; i < 25; ++i) Tick(CAudioWaveControlUI::kSampleTimer);
    Tick(CAudioWaveControlUI::kRepaintTimer);
    ASSERT_TRUE(kit_test::WaitPainted(host_.GetHWND()));
    std::pair<int, int> bar = BarRows(15);
    // Exact rows this time. Level 180 would need 108 rows and is cut to 0 to 59, the same as 100.
    EXPECT_EQ(bar.first, c.top);
    EXPECT_EQ(bar.second, c.bottom);
    if (c.shot) {
      EXPECT_TRUE(MatchesReferencePng(host_.GetHWND(), kit_test::DataPath(c.shot)));
    }
  }
}

}  // namespace
