/*
 * Hands each rendered picture to the current sink on the caller's thread. The sink lock is held
 * through that call, so replacing the sink waits for a running frame to end.
 */
#include "optivo/WindowOutputDevice.h"

#include "optivo/OptivoLog.h"

namespace optivo {

CWindowOutputDevice::~CWindowOutputDevice() { opened_ = false; }

bool CWindowOutputDevice::Open() {
  // exchange sets the flag and reads its old value in one step; a repeated Open only logs a
  // warning and still succeeds.
  if (opened_.exchange(true)) LogWarning("The window output device has been opened");
  return true;
}

void CWindowOutputDevice::Close() { opened_ = false; }

bool CWindowOutputDevice::IsOpened() { return opened_; }

void CWindowOutputDevice::Render(const void* buffer, int width, int height) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(sink_lock_);
  if (sink_) sink_->OnFrame(buffer, width, height, 1);
}

void CWindowOutputDevice::SetSink(Kavmo::IVideoFilter* sink) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  sink_ = sink;
}

void CWindowOutputDevice::UpdateSink(Kavmo::IVideoFilter* sink) {
  std::lock_guard<std::mutex> lock(sink_lock_);
  sink_ = sink;
}

}  // namespace optivo
