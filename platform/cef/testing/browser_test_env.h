// Browser tests: an Xvfb display of the test's own, and waits with a
// deadline for what the runtime's threads report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <utility>
#include <vector>

#include "cef/cef_browser.h"
#include "testing/xvfb.h"

namespace cef_testing {

// The private display of a browser test.
using XvfbDisplay = testing_support::XvfbDisplay;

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

// The context menu a page last offered (command, label; -1 a separator),
// and choosing one of its commands: a menu of an off-screen page cannot be
// clicked. Only for browsers of the browser process.
std::vector<std::pair<int, std::string>> ShownContextMenu(CefRefPtr<CefBrowser> browser);
void ChooseContextMenuCommand(CefRefPtr<CefBrowser> browser, int command_id);

}  // namespace cef_testing
