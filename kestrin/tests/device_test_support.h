// The zone frame the device windows use, made real for a test: g_zone_wrapper
// holds a frame this test Inits with its own log, over a device-set file,
// and the camera utility over the machine's cameras (the virtual camera
// where there is no V4L2 device, unless the test sets its own with
// capture::SetSourceProvider).
#pragma once

#include <gtest/gtest.h>
#include <win32/audio.h>
#include <win32/text.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kavmo/kavmo.h"
#include "testing/temp_data_root.h"
#include "zone/zone_wrapper_instance.h"

namespace device_test {

inline std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
inline std::vector<std::string>& Log() {
  static std::vector<std::string> lines;
  return lines;
}
inline void RecordLog(Kavmo::SdkLogLevel, const wchar_t* text) {
  std::lock_guard<std::mutex> lock(LogMutex());
  Log().push_back(win32_WideToUtf8(text));
}
// The SDK's device lines so far, without their "device: " prefix.
inline std::vector<std::string> DeviceLines() {
  std::lock_guard<std::mutex> lock(LogMutex());
  std::vector<std::string> lines;
  for (const std::string& line : Log()) {
    if (line.rfind("device: ", 0) == 0) lines.push_back(line.substr(8));
  }
  return lines;
}
inline void ClearLog() {
  std::lock_guard<std::mutex> lock(LogMutex());
  Log().clear();
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::vector<int16_t> Tone(int rate, int ms, int amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(rate * ms / 1000));
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(amplitude * std::sin(i * 2 * M_PI * 300 / rate));
  return s;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLog();
    saved_ = Kavmo::GetSdkSettings();
  }
  void TearDown() override {
    DropZoneFrame();
    Kavmo::SetSdkSettings(saved_);
  }

  // g_zone_wrapper gets a frame (and the camera utility) of this test.
  void UseZoneFrame() {
    g_zone_wrapper.zone_frame = Kavmo::create_zone_frame();
    ASSERT_EQ(g_zone_wrapper.zone_frame->Init(nullptr, &RecordLog, nullptr, Kavmo::kZoneFrameEnvRD), 0);
    UseCameraUtility();
  }
  void UseCameraUtility() { g_zone_wrapper.optivo_util = Kavmo::create_optivo_util(&RecordLog); }
  void DropZoneFrame() {
    if (g_zone_wrapper.zone_frame) {
      g_zone_wrapper.zone_frame->Stop();
      Kavmo::destroy_zone_frame();
    }
    g_zone_wrapper.zone_frame = nullptr;
    g_zone_wrapper.optivo_util.reset();
  }

  std::string Path(const std::string& name) { return files_.path() + "/" + name; }
  // The audio endpoints of the frame, as device-set lines.
  void UseDeviceSet(const std::string& text) {
    std::ofstream(Path("devices.txt"), std::ios::binary) << text;
    Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
    settings.device_set_file = Path("devices.txt");
    Kavmo::SetSdkSettings(settings);
  }

  testing_support::TempDataRoot files_;
  Kavmo::SdkSettings saved_;
};

}  // namespace device_test
