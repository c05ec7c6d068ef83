// The delivery thread a vendor library runs its callbacks on. Work queued
// from any thread runs there one item at a time, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pens {

class VendorThread {
 public:
  VendorThread() : thread_([this] { Run(); }) {}
  ~VendorThread() { Stop(); }
  VendorThread(const VendorThread&) = delete;
  VendorThread& operator=(const VendorThread&) = delete;

  void Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
    wake_.notify_all();
  }

  // True once everything queued so far has run; false at the deadline.
  bool WaitIdle(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return queue_.empty() && !busy_; });
  }

  bool OnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Drops what is still queued and joins; never called from the thread itself.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
      wake_.notify_all();
    }
    if (thread_.joinable() && !OnThread()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      work();
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace pens
