/*
 * Puts a WebRTC-style capture interface on top of the capture sources. A caller lists devices and
 * capabilities, picks one, and creates a module for the device's id; the module starts the source,
 * converts each raw frame to I420 on the source's thread and passes it to the registered callback.
 * Lost or unreadable frames go to the trace and are not delivered. Frames can also be resized by
 * the scaler, which must be set up before use. The trace settings are global and share one mutex.
 */
#include "webrtc/video_capture.h"

#include <libyuv.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "capture/mjpeg_decoder.h"

namespace webrtc {
namespace {

std::mutex g_trace_mutex;
// Add prints nothing while this is zero, even with a callback set.
int g_trace_refs = 0;
int g_trace_filter = kTraceWarning | kTraceError | kTraceCritical;
TraceCallback* g_trace_callback = nullptr;

bool IsCompressed(RawVideoType t) { return t == RawVideoType::kVideoMJPEG; }

// Converts one raw frame to I420; false for a frame too short for its format.
bool ConvertToI420(const capture::RawFrame& raw, VideoFrame& out, capture::MjpegDecoder& decoder) {
  using capture::PixelFormat;
  const int w = raw.format.width;
  const int h = raw.format.height;
  if (!raw.data || w <= 0 || h <= 0) return false;
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  const PixelFormat pf = raw.format.pixel_format;
  if (pf == PixelFormat::kMJPG) {
    if (!decoder.Decode(raw.data, raw.size)) return false;
    // The size comes from the decoded picture, which may differ from the one in raw.format.
    if (!out.CreateEmptyFrame(decoder.width(), decoder.height(), decoder.width(), decoder.stride_uv(), decoder.stride_uv())) return false;
    libyuv::I420Copy(decoder.y(), decoder.stride_y(), decoder.u(), decoder.stride_uv(), decoder.v(), decoder.stride_uv(),
                     out.buffer(kYPlane), out.stride(kYPlane), out.buffer(kUPlane), out.stride(kUPlane), out.buffer(kVPlane),
                     out.stride(kVPlane), decoder.width(), decoder.height());
    return true;
  }
  // A source that gives no positive stride is taken to have rows of the format's standard length.
  const int stride = raw.stride > 0 ? raw.stride : capture::RowBytes(pf, w);
  const bool planar = pf == PixelFormat::kI420 || pf == PixelFormat::kYV12 || pf == PixelFormat::kNV12;
  // Chroma stride follows from the luma stride. For a stride of 641, I420 and YV12 have 321 bytes
  // in each chroma row, and NV12 has 642 because U and V share it.
  const size_t cstride = pf == PixelFormat::kNV12 ? static_cast<size_t>((stride + 1) / 2) * 2 : static_cast<size_t>((stride + 1) / 2);
  // At 640x480 with tight rows, I420 needs 307200 + 2 * 320 * 240 = 460800 bytes, and NV12 the
  // same as 307200 + 640 * 240. Checking this first keeps the conversions from reading past the
  // data.
  const size_t needed = planar ? static_cast<size_t>(stride) * h + (pf == PixelFormat::kNV12 ? 1 : 2) * cstride * ch
                               : static_cast<size_t>(stride) * h;
  // For RGB24 the smallest stride accepted is the pixels alone, 960 bytes at width 320, whatever
  // padding follows them.
  const int packed_row = pf == PixelFormat::kRGB24 ? w * 3 : capture::RowBytes(pf, w);
  if (raw.size < needed || stride < packed_row) return false;
  if (!out.CreateEmptyFrame(w, h, w, cw, cw)) return false;
  uint8_t* y = out.buffer(kYPlane);
  uint8_t* u = out.buffer(kUPlane);
  uint8_t* v = out.buffer(kVPlane);
  const uint8_t* src = raw.data;
  const uint8_t* p1 = src + static_cast<size_t>(stride) * h;
  const uint8_t* p2 = p1 + cstride * ch;
  // A negative height makes libyuv flip the picture. It is used for the two RGB formats; the YUV
  // cases ignore bottom_up.
  const int ih = raw.bottom_up ? -h : h;
  switch (pf) {
    case PixelFormat::kI420:
      return libyuv::I420Copy(src, stride, p1, static_cast<int>(cstride), p2, static_cast<int>(cstride), y, w, u, cw, v, cw, w, h) == 0;
    case PixelFormat::kYV12:
      // YV12 stores V before U, so the chroma pointers trade places.
      return libyuv::I420Copy(src, stride, p2, static_cast<int>(cstride), p1, static_cast<int>(cstride), y, w, u, cw, v, cw, w, h) == 0;
    case PixelFormat::kNV12:
      return libyuv::NV12ToI420(src, stride, p1, static_cast<int>(cstride), y, w, u, cw, v, cw, w, h) == 0;
    case PixelFormat::kYUY2:
      return libyuv::YUY2ToI420(src, stride, y, w, u, cw, v, cw, w, h) == 0;
    case PixelFormat::kUYVY:
      return libyuv::UYVYToI420(src, stride, y, w, u, cw, v, cw, w, h) == 0;
    case PixelFormat::kRGB24:
      return libyuv::RGB24ToI420(src, stride, y, w, u, cw, v, cw, w, ih) == 0;
    case PixelFormat::kARGB32:
      return libyuv::ARGBToI420(src, stride, y, w, u, cw, v, cw, w, ih) == 0;
    case PixelFormat::kMJPG:
      break;
  }
  return false;
}

// Works on the list taken at construction, so indexes stay steady between calls; a camera plugged
// in later needs a new object.
class DeviceInfoImpl : public VideoCaptureModule::DeviceInfo {
 public:
  DeviceInfoImpl() : sources_(capture::ListSources()) {}

  uint32_t NumberOfDevices() override { return static_cast<uint32_t>(sources_.size()); }

  int32_t GetDeviceName(uint32_t index, char* name, uint32_t name_length, char* unique_id, uint32_t id_length) override {
    if (index >= sources_.size() || !name || !unique_id) return -1;
    const std::string n = sources_[index]->name();
    const std::string id = sources_[index]->unique_id();
    // Fails instead of cutting a string short. The equal case fails too, because the terminator
    // needs a byte: a 31-character name needs a length of 32.
    if (n.size() >= name_length || id.size() >= id_length) return -1;
    std::memcpy(name, n.c_str(), n.size() + 1);
    std::memcpy(unique_id, id.c_str(), id.size() + 1);
    return 0;
  }

  int32_t NumberOfCapabilities(const char* unique_id) override {
    auto caps = Capabilities(unique_id);
    return caps ? static_cast<int32_t>(caps->size()) : -1;
  }

  int32_t GetCapability(const char* unique_id, uint32_t index, VideoCaptureCapability& capability) override {
    auto caps = Capabilities(unique_id);
    if (!caps || index >= caps->size()) return -1;
    capability = (*caps)[index];
    return 0;
  }

  int32_t GetBestMatchedCapability(const char* unique_id, const VideoCaptureCapability& requested,
                                   VideoCaptureCapability& resulting) override {
    auto caps = Capabilities(unique_id);
    if (!caps) return -1;
    const int32_t index = BestMatchedCapability(*caps, requested);
    // The index counts in the same order as GetCapability; without a match, resulting is left
    // untouched.
    if (index >= 0) resulting = (*caps)[index];
    return index;
  }

 private:
  // Null means the id is null or unknown, while a known source without formats gives an empty
  // list.
  std::unique_ptr<std::vector<VideoCaptureCapability>> Capabilities(const char* unique_id) {
    if (!unique_id) return nullptr;
    for (const auto& s : sources_) {
      if (s->unique_id() != unique_id) continue;
      auto caps = std::make_unique<std::vector<VideoCaptureCapability>>();
      for (const auto& f : s->formats()) {
        VideoCaptureCapability c;
        c.width = f.width;
        c.height = f.height;
        c.maxFPS = f.fps;
        c.rawType = RawTypeOf(f.pixel_format);
        caps->push_back(c);
      }
      return caps;
    }
    return nullptr;
  }

  capture::SourceList sources_;
};

// Reference-counted module for one source. state_mutex_ covers starting and stopping,
// callback_mutex_ covers delivery. They are separate because stopping can wait for the capture
// thread while that thread waits for the callback lock; a single mutex would deadlock.
class CaptureModuleImpl : public VideoCaptureModule {
 public:
  CaptureModuleImpl(int32_t id, std::shared_ptr<capture::Source> source) : id_(id), source_(std::move(source)) {}
  // Stops the source first, since its handler uses this object's frame and decoder.
  ~CaptureModuleImpl() override { StopCapture(); }

  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override {
    const int32_t left = --refs_;
    // The object deletes itself, so nothing may touch it after the last Release.
    if (left == 0) delete this;
    return left;
  }

  // The pointer is kept, so the callback must live until it is deregistered or replaced.
  void RegisterCaptureDataCallback(VideoCaptureDataCallback& callback) override {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback_ = &callback;
  }

  void DeRegisterCaptureDataCallback() override {
    // Delivery holds this lock, so the call waits for a frame in progress and none arrives
    // afterwards. For the same reason the callback must not register or deregister from inside
    // itself.
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback_ = nullptr;
  }

  int32_t StartCapture(const VideoCaptureCapability& capability) override {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Starting again switches format: the old capture ends first, and if the new one fails the
    // module stays stopped.
    if (started_) {
      source_->Stop();
      started_ = false;
    }
    const auto formats = source_->formats();
    // All four fields must be equal, so pass a capability obtained from the device info; a wish
    // such as 25 fps fails if the source lists 30.
    auto match = std::find_if(formats.begin(), formats.end(), [&](const capture::FrameFormat& f) {
      return f.width == capability.width && f.height == capability.height && RawTypeOf(f.pixel_format) == capability.rawType &&
             f.fps == capability.maxFPS;
    });
    if (match == formats.end()) {
      Trace::Add(kTraceError, "capability %dx%d is not offered by %s", capability.width, capability.height, source_->name().c_str());
      return -1;
    }
    if (!source_->Start(*match, [this](const capture::RawFrame& raw) { OnRawFrame(raw); })) {
      Trace::Add(kTraceError, "unable to start capture on %s: the camera is busy or gone", source_->name().c_str());
      return -1;
    }
    started_ = true;
    return 0;
  }

  // Harmless when already stopped. With a V4L2 source it joins the capture thread, so neither this
  // nor the last Release may be called from the frame callback.
  int32_t StopCapture() override {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (started_) source_->Stop();
    started_ = false;
    return 0;
  }

  bool CaptureStarted() override {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return started_;
  }

 private:
  void OnRawFrame(const capture::RawFrame& raw) {
    if (raw.status == capture::FrameStatus::kGlitch) {
      Trace::Add(kTraceWarning, "frame %lld lost on %s", static_cast<long long>(raw.sequence), source_->name().c_str());
      return;
    }
    // started_ stays true after a removal until StopCapture or a new StartCapture.
    if (raw.status == capture::FrameStatus::kGone) {
      Trace::Add(kTraceError, "camera %s was removed", source_->name().c_str());
      return;
    }
    if (!ConvertToI420(raw, frame_, decoder_)) {
      Trace::Add(kTraceWarning, "unreadable %s frame from %s", capture::PixelFormatName(raw.format.pixel_format), source_->name().c_str());
      return;
    }
    frame_.set_render_time_ms(raw.timestamp_us / 1000);
    // Conversion is done before locking, so registering a callback waits for a delivery at most.
    // The frame is reused for the next picture, so the callback must copy what it wants to keep.
    std::lock_guard<std::mutex> lock(callback_mutex_);
    if (callback_) callback_->OnIncomingCapturedFrame(id_, frame_);
  }

  const int32_t id_;
  const std::shared_ptr<capture::Source> source_;
  // Starts at zero; the scoped_refptr made in Create takes the first reference.
  std::atomic<int32_t> refs_{0};
  std::mutex state_mutex_;
  bool started_ = false;
  std::mutex callback_mutex_;
  VideoCaptureDataCallback* callback_ = nullptr;
  // Used only on the source's capture thread.
  VideoFrame frame_;
  capture::MjpegDecoder decoder_;
};

}  // namespace

RawVideoType RawTypeOf(capture::PixelFormat format) {
  switch (format) {
    case capture::PixelFormat::kI420: return RawVideoType::kVideoI420;
    case capture::PixelFormat::kYV12: return RawVideoType::kVideoYV12;
    case capture::PixelFormat::kNV12: return RawVideoType::kVideoNV12;
    case capture::PixelFormat::kYUY2: return RawVideoType::kVideoYUY2;
    case capture::PixelFormat::kUYVY: return RawVideoType::kVideoUYVY;
    case capture::PixelFormat::kRGB24: return RawVideoType::kVideoRGB24;
    case capture::PixelFormat::kARGB32: return RawVideoType::kVideoARGB;
    case capture::PixelFormat::kMJPG: return RawVideoType::kVideoMJPEG;
  }
  // Reached for a value outside the enumerators; BestMatchedCapability skips such entries.
  return RawVideoType::kVideoUnknown;
}

bool VideoFrame::CreateEmptyFrame(int width, int height, int stride_y, int stride_u, int stride_v) {
  // Checked before anything changes, so a refused call leaves the frame as it was. Chroma sizes
  // round up: 641x481 has chroma of 321x241.
  if (width <= 0 || height <= 0 || stride_y < width || stride_u < (width + 1) / 2 || stride_v < (width + 1) / 2) return false;
  const size_t ch = static_cast<size_t>((height + 1) / 2);
  planes_[kYPlane].resize(static_cast<size_t>(stride_y) * height);
  planes_[kUPlane].resize(static_cast<size_t>(stride_u) * ch);
  planes_[kVPlane].resize(static_cast<size_t>(stride_v) * ch);
  width_ = width;
  height_ = height;
  strides_[kYPlane] = stride_y;
  strides_[kUPlane] = stride_u;
  strides_[kVPlane] = stride_v;
  return true;
}

void Trace::CreateTrace() {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  ++g_trace_refs;
}

void Trace::ReturnTrace() {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  // The last return also drops the callback, so it must be set again after a new CreateTrace.
  // Extra returns are ignored.
  if (g_trace_refs > 0 && --g_trace_refs == 0) g_trace_callback = nullptr;
}

void Trace::set_level_filter(int filter) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  // A bit mask of levels; Add prints a message if its level bit is set here.
  g_trace_filter = filter;
}

int32_t Trace::SetTraceCallback(TraceCallback* callback) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  g_trace_callback = callback;
  return 0;
}

// Formats and prints under the lock, which keeps messages whole and the callback in place, so
// Print must not call back into Trace.
void Trace::Add(TraceLevel level, const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  if (!g_trace_callback || g_trace_refs == 0 || !(g_trace_filter & level)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it wanted, not what it wrote: a 2000-character message is cut to
  // 1023.
  n = std::min<int>(n, sizeof text - 1);
  g_trace_callback->Print(level, text, n);
}

// Returns the index of the closest usable capability, or -1 if there is none. Covering the
// requested size counts first, then area, frame rate, raw type, and last being uncompressed.
int32_t BestMatchedCapability(const std::vector<VideoCaptureCapability>& caps, const VideoCaptureCapability& requested) {
  int32_t best = -1;
  auto better = [&](const VideoCaptureCapability& a, const VideoCaptureCapability& b) {
    // True when a is a better match than b.
    const bool a_covers = a.width >= requested.width && a.height >= requested.height;
    const bool b_covers = b.width >= requested.width && b.height >= requested.height;
    if (a_covers != b_covers) return a_covers;
    const int64_t a_area = int64_t{a.width} * a.height;
    const int64_t b_area = int64_t{b.width} * b.height;
    // Among sizes that cover the request the smallest wins, among those that don't the largest.
    // For 640x480, 1280x720 beats 1920x1080, but if nothing covers it 320x240 beats 160x120.
    if (a_area != b_area) return a_covers ? a_area < b_area : a_area > b_area;
    const bool a_rate = a.maxFPS >= requested.maxFPS;
    const bool b_rate = b.maxFPS >= requested.maxFPS;
    if (a_rate != b_rate) return a_rate;
    // Same idea for rates: asked for 15, 30 beats 60; asked for 60, 30 beats 15.
    if (a.maxFPS != b.maxFPS) return a_rate ? a.maxFPS < b.maxFPS : a.maxFPS > b.maxFPS;
    const bool a_type = a.rawType == requested.rawType;
    const bool b_type = b.rawType == requested.rawType;
    if (a_type != b_type) return a_type;
    // Uncompressed frames need no JPEG decoding.
    return !IsCompressed(a.rawType) && IsCompressed(b.rawType);
  };
  for (size_t i = 0; i < caps.size(); ++i) {
    if (caps[i].width <= 0 || caps[i].height <= 0 || caps[i].rawType == RawVideoType::kVideoUnknown) continue;
    // An equal candidate does not replace the current one, so ties go to the earlier entry.
    if (best < 0 || better(caps[i], caps[best])) best = static_cast<int32_t>(i);
  }
  return best;
}

scoped_refptr<VideoCaptureModule> VideoCaptureFactory::Create(int32_t id, const char* unique_id) {
  if (!unique_id) return nullptr;
  auto source = capture::FindSource(unique_id);
  if (!source) return nullptr;
  // The module shares ownership of the source, so it outlives the list it was found in.
  return scoped_refptr<VideoCaptureModule>(new CaptureModuleImpl(id, std::move(source)));
}

// The caller owns the returned object.
VideoCaptureModule::DeviceInfo* VideoCaptureFactory::CreateDeviceInfo(int32_t) { return new DeviceInfoImpl(); }

int Scaler::Set(int src_width, int src_height, int dst_width, int dst_height, VideoType src_type, VideoType dst_type,
                ScaleMethod method) {
  // Cleared first, so a refused Set also turns off an earlier one and Scale fails until a valid
  // Set.
  set_ = false;
  if (src_width < 1 || src_height < 1 || dst_width < 1 || dst_height < 1) return -1;
  if (src_type != VideoType::kI420 || dst_type != VideoType::kI420) return -1;
  src_width_ = src_width;
  src_height_ = src_height;
  dst_width_ = dst_width;
  dst_height_ = dst_height;
  method_ = method;
  set_ = true;
  return 0;
}

int Scaler::Scale(const VideoFrame& src, VideoFrame* dst) {
  // The source must have exactly the size given to Set; there is no adjusting to a new one.
  if (!set_ || !dst || src.width() != src_width_ || src.height() != src_height_) return -1;
  const int cw = (dst_width_ + 1) / 2;
  if (!dst->CreateEmptyFrame(dst_width_, dst_height_, dst_width_, cw, cw)) return -1;
  // Any method other than point or box is treated as bilinear.
  const libyuv::FilterMode filter = method_ == kScalePoint ? libyuv::kFilterNone
                                    : method_ == kScaleBox ? libyuv::kFilterBox
                                                           : libyuv::kFilterBilinear;
  return libyuv::I420Scale(src.buffer(kYPlane), src.stride(kYPlane), src.buffer(kUPlane), src.stride(kUPlane), src.buffer(kVPlane),
                           src.stride(kVPlane), src.width(), src.height(), dst->buffer(kYPlane), dst->stride(kYPlane),
                           dst->buffer(kUPlane), dst->stride(kUPlane), dst->buffer(kVPlane), dst->stride(kVPlane), dst_width_,
                           dst_height_, filter) == 0
             ? 0
             : -1;
}

}  // namespace webrtc
