// The first-generation classroom's reward windows, headless: the beans
// window played frame by frame through its control's timer events (frames
// visited, the jump to the ending, sounds, captions, replays), the GIFs
// made at build time, a GIF without delays and a damaged one; the praise
// counters and the thumbs-up popup that plays once; and how they look.
#include <gtest/gtest.h>
#include <win32/mmsystem.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "controls/BeansAnimUI.h"
#include "kestrin/tests/beans_play_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "windows/PraisePopWinow.h"
#include "windows/PraiseWnd.h"

using namespace DuiLib;
using kit_test::Text;
using kit_test::Tick;
using kit_test::Tracked;
using kit_test::WhitePixels;

namespace {

class BeansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wnd_ = new Tracked<ZorbelBeansWnd>(&deleted_);
    ASSERT_NE(wnd_->Create(nullptr, L"beans", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    ShowWindow(wnd_->GetHWND(), SW_SHOWNOACTIVATE);
    gif_ = wnd_->GetGif();
    ASSERT_NE(gif_, nullptr);
    win32_RecordSoundCalls(true);
  }
  void TearDown() override {
    win32_RecordSoundCalls(false);
    PlaySoundW(nullptr, nullptr, 0);
    if (!deleted_) DestroyWindow(wnd_->GetHWND());
    EXPECT_TRUE(deleted_);
  }
  std::vector<UINT> PlayOut(beans_test::Sounds* sounds) {
    return beans_test::PlayOut(gif_, CBeansAnimUI::kFrameTimer, sounds);
  }
  // Paints twice: a paint shows the frame the paint before it selected.
  void PaintFrame() {
    for (int i = 0; i < 2; ++i) {
      InvalidateRect(wnd_->GetHWND(), nullptr, FALSE);
      wnd_->m_PaintManager.PaintNow();
    }
  }
  void TickTo(UINT frame) { ASSERT_TRUE(beans_test::TickTo(gif_, CBeansAnimUI::kFrameTimer, frame)) << frame; }

  ZorbelBeansWnd* wnd_ = nullptr;
  CBeansAnimUI* gif_ = nullptr;
  bool deleted_ = false;
};

using beans_test::Join;
using beans_test::Range;
using beans_test::Sounds;

TEST_F(BeansTest, EachCountPlaysItsFramesAndSoundsAndTheWindowHidesAtTheEnd) {
  struct Case {
    int count;
    const wchar_t* gif;
    UINT frames;
    std::vector<UINT> visited;
    Sounds sounds;
    int stop_frame;
  } cases[] = {
      {3, L"zorbel_beans.gif", 158, Join(Range(1, 30), Range(93, 157)),
       {{1, {"beans_start.wav"}}, {16, {"beans_short.wav"}}, {93, {"beans_end.wav"}}}, 31},
      {10, L"zorbel_beans.gif", 158, Join(Range(1, 91), Range(93, 157)),
       {{1, {"beans_start.wav"}}, {16, {"beans_long.wav"}}, {93, {"beans_end.wav"}}}, 92},
      {5, L"zorbel_beans.gif", 158, Join(Range(1, 47), Range(93, 157)),
       {{1, {"beans_start.wav"}}, {16, {"beans_short.wav"}}, {93, {"beans_end.wav"}}}, 48},
      {1, L"zorbel_beans_one.gif", 70, Range(1, 69), {{1, {"beans_start.wav"}}, {16, {"beans_short.wav"}}}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ShowWindow(wnd_->GetHWND(), SW_SHOWNOACTIVATE);
    wnd_->ShowBeans(c.count);
    const std::vector<std::string> at_once = win32_TakeSoundCalls();
    if (c.count == 1) EXPECT_EQ(at_once, std::vector<std::string>{NormalizePath(GetExeDirectory()) + "/sound/one_bean.wav"});
    else EXPECT_TRUE(at_once.empty());
    EXPECT_STREQ(gif_->GetBkImage(), c.gif);
    ASSERT_TRUE(gif_->HasImage());
    EXPECT_EQ(gif_->GetFrameCount(), c.frames);
    EXPECT_TRUE(gif_->IsPlaying());
    EXPECT_EQ(gif_->GetStopFrame(), c.stop_frame);
    Sounds sounds;
    EXPECT_EQ(PlayOut(&sounds), c.visited);
    EXPECT_EQ(sounds, c.sounds);
    EXPECT_EQ(gif_->GetCurrentFrame(), 0u);
    EXPECT_FALSE(IsWindowVisible(wnd_->GetHWND()));
  }
}

TEST_F(BeansTest, CountsWithoutAStopFrameAndRewardsDuringOrAfterAPlay) {
  wnd_->ShowBeans(3);
  TickTo(10);
  // While it plays: only the count and its stop frame change.
  wnd_->ShowBeans(5);
  EXPECT_EQ(gif_->GetCurrentFrame(), 10u);
  EXPECT_TRUE(gif_->IsPlaying());
  EXPECT_EQ(gif_->GetStopFrame(), 48);
  // 12 keeps the stop frame the last count set.
  wnd_->ShowBeans(12);
  EXPECT_EQ(gif_->GetBeans(), 12);
  EXPECT_EQ(gif_->GetStopFrame(), 48);
  // The same picture again restarts nothing.
  gif_->SetBkImage(L"zorbel_beans.gif");
  EXPECT_EQ(gif_->GetCurrentFrame(), 10u);
  EXPECT_TRUE(gif_->IsPlaying());
  TickTo(47);
  Tick(gif_, CBeansAnimUI::kFrameTimer);
  EXPECT_EQ(gif_->GetCurrentFrame(), 93u);
  Sounds sounds;
  PlayOut(&sounds);
  EXPECT_FALSE(IsWindowVisible(wnd_->GetHWND()));

  // After the end the next reward plays from its first frame, the picture
  // still loaded.
  ShowWindow(wnd_->GetHWND(), SW_SHOWNOACTIVATE);
  wnd_->ShowBeans(2);
  EXPECT_TRUE(gif_->IsPlaying());
  EXPECT_EQ(gif_->GetCurrentFrame(), 0u);
  EXPECT_EQ(gif_->GetStopFrame(), 23);
  Tick(gif_, CBeansAnimUI::kFrameTimer);
  EXPECT_EQ(gif_->GetCurrentFrame(), 1u);

  // The timer runs on its own too: a frame comes without help.
  const UINT before = gif_->GetCurrentFrame();
  EXPECT_TRUE(testing_support::PumpUntil([&] { return gif_->GetCurrentFrame() != before; }));
}

// At the size the classroom shows the window, the animation stretched to
// it and the captions not: each on its plate from its first frame to its
// last.
TEST_F(BeansTest, CaptionsShowOnTheirPlatesOnTheirFramesOnly) {
  SetWindowPos(wnd_->GetHWND(), nullptr, 0, 0, beans_test::kShownWidth, beans_test::kShownHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT line1{262, 206, 440, 232}, line2{262, 244, 460, 270};
  struct Case {
    int count;
    UINT frame;
    bool line1, line2;
    const char* shot;
  } cases[] = {
      {3, 100, true, true, "zorbel_beans_3_frame100"},
      {3, 93, false, false, nullptr},
      {3, 94, true, true, nullptr},
      {3, 153, true, true, nullptr},
      {3, 154, false, false, nullptr},
      {9, 100, false, true, "zorbel_beans_9_frame100"},
      {10, 100, false, true, nullptr},
      {1, 20, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " beans, frame " << c.frame);
    // From the start each time, as after an end.
    gif_->StopGif();
    wnd_->ShowBeans(c.count);
    TickTo(c.frame);
    PaintFrame();
    EXPECT_EQ(WhitePixels(wnd_->GetHWND(), line1) > 60, c.line1);
    EXPECT_EQ(WhitePixels(wnd_->GetHWND(), line2) > 60, c.line2);
    if (c.line2) EXPECT_TRUE(beans_test::CaptionOnItsPlate(wnd_->GetHWND()));
    if (c.shot) {
      EXPECT_TRUE(testing_support::SaveWindowPng(wnd_->GetHWND(), kit_test::ScreenshotPath(c.shot)));
    }
  }
  // One bean's caption stands further up and to the left.
  for (UINT frame : {25u, 40u, 65u}) {
    SCOPED_TRACE(testing::Message() << "1 bean, frame " << frame);
    gif_->StopGif();
    wnd_->ShowBeans(1);
    TickTo(frame);
    PaintFrame();
    EXPECT_GT(WhitePixels(wnd_->GetHWND(), RECT{234, 194, 420, 220}), 60);
    EXPECT_GT(WhitePixels(wnd_->GetHWND(), RECT{234, 232, 430, 258}), 60);
    EXPECT_TRUE(beans_test::CaptionOnItsPlate(wnd_->GetHWND()));
    if (frame == 40)
      EXPECT_TRUE(testing_support::SaveWindowPng(wnd_->GetHWND(), kit_test::ScreenshotPath("zorbel_beans_1_frame40")));
  }
}

TEST_F(BeansTest, AGifWithoutDelaysPlaysAtATenthOfASecondAndADamagedOneHidesTheWindow) {
  testing_support::TempDataRoot root;
  const std::string plain = root.path() + "/plain.gif", damaged = root.path() + "/damaged.gif";
  std::ofstream(plain, std::ios::binary) << testing_support::GifWithoutDelays();
  std::string good = testing_support::GifWithoutDelays();
  std::ofstream(damaged, std::ios::binary) << good.substr(0, 12);

  wnd_->SetGif(AnsiToWide(plain).c_str());
  ASSERT_TRUE(gif_->HasImage());
  EXPECT_EQ(gif_->GetFrameCount(), 3u);
  EXPECT_TRUE(gif_->IsPlaying());
  EXPECT_TRUE(IsWindowVisible(wnd_->GetHWND()));
  // The timer's own ticks: at least 100 ms apart.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return gif_->GetCurrentFrame() == 2; }, std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

  wnd_->SetGif(AnsiToWide(damaged).c_str());
  EXPECT_FALSE(gif_->HasImage());
  EXPECT_FALSE(gif_->IsPlaying());
  EXPECT_FALSE(IsWindowVisible(wnd_->GetHWND()));
  // Nothing drawn, nothing ticks.
  wnd_->m_PaintManager.PaintNow();
  Tick(gif_, CBeansAnimUI::kFrameTimer);
  EXPECT_FALSE(gif_->IsPlaying());
  // An empty name changes nothing.
  wnd_->SetGif(L"");
  EXPECT_EQ(AnsiToWide(damaged), std::wstring(gif_->GetBkImage()));
}

TEST(PraiseWindows, CountersShowTheirNumbersAndThePopPlaysOnce) {
  bool praise_deleted = false, pop_deleted = false;
  auto* praise = new Tracked<PraiseWnd>(&praise_deleted);
  ASSERT_NE(praise->Create(nullptr, L"praise", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kit_test::WindowSize(praise->GetHWND()).cx, 53);
  EXPECT_EQ(kit_test::WindowSize(praise->GetHWND()).cy, 73);
  for (const wchar_t* name : {L"LabelPraiseNum", L"LabelTrophyNum", L"LabelBeansNum"}) EXPECT_EQ(Text(praise, name), L"0");
  praise->SetPraiseNum(12);
  praise->SetTrophyNum(3);
  praise->SetBeansNum(105);
  EXPECT_EQ(Text(praise, L"LabelPraiseNum"), L"12");
  EXPECT_EQ(Text(praise, L"LabelTrophyNum"), L"3");
  EXPECT_EQ(Text(praise, L"LabelBeansNum"), L"105");
  praise->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(praise->GetHWND(), kit_test::ScreenshotPath("pop_window_tip")));

  auto* pop = new Tracked<PraisePopWinow>(&pop_deleted);
  ASSERT_NE(pop->Create(nullptr, L"pop", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kit_test::WindowSize(pop->GetHWND()).cx, 260);
  EXPECT_EQ(kit_test::WindowSize(pop->GetHWND()).cy, 130);
  CGifAnimUI* gif = pop->GetGif();
  ASSERT_NE(gif, nullptr);
  EXPECT_STREQ(gif->GetBkImage(), L"zan.gif");
  EXPECT_FALSE(gif->IsLoop());
  EXPECT_TRUE(gif->IsPlaying());
  const UINT frames = gif->GetFrameCount();
  ASSERT_GT(frames, 10u);
  std::vector<UINT> visited;
  for (UINT i = 0; i < frames + 5 && gif->IsPlaying(); ++i) {
    Tick(gif, 1);
    visited.push_back(gif->GetCurrentFrame());
    if (gif->GetCurrentFrame() == 8) {
      pop->m_PaintManager.PaintNow();
      EXPECT_TRUE(testing_support::SaveWindowPng(pop->GetHWND(), kit_test::ScreenshotPath("praise_pop_window")));
    }
  }
  // Once through, then back on its first frame and stopped.
  std::vector<UINT> once = Range(1, frames - 1);
  once.push_back(0);
  EXPECT_EQ(visited, once);
  EXPECT_FALSE(gif->IsPlaying());

  pop->SetGif(L"");
  EXPECT_STREQ(gif->GetBkImage(), L"zan.gif");
  pop->SetGif(L"cup.gif");
  EXPECT_STREQ(gif->GetBkImage(), L"cup.gif");
  EXPECT_TRUE(gif->IsPlaying());
  EXPECT_GT(gif->GetFrameCount(), 10u);

  DestroyWindow(praise->GetHWND());
  DestroyWindow(pop->GetHWND());
  EXPECT_TRUE(praise_deleted);
  EXPECT_TRUE(pop_deleted);
}

}  // namespace
