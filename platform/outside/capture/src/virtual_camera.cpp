/*
 * Plays the part of a camera: a thread paints moving colour bars with a frame counter and a clock,
 * encodes them in the chosen pixel format and hands the result to a handler at the chosen rate.
 * Start launches the thread, which stays in Run until Stop or Unplug sets a flag under mutex_ and
 * wakes it. The picture is painted as 32-bit B, G, R, A first and then converted by EncodeInto,
 * which EncodeFrame also offers without a running camera.
 */
#include "capture/virtual_camera.h"

#include <libyuv.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace capture {
namespace {

// 3 x 5 glyphs for "0"-"9" and ":", one row per 3-bit value.
const uint8_t kGlyphs[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 2, 0, 2, 0},
};

// B, G, R of the colour bars.
const uint8_t kBars[8][3] = {
    {255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0}, {255, 0, 255}, {0, 0, 255}, {255, 0, 0}, {0, 0, 0},
};

// Clips the rectangle to the picture, so callers may pass one that sticks out over an edge; x1 and
// y1 are exclusive. The alpha byte is 255 whatever the value.
void FillRect(uint8_t* argb, int width, int height, int x0, int y0, int w, int h, uint8_t value) {
  const int x1 = std::min(width, x0 + w);
  const int y1 = std::min(height, y0 + h);
  for (int y = std::max(0, y0); y < y1; ++y) {
    uint8_t* row = argb + static_cast<size_t>(y) * width * 4;
    for (int x = std::max(0, x0); x < x1; ++x) {
      row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = value;
      row[x * 4 + 3] = 255;
    }
  }
}

void DrawText(uint8_t* argb, int width, int height, int x, int y, int scale, const char* text) {
  for (; *text; ++text, x += 4 * scale) {
    const int glyph = *text == ':' ? 10 : *text - '0';
    // Characters other than digits and the colon draw nothing but still advance x by one cell of 4
    // * scale, 3 columns of glyph and 1 of gap.
    if (glyph < 0 || glyph > 10) continue;
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (kGlyphs[glyph][row] & (4 >> col)) FillRect(argb, width, height, x + col * scale, y + row * scale, scale, scale, 255);
      }
    }
  }
}

void EncodeInto(const uint8_t* argb, int w, int h, PixelFormat format, std::vector<uint8_t>& out) {
  const int src_stride = w * 4;
  // Chroma planes are half size rounded up, so an odd edge keeps its colour samples: 65 x 49 gives
  // 33 x 25.
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  const size_t y_size = static_cast<size_t>(w) * h;
  const size_t c_size = static_cast<size_t>(cw) * ch;
  if (format != PixelFormat::kMJPG) out.assign(FrameBytes(format, w, h), 0);
  const int row = RowBytes(format, w);
  switch (format) {
    case PixelFormat::kI420:
      libyuv::ARGBToI420(argb, src_stride, out.data(), w, out.data() + y_size, cw, out.data() + y_size + c_size, cw, w, h);
      break;
    case PixelFormat::kYV12:
      libyuv::ARGBToI420(argb, src_stride, out.data(), w, out.data() + y_size + c_size, cw, out.data() + y_size, cw, w, h);
      break;
    case PixelFormat::kNV12:
      libyuv::ARGBToNV12(argb, src_stride, out.data(), w, out.data() + y_size, cw * 2, w, h);
      break;
    case PixelFormat::kYUY2:
      libyuv::ARGBToYUY2(argb, src_stride, out.data(), row, w, h);
      break;
    case PixelFormat::kUYVY:
      libyuv::ARGBToUYVY(argb, src_stride, out.data(), row, w, h);
      break;
    case PixelFormat::kRGB24:
      // A negative height turns the picture bottom-up, as bitmap cameras send it.
      libyuv::ARGBToRGB24(argb, src_stride, out.data(), row, w, -h);
      break;
    case PixelFormat::kARGB32:
      libyuv::ARGBCopy(argb, src_stride, out.data(), row, w, -h);
      break;
    case PixelFormat::kMJPG: {
      std::vector<uint8_t> i420(y_size + 2 * c_size);
      libyuv::ARGBToI420(argb, src_stride, i420.data(), w, i420.data() + y_size, cw, i420.data() + y_size + c_size, cw, w, h);
      tjhandle handle = tjInitCompress();
      const unsigned char* planes[3] = {i420.data(), i420.data() + y_size, i420.data() + y_size + c_size};
      int strides[3] = {w, cw, cw};
      // With a null pointer TurboJPEG allocates the buffer itself, hence tjFree below. out is
      // cleared before compressing, so a failure leaves it empty rather than holding the previous
      // frame.
      unsigned char* jpeg = nullptr;
      unsigned long jpeg_size = 0;
      out.clear();
      if (handle && tjCompressFromYUVPlanes(handle, planes, w, strides, h, TJSAMP_420, &jpeg, &jpeg_size, 85, 0) == 0) {
        out.assign(jpeg, jpeg + jpeg_size);
      }
      tjFree(jpeg);
      if (handle) tjDestroy(handle);
      break;
    }
  }
}

}  // namespace

VirtualCamera::VirtualCamera(VirtualCameraSpec spec) : spec_(std::move(spec)) {}

VirtualCamera::~VirtualCamera() { Stop(); }

bool VirtualCamera::Start(const FrameFormat& format, FrameHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_ || unplugged_ || !handler || format.width <= 0 || format.height <= 0) return false;
  if (std::find(spec_.formats.begin(), spec_.formats.end(), format) == spec_.formats.end()) return false;
  // Refusals are counted after the checks above, so only valid requests use them up: with
  // failing_starts 1 the first valid Start fails and the second goes through.
  if (starts_refused_ < spec_.failing_starts) {
    ++starts_refused_;
    return false;
  }
  if (thread_.joinable()) thread_.join();  // a run that ended by unplugging
  running_ = true;
  stop_ = false;
  thread_ = std::thread(&VirtualCamera::Run, this, format, std::move(handler));
  return true;
}

void VirtualCamera::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  // The lock is released before the join because Run needs mutex_ to see the flag. Once the join
  // returns no further handler call can come. A handler must not call Stop, as the thread would
  // wait for itself.
  wake_.notify_all();
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
}

// Only raises the flag: Run sends the kGone frame from its own thread and ends, while running_
// stays true until Stop.
void VirtualCamera::Unplug() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unplugged_ = true;
  }
  wake_.notify_all();
}

bool VirtualCamera::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void VirtualCamera::PaintTestPicture(uint8_t* argb, int width, int height, int64_t frame_number, int64_t time_ms) {
  if (width <= 0 || height <= 0) return;
  const int bar_width = std::max(1, width / 8);
  const int shift = static_cast<int>((frame_number * 4) % width);
  for (int x = 0; x < width; ++x) {
    // The last % 8 covers widths that 8 does not divide: at width 65 a bar is 8 wide, and with
    // shift 0 column 64 falls into a ninth bar, drawn as the first.
    const uint8_t* bar = kBars[((x + shift) % width) / bar_width % 8];
    for (int y = 0; y < height; ++y) {
      uint8_t* p = argb + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = bar[0];
      p[1] = bar[1];
      p[2] = bar[2];
      p[3] = 255;
    }
  }
  const int scale = std::max(1, height / 60);
  char text[32];
  // The second modulo lifts times before the epoch into the day: -1000 becomes 86399000, shown as
  // 23:59:59.
  const int64_t day_ms = ((time_ms % 86400000) + 86400000) % 86400000;
  std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(frame_number % 1000000));
  FillRect(argb, width, height, 0, 0, 36 * scale, 16 * scale, 0);
  DrawText(argb, width, height, scale, scale, scale, text);
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(day_ms / 3600000), static_cast<int>(day_ms / 60000 % 60),
                static_cast<int>(day_ms / 1000 % 60));
  DrawText(argb, width, height, scale, 8 * scale, scale, text);
}

std::vector<uint8_t> VirtualCamera::EncodeFrame(const uint8_t* argb, int width, int height, PixelFormat format) {
  std::vector<uint8_t> out;
  if (width > 0 && height > 0) EncodeInto(argb, width, height, format, out);
  return out;
}

void VirtualCamera::Run(FrameFormat format, FrameHandler handler) {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::microseconds(1000000 / std::max(1, format.fps));
  const auto started = Clock::now();
  std::vector<uint8_t> argb(static_cast<size_t>(format.width) * format.height * 4);
  std::vector<uint8_t> encoded;
  auto next = started;
  for (int64_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_until(lock, next, [this] { return stop_ || unplugged_; });
      // When both flags are set, the run ends without a kGone frame.
      if (stop_) return;
      if (unplugged_) {
        // The handler must run unlocked, or a call to started() from it would deadlock.
        lock.unlock();
        RawFrame gone;
        gone.status = FrameStatus::kGone;
        gone.format = format;
        gone.sequence = n;
        handler(gone);
        return;
      }
    }
    RawFrame frame;
    frame.format = format;
    frame.sequence = n;
    frame.timestamp_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    if (std::find(spec_.glitch_frames.begin(), spec_.glitch_frames.end(), n) != spec_.glitch_frames.end()) {
      frame.status = FrameStatus::kGlitch;
    } else {
      const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
      PaintTestPicture(argb.data(), format.width, format.height, n, wall.count());
      EncodeInto(argb.data(), format.width, format.height, format.pixel_format, encoded);
      // The bytes belong to encoded, which the next frame overwrites, so a handler must copy what
      // it wants to keep.
      frame.data = encoded.data();
      frame.size = encoded.size();
      frame.stride = RowBytes(format.pixel_format, format.width);
      frame.bottom_up = IsRgbFormat(format.pixel_format);
    }
    handler(frame);
    ++frames_delivered_;
    next += interval;
    const auto now = Clock::now();
    // At 100 fps the interval is 10 ms: after a 50 ms handler call next is 40 ms late and is
    // reset. A lag of up to one interval is kept and made up.
    if (next < now - interval) next = now;  // fell behind: do not burst
  }
}

}  // namespace capture
