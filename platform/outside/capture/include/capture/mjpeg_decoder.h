// MJPEG frames to I420 through libjpeg-turbo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace capture {

class MjpegDecoder {
 public:
  MjpegDecoder();
  ~MjpegDecoder();
  MjpegDecoder(const MjpegDecoder&) = delete;
  MjpegDecoder& operator=(const MjpegDecoder&) = delete;

  // Decodes to I420. With min_width and min_height above 0 the decoder may
  // reduce the picture in the DCT (1/2, 1/4, 1/8) as far as the result still
  // covers that size, which is much cheaper than decoding in full and
  // scaling afterwards. False for data that is not a JPEG picture.
  bool Decode(const uint8_t* data, size_t size, int min_width = 0, int min_height = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  // Valid until the next Decode; chroma strides are (width + 1) / 2.
  const uint8_t* y() const { return y_.data(); }
  const uint8_t* u() const { return u_.data(); }
  const uint8_t* v() const { return v_.data(); }
  int stride_y() const { return width_; }
  int stride_uv() const { return (width_ + 1) / 2; }

 private:
  void* handle_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> y_, u_, v_, scratch_;
};

}  // namespace capture
