// Pixel formats and frame layouts shared by every camera source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace capture {

// RGB24 is B, G, R in memory and ARGB32 is B, G, R, A, as in a 24- and a
// 32-bit device-independent bitmap.
enum class PixelFormat { kI420, kYV12, kNV12, kYUY2, kUYVY, kRGB24, kARGB32, kMJPG };

struct FrameFormat {
  PixelFormat pixel_format = PixelFormat::kI420;
  int width = 0;
  int height = 0;
  int fps = 0;
};

inline bool operator==(const FrameFormat& a, const FrameFormat& b) {
  return a.pixel_format == b.pixel_format && a.width == b.width && a.height == b.height && a.fps == b.fps;
}
inline bool operator!=(const FrameFormat& a, const FrameFormat& b) { return !(a == b); }

const char* PixelFormatName(PixelFormat format);

bool IsRgbFormat(PixelFormat format);

// Bytes per row of the first plane as the sources lay frames out: RGB rows
// are padded to 4 bytes like bitmap rows, YUV rows are not padded.
int RowBytes(PixelFormat format, int width);

// Bytes of one whole frame; 0 for MJPG, whose size varies.
size_t FrameBytes(PixelFormat format, int width, int height);

}  // namespace capture
