// Timer queues: one-shot and periodic timers on the layer's one timer
// thread, and deletion that waits for, reports or signals a running
// callback.
#include <windows.h>
#include <win32/timer_queue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/ui_loop.h"

namespace {

using testing_support::PumpUntil;

// Written by Tick on the timer thread and read by the test, hence atomic. It must outlive its
// timers, which hold a plain pointer to it.
struct Count {
  std::atomic<int> fired{0};
  std::atomic<DWORD> thread{0};
};

// The thread id is stored before the count goes up, so a test that has seen the count also finds
// the id.
void CALLBACK Tick(PVOID parameter, BOOLEAN fired) {
  auto* c = static_cast<Count*>(parameter);
  EXPECT_EQ(fired, TRUE);
  c->thread = GetCurrentThreadId();
  ++c->fired;
}

// A callback that stays until released, to delete its timer meanwhile.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
};

// Occupies the timer thread until the gate opens. As returned is stored last, a deletion that
// waited for this callback must find it true.
void CALLBACK Hold(PVOID parameter, BOOLEAN) {
  auto* g = static_cast<Gate*>(parameter);
  g->entered = true;
  // The limit lets the timer thread go on even if a failed test never opens the gate.
  PumpUntil([&] { return g->release.load(); }, std::chrono::seconds(30));
  g->returned = true;
}

TEST(TimerQueue, OneShotAndPeriodicTimersOnOneTimerThread) {
  HANDLE queue = CreateTimerQueue();
  ASSERT_NE(queue, nullptr);
  Count once, periodic, other;
  HANDLE t1 = nullptr, t2 = nullptr, t3 = nullptr;
  // Period 0 makes a one-shot timer, due after 20 ms; the next one is due after 5 ms and then
  // repeats each 5 ms.
  ASSERT_TRUE(CreateTimerQueueTimer(&t1, queue, Tick, &once, 20, 0, WT_EXECUTEDEFAULT));
  ASSERT_TRUE(CreateTimerQueueTimer(&t2, queue, Tick, &periodic, 5, 5, WT_EXECUTEDEFAULT));
  // The process's default queue.
  ASSERT_TRUE(CreateTimerQueueTimer(&t3, nullptr, Tick, &other, 1, 0, WT_EXECUTEONLYONCE));
  EXPECT_TRUE(PumpUntil([&] { return once.fired == 1 && periodic.fired >= 4 && other.fired == 1; },
                        std::chrono::seconds(30)));
  // Callbacks run off the test's thread, and both queues, this one and the default one, share a
  // single timer thread.
  EXPECT_NE(once.thread.load(), GetCurrentThreadId());
  EXPECT_EQ(once.thread.load(), periodic.thread.load());
  EXPECT_EQ(once.thread.load(), other.thread.load());

  // The fired one-shot timer's handle is still there to be deleted; the
  // periodic one stops with its deletion.
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, t1, INVALID_HANDLE_VALUE));
  // With INVALID_HANDLE_VALUE the call returns only after a running callback has ended, so the
  // count read next is final.
  EXPECT_TRUE(DeleteTimerQueueTimer(queue, t2, INVALID_HANDLE_VALUE));
  const int after = periodic.fired;
  // Six periods of 5 ms, time enough for a timer still alive to show itself.
  Sleep(30);
  EXPECT_EQ(periodic.fired, after);
  EXPECT_EQ(once.fired, 1);
  // A timer of the default queue is not one of this queue's.
  EXPECT_FALSE(DeleteTimerQueueTimer(queue, t3, INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, t3, INVALID_HANDLE_VALUE));
  // Deleted handles are gone.
  EXPECT_FALSE(DeleteTimerQueueTimer(queue, t1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

// The gate keeps the callback running while a second thread deletes its timer.
TEST(TimerQueue, DeletionWaitsForARunningCallbackWhenAskedTo) {
  HANDLE queue = CreateTimerQueue();
  Gate gate;
  HANDLE timer = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, Hold, &gate, 1, 0, 0));
  // Deleting before the callback has begun would find nothing to wait for and prove nothing.
  ASSERT_TRUE(PumpUntil([&] { return gate.entered.load(); }, std::chrono::seconds(30)));

  std::atomic<bool> deleted{false};
  std::atomic<bool> returned_first{false};
  // The deletion blocks, so it needs its own thread; this one must stay free to open the gate.
  std::thread deleter([&] {
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE));
    returned_first = gate.returned.load();
    deleted = true;
  });
  // The deleter cannot come back while the callback is held.
  PumpUntil([&] { return deleted.load(); }, std::chrono::milliseconds(100));
  // The 100 ms are expected to run out with the deletion still blocked.
  EXPECT_FALSE(deleted);
  gate.release = true;
  deleter.join();
  // True only if Hold had made its last store by the time the deletion returned.
  EXPECT_TRUE(returned_first);
  EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

// Covers deleting one timer or the whole queue, each with a null event and with a real one, while
// Hold keeps the timer thread busy.
TEST(TimerQueue, DeletionWithoutWaitingReportsOrSignalsTheRunningCallback) {
  struct Case {
    const char* name;
    bool whole_queue;
    bool with_event;
  } cases[] = {{"timer, no wait", false, false},
               {"timer, event", false, true},
               {"queue, no wait", true, false},
               {"queue, event", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE queue = CreateTimerQueue();
    Gate gate;
    Count later;
    HANDLE held = nullptr, waiting = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&held, queue, Hold, &gate, 1, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return gate.entered.load(); }, std::chrono::seconds(30)));
    // Due while the first callback runs: it must never run once its queue is gone.
    ASSERT_TRUE(CreateTimerQueueTimer(&waiting, queue, Tick, &later, 1, 0, 0));
    // Manual reset, so the waits below look at its state without using it up.
    HANDLE event = c.with_event ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;

    // Cleared so that the code checked below can only come from the deletion.
    SetLastError(0);
    // FALSE with ERROR_IO_PENDING is no refusal: the deletion is accepted and completes once the
    // callback returns.
    const BOOL done = c.whole_queue ? DeleteTimerQueueEx(queue, event) : DeleteTimerQueueTimer(queue, held, event);
    EXPECT_FALSE(done);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    if (event) {
      // A zero timeout only polls; the event must stay unset while the callback is held.
      EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    gate.release = true;
    if (event) {
      EXPECT_EQ(WaitForSingleObject(event, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
      EXPECT_TRUE(gate.returned);
      CloseHandle(event);
    }
    // Without an event this is the only wait for Hold, which must be done with gate before the
    // loop turn ends and gate goes away.
    ASSERT_TRUE(PumpUntil([&] { return gate.returned.load(); }, std::chrono::seconds(30)));
    if (c.whole_queue) {
      // Every timer of the queue went with it, handles included.
      Sleep(20);
      EXPECT_EQ(later.fired, 0);
      EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, waiting, INVALID_HANDLE_VALUE));
      // The handle itself is gone. A live timer named with the wrong queue gives
      // ERROR_INVALID_PARAMETER instead, as the first test shows.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
      EXPECT_FALSE(DeleteTimerQueueEx(queue, nullptr));
    } else {
      // Only the held timer was deleted, so the waiting one fires as soon as the timer thread is
      // free.
      EXPECT_TRUE(PumpUntil([&] { return later.fired == 1; }, std::chrono::seconds(30)));
      EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
    }
  }
}

// Carries the outcome out of DeleteOwnTimer; a result of -1 means that the callback has not
// finished its deletion call.
struct SelfDelete {
  HANDLE queue = nullptr;
  HANDLE timer = nullptr;
  std::atomic<int> result{-1};
  std::atomic<DWORD> error{0};
};

// The error is stored before the result, since the test waits for the result and then reads both.
void CALLBACK DeleteOwnTimer(PVOID parameter, BOOLEAN) {
  auto* s = static_cast<SelfDelete*>(parameter);
  // Waiting here for this very callback would never end.
  s->error = 0;
  const BOOL ok = DeleteTimerQueueTimer(s->queue, s->timer, INVALID_HANDLE_VALUE);
  s->error = GetLastError();
  s->result = ok;
}

TEST(TimerQueue, ACallbackMayDeleteItsOwnTimer) {
  SelfDelete s;
  s.queue = CreateTimerQueue();
  ASSERT_TRUE(CreateTimerQueueTimer(&s.timer, s.queue, DeleteOwnTimer, &s, 1, 10, 0));
  ASSERT_TRUE(PumpUntil([&] { return s.result != -1; }, std::chrono::seconds(30)));
  // Though a wait was asked for, the call reports the deletion as pending, because its own
  // callback is still running.
  EXPECT_EQ(s.result, FALSE);
  EXPECT_EQ(s.error, static_cast<DWORD>(ERROR_IO_PENDING));
  // Waits for the callback to end, so that s is not used after this function returns.
  EXPECT_TRUE(DeleteTimerQueueEx(s.queue, INVALID_HANDLE_VALUE));
}

// Tells two refusals apart: a null argument gives ERROR_INVALID_PARAMETER, a handle of the wrong
// kind ERROR_INVALID_HANDLE.
TEST(TimerQueue, BadArguments) {
  HANDLE queue = CreateTimerQueue();
  Count c;
  HANDLE timer = nullptr;
  EXPECT_FALSE(CreateTimerQueueTimer(nullptr, queue, Tick, &c, 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CreateTimerQueueTimer(&timer, queue, nullptr, &c, 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // An event is no queue.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(CreateTimerQueueTimer(&timer, event, Tick, &c, 1, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeleteTimerQueueEx(event, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeleteTimerQueueTimer(queue, event, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
  // A deleted queue takes no timers.
  EXPECT_TRUE(DeleteTimerQueue(queue));
  EXPECT_FALSE(CreateTimerQueueTimer(&timer, queue, Tick, &c, 1, 0, 0));
  EXPECT_EQ(c.fired, 0);
}

}  // namespace
