/*
 * Turns one native camera sample into RGB24 at the configured size. Allocate must come first,
 * because Convert writes into buffers of exactly those sizes. Convert checks the sample's bounds,
 * then sends JPEG, planar and packed YUV pictures to ToRgb as I420 planes, while RGB formats take
 * their own shorter path. The frame lock is taken only around the final write to dst, so decoding
 * and scaling do not hold up a thread waiting for it.
 */
#include "optivo/SampleConverter.h"

#include <libyuv.h>
#include <libyuv/scale_rgb.h>

#include <cstdlib>
#include <cstring>

#include "optivo/IOptivoUtil.h"

namespace optivo {
namespace {

// Chroma sizes round up so odd pictures fit: 5 x 3 needs 15 + 2 * 3 * 2 = 27 bytes.
size_t I420Bytes(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

// Accepts a null lock and then does nothing, which serves callers that pass no frame_lock.
class ScopedLock {
 public:
  explicit ScopedLock(SimpleLock* lock) : lock_(lock) {
    if (lock_) lock_->Lock();
  }
  ~ScopedLock() {
    if (lock_) lock_->Unlock();
  }

 private:
  SimpleLock* lock_;
};

}  // namespace

void SampleConverter::Allocate(int native_width, int native_height, int width, int height) {
  native_width_ = native_width;
  native_height_ = native_height;
  width_ = width;
  height_ = height;
  native_i420_.assign(I420Bytes(native_width, native_height), 0);
  scaled_i420_.assign(I420Bytes(width, height), 0);
  rgb_scratch_.assign(static_cast<size_t>(width) * height * 3, 0);
  argb_scratch_.assign(static_cast<size_t>(width) * height * 4, 0);
}

void SampleConverter::Free() {
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(native_i420_);
  std::vector<uint8_t>().swap(scaled_i420_);
  std::vector<uint8_t>().swap(rgb_scratch_);
  std::vector<uint8_t>().swap(argb_scratch_);
  // Zero sizes make Convert refuse samples until the next Allocate.
  native_width_ = native_height_ = width_ = height_ = 0;
}

bool SampleConverter::ToRgb(const uint8_t* y, int sy, const uint8_t* u, int su, const uint8_t* v, int sv, int src_w, int src_h,
                            uint8_t* dst, SimpleLock* frame_lock) {
  const int w = width_;
  const int h = height_;
  // With equal sizes the source planes are read in place. Otherwise the pointers and strides are
  // redirected to the scaled planes, which lie one after another in scaled_i420_.
  if (src_w != w || src_h != h) {
    const int cw = (w + 1) / 2;
    uint8_t* dy = scaled_i420_.data();
    uint8_t* du = dy + static_cast<size_t>(w) * h;
    uint8_t* dv = du + static_cast<size_t>(cw) * ((h + 1) / 2);
    if (libyuv::I420Scale(y, sy, u, su, v, sv, src_w, src_h, dy, w, du, cw, dv, cw, w, h, libyuv::kFilterBilinear) != 0) return false;
    y = dy;
    u = du;
    v = dv;
    sy = w;
    su = sv = cw;
  }
  ScopedLock lock(frame_lock);
  return libyuv::I420ToRGB24(y, sy, u, su, v, sv, dst, w * 3, w, h) == 0;
}

bool SampleConverter::Convert(int format, const uint8_t* base, size_t size, const uint8_t* scan0, int pitch, uint8_t* dst,
                              SimpleLock* frame_lock) {
  const int nw = native_width_;
  const int nh = native_height_;
  if (!base || !dst || nw <= 0 || nh <= 0 || width_ <= 0 || height_ <= 0 || scaled_i420_.empty()) return false;
  if (format == Kavmo::kCameraFormatMJPG) {
    // Decoding straight to a reduced size costs a fraction of a full decode.
    if (!mjpeg_.Decode(base, size, width_, height_)) return false;
    // The decoder may return a size other than the one asked for, so its own width and height are
    // passed on and ToRgb scales what difference remains.
    return ToRgb(mjpeg_.y(), mjpeg_.stride_y(), mjpeg_.u(), mjpeg_.stride_uv(), mjpeg_.v(), mjpeg_.stride_uv(), mjpeg_.width(),
                 mjpeg_.height(), dst, frame_lock);
  }

  // Every row the conversion reads must lie inside the sample.
  const int abs_pitch = std::abs(pitch);
  const bool planar = format == Kavmo::kCameraFormatI420 || format == Kavmo::kCameraFormatYV12;
  // Fewest bytes a row can take. Packed YUV stores two pixels in 4 bytes, so a width of 5 needs 3
  // * 4 = 12.
  const int min_row = format == Kavmo::kCameraFormatRGB24   ? nw * 3
                      : format == Kavmo::kCameraFormatARGB32 ? nw * 4
                      : planar                              ? nw
                                                            : ((nw + 1) / 2) * 4;
  // Planar samples must be top-down, because their chroma planes are found by stepping forward
  // from scan0.
  if (abs_pitch < min_row || (planar && pitch < 0)) return false;
  // The lowest address of the picture. In a bottom-up sample that is the last row: with 480 rows
  // and a pitch of -1920 it lies 919680 bytes before scan0.
  const uint8_t* top = pitch < 0 ? scan0 + static_cast<ptrdiff_t>(nh - 1) * pitch : scan0;
  // Each chroma plane has half the pitch and half the rows. For 640 x 480 at pitch 640 that is
  // 76800 bytes, and the span is 307200 + 153600 = 460800.
  const size_t chroma = planar ? static_cast<size_t>(nh) * abs_pitch / 4 : 0;
  const size_t span = static_cast<size_t>(abs_pitch) * nh + 2 * chroma;
  if (top < base || top + span > base + size) return false;

  const int cw = (nw + 1) / 2;
  uint8_t* ny = native_i420_.data();
  uint8_t* nu = ny + static_cast<size_t>(nw) * nh;
  uint8_t* nv = nu + static_cast<size_t>(cw) * ((nh + 1) / 2);
  switch (format) {
    case Kavmo::kCameraFormatI420:
    case Kavmo::kCameraFormatYV12: {
      const uint8_t* first = scan0 + static_cast<size_t>(nh) * pitch;
      const uint8_t* second = first + chroma;
      const bool yv12 = format == Kavmo::kCameraFormatYV12;
      // I420 stores U before V and YV12 the reverse, so only the pointers are swapped and no plane
      // is copied.
      return ToRgb(scan0, pitch, yv12 ? second : first, pitch / 2, yv12 ? first : second, pitch / 2, nw, nh, dst, frame_lock);
    }
    case Kavmo::kCameraFormatRGB24:
      if (nw == width_ && nh == height_) {
        ScopedLock lock(frame_lock);
        // Copied row by row because source rows may be padded or run bottom-up, while dst is
        // tightly packed with the top row first.
        for (int row = 0; row < nh; ++row) {
          std::memcpy(dst + static_cast<size_t>(row) * nw * 3, scan0 + static_cast<ptrdiff_t>(row) * pitch, static_cast<size_t>(nw) * 3);
        }
        return true;
      }
      // Scaling the RGB picture itself skips a full-size colour conversion.
      if (libyuv::RGBScale(scan0, pitch, nw, nh, rgb_scratch_.data(), width_ * 3, width_, height_, libyuv::kFilterBilinear) != 0) {
        return false;
      }
      {
        ScopedLock lock(frame_lock);
        std::memcpy(dst, rgb_scratch_.data(), rgb_scratch_.size());
      }
      return true;
    case Kavmo::kCameraFormatARGB32:
      if (nw == width_ && nh == height_) {
        ScopedLock lock(frame_lock);
        return libyuv::ARGBToRGB24(scan0, pitch, dst, width_ * 3, width_, height_) == 0;
      }
      // Scaling comes before the conversion, so ARGBToRGB24 handles only pixels of the configured
      // size and can write straight into dst.
      if (libyuv::ARGBScale(scan0, pitch, nw, nh, argb_scratch_.data(), width_ * 4, width_, height_, libyuv::kFilterBilinear) != 0) {
        return false;
      }
      {
        ScopedLock lock(frame_lock);
        return libyuv::ARGBToRGB24(argb_scratch_.data(), width_ * 4, dst, width_ * 3, width_, height_) == 0;
      }
    case Kavmo::kCameraFormatYUY2:
      if (libyuv::YUY2ToI420(scan0, pitch, ny, nw, nu, cw, nv, cw, nw, nh) != 0) return false;
      break;
    case Kavmo::kCameraFormatUYVY:
      if (libyuv::UYVYToI420(scan0, pitch, ny, nw, nu, cw, nv, cw, nw, nh) != 0) return false;
      break;
    default:
      return false;
  }
  // Reached only by YUY2 and UYVY, now unpacked into native_i420_ at native size.
  return ToRgb(ny, nw, nu, cw, nv, cw, nw, nh, dst, frame_lock);
}

}  // namespace optivo
