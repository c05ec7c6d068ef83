// The level wave windows: ui_wave_preview reads the microphone level of the
// zone frame from real samples of test input files (square waves at 0, half
// and full scale), ui_wave_preview2 its owner's level and colour; their
// bars, sample limits and timers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/ui_wave_preview.h"
#include "kestrin/tests/device_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"

using testing_support::MatchesReferencePng;

namespace {

void Pump(std::chrono::milliseconds time) {
  testing_support::PumpUntil([] { return false; }, time);
}

// A square wave of that amplitude: its peak is the amplitude all the time.
std::vector<int16_t> Square(int amplitude) {
  std::vector<int16_t> s(16000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i / 20) % 2 ? amplitude : -amplitude);
  return s;
}

template <class Wave>
class Kept : public Wave {
 protected:
  void OnFinalMessage(HWND) override {}
};

bool Invalidated(HWND hwnd) {
  RECT r;
  return GetUpdateRect(hwnd, &r, FALSE) != FALSE;
}

// Rows of column x whose pixel is that colour (0xRRGGBB), give or take
// `tolerance` in each channel.
std::pair<int, int> Rows(HWND hwnd, int x, uint32_t rgb, int tolerance = 0) {
  testing_support::WindowPixels p;
  EXPECT_TRUE(testing_support::ReadWindowPixels(hwnd, &p));
  int top = -1, bottom = -1;
  for (int y = 0; y < p.height; ++y) {
    uint32_t c = p.At(x, y);
    bool near = true;
    for (int shift : {0, 8, 16}) near = near && std::abs(int((c >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= tolerance;
    if (!near) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  return {top, bottom};
}

// A 1-pixel pen at a whole x lies on the edge between two pixels: each
// shows the bar's colour half over white.
constexpr uint32_t kHalfGreen = 0x9AE1B4;

class WavePreviewTest : public device_test::DeviceTest {};

TEST_F(WavePreviewTest, MicrophoneWaveFollowsTheRecordedLevel) {
  ASSERT_TRUE(win32_WriteWaveFile(Path("zero.wav"), 1, 16000, std::vector<int16_t>(16000, 0)));
  ASSERT_TRUE(win32_WriteWaveFile(Path("half.wav"), 1, 16000, Square(16384)));
  ASSERT_TRUE(win32_WriteWaveFile(Path("full.wav"), 1, 16000, Square(32767)));
  UseDeviceSet("input 静音 = zero.wav\ninput 半 = half.wav\ninput 满 = full.wav\n");
  UseZoneFrame();
  Kavmo::IZoneFrame* frame = g_zone_wrapper.zone_frame;
  struct Case {
    const char* microphone;
    int level;
    int top, bottom;  // the red rows of a bar; -1: none
    const char* shot;
  } cases[] = {
      // 385 high: drawing height 371 from row 7.
      {"静音", 0, -1, -1, "ui_wave_preview_0.png"},
      {"半", 50, 100, 285, "ui_wave_preview_50.png"},
      {"满", 100, 7, 377, "ui_wave_preview_100.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.microphone);
    frame->StopMicrophoneTest();
    frame->SelectMicrophone(c.microphone, static_cast<int>(std::strlen(c.microphone)));
    ASSERT_EQ(frame->StartMicrophoneTest(1), 0);
    ASSERT_TRUE(device_test::WaitFor([&] { return frame->GetMicrophoneLevel() == c.level; }));
    Kept<ui_wave_preview> wave;
    ASSERT_NE(wave.Create(nullptr, L"", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 0, 0, 0), nullptr);
    HWND hwnd = wave.GetHWND();
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 280);
    EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 385);
    SetTimer(hwnd, WavePreviewBase::kRepaintTimer, 50, nullptr);
    SetTimer(hwnd, WavePreviewBase::kSampleTimer, 30, nullptr);
    // 280 pixels keep 140 entries.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return wave.SampleCount() == 140; }));
    KillTimer(hwnd, WavePreviewBase::kSampleTimer);
    Pump(std::chrono::milliseconds(120));
    ASSERT_TRUE(kit_test::WaitPainted(hwnd));
    // The newest entry (x 0) is a zero; the newest sample is at x 2.
    std::pair<int, int> bar = Rows(hwnd, 2, 0xFF0000);
    EXPECT_NEAR(bar.first, c.top, 1);
    EXPECT_NEAR(bar.second, c.bottom, 1);
    EXPECT_EQ(Rows(hwnd, 0, 0xFF0000).first, -1);
    testing_support::WindowPixels p;
    ASSERT_TRUE(testing_support::ReadWindowPixels(hwnd, &p));
    EXPECT_EQ(p.At(279, 3) & 0xFFFFFF, 0x404040u);  // dark grey back
    EXPECT_TRUE(MatchesReferencePng(hwnd, kit_test::DataPath(c.shot)));
    DestroyWindow(hwnd);
  }
  frame->StopMicrophoneTest();
}

TEST_F(WavePreviewTest, OwnersLevelAndColourOnWhiteAndTheTimers) {
  Kept<ui_wave_preview2> wave;
  ASSERT_NE(wave.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  HWND hwnd = wave.GetHWND();
  wave.red_ = 0x35;
  wave.green_ = 0xC4;
  wave.blue_ = 0x6A;
  struct Size {
    int width;
    size_t kept;
  } sizes[] = {{141, 70}, {56, 28}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.width);
    MoveWindow(hwnd, 0, 0, s.width, 41, TRUE);
    wave.ClearSamples();
    wave.level_ = 50;
    for (size_t i = 0; i < s.kept; ++i) SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kSampleTimer, 0);
    EXPECT_EQ(wave.SampleCount(), s.kept);
    SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kSampleTimer, 0);
    EXPECT_EQ(wave.SampleCount(), s.kept);
  }
  // With no samples only the white back shows; timer 0 then repaints nothing.
  MoveWindow(hwnd, 0, 0, 141, 41, TRUE);
  wave.ClearSamples();
  SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kRepaintTimer, 0);  // for the samples of before
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kRepaintTimer, 0);
  EXPECT_FALSE(Invalidated(hwnd));
  EXPECT_EQ(Rows(hwnd, 2, kHalfGreen, 6).first, -1);

  SetTimer(hwnd, WavePreviewBase::kRepaintTimer, 50, nullptr);
  SetTimer(hwnd, WavePreviewBase::kSampleTimer, 30, nullptr);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wave.SampleCount() == 70; }));
  // Killing timer 0 stops the repaints while samples still gather.
  KillTimer(hwnd, WavePreviewBase::kRepaintTimer);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  wave.level_ = 100;
  Pump(std::chrono::milliseconds(200));
  EXPECT_FALSE(Invalidated(hwnd));
  EXPECT_EQ(wave.SampleCount(), 70u);
  // Height 41: drawing height 40; a half level covers rows 10 to 29 (x 22
  // is a sample's, x 20 a zero's).
  EXPECT_EQ(Rows(hwnd, 20, kHalfGreen, 6).first, -1);
  std::pair<int, int> half = Rows(hwnd, 22, kHalfGreen, 6);
  EXPECT_NEAR(half.first, 10, 1);
  EXPECT_NEAR(half.second, 29, 1);
  // Timer 0 again shows the full bars gathered meanwhile.
  SetTimer(hwnd, WavePreviewBase::kRepaintTimer, 50, nullptr);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return Rows(hwnd, 2, kHalfGreen, 6).first == 0; }));
  EXPECT_EQ(Rows(hwnd, 2, kHalfGreen, 6).second, 39);
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(hwnd, &p));
  EXPECT_EQ(p.At(3, 20) & 0xFFFFFF, 0xFFFFFFu);  // white between the bars
  // Killing timer 1 freezes the wave. How many full bars it caught depends on
  // the machine's pace, so the wave it shows is then made by hand: 27 half
  // bars, the 8 newest full.
  KillTimer(hwnd, WavePreviewBase::kSampleTimer);
  wave.ClearSamples();
  for (int i = 0; i < 35; ++i) {
    wave.level_ = i < 27 ? 50 : 100;
    SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kSampleTimer, 0);
  }
  SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kRepaintTimer, 0);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  wave.level_ = 0;
  size_t frozen = wave.SampleCount();
  Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(wave.SampleCount(), frozen);
  EXPECT_FALSE(Invalidated(hwnd));
  EXPECT_TRUE(MatchesReferencePng(hwnd, kit_test::DataPath("ui_wave_preview2.png")));
  DestroyWindow(hwnd);
}

TEST_F(WavePreviewTest, OwnersWaveAtZeroHalfFullAndAboveFull) {
  Kept<ui_wave_preview2> wave;
  ASSERT_NE(wave.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  HWND hwnd = wave.GetHWND();
  MoveWindow(hwnd, 0, 0, 141, 41, TRUE);
  wave.red_ = 0x35;
  wave.green_ = 0xC4;
  wave.blue_ = 0x6A;
  struct Case {
    int level;
    int top, bottom;
    const char* shot;
  } cases[] = {{0, -1, -1, "ui_wave_preview2_0.png"},
               {50, 10, 29, "ui_wave_preview2_50.png"},
               {100, 0, 39, "ui_wave_preview2_100.png"},
               {250, 0, 40, nullptr}};  // above 100: reaches past the window, clipped
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    wave.ClearSamples();
    wave.level_ = c.level;
    for (int i = 0; i < 70; ++i) SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kSampleTimer, 0);
    SendMessageW(hwnd, WM_TIMER, WavePreviewBase::kRepaintTimer, 0);
    ASSERT_TRUE(kit_test::WaitPainted(hwnd));
    std::pair<int, int> bar = Rows(hwnd, 2, kHalfGreen, 6);
    EXPECT_EQ(bar.first, c.top);
    EXPECT_EQ(bar.second, c.bottom);
    if (c.shot) {
      EXPECT_TRUE(MatchesReferencePng(hwnd, kit_test::DataPath(c.shot)));
    }
  }
  DestroyWindow(hwnd);
}

}  // namespace
