/*
 * Captures camera pictures through the WebRTC capture module and keeps the newest one as RGB24 in
 * the configured size. Open finds the device by name, picks the nearest capability it offers and
 * starts capture; from then on the module's thread delivers I420 frames, which are scaled if
 * needed and converted into frame_buffer_. CopyFrame hands out the latest picture at the caller's
 * own pace, so pictures can be repeated or skipped. SetConfig on an open camera closes and reopens
 * it.
 */
#include "optivo/CameraInputDeviceDS.h"

#include <libyuv.h>

#include <cstring>

#include "common/string_util.h"
#include "optivo/OptivoLog.h"

namespace optivo {
namespace {

// Returns false and leaves type untouched for a format outside the list, which makes the open
// fail.
bool RawTypeFromFormat(int32_t format, webrtc::RawVideoType* type) {
  switch (format) {
    case Kavmo::kCameraFormatI420: *type = webrtc::RawVideoType::kVideoI420; return true;
    case Kavmo::kCameraFormatRGB24: *type = webrtc::RawVideoType::kVideoRGB24; return true;
    case Kavmo::kCameraFormatARGB32: *type = webrtc::RawVideoType::kVideoARGB; return true;
    case Kavmo::kCameraFormatYUY2: *type = webrtc::RawVideoType::kVideoYUY2; return true;
    case Kavmo::kCameraFormatUYVY: *type = webrtc::RawVideoType::kVideoUYVY; return true;
    case Kavmo::kCameraFormatYV12: *type = webrtc::RawVideoType::kVideoYV12; return true;
    case Kavmo::kCameraFormatMJPG: *type = webrtc::RawVideoType::kVideoMJPEG; return true;
    default: return false;
  }
}

}  // namespace

CCameraInputDeviceDS::CCameraInputDeviceDS() {
  webrtc::Trace::CreateTrace();
  webrtc::Trace::set_level_filter(webrtc::kTraceWarning | webrtc::kTraceError | webrtc::kTraceCritical);
  // The trace keeps a plain pointer to this object, so the destructor has to clear it.
  webrtc::Trace::SetTraceCallback(this);
}

CCameraInputDeviceDS::~CCameraInputDeviceDS() {
  // Capture ends first, while the trace and the members that frames use still exist.
  Close();
  webrtc::Trace::SetTraceCallback(nullptr);
  webrtc::Trace::ReturnTrace();
  module_ = nullptr;
}

int CCameraInputDeviceDS::EnumDevices(std::vector<std::wstring>& names) {
  std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(webrtc::VideoCaptureFactory::CreateDeviceInfo(0));
  if (!info) return 0;
  int appended = 0;
  const uint32_t count = info->NumberOfDevices();
  for (uint32_t i = 0; i < count; ++i) {
    char name[256] = {0};
    char id[256] = {0};
    // A device whose name can't be read or converted is left out, so a position in names need not
    // be the module's device index.
    if (info->GetDeviceName(i, name, sizeof name, id, sizeof id) != 0) continue;
    std::wstring wide;
    if (!Utf8ToWide(name, &wide, 256)) continue;
    names.push_back(wide);
    ++appended;
  }
  return appended;
}

void CCameraInputDeviceDS::SetConfig(const Kavmo::CameraConfig& config) {
  AutoSpLock lock(device_lock_);
  // config_ changes only while capture is stopped, because the capture thread reads it without the
  // device lock. If the reopening fails the camera stays closed, which the caller can see only
  // through IsOpened.
  if (opened_) {
    CloseLocked();
    config_ = config;
    OpenLocked();
  } else {
    config_ = config;
  }
}

bool CCameraInputDeviceDS::Open() {
  AutoSpLock lock(device_lock_);
  return OpenLocked();
}

bool CCameraInputDeviceDS::OpenLocked() {
  // Opening an open camera reports false and leaves the running capture alone.
  if (opened_) return false;
  std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> info(webrtc::VideoCaptureFactory::CreateDeviceInfo(0));
  if (!info) {
    LogError("create webrtc video dev info object failed");
    return false;
  }
  module_ = nullptr;
  const std::string wanted = WideToUtf8(config_.name);
  LogInfo("dev name: %s", wanted.c_str());

  const uint32_t count = info->NumberOfDevices();
  LogInfo("device count: %d", static_cast<int>(count));
  std::string dev_name;
  std::string dev_id;
  for (uint32_t i = 0; i < count; ++i) {
    char name[1024] = {0};
    char id[1024] = {0};
    if (info->GetDeviceName(i, name, sizeof name, id, sizeof id) != 0) continue;
    LogInfo("dev name: %s, dev id: %s", name, id);
    // The first of several devices with the same name wins; the loop runs on so that each readable
    // device is logged.
    if (dev_id.empty() && wanted == name) {
      dev_name = name;
      dev_id = id;
    }
  }
  // No device has the wanted name, so the first one is used. The open fails only if there is no
  // device or the first can't be read.
  if (dev_id.empty()) {
    LogError("get dev id from name failed, dev name: %s", wanted.c_str());
    char name[1024] = {0};
    char id[1024] = {0};
    if (count == 0 || info->GetDeviceName(0, name, sizeof name, id, sizeof id) != 0) return false;
    dev_name = name;
    dev_id = id;
    LogWarning("Use the first video device, dev_name: %s, dev_id: %s", name, id);
  }

  module_ = webrtc::VideoCaptureFactory::Create(0, dev_id.c_str());
  if (!module_) {
    LogError("Create webrtc video capture module failed, dev name: %s", dev_name.c_str());
    return false;
  }
  module_->RegisterCaptureDataCallback(*this);

  webrtc::VideoCaptureCapability requested;
  requested.width = config_.width;
  requested.height = config_.height;
  requested.maxFPS = config_.fps;
  requested.expectedCaptureDelay = 0;
  requested.codecType = webrtc::kVideoCodecUnknown;
  requested.interlaced = false;
  // From here on each failure has to unregister the callback and drop the module, or the module
  // would keep a pointer to this object.
  if (!RawTypeFromFormat(config_.format, &requested.rawType) || config_.width <= 0 || config_.height <= 0) {
    module_->DeRegisterCaptureDataCallback();
    module_ = nullptr;
    return false;
  }
  webrtc::VideoCaptureCapability best;
  // The match may differ from the request in size; OnIncomingCapturedFrame scales such frames.
  const int32_t ret = info->GetBestMatchedCapability(dev_id.c_str(), requested, best);
  if (ret == -1) {
    LogError("webrtc get best match capability failed, ret: %d", ret);
    module_->DeRegisterCaptureDataCallback();
    module_ = nullptr;
    return false;
  }
  LogInfo("Best matched capability: codec: %d, expect_delay: %d, height: %d, width: %dinterlaced: %d, max_fps: %d, raw_type: %d",
          static_cast<int>(best.codecType), best.expectedCaptureDelay, best.height, best.width, best.interlaced ? 1 : 0,
          best.maxFPS, static_cast<int>(best.rawType));

  // The buffers exist before the first frame can arrive.
  {
    AutoSpLock frame_lock(frame_lock_);
    // RGB24 takes three bytes a pixel with no row padding: 640 by 480 gives 921600 bytes. The cast
    // to size_t comes first so the product isn't computed in int.
    const size_t bytes = static_cast<size_t>(config_.width) * config_.height * 3;
    frame_buffer_.assign(bytes, 0);
    copy_buffer_.assign(bytes, 0);
  }
  scalers_created_ = 0;
  const int32_t started = module_->StartCapture(best);
  if (started != 0) {
    LogError("webrtc start capture failed, ret: %d", started);
    module_->DeRegisterCaptureDataCallback();
    module_ = nullptr;
    AutoSpLock frame_lock(frame_lock_);
    std::vector<uint8_t>().swap(frame_buffer_);
    std::vector<uint8_t>().swap(copy_buffer_);
    return false;
  }
  LogInfo("Start capture succeed!");
  opened_ = true;
  return true;
}

void CCameraInputDeviceDS::Close() {
  AutoSpLock lock(device_lock_);
  CloseLocked();
}

// Needs the device lock. Waiting for the capture thread under it can't deadlock because the frame
// callback takes only the frame lock.
void CCameraInputDeviceDS::CloseLocked() {
  if (!opened_) return;
  // Stopping joins the capture thread, so no frame callback outlives this.
  module_->StopCapture();
  module_->DeRegisterCaptureDataCallback();
  module_ = nullptr;
  {
    AutoSpLock frame_lock(frame_lock_);
    std::vector<uint8_t>().swap(frame_buffer_);
    std::vector<uint8_t>().swap(copy_buffer_);
  }
  // A scaler is tied to the target size too, but the frame callback compares only source sizes.
  // Dropping it here keeps one made for the old configuration from being used after a reopen.
  scaler_.reset();
  opened_ = false;
}

// buffer must hold width * height * 3 bytes of the current configuration; length is only written,
// not read as a capacity. Until the first frame arrives the picture is all zeros, which is black.
bool CCameraInputDeviceDS::CopyFrame(void* buffer, int* length) {
  AutoSpLock lock(device_lock_);
  if (!opened_ || !buffer || !length) return false;
  {
    AutoSpLock frame_lock(frame_lock_);
    // Copying to a buffer of our own first keeps the frame lock short, so a slow write to the
    // caller's memory doesn't hold up the capture thread.
    std::memcpy(copy_buffer_.data(), frame_buffer_.data(), frame_buffer_.size());
  }
  std::memcpy(buffer, copy_buffer_.data(), copy_buffer_.size());
  *length = static_cast<int>(copy_buffer_.size());
  return true;
}

void CCameraInputDeviceDS::OnIncomingCapturedFrame(const int32_t, const webrtc::VideoFrame& frame) {
  if (frame.IsZeroSize()) return;
  const int w = config_.width;
  const int h = config_.height;
  const webrtc::VideoFrame* source = &frame;
  if (frame.width() != w || frame.height() != h) {
    // The scaler is kept between frames and remade only when the camera's frame size changes.
    if (!scaler_ || frame.width() != scaler_src_width_ || frame.height() != scaler_src_height_) {
      scaler_ = std::make_shared<webrtc::Scaler>();
      scaler_->Set(frame.width(), frame.height(), w, h, webrtc::VideoType::kI420, webrtc::VideoType::kI420, webrtc::kScaleBilinear);
      scaler_src_width_ = frame.width();
      scaler_src_height_ = frame.height();
      ++scalers_created_;
    }
    if (scaler_->Scale(frame, &scaled_frame_) != 0) return;
    source = &scaled_frame_;
  }
  AutoSpLock frame_lock(frame_lock_);
  // The conversion writes w * h * 3 bytes, so a buffer of another size, such as an emptied one,
  // means the frame is dropped.
  if (frame_buffer_.size() != static_cast<size_t>(w) * h * 3) return;
  // The destination stride is w * 3, which packs the rows without gaps. libyuv's RGB24 has the
  // bytes in the order blue, green, red.
  libyuv::I420ToRGB24(source->buffer(webrtc::kYPlane), source->stride(webrtc::kYPlane), source->buffer(webrtc::kUPlane),
                      source->stride(webrtc::kUPlane), source->buffer(webrtc::kVPlane), source->stride(webrtc::kVPlane),
                      frame_buffer_.data(), w * 3, w, h);
}

void CCameraInputDeviceDS::Print(webrtc::TraceLevel level, const char* message, int length) {
  // The precision in the format limits the output to length bytes, so the message needs no
  // terminator within them.
  if (level == webrtc::kTraceWarning) {
    LogWarning("%.*s", length, message);
  } else if (level == webrtc::kTraceError || level == webrtc::kTraceCritical) {
    LogError("%.*s", length, message);
  }
}

}  // namespace optivo
