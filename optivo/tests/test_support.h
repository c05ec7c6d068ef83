// Shared pieces of the camera tests: a log recorder, a camera set and a
// bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/source.h"
#include "capture/virtual_camera.h"
#include "optivo/IOptivoUtil.h"
#include "optivo/OptivoLog.h"

namespace optivo_test {

struct LogLine {
  Kavmo::SdkLogLevel level;
  std::wstring text;
};

inline std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
inline std::vector<LogLine>& Lines() {
  static std::vector<LogLine> lines;
  return lines;
}
inline void RecordLog(Kavmo::SdkLogLevel level, const wchar_t* text) {
  std::lock_guard<std::mutex> lock(LogMutex());
  Lines().push_back({level, text});
}
inline bool Logged(Kavmo::SdkLogLevel level, const std::wstring& part) {
  std::lock_guard<std::mutex> lock(LogMutex());
  for (const auto& l : Lines()) {
    if (l.level == level && l.text.find(part) != std::wstring::npos) return true;
  }
  return false;
}

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A sink whose frame call waits at a gate until the test opens it, to
// see whether changing the sink waits for a frame call in progress.
class GateSink : public Kavmo::IVideoFilter {
 public:
  void OnFrame(const void*, int, int, int) override {
    std::unique_lock<std::mutex> lock(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    inside_ = false;
    ++frames_;
  }
  void WaitInside() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return inside_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false, open_ = false;
  int frames_ = 0;
};

// Runs `frame_call` (which reaches `sink`) on one thread and `change` on
// another while the frame call waits at the gate: `change` must not return
// before the frame call has. True when it waited.
inline bool ChangeWaitsForTheFrameCall(GateSink* sink, const std::function<void()>& frame_call,
                                       const std::function<void()>& change) {
  std::thread frames(frame_call);
  sink->WaitInside();
  std::atomic<bool> changed{false};
  std::thread changer([&] {
    change();
    changed = true;
  });
  const bool waited = !WaitFor([&] { return changed.load(); }, std::chrono::milliseconds(100));
  sink->Open();
  frames.join();
  changer.join();
  return waited && sink->frames() == 1;
}

inline std::shared_ptr<capture::VirtualCamera> Camera(const std::string& name, std::vector<capture::FrameFormat> formats,
                                                      int failing_starts = 0, std::vector<int64_t> glitches = {}) {
  capture::VirtualCameraSpec spec;
  spec.name = name;
  spec.unique_id = "virtual:" + name;
  spec.formats = std::move(formats);
  spec.failing_starts = failing_starts;
  spec.glitch_frames = std::move(glitches);
  return std::make_shared<capture::VirtualCamera>(spec);
}

// Installs a camera set and a log recorder for one test.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(LogMutex());
      Lines().clear();
    }
    optivo::SetLogCallback(RecordLog);
    UseCameras({});
  }
  void TearDown() override {
    capture::SetSourceProvider(nullptr);
    optivo::SetLogCallback(nullptr);
  }
  void UseCameras(capture::SourceList cameras) {
    cameras_ = cameras;
    capture::SetSourceProvider([cameras] { return cameras; });
  }
  capture::SourceList cameras_;
};

// Mean absolute difference of two RGB24 pictures, per byte.
inline double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / a.size();
}

}  // namespace optivo_test
