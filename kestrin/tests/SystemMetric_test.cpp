#include "SystemMetric.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Kavmo::CSystemMetric;

TEST(SystemMetric, LoadBetweenTwoSamples) {
  struct Case {
    CSystemMetric::Times previous, current;
    bool changed;
    int percent;
  } cases[] = {
      {{100, 300, 100}, {150, 400, 200}, true, 75},    // 200 passed, 50 idle
      {{0, 0, 0}, {100, 100, 0}, true, 0},             // all idle
      {{0, 0, 0}, {0, 50, 50}, true, 100},             // never idle
      {{0, 0, 0}, {1, 2, 1}, true, 66},                // integer arithmetic
      {{10, 20, 30}, {10, 20, 30}, false, 0},          // no time passed
      {{0, 0, 0}, {90, 50, 0}, true, 0},               // idle read ahead of the rest
      {{1ull << 40, 1ull << 41, 5}, {(1ull << 40) + 1, (1ull << 41) + 2, 7}, true, 75},  // 64-bit values
  };
  for (const auto& c : cases) {
    int percent = -1;
    EXPECT_EQ(CSystemMetric::LoadBetween(c.previous, c.current, &percent), c.changed);
    if (c.changed) {
      EXPECT_EQ(percent, c.percent);
    }
  }
}

TEST(SystemMetric, StartsOnceSamplesAndStopsPromptly) {
  // The default period is ten seconds; stopping must not wait for it.
  {
    CSystemMetric metric;
    EXPECT_TRUE(metric.Start());
    EXPECT_FALSE(metric.Start());
    metric.Stop();
    EXPECT_FALSE(metric.running());
    EXPECT_TRUE(metric.Start());  // it can run again
  }  // destroying stops it

  CSystemMetric metric(20);
  EXPECT_EQ(metric.cpu_percent.load(), 0);
  std::atomic<bool> busy{true};
  std::thread spinner([&] {
    while (busy.load()) {
    }
  });
  ASSERT_TRUE(metric.Start());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (metric.cpu_percent.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  busy = false;
  spinner.join();
  EXPECT_GT(metric.cpu_percent.load(), 0);
  EXPECT_LE(metric.cpu_percent.load(), 100);
  metric.Stop();
  EXPECT_EQ(metric.cpu_percent.load(), 0);
  metric.Stop();  // a second stop does nothing
}

}  // namespace
