// The break countdown: labels at the start and after a tick, hiding when
// the count runs out, stopping and restarting, no tick after the window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "aulix_st/tests/window_support.h"
#include "testing/window_png.h"
#include "windows/RecessWnd.h"

using namespace DuiLib;
using aulix_test::Text;

namespace {

// The condition is never true, so this handles messages for the whole time. A plain sleep would
// not do, since timer ticks arrive as window messages.
void Pump(std::chrono::milliseconds time) {
  testing_support::PumpUntil([] { return false; }, time);
}

class RecessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    // The fixture never deletes this object. It goes with its window, and the deleted flag tells
    // the test when.
    wnd = new aulix_test::Tracked<RecessWnd>(&deleted, nullptr, nullptr);
    ASSERT_NE(wnd->Create(nullptr, L"recess", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  }
  void TearDown() override {
    // The flag has to be read first: once it is set, wnd points to a freed object and even GetHWND
    // must not be called.
    if (!deleted) DestroyWindow(wnd->GetHWND());
    EXPECT_TRUE(deleted);
  }
  std::pair<std::wstring, std::wstring> Shown() {
    return {Text(wnd, L"minute_label"), Text(wnd, L"second_label")};
  }
  RecessWnd* wnd = nullptr;
  bool deleted = false;
};

// 600 seconds are ten minutes. Show rewrites both labels without a leading zero, so the layout's
// 00 turns into 0, 599 reads 9 and 59, and 125 reads 2 and 5.
TEST_F(RecessTest, CountsDownOneSecondPerTick) {
  EXPECT_EQ(wnd->remine_time_, 600);
  EXPECT_EQ(Shown(), (std::pair<std::wstring, std::wstring>{L"10", L"00"}));  // the layout's
  wnd->Show();
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  EXPECT_EQ(Shown(), (std::pair<std::wstring, std::wstring>{L"10", L"0"}));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wnd->remine_time_ == 599; }));
  EXPECT_EQ(Shown(), (std::pair<std::wstring, std::wstring>{L"9", L"59"}));
  wnd->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), aulix_test::ShotPath("recess_window_st.png")));
  wnd->Hide();
  EXPECT_FALSE(wnd->Counting());
  EXPECT_FALSE(IsWindowVisible(wnd->GetHWND()));
  // Longer than one tick, so a timer that outlived Hide would bring the count to 598.
  Pump(std::chrono::milliseconds(1300));
  EXPECT_EQ(wnd->remine_time_, 599);

  // A new break restarts the count.
  wnd->remine_time_ = 125;
  wnd->Show();
  EXPECT_EQ(Shown(), (std::pair<std::wstring, std::wstring>{L"2", L"5"}));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wnd->remine_time_ == 124; }));
  EXPECT_EQ(Shown(), (std::pair<std::wstring, std::wstring>{L"2", L"4"}));
}

// A tick takes one second off before it looks at what is left: 1 becomes 0, 0 becomes -1 and -30
// becomes -31, and each of them hides the window. Show itself does not refuse a count that has run
// out.
TEST_F(RecessTest, TheLastSecondAndNothingLeftHideAtTheFirstTick) {
  for (int64_t start : {1, 0, -30}) {
    wnd->remine_time_ = start;
    wnd->Show();
    EXPECT_TRUE(IsWindowVisible(wnd->GetHWND())) << start;
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(wnd->GetHWND()); })) << start;
    EXPECT_FALSE(wnd->Counting()) << start;
    EXPECT_EQ(wnd->remine_time_, start - 1);
  }
}

TEST_F(RecessTest, ASecondShowLeavesOneTimerTicking) {
  wnd->remine_time_ = 300;
  wnd->Show();
  // The wait sets the two starts apart. After the second Show a surviving first timer would tick
  // at 0.6 s and the new one at 1.0 s, both inside the 1.4 s, while the next ticks at 1.6 s and
  // 2.0 s fall outside.
  Pump(std::chrono::milliseconds(400));
  wnd->remine_time_ = 300;
  wnd->Show();
  // Two timers would take two seconds off in the next 1.4 s.
  Pump(std::chrono::milliseconds(1400));
  EXPECT_EQ(wnd->remine_time_, 299);
}

TEST_F(RecessTest, NoTickReachesADestroyedWindow) {
  wnd->Show();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wnd->remine_time_ == 599; }));
  // The object is freed during this call, so wnd must not be used below. TearDown sees the flag
  // and leaves the window alone.
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);
  // The sanitiser would see a tick reaching the freed object.
  Pump(std::chrono::milliseconds(1300));
}

}  // namespace
