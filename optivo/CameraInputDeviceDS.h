#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "optivo/IOptivoUtil.h"
#include "optivo/SimpleLock.h"
#include "webrtc/video_capture.h"

namespace optivo {

// The first-choice back end, over the capture module. Frames arrive as
// I420 on the module's capture thread and only take the frame lock; the
// other operations take the device lock, then the frame lock.
class CCameraInputDeviceDS : public Kavmo::ICameraInputDevice,
                             public webrtc::VideoCaptureDataCallback,
                             public webrtc::TraceCallback {
 public:
  CCameraInputDeviceDS();
  ~CCameraInputDeviceDS() override;

  int EnumDevices(std::vector<std::wstring>& names) override;
  void SetConfig(const Kavmo::CameraConfig& config) override;
  bool Open() override;
  void Close() override;
  bool CopyFrame(void* buffer, int* length) override;
  bool IsOpened() override { return opened_; }

  void OnIncomingCapturedFrame(const int32_t id, const webrtc::VideoFrame& frame) override;
  void OnCaptureDelayChanged(const int32_t, const int32_t) override {}
  void Print(webrtc::TraceLevel level, const char* message, int length) override;

  // How many scalers frames have needed since the last open.
  int scalers_created() const { return scalers_created_; }

 private:
  bool OpenLocked();
  void CloseLocked();

  std::atomic<bool> opened_{false};
  Kavmo::CameraConfig config_;
  std::vector<uint8_t> frame_buffer_;
  std::vector<uint8_t> copy_buffer_;
  SimpleLock device_lock_;
  SimpleLock frame_lock_;
  webrtc::scoped_refptr<webrtc::VideoCaptureModule> module_;
  // Used on the capture thread only, dropped after capture stops.
  std::shared_ptr<webrtc::Scaler> scaler_;
  int scaler_src_width_ = 0;
  int scaler_src_height_ = 0;
  webrtc::VideoFrame scaled_frame_;
  std::atomic<int> scalers_created_{0};
};

}  // namespace optivo
