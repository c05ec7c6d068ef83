/*
 * Checks how ThreadPool runs, drops and releases tasks when it is stopped, cleared or resized.
 * Gate holds workers inside a task so a test can act while they are busy, and the use count of a
 * shared pointer shows when queued captures are freed. Tests that stop or shrink a busy pool first
 * wait for the tasks to reach the gate, then make the call on a second thread, open the gate and
 * join that thread.
 */
#include "common/httpclient/ThreadPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>

namespace {

// Holds tasks until opened; counts who is waiting.
class Gate {
 public:
  // Announces the arrival before blocking. The count never goes down, so it tells how many tasks
  // have arrived, not how many are still held. Tasks and the test wait on the same condition
  // variable, so notify_all is needed to be sure of waking the right one.
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Gives up with false after 30 seconds instead of hanging if too few tasks arrive.
  bool WaitForWaiting(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

// Shared by the captures of queued tasks: use_count() == 1 once every task
// holding it is gone.
using Token = std::shared_ptr<int>;

// Polls until the caller's own copy is the only one left, or fails after 30 seconds.
bool WaitForRelease(const Token& token) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (token.use_count() > 1) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ThreadPoolTest, StopWithWaitRunsEveryQueuedTaskFirst) {
  ThreadPool pool(2);
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) pool.Push([&](int) { ++ran; });
  pool.Stop(true);
  EXPECT_EQ(ran, 50);
  EXPECT_EQ(pool.Size(), 0);
}

TEST(ThreadPoolTest, StopWithoutWaitDropsTheQueueAfterTheRunningTask) {
  ThreadPool pool(1);
  Gate gate;
  std::atomic<int> ran{0};
  Token token = std::make_shared<int>(0);
  // Occupies the only worker, so the five tasks pushed later stay in the queue.
  pool.Push([&](int) {
    gate.Pass();
    ++ran;
  });
  ASSERT_TRUE(gate.WaitForWaiting(1));
  for (int i = 0; i < 5; ++i) pool.Push([&ran, token](int) { ++ran; });
  // Stopping on another thread leaves this one free to open the gate that the running task is
  // waiting at.
  std::thread stopper([&] { pool.Stop(false); });
  ASSERT_TRUE(WaitForRelease(token));  // the queue is gone while the task still runs
  gate.Open();
  stopper.join();
  EXPECT_EQ(ran, 1);
}

TEST(ThreadPoolTest, PoolWithoutWorkersRunsNothingAndStopFreesTheQueue) {
  ThreadPool pool(0);
  std::atomic<int> ran{0};
  Token token = std::make_shared<int>(0);
  for (int i = 0; i < 3; ++i) pool.Push([&ran, token](int) { ++ran; });
  // One reference here and one in each of the three queued tasks.
  EXPECT_EQ(token.use_count(), 4);
  pool.Stop(true);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(token.use_count(), 1);
}

TEST(ThreadPoolTest, TasksGetTheirWorkerIndexAndResults) {
  ThreadPool pool(3);
  Gate gate;
  std::vector<std::future<int>> futures;
  // The gate keeps each worker in its first task. Without it one worker could take two tasks, and
  // an index would repeat in the results.
  for (int i = 0; i < 3; ++i) futures.push_back(pool.Push([&](int index, int add) {
    gate.Pass();
    return index + add;
  }, 100));
  ASSERT_TRUE(gate.WaitForWaiting(3));  // one per worker
  gate.Open();
  std::set<int> seen;
  for (auto& future : futures) seen.insert(future.get());
  EXPECT_EQ(seen, (std::set<int>{100, 101, 102}));
}

TEST(ThreadPoolTest, ThrowingTaskKeepsTheWorkerGoing) {
  ThreadPool pool(1);
  // The exception travels through the future to get(). With a single worker, the second result
  // proves that the thread survived.
  auto failed = pool.Push([](int) -> int { throw std::runtime_error("boom"); });
  auto next = pool.Push([](int) { return 7; });
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_EQ(next.get(), 7);
}

TEST(ThreadPoolTest, MoveOnlyArgumentsReachTheTaskOrAreFreedWithTheQueue) {
  ThreadPool pool(0);
  Token token = std::make_shared<int>(0);
  // The pointer owns a second copy of the token, which lives in the queue because the pool has no
  // worker.
  pool.Push([](int, std::unique_ptr<Token> held) { (void)held; }, std::make_unique<Token>(token));
  EXPECT_EQ(token.use_count(), 2);
  pool.ClearQueue();
  EXPECT_EQ(token.use_count(), 1);

  pool.Resize(1);
  auto value = pool.Push([](int, std::unique_ptr<int> held) { return *held; }, std::make_unique<int>(5));
  EXPECT_EQ(value.get(), 5);
}

TEST(ThreadPoolTest, ShrinkingJoinsTheRemovedWorkersAfterTheirTask) {
  ThreadPool pool(3);
  EXPECT_EQ(pool.Size(), 3);
  Gate gate;
  std::mutex mutex;
  std::set<int> finished_by;
  // The tasks finish on different threads, so the set needs its own mutex.
  for (int i = 0; i < 3; ++i) pool.Push([&](int index) {
    gate.Pass();
    std::lock_guard<std::mutex> lock(mutex);
    finished_by.insert(index);
  });
  ASSERT_TRUE(gate.WaitForWaiting(3));
  std::thread shrinker([&] { pool.Resize(1); });
  gate.Open();
  shrinker.join();
  EXPECT_EQ(pool.Size(), 1);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Worker 0 is left out because Resize does not join it, so it may not have recorded itself
    // yet.
    EXPECT_TRUE(finished_by.count(1) && finished_by.count(2));
  }
  // The remaining worker still takes tasks; the removed ones never do.
  std::vector<std::future<int>> futures;
  for (int i = 0; i < 10; ++i) futures.push_back(pool.Push([](int index) { return index; }));
  for (auto& future : futures) EXPECT_EQ(future.get(), 0);
}

TEST(ThreadPoolTest, ResizeAfterStopDoesNothing) {
  ThreadPool pool(2);
  pool.Stop(false);
  pool.Resize(4);
  EXPECT_EQ(pool.Size(), 0);
  pool.Stop(true);  // a second stop is harmless
}

}  // namespace
