// Tasks for the runtime's threads. TID_UI is the runtime's browser UI
// thread (GTK and WebKit run there); TID_IO, TID_FILE and the other
// background ids share one IO worker.
#pragma once

#include <functional>

#include "cef/cef_base.h"

class CefTask : public CefBase {
 public:
  virtual void Execute() = 0;
};

// A task that runs a function; the wrapper's bound-callback tasks in short.
class CefFunctionTask : public CefTask {
 public:
  explicit CefFunctionTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Execute() override {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
  IMPLEMENT_REFCOUNTING(CefFunctionTask);
};

// False when the thread is not running (before cef_initialize or after
// cef_shutdown); the task is then released without running.
bool cef_post_task(CefThreadId thread_id, CefRefPtr<CefTask> task);
bool cef_post_delayed_task(CefThreadId thread_id, CefRefPtr<CefTask> task, int64_t delay_ms);
bool cef_currently_on(CefThreadId thread_id);

inline bool CefPostTask(CefThreadId id, std::function<void()> fn) {
  return cef_post_task(id, new CefFunctionTask(std::move(fn)));
}
