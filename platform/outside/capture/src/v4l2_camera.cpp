// V4L2 capture devices, read through memory-mapped streaming buffers.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "capture/virtual_camera.h"

namespace capture {
namespace {

// Repeats a call that a signal interrupted, so callers see just real results and errors.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

bool MapFourcc(uint32_t fourcc, PixelFormat* format) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUV420: *format = PixelFormat::kI420; return true;
    case V4L2_PIX_FMT_YVU420: *format = PixelFormat::kYV12; return true;
    case V4L2_PIX_FMT_NV12: *format = PixelFormat::kNV12; return true;
    case V4L2_PIX_FMT_YUYV: *format = PixelFormat::kYUY2; return true;
    case V4L2_PIX_FMT_UYVY: *format = PixelFormat::kUYVY; return true;
    // V4L2 names this format by byte order, B first, which is also how libyuv lays out its RGB24.
    case V4L2_PIX_FMT_BGR24: *format = PixelFormat::kRGB24; return true;
    case V4L2_PIX_FMT_BGR32: *format = PixelFormat::kARGB32; return true;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: *format = PixelFormat::kMJPG; return true;
    default: return false;
  }
}

// Keeps the driver's own code next to the format, since MJPEG and JPEG both map to kMJPG and
// Configure must ask for the exact one.
struct V4l2Mode {
  FrameFormat format;
  uint32_t fourcc;
};

// Returns the highest whole frame rate for a size. Drivers report seconds per frame, so the rate
// is denominator over numerator, rounded down: 1001/30000 gives 29. When nothing usable is
// reported the answer is 30.
int BestFps(int fd, uint32_t fourcc, uint32_t w, uint32_t h) {
  v4l2_frmivalenum ival{};
  ival.pixel_format = fourcc;
  ival.width = w;
  ival.height = h;
  int best = 0;
  for (ival.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
    if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      if (ival.discrete.numerator) best = std::max<int>(best, ival.discrete.denominator / ival.discrete.numerator);
    } else {
      // The shortest interval is the highest rate, and a range is described by a single entry.
      if (ival.stepwise.min.numerator) best = std::max<int>(best, ival.stepwise.min.denominator / ival.stepwise.min.numerator);
      break;
    }
  }
  return best > 0 ? best : 30;
}

std::vector<V4l2Mode> ListModes(int fd) {
  std::vector<V4l2Mode> modes;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (desc.index = 0; Ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    PixelFormat pf;
    if (!MapFourcc(desc.pixelformat, &pf)) continue;
    v4l2_frmsizeenum size{};
    size.pixel_format = desc.pixelformat;
    for (size.index = 0; Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        const uint32_t w = size.discrete.width, h = size.discrete.height;
        modes.push_back({{pf, static_cast<int>(w), static_cast<int>(h), BestFps(fd, desc.pixelformat, w, h)}, desc.pixelformat});
      } else {
        // A size range is offered as its two ends, with widths and heights paired: 160x120 to
        // 1920x1080 yields those two modes and nothing between.
        for (uint32_t w : {size.stepwise.min_width, size.stepwise.max_width}) {
          const uint32_t h = w == size.stepwise.min_width ? size.stepwise.min_height : size.stepwise.max_height;
          modes.push_back({{pf, static_cast<int>(w), static_cast<int>(h), BestFps(fd, desc.pixelformat, w, h)}, desc.pixelformat});
        }
        break;
      }
    }
  }
  return modes;
}

// One V4L2 device, opened between Start and Stop. Start and Stop hold mutex_, while Run reads the
// descriptors and buffers without it; this works because they are set before the thread starts and
// released after it is joined. The handler runs on that thread, so it must not call Stop, which
// would join itself.
class V4l2Camera : public Source {
 public:
  V4l2Camera(std::string path, std::string name, std::vector<V4l2Mode> modes)
      : path_(std::move(path)), name_(std::move(name)), modes_(std::move(modes)) {}
  ~V4l2Camera() override { Stop(); }

  std::string name() const override { return name_; }
  std::string unique_id() const override { return "v4l2:" + path_; }
  std::vector<FrameFormat> formats() const override {
    std::vector<FrameFormat> list;
    for (const auto& m : modes_) list.push_back(m.format);
    return list;
  }

  bool Start(const FrameFormat& format, FrameHandler handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // An open descriptor means busy. It stays open after the camera is reported gone, so Stop must
    // come before another Start.
    if (fd_ >= 0 || !handler) return false;
    auto mode = std::find_if(modes_.begin(), modes_.end(), [&](const V4l2Mode& m) { return m.format == format; });
    if (mode == modes_.end()) return false;
    // Non-blocking, so that dequeuing with no frame ready returns EAGAIN and Run can go back to
    // waiting.
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    // Release copes with a half-finished setup, so a failure at either step ends with everything
    // closed and unmapped.
    if (!Configure(*mode) || pipe2(wake_, O_CLOEXEC) != 0) {
      Release();
      return false;
    }
    format_ = format;
    thread_ = std::thread(&V4l2Camera::Run, this, std::move(handler));
    return true;
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) {
      // The byte wakes poll in Run at once; otherwise the join could wait for a frame or the
      // two-second timeout.
      const char byte = 1;
      (void)!write(wake_[1], &byte, 1);
      thread_.join();
    }
    // Must follow the join, because the thread may still be reading a mapped buffer.
    Release();
  }

 private:
  bool Configure(const V4l2Mode& mode) {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = mode.format.width;
    fmt.fmt.pix.height = mode.format.height;
    fmt.fmt.pix.pixelformat = mode.fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    // S_FMT may succeed yet change the request to what the driver prefers, so the returned values
    // are compared and any difference counts as failure.
    if (Ioctl(fd_, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != mode.fourcc ||
        static_cast<int>(fmt.fmt.pix.width) != mode.format.width || static_cast<int>(fmt.fmt.pix.height) != mode.format.height) {
      return false;
    }
    // The driver may pad its rows, so the stride is taken from its answer and not computed from
    // the width.
    stride_ = static_cast<int>(fmt.fmt.pix.bytesperline);
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(std::max(1, mode.format.fps));
    Ioctl(fd_, VIDIOC_S_PARM, &parm);  // a camera may keep its own rate
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver writes back how many buffers it granted, which may differ from four; the loop
    // uses that number.
    if (Ioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (Ioctl(fd_, VIDIOC_QUERYBUF, &buf) != 0) return false;
      void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
      if (p == MAP_FAILED) return false;
      // Recorded before queuing, so Release also unmaps this buffer if the next call fails.
      buffers_.push_back({static_cast<uint8_t*>(p), buf.length});
      if (Ioctl(fd_, VIDIOC_QBUF, &buf) != 0) return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return Ioctl(fd_, VIDIOC_STREAMON, &type) == 0;
  }

  // Undoes whatever Configure and Start got done, and resets the fields so that a second call does
  // nothing. Streaming stops before the buffers are unmapped.
  void Release() {
    if (fd_ >= 0) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    }
    for (auto& b : buffers_) munmap(b.first, b.second);
    buffers_.clear();
    for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  void Run(FrameHandler handler) {
    const auto started = std::chrono::steady_clock::now();
    // The number counts passes, so a pass retried after EINTR or EAGAIN leaves a gap in the
    // sequence.
    for (int64_t n = 0;; ++n) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int r = poll(fds, 2, 2000);
      if (r < 0 && errno == EINTR) continue;
      // Checked before any frame, so once the wake byte is seen the handler is not called again.
      if (fds[1].revents) return;
      RawFrame frame;
      frame.format = format_;
      frame.sequence = n;
      // Two seconds without a frame is reported as a glitch, and capture goes on.
      if (r == 0) {
        frame.status = FrameStatus::kGlitch;
        handler(frame);
        continue;
      }
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      if (r < 0 || (fds[0].revents & (POLLERR | POLLHUP)) || Ioctl(fd_, VIDIOC_DQBUF, &buf) != 0) {
        if (errno == EAGAIN) continue;
        frame.status = FrameStatus::kGone;
        handler(frame);
        return;
      }
      if ((buf.flags & V4L2_BUF_FLAG_ERROR) || buf.index >= buffers_.size()) {
        frame.status = FrameStatus::kGlitch;
      } else {
        frame.data = buffers_[buf.index].first;
        frame.size = buf.bytesused;
        // Compressed data has no rows, hence no stride.
        frame.stride = format_.pixel_format == PixelFormat::kMJPG ? 0 : stride_;
        // Microseconds since this thread began, taken after dequeuing; the driver's own timestamp
        // is not used.
        frame.timestamp_us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
      }
      handler(frame);
      // Gives the buffer back to the driver, which may then overwrite it, so the handler must
      // finish with frame.data or copy it before returning. Glitched buffers go back too, or the
      // queue would run dry.
      Ioctl(fd_, VIDIOC_QBUF, &buf);
    }
  }

  const std::string path_;
  const std::string name_;
  const std::vector<V4l2Mode> modes_;
  std::mutex mutex_;
  std::thread thread_;
  int fd_ = -1;
  // Pipe that ends Run: Stop writes to [1], poll watches [0].
  int wake_[2] = {-1, -1};
  int stride_ = 0;
  FrameFormat format_;
  // Address and length of each mapping, at the driver's buffer index.
  std::vector<std::pair<uint8_t*, size_t>> buffers_;
};

}  // namespace

SourceList ListV4l2Cameras() {
  SourceList list;
  // Numbers can have holes, so a node that fails to open is skipped and the scan goes on.
  for (int i = 0; i < 64; ++i) {
    const std::string path = "/dev/video" + std::to_string(i);
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // device_caps describes this node alone, while capabilities covers the whole device, whose
      // other nodes may not capture video.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
        auto modes = ListModes(fd);
        if (!modes.empty()) {
          list.push_back(std::make_shared<V4l2Camera>(
              path, std::string(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card)),
              std::move(modes)));
        }
      }
    }
    // Listing keeps no device open; Start opens the path again.
    close(fd);
  }
  return list;
}

}  // namespace capture
