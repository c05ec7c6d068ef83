// Browser tests: an Xvfb display of the test's own, and waits with a
// deadline for what the runtime's threads report.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace cef_testing {

// Starts "Xvfb :N" on a free display number and points DISPLAY at it for
// the object's life. Throws std::runtime_error when it cannot.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string old_display_;
  bool had_display_ = false;
};

// A condition that other threads change under its lock.
class Signal {
 public:
  void Update(const std::function<void()>& change) {
    {
      std::lock_guard<std::mutex> g(lock_);
      change();
    }
    cv_.notify_all();
  }
  bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_for(g, timeout, ready);
  }
  std::mutex& lock() { return lock_; }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
};

// WebKit's processes that are our children and still alive.
int LiveWebKitChildren();

}  // namespace cef_testing
