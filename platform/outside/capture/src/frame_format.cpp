/*
 * Sizes rows and whole frames for each pixel format, so that buffers and strides agree on padding.
 * Compressed MJPG has no fixed size and yields 0, which callers must not take as a real length.
 */
#include "capture/frame_format.h"

namespace capture {

const char* PixelFormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::kI420: return "I420";
    case PixelFormat::kYV12: return "YV12";
    case PixelFormat::kNV12: return "NV12";
    case PixelFormat::kYUY2: return "YUY2";
    case PixelFormat::kUYVY: return "UYVY";
    case PixelFormat::kRGB24: return "RGB24";
    case PixelFormat::kARGB32: return "ARGB32";
    case PixelFormat::kMJPG: return "MJPG";
  }
  return "?";
}

bool IsRgbFormat(PixelFormat format) {
  return format == PixelFormat::kRGB24 || format == PixelFormat::kARGB32;
}

int RowBytes(PixelFormat format, int width) {
  switch (format) {
    case PixelFormat::kI420:
    case PixelFormat::kYV12:
    case PixelFormat::kNV12:
      return width;
    case PixelFormat::kYUY2:
    case PixelFormat::kUYVY:
      // Two pixels share four bytes, so an odd width rounds up: width 5 gives 3 pairs, 12 bytes.
      return ((width + 1) / 2) * 4;
    case PixelFormat::kRGB24:
      // Rows are padded to a multiple of four: width 5 needs 15 bytes and takes 16.
      return (width * 3 + 3) & ~3;
    case PixelFormat::kARGB32:
      return width * 4;
    case PixelFormat::kMJPG:
      return 0;
  }
  return 0;
}

size_t FrameBytes(PixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  switch (format) {
    case PixelFormat::kI420:
    case PixelFormat::kYV12:
    case PixelFormat::kNV12:
      // Chroma halves round up: 5x3 gives 15 + 2 * 3 * 2 = 27.
      return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    case PixelFormat::kMJPG:
      return 0;
    default:
      return static_cast<size_t>(RowBytes(format, width)) * h;
  }
}

}  // namespace capture
