// The classroom's reward animations and counters, headless: the beans
// control in the shared beans window, played tick by tick (jump frames,
// sounds and the caption by count), picture paths that restart or not; the
// plain GIF control with a GIF without delays, its end, a still picture and
// an undecodable one; the praise popup that plays once and the counters.
#include <gtest/gtest.h>
#include <win32/mmsystem.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "controls/BeansAnimUI.h"
#include "controls/GifControl.h"
#include "kestrin/tests/beans_play_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/picture_file.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "windows/PraiseGifWnd.h"
#include "windows/PraiseWnd.h"

using namespace DuiLib;
using aulix_test::Tracked;
using kit_test::WhitePixels;

namespace {

// Moves an animation on by one frame-timer event, sent by the test itself, so the tests can count
// frames exactly instead of racing the real clock.
void Tick(CControlUI* control) { kit_test::Tick(control, GifPlayerUI::kFrameTimer); }

using beans_test::Join;
using beans_test::Range;
using beans_test::Sounds;

// Holds one beans window at a time. The window object frees itself when its window is destroyed,
// so the fixture keeps only a plain pointer and learns of the release through deleted_. Every path
// that replaces or ends the window must go through Close.
class BeansTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    win32_RecordSoundCalls(true);
  }
  // Closes the window while sounds are still being recorded, and only then turns the recording
  // off.
  void TearDown() override {
    Close();
    win32_RecordSoundCalls(false);
  }
  // A new beans window, its control as after construction.
  void Open() {
    // A test may call Open once per case. Close checks deleted_ for the previous window, so it
    // must run before the flag is reset for the new one.
    Close();
    deleted_ = false;
    wnd_ = new Tracked<ZorbelBeansWnd>(&deleted_);
    ASSERT_NE(wnd_->Create(nullptr, L"beans", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    ShowWindow(wnd_->GetHWND(), SW_SHOWNOACTIVATE);
    gif_ = wnd_->GetGif();
    ASSERT_NE(gif_, nullptr);
  }
  // Destroys the window unless it is gone already, then checks that the object was really freed.
  // Clearing wnd_ makes a second call harmless, as when TearDown follows a test that never opened
  // a window.
  void Close() {
    if (wnd_ && !deleted_) DestroyWindow(wnd_->GetHWND());
    if (wnd_) {
      EXPECT_TRUE(deleted_);
    }
    wnd_ = nullptr;
  }
  // Ticks the animation to its end and returns the frames it went through. The map receives the
  // sounds, keyed by the frame at which they were played.
  std::vector<UINT> PlayOut(Sounds* sounds) { return beans_test::PlayOut(gif_, GifPlayerUI::kFrameTimer, sounds); }
  void TickTo(UINT frame) { ASSERT_TRUE(beans_test::TickTo(gif_, GifPlayerUI::kFrameTimer, frame)) << frame; }
  void PaintFrame() {
    // Each pass invalidates the whole window first, so the second one draws everything again
    // instead of finding nothing to update.
    for (int i = 0; i < 2; ++i) {
      InvalidateRect(wnd_->GetHWND(), nullptr, FALSE);
      wnd_->m_PaintManager.PaintNow();
    }
  }

  ZorbelBeansWnd* wnd_ = nullptr;
  CBeansAnimUI* gif_ = nullptr;
  // Written by the tracked window through the pointer given to it in Open, so the fixture has to
  // outlive the window.
  bool deleted_ = false;
};

TEST_F(BeansTest, EachCountJumpsPlaysItsSoundsAndTheWindowHidesAtTheEnd) {
  const std::string start = "beans_start.wav", end = "beans_end.wav";
  // A jump replaces its frame with 93: for 3 beans the jump frame is 31, so the frames run 1 to 30
  // and go on with 93 to 157. One bean has jump frame 16 and still runs straight through. With 12
  // beans the jump comes at 16, so the sound that other counts play on that frame is not heard.
  struct Case {
    int count;
    int jump;
    std::vector<UINT> visited;
    Sounds sounds;
  } cases[] = {
      {1, 16, Range(1, 157), {{1, {start}}, {16, {"beans_short.wav"}}, {93, {end}}}},
      {3, 31, Join(Range(1, 30), Range(93, 157)), {{1, {start}}, {16, {"beans_short.wav"}}, {93, {end}}}},
      {5, 48, Join(Range(1, 47), Range(93, 157)), {{1, {start}}, {93, {end}}}},
      {7, 63, Join(Range(1, 62), Range(93, 157)), {{1, {start}}, {16, {"beans_long.wav"}}, {93, {end}}}},
      // No jump frame of its own: the one after construction, 16.
      {12, 16, Join(Range(1, 15), Range(93, 157)), {{1, {start}}, {93, {end}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ASSERT_NO_FATAL_FAILURE(Open());
    gif_->SetBeans(c.count);
    wnd_->SetGif(L"zorbel_beans.gif");
    ASSERT_TRUE(gif_->HasImage());
    EXPECT_EQ(gif_->GetFrameCount(), 158u);
    EXPECT_TRUE(gif_->IsPlaying());
    EXPECT_EQ(gif_->GetJumpFrame(), c.jump);
    // Empties the record after the picture has loaded, so that the sounds compared below come from
    // the ticks alone.
    win32_TakeSoundCalls();
    Sounds sounds;
    EXPECT_EQ(PlayOut(&sounds), c.visited);
    EXPECT_EQ(sounds, c.sounds);
    EXPECT_EQ(gif_->GetCurrentFrame(), 0u);
    EXPECT_FALSE(IsWindowVisible(wnd_->GetHWND()));
  }
}

// At the size the classroom shows the window, the animation stretched to
// it and the caption not: the caption on its plate from its first frame to
// its last.
TEST_F(BeansTest, TheCaptionShowsOnItsPlateOnTheEndingFramesUnlessTheCountIsOne) {
  // Where the two lines of the caption fall at the shown size. Both depend on the window size set
  // in the loop, so a change of that size means measuring them again.
  const RECT line1{260, 206, 440, 232}, line2{260, 240, 470, 266};
  struct Case {
    int count;
    UINT frame;
    bool caption;
    const char* shot;
  } cases[] = {{3, 93, false, nullptr},  {3, 94, true, nullptr},   {3, 120, true, "beans_caption_3.png"},
               {3, 153, true, nullptr},  {3, 154, false, nullptr}, {10, 120, true, "beans_caption_10.png"},
               {1, 120, false, "beans_caption_1.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " beans, frame " << c.frame);
    ASSERT_NO_FATAL_FAILURE(Open());
    SetWindowPos(wnd_->GetHWND(), nullptr, 0, 0, beans_test::kShownWidth, beans_test::kShownHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    gif_->SetBeans(c.count);
    wnd_->SetGif(L"zorbel_beans.gif");
    TickTo(c.frame);
    PaintFrame();
    // More than 60 white pixels count as text. Comparing the result with the expected flag makes
    // the same line prove the caption's absence too: for 3 beans it is missing at frame 93, there
    // from 94 to 153 and gone at 154.
    EXPECT_EQ(WhitePixels(wnd_->GetHWND(), line1) > 60, c.caption);
    EXPECT_EQ(WhitePixels(wnd_->GetHWND(), line2) > 60, c.caption);
    if (c.caption) EXPECT_TRUE(beans_test::CaptionOnItsPlate(wnd_->GetHWND()));
    if (c.shot) {
      EXPECT_TRUE(testing_support::SaveWindowPng(wnd_->GetHWND(), aulix_test::ShotPath(c.shot)));
    }
  }
}

TEST_F(BeansTest, TheSamePathDoesNotRestartAndTheEmptyPathThenThePathDoes) {
  ASSERT_NO_FATAL_FAILURE(Open());
  gif_->SetBeans(3);
  wnd_->SetGif(L"zorbel_beans.gif");
  TickTo(10);
  // Frame 10 is the witness: a restart would put the animation back to frame 0.
  gif_->SetBkImage(L"zorbel_beans.gif");
  EXPECT_EQ(gif_->GetCurrentFrame(), 10u);
  EXPECT_TRUE(gif_->IsPlaying());
  // A null path changes nothing either.
  gif_->SetBkImage(nullptr);
  EXPECT_EQ(gif_->GetCurrentFrame(), 10u);
  gif_->SetBkImage(L"");
  EXPECT_FALSE(gif_->IsPlaying());
  EXPECT_FALSE(gif_->HasImage());
  gif_->SetBkImage(L"zorbel_beans.gif");
  // The empty path dropped the picture, so naming the same path now counts as a new one, and
  // InitGifImage starts it from frame 0.
  gif_->InitGifImage();
  EXPECT_TRUE(gif_->IsPlaying());
  EXPECT_EQ(gif_->GetCurrentFrame(), 0u);
  // Its own timer moves it on.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return gif_->GetCurrentFrame() >= 2; }));
}

// A GIF control in a window of its own, with a record of its end.
class GifHost : public WindowImplBase, public GifControl::Delegate {
 public:
  int ends = 0;
  void OnGifEnd() override { ++ends; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"gif_host"; }
  // Returns the layout text itself in place of a file name. The loop attribute is off, so the
  // animation has an end to report.
  CDuiString GetSkinFile() override {
    return L"<Window size=\"100,100\"><VerticalLayout bkcolor=\"#FF808080\">"
           L"<GifControl name=\"gif\" autoplay=\"true\" loop=\"false\" /></VerticalLayout></Window>";
  }
  AULIX_SKIN_WINDOW
  CControlUI* CreateControl(LPCTSTR name) override {
    // Only the one control name of this layout is answered; null is returned for other names.
    return std::wcscmp(name, L"GifControl") == 0 ? new GifControl : nullptr;
  }
  // The host lives on the test's stack, so the end of its window must not free the object.
  void OnFinalMessage(HWND) override {}
};

TEST(GifControlTest, NoDelaysPlayAtATenthOfASecondAndTheEndIsFrameZeroWithOnGifEnd) {
  aulix_test::UseLibrarySkin();
  testing_support::TempDataRoot root;
  const std::string plain = root.path() + "/plain.gif", damaged = root.path() + "/damaged.gif",
                    still = root.path() + "/still.png";
  std::ofstream(plain, std::ios::binary) << testing_support::GifWithoutDelays(4);
  // Twelve bytes hold the 6-byte GIF header and 6 of the 7 bytes of the screen descriptor, so the
  // file starts like a GIF but cannot be decoded. The temporary streams close at the end of their
  // statements, before the control reads the files.
  std::ofstream(damaged, std::ios::binary) << testing_support::GifWithoutDelays(4).substr(0, 12);
  ASSERT_TRUE(testing_support::WriteTestPicture(still, 8, 8));
  GifHost host;
  ASSERT_NE(host.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  auto* gif = static_cast<GifControl*>(host.m_PaintManager.FindControl(L"gif"));
  ASSERT_NE(gif, nullptr);
  EXPECT_FALSE(gif->IsLoop());
  gif->SetDelegate(&host);

  gif->SetBkImage(AnsiToWide(plain).c_str());
  gif->InitGifImage();
  ASSERT_EQ(gif->GetFrameCount(), 4u);
  ASSERT_TRUE(gif->IsPlaying());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return gif->GetCurrentFrame() == 2; }));
  // Two steps of 100 ms make 200 ms from frame 0 to frame 2. The clock is read just after the
  // start, so 10 ms are left as tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(190));
  // Frame 3 is the last: reaching it stops on frame 0 and tells the end.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return host.ends == 1; }));
  EXPECT_EQ(gif->GetCurrentFrame(), 0u);
  EXPECT_FALSE(gif->IsPlaying());

  // A still picture is one frame: with loop on it ticks and stays there.
  gif->SetLoop(true);
  gif->SetBkImage(AnsiToWide(still).c_str());
  gif->InitGifImage();
  EXPECT_EQ(gif->GetFrameCount(), 1u);
  Tick(gif);
  EXPECT_EQ(gif->GetCurrentFrame(), 0u);
  EXPECT_TRUE(gif->IsPlaying());

  // Undecodable: nothing shown, nothing ticks, no retry at every paint.
  gif->SetBkImage(AnsiToWide(damaged).c_str());
  gif->InitGifImage();
  EXPECT_FALSE(gif->HasImage());
  EXPECT_FALSE(gif->IsPlaying());
  // Neither a paint nor an explicit PlayGif may bring the failed picture to life, and the end
  // count stays at 1 because only the first animation ran to its end.
  host.m_PaintManager.PaintNow();
  gif->PlayGif();
  EXPECT_FALSE(gif->IsPlaying());
  EXPECT_EQ(host.ends, 1);
  DestroyWindow(host.GetHWND());
}

TEST(PraiseWindows, ThePopupPlaysOnceAndHidesAndTheCountersShowTheirNumbers) {
  aulix_test::UseLibrarySkin();
  bool pop_deleted = false, counters_deleted = false;
  // Both windows are made on the heap and free themselves when destroyed; the flags prove it at
  // the end of the test.
  auto* pop = new Tracked<PraiseGifWnd>(&pop_deleted);
  ASSERT_NE(pop->Create(nullptr, L"", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kit_test::WindowSize(pop->GetHWND()).cx, 260);
  EXPECT_EQ(kit_test::WindowSize(pop->GetHWND()).cy, 130);
  GifControl* gif = pop->gif();
  ASSERT_NE(gif, nullptr);
  EXPECT_STREQ(gif->GetBkImage(), L"zan.gif");
  EXPECT_FALSE(gif->IsLoop());
  ShowWindow(pop->GetHWND(), SW_SHOWNOACTIVATE);
  pop->PlayGif(L"zan.gif");
  ASSERT_TRUE(gif->IsPlaying());
  const UINT frames = gif->GetFrameCount();
  ASSERT_GT(frames, 10u);
  std::vector<UINT> visited;
  // The limit of five extra ticks ends the loop even if the animation never stops. The frame is
  // noted after each tick, so the last entry is the one on which it stopped.
  for (UINT i = 0; i < frames + 5 && gif->IsPlaying(); ++i) {
    Tick(gif);
    visited.push_back(gif->GetCurrentFrame());
    if (gif->GetCurrentFrame() == 8) {
      pop->m_PaintManager.PaintNow();
      EXPECT_TRUE(testing_support::SaveWindowPng(pop->GetHWND(), aulix_test::ShotPath("praise_gif_wnd.png")));
    }
  }
  // The last frame is not seen, as reaching it puts the control back to 0. With 20 frames the list
  // would be 1 to 18, then 0.
  std::vector<UINT> once = Range(1, frames - 2);
  once.push_back(0);
  EXPECT_EQ(visited, once);
  EXPECT_FALSE(IsWindowVisible(pop->GetHWND()));
  // Again from the start; the empty path does nothing.
  ShowWindow(pop->GetHWND(), SW_SHOWNOACTIVATE);
  pop->PlayGif(L"zan.gif");
  EXPECT_TRUE(gif->IsPlaying());
  // The picture that is playing must keep both its path and its state when the empty path comes
  // in.
  pop->PlayGif(L"");
  EXPECT_STREQ(gif->GetBkImage(), L"zan.gif");
  EXPECT_TRUE(gif->IsPlaying());

  auto* counters = new Tracked<PraiseWnd>(&counters_deleted);
  ASSERT_NE(counters->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kit_test::WindowSize(counters->GetHWND()).cx, 53);
  EXPECT_EQ(kit_test::WindowSize(counters->GetHWND()).cy, 80);
  for (const wchar_t* name : {L"LabelPraiseNum", L"LabelTrophyNum", L"LabelBeansNum"})
    EXPECT_EQ(aulix_test::Text(counters, name), L"0");
  counters->SetPraiseNum(12);
  counters->SetTrophyNum(3);
  counters->SetBeansNum(105);
  EXPECT_EQ(aulix_test::Text(counters, L"LabelPraiseNum"), L"12");
  EXPECT_EQ(aulix_test::Text(counters, L"LabelTrophyNum"), L"3");
  EXPECT_EQ(aulix_test::Text(counters, L"LabelBeansNum"), L"105");
  counters->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(counters->GetHWND(), aulix_test::ShotPath("praise_wnd.png")));

  DestroyWindow(pop->GetHWND());
  DestroyWindow(counters->GetHWND());
  EXPECT_TRUE(pop_deleted);
  EXPECT_TRUE(counters_deleted);
}

}  // namespace
