// The pen engine: owns one device of each kind and fans every report out
// to the listeners under one lock.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "stylor/PenDevice.h"
#include "stylor/Stylor.h"

namespace Stylor {

class StylorImpl : public Stylor, public Stylor::Delegate {
 public:
  StylorImpl() = default;
  ~StylorImpl() override;

  int GetConnectedCount() override;
  void Reserved() override;
  void AddDelegate(Stylor::Delegate* listener, bool notifyNow) override;
  void RemoveDelegate(Stylor::Delegate* listener) override;
  void SetMode(int mode) override;
  bool IsRobotPenPresent() override;
  void SetEnabled(bool enabled) override;

  // The sink the devices report through.
  void OnPenDown() override;
  void OnPenUp() override;
  void OnPenSegment(int x0, int y0, int x1, int y1, int pressure) override;
  void OnPenMove(int x, int y, int pressure) override;
  void OnPenHover(int x, int y) override;
  void OnDeviceConnected(std::string name) override;
  void OnDeviceDisconnected(std::string name) override;
  void OnDeviceEvent(int a, int b, int c) override;

 private:
  void CloseDevices();
  void OpenDevices();
  void AddDevice(PenDevice* device, bool robot_kind);

  std::mutex lock_;  // not re-entrant; held for each whole fan-out
  std::vector<Stylor::Delegate*> listeners_;
  // The owned devices; the flag marks the robot pen's kind. Creating thread only.
  std::map<PenDevice*, bool> devices_;
  std::atomic<int> connected_count_{0};
  int mode_ = -1;
  std::string device_name_;
  std::atomic<bool> enabled_{true};
};

}  // namespace Stylor
