/*
 * Opens the pen devices on a change of mode and passes what they report to the listeners in the
 * order they were added. Each device gets the engine itself as its sink, so its reports come back
 * through the On methods here. Pen reports are dropped while the engine is disabled, but
 * connection changes and device events still pass. Calls that open or close devices, destruction
 * included, belong on one thread.
 */
#include "stylor/StylorImpl.h"

#include <algorithm>
#include <new>

#include "stylor/RobotPenDevice.h"
#include "stylor/SignPenDevice.h"
#include "stylor/TstudyPenDevice.h"

namespace Stylor {

extern "C" Stylor* CreateDigitalPen() { return new (std::nothrow) StylorImpl(); }

extern "C" void DestroyDigitalStylor(Stylor* pen) { delete pen; }

// The devices report through this object, so they must go while lock_ and listeners_ still exist.
StylorImpl::~StylorImpl() { CloseDevices(); }

int StylorImpl::GetConnectedCount() { return connected_count_.load(); }

void StylorImpl::Reserved() {}

// Joining the list and telling the current state happen under one lock, so no connection change
// falls between them. The listener is called with the lock held and must not add or remove
// listeners from there.
void StylorImpl::AddDelegate(Stylor::Delegate* listener, bool notifyNow) {
  std::lock_guard<std::mutex> lock(lock_);
  listeners_.push_back(listener);
  if (!notifyNow || !listener) return;
  std::string name = device_name_;
  if (connected_count_.load() > 0)
    listener->OnDeviceConnected(name);
  else
    listener->OnDeviceDisconnected(name);
}

// Takes out one entry only: a listener added twice still hears each report once.
void StylorImpl::RemoveDelegate(Stylor::Delegate* listener) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

void StylorImpl::SetMode(int mode) {
  // A new engine has mode -1, so SetMode(-1) on it opens nothing.
  if (mode == mode_) return;
  CloseDevices();
  mode_ = mode;
  OpenDevices();
}

bool StylorImpl::IsRobotPenPresent() {
  for (const auto& entry : devices_)
    if (entry.second) return entry.first->IsConnected();
  return false;
}

void StylorImpl::SetEnabled(bool enabled) { enabled_.store(enabled); }

// The devices report no disconnection when closed, so the count starts over
// with the reports of the reopened devices.
void StylorImpl::CloseDevices() {
  for (auto& entry : devices_) delete entry.first;
  devices_.clear();
  connected_count_.store(0);
}

// The device stays in the map even if Start fails, because a pen attached later can still report
// through it.
void StylorImpl::AddDevice(PenDevice* device, bool robot_kind) {
  if (!device) return;
  devices_[device] = robot_kind;
  device->Start();
}

void StylorImpl::OpenDevices() {
  devices_.clear();
  AddDevice(new (std::nothrow) RobotPenDevice(this), true);
  AddDevice(new (std::nothrow) TstudyPenDevice(mode_, this), false);
  AddDevice(new (std::nothrow) SignPenDevice(this), false);
}

void StylorImpl::OnPenDown() {
  if (!enabled_.load()) return;
  std::lock_guard<std::mutex> lock(lock_);
  for (Stylor::Delegate* l : listeners_) l->OnPenDown();
}

void StylorImpl::OnPenUp() {
  if (!enabled_.load()) return;
  std::lock_guard<std::mutex> lock(lock_);
  for (Stylor::Delegate* l : listeners_) l->OnPenUp();
}

void StylorImpl::OnPenSegment(int x0, int y0, int x1, int y1, int pressure) {
  if (!enabled_.load()) return;
  std::lock_guard<std::mutex> lock(lock_);
  for (Stylor::Delegate* l : listeners_) l->OnPenSegment(x0, y0, x1, y1, pressure);
}

void StylorImpl::OnPenMove(int x, int y, int pressure) {
  if (!enabled_.load()) return;
  std::lock_guard<std::mutex> lock(lock_);
  for (Stylor::Delegate* l : listeners_) l->OnPenMove(x, y, pressure);
}

void StylorImpl::OnPenHover(int x, int y) {
  if (!enabled_.load()) return;
  std::lock_guard<std::mutex> lock(lock_);
  for (Stylor::Delegate* l : listeners_) l->OnPenHover(x, y);
}

void StylorImpl::OnDeviceConnected(std::string name) {
  std::lock_guard<std::mutex> lock(lock_);
  // Name and count change under the lock AddDelegate takes, so a new listener sees both or
  // neither.
  device_name_ = name;
  ++connected_count_;
  for (Stylor::Delegate* l : listeners_) l->OnDeviceConnected(name);
}

void StylorImpl::OnDeviceDisconnected(std::string name) {
  std::lock_guard<std::mutex> lock(lock_);
  --connected_count_;
  for (Stylor::Delegate* l : listeners_) l->OnDeviceDisconnected(name);
}

void StylorImpl::OnDeviceEvent(int a, int b, int c) {
  std::lock_guard<std::mutex> lock(lock_);
  for (Stylor::Delegate* l : listeners_) l->OnDeviceEvent(a, b, c);
}

}  // namespace Stylor
