// Runs a UI thread with a message loop for a test, and pumps the calling
// thread's messages until a condition holds.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace testing_support {

// A thread running GetMessage/DispatchMessage. Run() executes a closure on
// it and returns when the closure has finished; windows created there
// belong to that thread. The destructor quits the loop and joins the thread;
// windows still alive then go with the thread.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Runs `task` on the UI thread (directly when called from it). Works from
  // nested loops too: the task arrives as a message to a helper window.
  void Run(const std::function<void()>& task);
  // Runs `task` on the UI thread after every message already posted to that
  // thread: a post, so it queues behind what other threads posted before.
  void RunAfterPosted(const std::function<void()>& task);
  DWORD thread_id() const { return thread_id_; }

 private:
  void Main();

  std::thread thread_;
  DWORD thread_id_ = 0;
  HWND runner_ = nullptr;
  std::mutex mutex_;
};

// Dispatches the calling thread's messages until `done()` is true or
// `timeout` passes. Returns whether `done()` held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same with `done()` run on `ui`'s thread, where its windows live.
bool PumpUntilOn(UiThread& ui, const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testing_support
