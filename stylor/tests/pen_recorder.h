// A listener that writes down every call it gets, for the pen tests, and
// helpers that put the virtual pens in a known state.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "pens/RobotVirtualPen.h"
#include "pens/SignVirtualPen.h"
#include "pens/TstudyVirtualPen.h"
#include "stylor/Stylor.h"
#include "testing/ui_loop.h"

namespace stylor_test {

class PenRecorder : public Stylor::Stylor::Delegate {
 public:
  void OnPenDown() override { Add("down"); }
  void OnPenUp() override { Add("up"); }
  void OnPenSegment(int x0, int y0, int x1, int y1, int pressure) override {
    Add("segment " + N(x0) + " " + N(y0) + " " + N(x1) + " " + N(y1) + " " + N(pressure));
  }
  void OnPenMove(int x, int y, int pressure) override { Add("move " + N(x) + " " + N(y) + " " + N(pressure)); }
  void OnPenHover(int x, int y) override { Add("hover " + N(x) + " " + N(y)); }
  void OnDeviceConnected(std::string name) override { Add("connected " + name); }
  void OnDeviceDisconnected(std::string name) override { Add("disconnected " + name); }
  void OnDeviceEvent(int a, int b, int c) override { Add("event " + N(a) + " " + N(b) + " " + N(c)); }

  // Everything heard since the last call.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(events_);
    return out;
  }

  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

  // For events delivered by another thread's loop: true once `count` are in.
  bool WaitUntilHeard(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return heard_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

 private:
  static std::string N(int v) { return std::to_string(v); }
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    heard_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable heard_;
  std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

constexpr int kDeadlineMs = 5000;

// Runs the calling thread's message loop until `recorder` has heard `count`
// events in all; false at the deadline.
inline bool PumpUntilHeard(PenRecorder& recorder, size_t count) {
  return testing_support::PumpUntil([&] { return recorder.Count() >= count; },
                                    std::chrono::milliseconds(kDeadlineMs));
}

// Runs what is already in the calling thread's queue; returns how many ran.
inline int DrainMessages() {
  int ran = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
    ++ran;
  }
  return ran;
}

inline void ResetVirtualPens() {
  RobotVirtualPen_Reset();
  SignVirtualPen_Reset();
  TstudyVirtualPen_SetRegistered(1);
}

}  // namespace stylor_test
