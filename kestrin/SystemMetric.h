// The machine's processor load, sampled every ten seconds on a thread of
// its own while a lesson runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace Kavmo {

// Owned by one window, which starts, stops and reads it on its UI thread;
// the sampling thread only writes cpu_percent.
class CSystemMetric {
 public:
  explicit CSystemMetric(DWORD interval_ms = 10000);
  ~CSystemMetric();
  CSystemMetric(const CSystemMetric&) = delete;
  CSystemMetric& operator=(const CSystemMetric&) = delete;

  // False when it already runs.
  bool Start();
  // Returns once the thread has ended; the load reads 0 afterwards.
  void Stop();
  bool running() const { return running_.load(); }

  // Idle, kernel (idle included) and user time, in any one unit.
  struct Times {
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
  };
  // The load in percent between two samples; false when no time passed.
  static bool LoadBetween(const Times& previous, const Times& current, int* percent);

  // The last load in percent, 0 before the first sample and when stopped.
  std::atomic<int32_t> cpu_percent{0};

 private:
  void Run();

  std::atomic<bool> running_{false};
  HANDLE wake_event_ = nullptr;
  std::shared_ptr<std::thread> worker_;
  DWORD interval_ms_;
};

}  // namespace Kavmo
