/*
 * Opens one camera through the first back end that works and then hands out frames no faster than
 * the set rate. Open tries ds_, then mf_, and leaves the winner in active_, a plain pointer into
 * one of those two shared objects; ReadFrame and Close reach the camera only through it. A
 * successful Open also restarts the pacing clock, so the first frame comes one full interval
 * later.
 */
#include "optivo/CameraInputDeviceWrapper.h"

#include <chrono>
#include <climits>

#include "mf/mfapi.h"
#include "optivo/CameraInputDeviceDS.h"
#include "optivo/CameraInputDeviceMF.h"
#include "common/string_util.h"
#include "optivo/OptivoLog.h"

namespace optivo {
namespace {

class SteadyClock : public CameraClock {
 public:
  int64_t Frequency() override { return 1000000000; }
  int64_t Counter() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

}  // namespace

std::shared_ptr<CameraClock> SteadyCameraClock() { return std::make_shared<SteadyClock>(); }

CameraInputDeviceWrapper::CameraInputDeviceWrapper(std::shared_ptr<CameraClock> clock, std::function<bool()> probe)
    : clock_(clock ? std::move(clock) : SteadyCameraClock()), mf_probe_(probe ? std::move(probe) : mf::MFLibrariesAvailable) {
  config_.width = 320;
  config_.height = 240;
  config_.fps = 12;
  config_.format = Kavmo::kCameraFormatRGB24;
  ds_ = std::make_shared<CCameraInputDeviceDS>();
  ProbeMediaFoundation();
}

CameraInputDeviceWrapper::~CameraInputDeviceWrapper() {
  // active_ points into ds_ or mf_, so it is cleared before either is released.
  active_ = nullptr;
  ds_.reset();
  mf_.reset();
}

void CameraInputDeviceWrapper::ProbeMediaFoundation() {
  // Repeating the call is harmless once mf_ exists, and Open repeats it so that libraries missing
  // at construction can still be found. A back end made late gets the current config_ at once,
  // since it missed earlier SetDeviceName calls.
  if (mf_ || !mf_probe_()) return;
  mf_ = std::make_shared<CCameraInputDeviceMF>();
  mf_->SetConfig(config_);
}

void CameraInputDeviceWrapper::SetDeviceName(const std::wstring& name) {
  config_.name = name;
  ds_->SetConfig(config_);
  if (mf_) mf_->SetConfig(config_);
  LogInfo("set_dev_name: %s", WideToUtf8(name).c_str());
}

void CameraInputDeviceWrapper::SetFps(unsigned int fps) {
  // 0 would divide by zero; the caller keeps the current rate.
  if (fps == 0) return;
  const int32_t value = fps > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int32_t>(fps);
  if (value == config_.fps) return;
  config_.fps = value;
  // Whole milliseconds, rounded down: 12 gives 83, 30 gives 33, and a rate above 1000 gives 0,
  // which lets every read through.
  frame_interval_ = 1000 / value;
}

void CameraInputDeviceWrapper::StartClock() {
  counter_frequency_ = clock_->Frequency();
  // ReadFrame divides by this value, so it must not be zero.
  if (counter_frequency_ <= 0) counter_frequency_ = 1;
  last_frame_time_ = clock_->Counter();
}

bool CameraInputDeviceWrapper::Open() {
  if (IsOpened()) return false;
  active_ = nullptr;  // a back end that lost its camera
  if (ds_->Open()) {
    active_ = ds_.get();
    LogInfo("camera open succeed using dshow!");
    StartClock();
  } else {
    ProbeMediaFoundation();
    if (mf_) {
      LogWarning("camera dshow open failed, try use media foundation");
      if (mf_->Open()) {
        active_ = mf_.get();
        LogInfo("camera open succeed using media foundation!");
        StartClock();
      }
    }
  }
  if (!active_) return false;
  LogInfo("Open camera succeed!, camera: %s", WideToUtf8(config_.name).c_str());
  return true;
}

void CameraInputDeviceWrapper::Close() {
  if (active_) active_->Close();
  active_ = nullptr;
}

bool CameraInputDeviceWrapper::IsOpened() { return active_ && active_->IsOpened(); }

bool CameraInputDeviceWrapper::ReadFrame(void* buffer, int* length) {
  if (!IsOpened() || !buffer || !length) return false;
  const int64_t now = clock_->Counter();
  const int64_t elapsed = (now - last_frame_time_) * 1000 / counter_frequency_;
  if (elapsed < frame_interval_) return false;
  // Set before the copy, so a failed copy also uses up the interval. Taking now, not the old time
  // plus one interval, means a late read is not followed by a burst.
  last_frame_time_ = now;
  if (!active_->CopyFrame(buffer, length)) return false;
  // Held while OnFrame runs, and the mutex is not recursive: a sink must not call SetSink or
  // ClearSink from inside OnFrame.
  std::lock_guard<std::mutex> lock(sink_lock_);
  if (sink_) sink_->OnFrame(buffer, config_.width, config_.height, 1);
  return true;
}

Kavmo::CameraConfig CameraInputDeviceWrapper::GetConfig() { return config_; }

void CameraInputDeviceWrapper::SetSink(Kavmo::IVideoFilter* sink) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  sink_ = sink;
}

void CameraInputDeviceWrapper::ClearSink(Kavmo::IVideoFilter*) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  sink_ = nullptr;
}

}  // namespace optivo
