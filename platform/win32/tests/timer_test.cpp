/*
 * Checks the count, order and thread of calls from window timers and multimedia timers. Window
 * timers arrive as WM_TIMER or as calls to a timer procedure while their thread pumps messages,
 * and TimerProc stores the ids that reach the window. Multimedia callbacks run beside the test's
 * thread and report through atomics. To show that a timer has stopped, several tests count the
 * ticks of a second one as their clock instead of sleeping, so the wait grows with the load of the
 * machine.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "testing/ui_loop.h"

namespace {

using testing_support::PumpUntil;
using testing_support::UiThread;

// Timer ids in order of arrival. It has no lock, so it is read only where the timers fire on the
// reading thread; the test with a second thread watches g_timer_thread instead.
std::vector<UINT_PTR> g_fired;
std::atomic<DWORD> g_timer_thread{0};

LRESULT CALLBACK TimerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER) {
    g_fired.push_back(wparam);
    g_timer_thread = GetCurrentThreadId();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static initialiser registers the class in the first SetUp only; registering the same
    // name again would fail.
    static bool registered = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = TimerProc;
      wc.lpszClassName = L"timer_test";
      return RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    g_fired.clear();
    hwnd_ = Make();
  }
  void TearDown() override {
    // Timers a test leaves running end with the window.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  static HWND Make() {
    return CreateWindowExW(0, L"timer_test", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
  }
  // Each comparison adds 0 or 1, so this is the number of WM_TIMER messages with that id since
  // SetUp.
  size_t Count(UINT_PTR id) const {
    size_t n = 0;
    for (UINT_PTR f : g_fired) n += f == id;
    return n;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(TimerTest, TimersFireInOrderOfDueTime) {
  // The due times are only in this order if the three calls ran close
  // together; a loaded machine can stall the thread between them, so the
  // set-up is made again until it did.
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 20);
    DWORD start = GetTickCount();
    ASSERT_EQ(SetTimer(hwnd_, 3, 90, nullptr), 3u);
    ASSERT_EQ(SetTimer(hwnd_, 1, 30, nullptr), 1u);
    ASSERT_EQ(SetTimer(hwnd_, 2, 60, nullptr), 2u);
    // Below 25 ms the order is certain: id 1 is due before 25 + 30 = 55 and id 2 not before 60,
    // while id 2 is due before 85 and id 3 not before 90. The unsigned difference also holds when
    // the tick count wraps.
    if (GetTickCount() - start < 25) break;
    // No message was pumped yet, so g_fired is still empty for the next attempt.
    for (UINT_PTR id : {1, 2, 3}) KillTimer(hwnd_, id);
  }
  ASSERT_TRUE(PumpUntil([&] { return Count(3) >= 1; }));
  // The timers repeat, so id 1 may come several times before id 3. Only first appearances count:
  // 1, 1, 2, 1, 3 gives 1, 2, 3.
  std::vector<UINT_PTR> first_fires;
  for (UINT_PTR id : g_fired) {
    if (std::find(first_fires.begin(), first_fires.end(), id) == first_fires.end()) {
      first_fires.push_back(id);
    }
  }
  EXPECT_EQ(first_fires, (std::vector<UINT_PTR>{1, 2, 3}));
}

TEST_F(TimerTest, KillTimerStopsIt) {
  SetTimer(hwnd_, 1, 10, nullptr);
  SetTimer(hwnd_, 2, 10, nullptr);  // keeps ticking as the clock
  ASSERT_TRUE(PumpUntil([&] { return Count(1) >= 2; }));
  EXPECT_TRUE(KillTimer(hwnd_, 1));
  EXPECT_FALSE(KillTimer(hwnd_, 1));
  size_t before = Count(1);
  size_t clock = Count(2);
  // Five more ticks at the same period would have brought id 1 again if it were alive.
  ASSERT_TRUE(PumpUntil([&] { return Count(2) >= clock + 5; }));
  EXPECT_EQ(Count(1), before);
}

TEST_F(TimerTest, SettingTheSameIdAgainReplacesIt) {
  // Had the second call been ignored, the 2000 ms timer would fire long before this one.
  SetTimer(hwnd_, 7, 60000, nullptr);
  SetTimer(hwnd_, 7, 10, nullptr);
  SetTimer(hwnd_, 8, 2000, nullptr);  // the deadline this must beat
  ASSERT_TRUE(PumpUntil([&] { return Count(7) >= 3 || Count(8) > 0; }));
  EXPECT_EQ(Count(8), 0u);
  // One timer, so it never fires twice in one round.
  KillTimer(hwnd_, 7);
  // A second timer under this id would still be there to kill, and the call would return TRUE.
  EXPECT_FALSE(KillTimer(hwnd_, 7));
}

TEST_F(TimerTest, AnOverdueTimerGivesOneMessageNotABurst) {
  SetTimer(hwnd_, 1, 10, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // six periods pass unhandled
  MSG msg;
  // Messages are taken out but not dispatched, so they are counted here and not in g_fired.
  int timers = 0;
  while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) ++timers;
  EXPECT_EQ(timers, 1);
}

TEST_F(TimerTest, TimerProcsAndThreadTimers) {
  // Static because a TIMERPROC is a plain function pointer, and the lambda behind it can capture
  // nothing.
  static std::vector<std::pair<HWND, UINT_PTR>> calls;
  calls.clear();
  TIMERPROC proc = [](HWND h, UINT msg, UINT_PTR id, DWORD) {
    EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
    calls.push_back({h, id});
  };
  SetTimer(hwnd_, 4, 10, proc);
  // Without a window the id passed in is not used; the call picks one, and its return value is the
  // only way to kill the timer later.
  UINT_PTR a = SetTimer(nullptr, 0, 10, proc);
  UINT_PTR b = SetTimer(nullptr, 0, 10, proc);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  auto called = [&](HWND h, UINT_PTR id) {
    for (auto& c : calls)
      if (c.first == h && c.second == id) return true;
    return false;
  };
  ASSERT_TRUE(PumpUntil([&] { return called(hwnd_, 4) && called(nullptr, a) && called(nullptr, b); }));
  EXPECT_EQ(Count(4), 0u);  // the procedure, not the window, got them
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
}

TEST_F(TimerTest, TimersFireOnTheWindowsThreadAndDieWithTheWindow) {
  UiThread ui;
  HWND h = nullptr;
  // A window belongs to the thread that creates it, so both calls run on the UI thread.
  ui.Run([&] {
    h = Make();
    SetTimer(h, 9, 10, nullptr);
  });
  // Another thread may not set a timer on that window.
  EXPECT_EQ(SetTimer(h, 10, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(PumpUntil([&] { return g_timer_thread.load() == ui.thread_id(); }));
  ui.Run([&] {
    DestroyWindow(h);
    // The timer went with its window, so there is nothing left to kill.
    EXPECT_FALSE(KillTimer(h, 9));
  });
  // A handle that names no window is refused.
  EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777)), 1, 10, nullptr), 0u);
}

// inside is true only while CountTick runs, which lets a test see whether a kill returned too
// early.
struct Ticks {
  std::atomic<int> count{0};
  std::atomic<bool> inside{false};
};

void CALLBACK CountTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* t = reinterpret_cast<Ticks*>(user);
  t->inside = true;
  ++t->count;
  t->inside = false;
}

TEST(MediaTimer, PeriodicFiresUntilKilled) {
  Ticks ticks, clock;
  UINT id = timeSetEvent(5, 1, CountTick, reinterpret_cast<DWORD_PTR>(&ticks),
                         TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
  // TIME_CALLBACK_FUNCTION is left out here: a function callback is the default.
  UINT clock_id = timeSetEvent(5, 1, CountTick, reinterpret_cast<DWORD_PTR>(&clock), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_NE(clock_id, 0u);
  ASSERT_TRUE(PumpUntil([&] { return ticks.count.load() >= 3; }));
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_FALSE(ticks.inside.load());  // a running callback finished before the kill returned
  int after = ticks.count.load();
  int clock_now = clock.count.load();
  ASSERT_TRUE(PumpUntil([&] { return clock.count.load() >= clock_now + 5; }));
  EXPECT_EQ(ticks.count.load(), after);
  // A killed id is unknown from then on.
  EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  timeKillEvent(clock_id);
}

TEST(MediaTimer, OneShotFiresOnce) {
  Ticks once, clock;
  timeSetEvent(5, 1, CountTick, reinterpret_cast<DWORD_PTR>(&once), TIME_ONESHOT);
  UINT clock_id = timeSetEvent(5, 1, CountTick, reinterpret_cast<DWORD_PTR>(&clock), TIME_PERIODIC);
  // Ten ticks of a timer with the same delay leave ample time for a wrong second call.
  ASSERT_TRUE(PumpUntil([&] { return clock.count.load() >= 10; }));
  EXPECT_EQ(once.count.load(), 1);
  timeKillEvent(clock_id);
}

TEST(MediaTimer, KillWaitsForARunningCallback) {
  struct Slow {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
  } slow;
  UINT id = timeSetEvent(
      1, 1,
      [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* s = reinterpret_cast<Slow*>(user);
        // Only the first call stays; any later tick of the periodic timer returns at once.
        if (s->entered.exchange(true)) return;
        // Ends the spin if the release never comes, so that the kill cannot hang for good.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!s->release.load() && std::chrono::steady_clock::now() < deadline) {
        }
        s->finished = true;
      },
      reinterpret_cast<DWORD_PTR>(&slow), TIME_PERIODIC);
  ASSERT_TRUE(PumpUntil([&] { return slow.entered.load(); }));
  std::atomic<bool> finished_at_return{false};
  std::thread killer([&] {
    timeKillEvent(id);
    // Read right after the kill returns, so it is true only if the kill waited for the callback.
    finished_at_return = slow.finished.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the kill start waiting
  slow.release = true;
  killer.join();
  EXPECT_TRUE(finished_at_return.load());
}

TEST(MediaTimer, ACallbackMayKillItsOwnTimer) {
  // Static because the callback captures nothing; it also uses the id it is handed, as it may run
  // before self is assigned.
  static std::atomic<UINT> self{0};
  static std::atomic<int> calls{0};
  calls = 0;
  self = timeSetEvent(
      1, 1,
      [](UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
        ++calls;
        // From inside the callback the kill must return at once, since waiting would mean waiting
        // for itself.
        EXPECT_EQ(timeKillEvent(id), static_cast<MMRESULT>(TIMERR_NOERROR));
      },
      0, TIME_PERIODIC);
  ASSERT_NE(self.load(), 0u);
  Ticks clock;
  UINT clock_id = timeSetEvent(2, 1, CountTick, reinterpret_cast<DWORD_PTR>(&clock), TIME_PERIODIC);
  // Five ticks of 2 ms span several periods of the 1 ms timer, so a survivor would have been
  // called again.
  ASSERT_TRUE(PumpUntil([&] { return clock.count.load() >= 5; }));
  EXPECT_EQ(calls.load(), 1);
  timeKillEvent(clock_id);
}

TEST(MediaTimer, RefusesWhatItCannotDo) {
  EXPECT_EQ(timeSetEvent(0, 1, CountTick, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(5, 1, CountTick, 0, TIME_CALLBACK_EVENT_SET), 0u);
  EXPECT_EQ(timeKillEvent(0), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
  DWORD a = timeGetTime();
  DWORD b = GetTickCount();
  // Both clocks must share one origin. The unsigned difference also fails if the second reading
  // lies behind the first.
  EXPECT_LE(b - a, 1000u);
}

}  // namespace
