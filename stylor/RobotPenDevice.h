// The robot pen, through the vendor's USB library. Its callbacks run on the
// library's thread, one report at a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "pens/RobotUsbWrapper.h"
#include "stylor/PenDevice.h"
#include "stylor/Stylor.h"

namespace Stylor {

class RobotPenDevice : public PenDevice, public IRobotCallback {
 public:
  explicit RobotPenDevice(Stylor::Delegate* sink);
  ~RobotPenDevice() override;

  std::string GetName() override;
  bool Start() override;

  // The paper offset the instance is given for a device type.
  static int OffsetForType(int type);

 private:
  void OnStatusChange(int status, int unused) override;
  void OnRawReport(const uint8_t* report) override;
  void OnProcessedPoint(float x, float y, float pressure, float unused, int state) override;

  bool Open();

  IRobotInstance* instance_ = nullptr;
  Stylor::Delegate* sink_ = nullptr;
  int output_width_ = 8000;
  int output_height_ = 5800;
  float scale_ = 1.0f;
  uint8_t option_ = 1;
  bool opened_ = false;
  bool pen_down_ = false;
  int last_report_kind_ = 0;
  float last_x_ = -1;
  float last_y_ = -1;
  std::mutex name_mutex_;  // the name is written on the library's thread
  std::string name_;
};

}  // namespace Stylor
