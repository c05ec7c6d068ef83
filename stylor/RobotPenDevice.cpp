/*
 * Turns the robot pen library's callbacks into pen events in board units for the sink. Raw reports
 * are handed back to the library while the pen writes, and give the hover events; processed points
 * give the down, move, segment and up events. Both paths share the last reported point, where -1,
 * -1 means none, and the pen-down flag. Open configures the device before opening it, and runs
 * from Start and again on a status of 0.
 */
#include "stylor/RobotPenDevice.h"

#include <cmath>
#include <cstring>

namespace Stylor {

namespace {

// Shared by every robot pen device of the library, as the vendor's stream is.
struct PointKey {
  int x = 0;
  int y = 0;
  int state = 0;
  bool operator==(const PointKey& o) const { return x == o.x && y == o.y && state == o.state; }
};
PointKey g_last_key;
bool g_stroke_down = false;

bool IsNone(float x, float y) { return x == -1.0f && y == -1.0f; }

}  // namespace

int RobotPenDevice::OffsetForType(int type) {
  if (type == 42) return -1100;
  if (type == 13 || type == 33) return -1000;
  return -200;
}

RobotPenDevice::RobotPenDevice(Stylor::Delegate* sink) : sink_(sink), name_("robot_pen") {
  instance_ = GetInstance();
  if (instance_) instance_->RegisterCallback(0, this);
}

RobotPenDevice::~RobotPenDevice() {
  if (!instance_) return;
  // The instance holds this object as its callback, so it is closed and destroyed while the
  // members still exist.
  instance_->Close();
  DestroyInstance();
}

std::string RobotPenDevice::GetName() {
  std::lock_guard<std::mutex> lock(name_mutex_);
  return name_;
}

bool RobotPenDevice::Start() {
  bool opened = Open();
  if (opened && sink_) {
    // Set before the sink is told, so a listener that asks during the call already finds the
    // device connected.
    SetConnected(true);
    sink_->OnDeviceConnected(GetName());
  }
  return opened;
}

bool RobotPenDevice::Open() {
  if (!instance_) return false;
  if (instance_->GetDeviceCount() == 0) return false;
  RobotDeviceInfo info;
  std::memset(&info, 0, sizeof(info));
  instance_->GetDeviceInfo(0, &info);
  info.name[sizeof(info.name) - 1] = '\0';
  {
    std::lock_guard<std::mutex> lock(name_mutex_);
    name_ = info.name;
  }
  // Hover points are divided by the raw range; a pen without one cannot work.
  if (instance_->GetRawWidth() < 1 || instance_->GetRawHeight() < 1) return false;
  instance_->SetDeviceType(info.type);
  instance_->SetOffset(OffsetForType(info.type), 0);
  instance_->SetScale(scale_);
  instance_->SetOption(option_);
  instance_->SetValue(0);
  instance_->SetOutputSize(output_width_, output_height_);
  instance_->SetValue(180);
  if (instance_->Open() != 0) return false;
  opened_ = true;
  return true;
}

void RobotPenDevice::OnStatusChange(int status, int) {
  if (status == 0) {
    opened_ = Open();
    if (opened_ && sink_) {
      SetConnected(true);
      sink_->OnDeviceConnected(GetName());
    }
    return;
  }
  // Only a device that was open is reported as gone, so a second non-zero status in a row stays
  // silent.
  if (opened_ && sink_) {
    SetConnected(false);
    sink_->OnDeviceDisconnected(GetName());
  }
  opened_ = false;
}

void RobotPenDevice::OnRawReport(const uint8_t* report) {
  if (!report || !instance_) return;
  const int kind = report[0];
  // The first write report after another kind is preceded by a start report built from the same
  // four position bytes.
  if (last_report_kind_ != kRobotReportWrite && kind == kRobotReportWrite) {
    uint8_t start[kRobotReportSize] = {kRobotReportStart, report[1], report[2], report[3], report[4], 0, 0};
    instance_->ProcessReport(start);
  }
  // While the pen is down other kinds are passed on too, so reports after the last write still
  // reach the library until a processed point ends the stroke.
  if (pen_down_ || kind == kRobotReportWrite) instance_->ProcessReport(report);
  if (kind == kRobotReportHover) {
    const int raw_width = instance_->GetRawWidth();
    const int raw_height = instance_->GetRawHeight();
    if (raw_width > 0 && raw_height > 0) {
      // Positions are little-endian 16-bit values: bytes 0x10 and 0x27 make 10000, which a raw
      // width of 16000 turns into 5000 on the board.
      const int raw_x = report[1] | (report[2] << 8);
      const int raw_y = report[3] | (report[4] << 8);
      const float x = static_cast<float>(std::trunc(raw_x / (raw_width / 8000.0)));
      const float y = static_cast<float>(std::trunc(raw_y / (raw_height / 5800.0)));
      if (IsNone(last_x_, last_y_) || std::fabs(last_x_ - x) > 10.0f || std::fabs(last_y_ - y) > 10.0f) {
        if (sink_) sink_->OnPenHover(static_cast<int>(x), static_cast<int>(y));
        last_x_ = x;
        last_y_ = y;
      }
    }
  }
  last_report_kind_ = kind;
}

void RobotPenDevice::OnProcessedPoint(float x, float y, float pressure, float, int state) {
  PointKey key{static_cast<int>(x), static_cast<int>(y), state};
  if (key == g_last_key) return;
  g_last_key = key;
  if (pressure > 0) {
    if (!g_stroke_down) {
      g_stroke_down = true;
      if (sink_) sink_->OnPenDown();
      pen_down_ = true;
      // Forgets the hover position, which would otherwise become the start of the stroke's first
      // segment.
      last_x_ = -1;
      last_y_ = -1;
      return;
    }
    // After the down event, x values 103, 110 and 112 at one height give a move at 103, nothing at
    // 110 (7 away), then a move and a segment from 103 to 112. The last point advances only when
    // reported, so slow movement adds up.
    if (IsNone(last_x_, last_y_) || std::fabs(last_x_ - x) > 8.0f || std::fabs(last_y_ - y) > 8.0f) {
      if (sink_) {
        sink_->OnPenMove(static_cast<int>(x), static_cast<int>(y), 1);
        if (!IsNone(last_x_, last_y_))
          sink_->OnPenSegment(static_cast<int>(last_x_), static_cast<int>(last_y_), static_cast<int>(x),
                              static_cast<int>(y), 1);
      }
      last_x_ = x;
      last_y_ = y;
    }
    return;
  }
  if (g_stroke_down) {
    last_x_ = -1;
    last_y_ = -1;
    g_stroke_down = false;
    if (sink_) sink_->OnPenUp();
    pen_down_ = false;
  }
}

}  // namespace Stylor
