// A capture-module style API over the capture sources: device information,
// capability matching, start and stop, I420 frames on the capture thread,
// an I420 scaler and a process-wide trace.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/source.h"

namespace webrtc {

enum class RawVideoType { kVideoI420, kVideoYV12, kVideoYUY2, kVideoUYVY, kVideoARGB, kVideoRGB24, kVideoMJPEG, kVideoNV12, kVideoUnknown };
enum VideoCodecType { kVideoCodecUnknown = 0 };

struct VideoCaptureCapability {
  int32_t width = 0;
  int32_t height = 0;
  int32_t maxFPS = 0;
  int32_t expectedCaptureDelay = 0;
  RawVideoType rawType = RawVideoType::kVideoUnknown;
  VideoCodecType codecType = kVideoCodecUnknown;
  bool interlaced = false;
};

RawVideoType RawTypeOf(capture::PixelFormat format);

enum PlaneType { kYPlane = 0, kUPlane = 1, kVPlane = 2 };

// An I420 picture that owns its planes.
class VideoFrame {
 public:
  // Sizes the planes (contents undefined); false for a size below 1.
  bool CreateEmptyFrame(int width, int height, int stride_y, int stride_u, int stride_v);
  uint8_t* buffer(PlaneType plane) { return planes_[plane].data(); }
  const uint8_t* buffer(PlaneType plane) const { return planes_[plane].data(); }
  int stride(PlaneType plane) const { return strides_[plane]; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool IsZeroSize() const { return width_ <= 0 || height_ <= 0; }
  int64_t render_time_ms() const { return render_time_ms_; }
  void set_render_time_ms(int64_t t) { render_time_ms_ = t; }

 private:
  int width_ = 0;
  int height_ = 0;
  int strides_[3] = {0, 0, 0};
  std::vector<uint8_t> planes_[3];
  int64_t render_time_ms_ = 0;
};

enum TraceLevel { kTraceNone = 0, kTraceStateInfo = 1, kTraceWarning = 2, kTraceError = 4, kTraceCritical = 8, kTraceInfo = 16 };

class TraceCallback {
 public:
  virtual void Print(TraceLevel level, const char* message, int length) = 0;

 protected:
  virtual ~TraceCallback() = default;
};

// Process-wide trace: lines at a level inside the filter go to the one
// registered callback. Print runs under the trace lock, so clearing the
// callback waits for a line in progress.
class Trace {
 public:
  static void CreateTrace();
  static void ReturnTrace();
  static void set_level_filter(int filter);
  static int32_t SetTraceCallback(TraceCallback* callback);
  static void Add(TraceLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class VideoCaptureDataCallback {
 public:
  virtual void OnIncomingCapturedFrame(const int32_t id, const VideoFrame& frame) = 0;
  virtual void OnCaptureDelayChanged(const int32_t id, const int32_t delay) = 0;

 protected:
  virtual ~VideoCaptureDataCallback() = default;
};

template <typename T>
class scoped_refptr {
 public:
  scoped_refptr() = default;
  scoped_refptr(T* p) : p_(p) {  // NOLINT: implicit like a raw pointer
    if (p_) p_->AddRef();
  }
  scoped_refptr(const scoped_refptr& o) : scoped_refptr(o.p_) {}
  scoped_refptr& operator=(const scoped_refptr& o) {
    scoped_refptr copy(o);
    std::swap(p_, copy.p_);
    return *this;
  }
  ~scoped_refptr() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class VideoCaptureModule {
 public:
  class DeviceInfo {
   public:
    virtual ~DeviceInfo() = default;
    virtual uint32_t NumberOfDevices() = 0;
    // 0 on success; -1 for an index out of range or a buffer too small.
    virtual int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_length, char* unique_id, uint32_t id_length) = 0;
    virtual int32_t NumberOfCapabilities(const char* unique_id) = 0;
    virtual int32_t GetCapability(const char* unique_id, uint32_t index, VideoCaptureCapability& capability) = 0;
    // The index of the camera's capability closest to the request, -1 when
    // the camera is unknown or offers none.
    virtual int32_t GetBestMatchedCapability(const char* unique_id, const VideoCaptureCapability& requested,
                                             VideoCaptureCapability& resulting) = 0;
  };

  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual void RegisterCaptureDataCallback(VideoCaptureDataCallback& callback) = 0;
  // Returns once no frame callback runs any more.
  virtual void DeRegisterCaptureDataCallback() = 0;
  virtual int32_t StartCapture(const VideoCaptureCapability& capability) = 0;
  virtual int32_t StopCapture() = 0;
  virtual bool CaptureStarted() = 0;

 protected:
  virtual ~VideoCaptureModule() = default;
};

// The pure matching rule, for any capability list: the smallest size that
// covers the request (else the largest), then the rate nearest above the
// request, then the requested type, then an uncompressed one.
int32_t BestMatchedCapability(const std::vector<VideoCaptureCapability>& capabilities, const VideoCaptureCapability& requested);

class VideoCaptureFactory {
 public:
  // Null when no camera has this unique id.
  static scoped_refptr<VideoCaptureModule> Create(int32_t id, const char* unique_id);
  static VideoCaptureModule::DeviceInfo* CreateDeviceInfo(int32_t id);
};

enum class VideoType { kI420, kUnknown };
enum ScaleMethod { kScalePoint, kScaleBilinear, kScaleBox };

class Scaler {
 public:
  // 0 when set up; -1 for sizes below 1 or a type other than I420.
  int Set(int src_width, int src_height, int dst_width, int dst_height, VideoType src_type, VideoType dst_type,
          ScaleMethod method);
  // 0 on success; -1 when not set up or the source size is not the one set.
  int Scale(const VideoFrame& src, VideoFrame* dst);

 private:
  bool set_ = false;
  int src_width_ = 0, src_height_ = 0, dst_width_ = 0, dst_height_ = 0;
  ScaleMethod method_ = kScaleBilinear;
};

}  // namespace webrtc
