// Shared pieces of the camera tests: a log recorder, a camera set and a
// bounded wait.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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
