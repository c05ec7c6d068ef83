#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/mjpeg_decoder.h"
#include "optivo/SimpleLock.h"

namespace optivo {

// One native camera sample to RGB24 at the configured size: YUV and JPEG
// samples through I420, scaled bilinearly when the sizes differ; RGB
// samples scaled bilinearly as RGB. Holds the native and scaled I420
// buffers; used under the device lock.
class SampleConverter {
 public:
  // Zero-filled buffers for a native and a configured size.
  void Allocate(int native_width, int native_height, int width, int height);
  void Free();

  // The sample's bytes lie in [base, base + size); scan0 is its top row and
  // pitch the step between rows (negative for a bottom-up picture). MJPG
  // reads only base and size. The RGB24 write into dst (width x height x 3)
  // happens under frame_lock when one is given. False leaves dst as it was.
  bool Convert(int format, const uint8_t* base, size_t size, const uint8_t* scan0, int pitch, uint8_t* dst,
               SimpleLock* frame_lock);

 private:
  bool ToRgb(const uint8_t* y, int sy, const uint8_t* u, int su, const uint8_t* v, int sv, int src_w, int src_h, uint8_t* dst,
             SimpleLock* frame_lock);

  int native_width_ = 0;
  int native_height_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> native_i420_;
  std::vector<uint8_t> scaled_i420_;
  // RGB samples are scaled as RGB, without the I420 round trip.
  std::vector<uint8_t> rgb_scratch_;
  std::vector<uint8_t> argb_scratch_;
  capture::MjpegDecoder mjpeg_;
};

}  // namespace optivo
