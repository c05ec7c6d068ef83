/*
 * Gives the camera tests a bounded wait and a ready-made virtual camera whose id is "virtual:"
 * plus its name.
 */
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "capture/virtual_camera.h"

namespace capture_test {

// Tests the condition before each deadline check, so one that holds already returns at once. It is
// polled every 2 ms, and a false result means the limit passed.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::shared_ptr<capture::VirtualCamera> Camera(const std::string& name, std::vector<capture::FrameFormat> formats,
                                                      int failing_starts = 0) {
  capture::VirtualCameraSpec spec;
  spec.name = name;
  spec.unique_id = "virtual:" + name;
  spec.formats = std::move(formats);
  spec.failing_starts = failing_starts;
  return std::make_shared<capture::VirtualCamera>(spec);
}

}  // namespace capture_test
