// A camera for machines without one: a moving test picture with a frame
// counter and the time, at the size, format and rate asked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/source.h"

namespace capture {

struct VirtualCameraSpec {
  std::string name = "Virtual Camera";
  std::string unique_id = "virtual:0";
  std::vector<FrameFormat> formats;
  // Starts refused before one succeeds, as a camera still held elsewhere.
  int failing_starts = 0;
  // Frame numbers (from 0 at each start) delivered as lost frames.
  std::vector<int64_t> glitch_frames;
};

class VirtualCamera : public Source {
 public:
  explicit VirtualCamera(VirtualCameraSpec spec);
  ~VirtualCamera() override;

  std::string name() const override { return spec_.name; }
  std::string unique_id() const override { return spec_.unique_id; }
  std::vector<FrameFormat> formats() const override { return spec_.formats; }
  bool Start(const FrameFormat& format, FrameHandler handler) override;
  void Stop() override;

  // As pulling the cable: a running capture ends with kGone and every later
  // start is refused.
  void Unplug();
  bool started() const;
  int64_t frames_delivered() const { return frames_delivered_.load(); }

  // The test picture of one frame as ARGB32, top row first, rows packed.
  static void PaintTestPicture(uint8_t* argb, int width, int height, int64_t frame_number, int64_t time_ms);

  // The picture converted to the format's own layout (RawFrame rules).
  static std::vector<uint8_t> EncodeFrame(const uint8_t* argb, int width, int height, PixelFormat format);

 private:
  void Run(FrameFormat format, FrameHandler handler);

  const VirtualCameraSpec spec_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool running_ = false;
  bool stop_ = false;
  bool unplugged_ = false;
  int starts_refused_ = 0;
  std::atomic<int64_t> frames_delivered_{0};
};

// The capture devices under /dev/video* that can stream in a format we read.
SourceList ListV4l2Cameras();

}  // namespace capture
