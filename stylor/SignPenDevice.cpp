/*
 * Drives the signature pen through functions looked up in libSign.dll at run time, and turns its
 * callbacks into pen events in board units. Start loads the library, registers both callbacks and
 * opens the device; a notification with state 1 opens it again. Opening reads the device's range,
 * fits the board's shape into it and derives the mapping and movement thresholds that incoming
 * points use. The callbacks find the device through one global pointer, so one device at a time
 * receives them. Where both locks are needed, the guard is taken before the name lock.
 */
#include "stylor/SignPenDevice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <win32/shell.h>

namespace Stylor {

namespace {

// Must stay farther from any real coordinate than the largest threshold. Coordinates are 16-bit,
// and the smallest accepted scale, 0.00001, gives a threshold of about 1100000, so the first point
// after a reset passes the distance test.
const int kNoPoint = -10000000;

struct Entries {
  // An export the library lacks leaves its pointer null, so calls are made only after a test.
  SignInitializeFn initialize = nullptr;
  SignCleanFn clean = nullptr;
  SignGetDeviceStatusFn get_device_status = nullptr;
  SignOpenDeviceFn open_device = nullptr;
  SignCloseDeviceFn close_device = nullptr;
  SignGetDeviceInfoFn get_device_info = nullptr;
  SignRegisterDataCallBackFn register_data = nullptr;
  SignUnregisterDataCallBackFn unregister_data = nullptr;
  SignRegisterDevNotifyCallBackFn register_notify = nullptr;
  SignUnregisterDevNotifyCallBackFn unregister_notify = nullptr;
  SignChangeDeviceModeFn change_device_mode = nullptr;
  SignMouseControlFn mouse_control = nullptr;
};

// Library-wide, as the callbacks are plain functions. The guard lock covers
// the current device and is held while a callback uses it, so the device
// cannot go away under a callback.
std::mutex g_guard;
SignPenDevice* g_current = nullptr;
Entries g_entries;
int g_last_x = kNoPoint;
int g_last_y = kNoPoint;

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

int NotifyCallBack(int, int, int state) {
  std::lock_guard<std::mutex> lock(g_guard);
  if (!g_current) return 0;
  g_current->HandleNotify(state);
  return 1;
}

int DataCallBack(int kind, int, int, int, int state, uint32_t words01, uint32_t words23, int, int) {
  std::lock_guard<std::mutex> lock(g_guard);
  if (!g_current) return 0;
  if (kind == 1) {
    // The two arguments carry four 16-bit words, low half first on Windows. With words01
    // 0x03E80000 and words23 0x000001F4, x is the high half of the first, 1000, and y the low half
    // of the second, 500.
    uint32_t packed[2] = {words01, words23};
    uint16_t words[4];
    std::memcpy(words, packed, sizeof(words));
    g_current->HandlePoint(words[1], words[2], state);
  }
  return 1;
}

}  // namespace

SignPenDevice::SignPenDevice(Stylor::Delegate* sink) : sink_(sink) {
  std::lock_guard<std::mutex> lock(g_guard);
  g_current = this;
}

// Callbacks go first, so none can start once the device is half gone; the
// pointer is then cleared under the guard for a call that was already past
// the library.
SignPenDevice::~SignPenDevice() {
  if (data_handle_ != 0 && g_entries.unregister_data) g_entries.unregister_data(data_handle_);
  if (notify_handle_ != 0 && g_entries.unregister_notify) g_entries.unregister_notify(notify_handle_);
  {
    std::lock_guard<std::mutex> lock(g_guard);
    // A device created later may have taken over the pointer; that one must stay current.
    if (g_current == this) g_current = nullptr;
  }
  if (library_) {
    if (g_entries.close_device) g_entries.close_device();
    // Cleared before the library is unloaded, so no pointer into unmapped code remains.
    g_entries = Entries();
    FreeLibrary(library_);
  }
}

std::string SignPenDevice::GetName() {
  std::lock_guard<std::mutex> lock(name_mutex_);
  return name_;
}

bool SignPenDevice::Start() {
  // Runs without the guard: the mutex is not recursive, so a callback raised on this thread during
  // registration would otherwise lock it twice.
  LoadSignLibrary();
  // A callback may already run on the library's thread; share its guard.
  std::lock_guard<std::mutex> lock(g_guard);
  opened_ = Open();
  if (opened_ && sink_) {
    SetConnected(true);
    sink_->OnDeviceConnected(GetName());
  }
  return opened_;
}

void SignPenDevice::LoadSignLibrary() {
  library_ = LoadLibraryW(L"libSign.dll");
  if (!library_) return;
  Entries e;
  e.initialize = Find<SignInitializeFn>(library_, "signInitialize");
  e.clean = Find<SignCleanFn>(library_, "signClean");
  e.get_device_status = Find<SignGetDeviceStatusFn>(library_, "signGetDeviceStatus");
  e.open_device = Find<SignOpenDeviceFn>(library_, "signOpenDevice");
  e.close_device = Find<SignCloseDeviceFn>(library_, "signCloseDevice");
  e.get_device_info = Find<SignGetDeviceInfoFn>(library_, "signGetDeviceInfo");
  e.register_data = Find<SignRegisterDataCallBackFn>(library_, "signRegisterDataCallBack");
  e.unregister_data = Find<SignUnregisterDataCallBackFn>(library_, "signUnregisterDataCallBack");
  e.register_notify = Find<SignRegisterDevNotifyCallBackFn>(library_, "signRegisterDevNotifyCallBack");
  e.unregister_notify = Find<SignUnregisterDevNotifyCallBackFn>(library_, "signUnregisterDevNotifyCallBack");
  e.change_device_mode = Find<SignChangeDeviceModeFn>(library_, "signChangeDeviceMode");
  e.mouse_control = Find<SignMouseControlFn>(library_, "signMouseControl");
  // Stored before the callbacks are registered, because a notification may arrive at once and Open
  // reads these entries.
  g_entries = e;
  if (e.clean) e.clean();
  if (e.initialize) e.initialize();
  if (e.register_data) data_handle_ = e.register_data(&DataCallBack);
  if (e.register_notify) notify_handle_ = e.register_notify(&NotifyCallBack);
}

bool SignPenDevice::Open() {
  if (!sink_ || !library_) return false;
  if (!g_entries.get_device_status || !g_entries.get_device_info) return false;
  if (g_entries.get_device_status() != 0) {
    if (g_entries.close_device) g_entries.close_device();
    return false;
  }
  SignDeviceInfo info;
  std::memset(&info, 0, sizeof(info));
  // The information is asked for first and the device opened only if that fails, then asked for
  // once more.
  if (g_entries.get_device_info(&info) != 0) {
    if (!g_entries.open_device || g_entries.open_device() != 0) return false;
    if (g_entries.get_device_info(&info) != 0) return false;
  }
  if (g_entries.mouse_control) g_entries.mouse_control(0);
  info.name[sizeof(info.name) - 1] = '\0';
  {
    std::lock_guard<std::mutex> lock(name_mutex_);
    name_ = info.name;
  }
  // A range under one unit cannot be fitted: the open fails, and the device
  // is closed so that it sends no points nobody can map.
  PenAreaMapper mapper;
  float scale_x = 0;
  float scale_y = 0;
  bool fitted = mapper.SetTarget(0, 0, 8000, 5800) &&
                mapper.SetBounds(info.x_min, info.y_min, info.x_max, info.y_max) &&
                mapper.SetArea(info.x_min, info.y_min, info.x_max, info.y_max) && mapper.FitToTarget();
  if (fitted) {
    mapper.Compute();
    mapper.GetScales(&scale_x, &scale_y);
    fitted = scale_x > 0 && scale_y > 0;
  }
  if (!fitted) {
    if (g_entries.close_device) g_entries.close_device();
    return false;
  }
  // Replaced only after a successful fit, so a failed one leaves the earlier mapping and
  // thresholds as they were.
  mapper_ = mapper;
  // About 11 board units expressed in device units: a range of 20000 by 10000 gives a scale of
  // 0.57999 and a threshold of 18.
  threshold_x_ = static_cast<int>(11 / scale_x);
  threshold_y_ = static_cast<int>(11 / scale_y);
  return true;
}

void SignPenDevice::HandleNotify(int state) {
  if (state == 1) {
    opened_ = Open();
    if (opened_ && sink_) {
      SetConnected(true);
      sink_->OnDeviceConnected(GetName());
    }
    return;
  }
  if (opened_ && sink_) {
    SetConnected(false);
    sink_->OnDeviceDisconnected(GetName());
  }
  opened_ = false;
}

void SignPenDevice::HandlePoint(int x, int y, int state) {
  if (!sink_) return;
  if (state == 0 || state == 2) {
    // Compared in device units, before mapping. A point is dropped only when both axes are within
    // their thresholds, so movement along one axis is enough to report it.
    if (std::abs(g_last_x - x) < threshold_x_ && std::abs(g_last_y - y) < threshold_y_) return;
    // Points in the margins cut off by the fit are ignored and do not become the last point.
    if (!mapper_.Contains(x, y)) return;
    int mx = 0;
    int my = 0;
    mapper_.Map(x, y, &mx, &my);
    if (state == 0)
      sink_->OnPenHover(mx, my);
    else
      sink_->OnPenMove(mx, my, 1);
    g_last_x = x;
    g_last_y = y;
    return;
  }
  // Any state other than 0, 1 and 2 counts as the pen lifting.
  if (state == 1)
    sink_->OnPenDown();
  else
    sink_->OnPenUp();
  // Down and up carry no position, so the last point is forgotten and the next one inside the area
  // is reported even if the pen has not moved.
  g_last_x = kNoPoint;
  g_last_y = kNoPoint;
}

}  // namespace Stylor
