#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "optivo/IOptivoUtil.h"

namespace optivo {

// The performance counter the pacing reads.
class CameraClock {
 public:
  virtual ~CameraClock() = default;
  virtual int64_t Frequency() = 0;
  virtual int64_t Counter() = 0;
};

std::shared_ptr<CameraClock> SteadyCameraClock();

// One camera at 320 x 240 RGB24, opened through the capture module first
// and through the source reader when that fails, read at a paced rate.
// Called from one thread at a time.
class CameraInputDeviceWrapper : public Kavmo::IVideoInputDevice {
 public:
  // Empty arguments take the steady clock and the reader's own probe.
  explicit CameraInputDeviceWrapper(std::shared_ptr<CameraClock> clock = nullptr,
                                    std::function<bool()> media_foundation_probe = nullptr);
  ~CameraInputDeviceWrapper() override;

  void SetDeviceName(const std::wstring& name) override;
  void SetFps(unsigned int fps) override;
  bool Open() override;
  void Close() override;
  bool IsOpened() override;
  bool ReadFrame(void* buffer, int* length) override;
  Kavmo::CameraConfig GetConfig() override;
  void SetSink(Kavmo::IVideoFilter* sink) override;
  void ClearSink(Kavmo::IVideoFilter* sink) override;

  int64_t frame_interval_ms() const { return frame_interval_; }
  bool has_media_foundation() const { return mf_ != nullptr; }

 private:
  void ProbeMediaFoundation();
  void StartClock();

  // Held through a frame call: changing the sink waits until none runs, so
  // a sink cleared here is never called again.
  std::mutex sink_lock_;
  Kavmo::IVideoFilter* sink_ = nullptr;
  Kavmo::CameraConfig config_;
  Kavmo::ICameraInputDevice* active_ = nullptr;
  std::shared_ptr<Kavmo::ICameraInputDevice> ds_;
  std::shared_ptr<Kavmo::ICameraInputDevice> mf_;
  int64_t frame_interval_ = 83;
  int64_t last_frame_time_ = 0;
  int64_t counter_frequency_ = 1;
  std::shared_ptr<CameraClock> clock_;
  std::function<bool()> mf_probe_;
};

}  // namespace optivo
