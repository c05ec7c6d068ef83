// Decoded pictures as the GDI+ half keeps them.
#pragma once

#include <gdi/gdiplus.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {

// Frames hold premultiplied BGRA words (cairo's ARGB32), top row first.
struct ImageData {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int> delays;  // per frame, in 1/100 s (GIF only)
  int active = 0;
  GUID format{};
  PixelFormat pixel_format = PixelFormat32bppARGB;
  REAL dpi_x = 96;
  REAL dpi_y = 96;
  bool animated = false;

  std::vector<uint32_t>& Pixels() { return frames[size_t(active)]; }
};

}  // namespace Gdiplus

namespace gdi_internal {

// Largest picture side the decoders accept; larger files are refused rather
// than exhausting memory.
constexpr int kMaxImageSide = 16384;

// Decodes PNG, JPEG, BMP and GIF (all frames). Null with 'status' set on
// failure.
std::unique_ptr<Gdiplus::ImageData> DecodeImage(const uint8_t* bytes, size_t size,
                                                Gdiplus::Status* status);
// Encodes the active frame; 'quality' (0-100) only for JPEG.
Gdiplus::Status EncodeImage(const Gdiplus::ImageData& image, const GUID& format, int quality,
                            std::vector<uint8_t>* out);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, Gdiplus::Status* status);

inline uint32_t Premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  uint32_t r = ((argb >> 16) & 0xFF) * a / 255, g = ((argb >> 8) & 0xFF) * a / 255,
           b = (argb & 0xFF) * a / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

inline uint32_t Unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255 || a == 0) return a == 0 ? 0 : p;
  uint32_t r = std::min<uint32_t>(255, (((p >> 16) & 0xFF) * 255 + a / 2) / a);
  uint32_t g = std::min<uint32_t>(255, (((p >> 8) & 0xFF) * 255 + a / 2) / a);
  uint32_t b = std::min<uint32_t>(255, ((p & 0xFF) * 255 + a / 2) / a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace gdi_internal
