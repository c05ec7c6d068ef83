// Decoded pictures as the GDI+ half keeps them.
#pragma once

#include <gdi/gdiplus.h>

#include "picture_decode.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gdi_internal {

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

namespace Gdiplus {

// The pixels of the active frame are kept straight ARGB words, top row
// first, exactly as the file or the caller gave them. Drawing needs them
// premultiplied (cairo's ARGB32): that copy is made when the picture is
// drawn, and when the picture is drawn upon it becomes the truth until the
// straight words are asked for again. A GIF keeps its frames as the file
// gives them and puts the active one on a canvas only when it is used.
struct ImageData {
  int width = 0;
  int height = 0;
  GUID format{};
  PixelFormat pixel_format = PixelFormat32bppARGB;
  REAL dpi_x = 96;
  REAL dpi_y = 96;

  ImageData() = default;
  ImageData(int w, int h, picture::PixelBuffer straight);
  explicit ImageData(picture::Picture&& decoded);

  size_t FrameCount() const { return animation_ ? animation_->frames.size() : 1; }
  int Active() const { return active_; }
  void SelectFrame(int index);
  bool Animated() const { return FrameCount() > 1; }
  // Hundredths of a second per frame; empty for still pictures.
  std::vector<int> Delays() const;

  // Straight pixels to read or write; a writer calls Changed() after.
  picture::PixelBuffer& Pixels();
  void Changed();
  // Every pixel is opaque, as the decoder of a picture without alpha left
  // it; false once anything wrote to the pixels (they may still be opaque).
  bool KnownOpaque() const { return opaque_; }
  // Premultiplied pixels to draw from; valid until the picture changes.
  const uint32_t* DrawSource();
  // Premultiplied pixels to draw into.
  uint32_t* DrawTarget();
  // A quarter turn or flip, kept to be applied to every frame shown later.
  void Turn(int rotate_flip_type);

 private:
  void EnsureFrame();

  picture::PixelBuffer straight_;
  picture::PixelBuffer premultiplied_;  // empty while the pixels are opaque and undrawn
  bool straight_ok_ = true;   // false while the drawn-upon copy is the truth
  bool premultiplied_ok_ = false;
  std::shared_ptr<const picture::Animation> animation_;
  picture::GifCanvas canvas_;
  int active_ = 0;
  int shown_ = -1;        // the frame the pixels hold; -1: none yet
  bool pristine_ = false; // the pixels are the canvas as composed, untouched
  int turn_ = 0;          // RotateFlipType applied since decoding
  bool opaque_ = false;   // see KnownOpaque
};

}  // namespace Gdiplus

namespace gdi_internal {

// Largest picture side the decoders accept; larger files are refused rather
// than exhausting memory.
constexpr int kMaxImageSide = 16384;

// Decodes PNG, JPEG, BMP and GIF (all frames). Null with 'status' set on
// failure, which is logged on one line.
std::unique_ptr<Gdiplus::ImageData> DecodeImage(const uint8_t* bytes, size_t size,
                                                Gdiplus::Status* status);
// Encodes the active frame; 'quality' (0-100) only for JPEG.
Gdiplus::Status EncodeImage(Gdiplus::ImageData& image, const GUID& format, int quality,
                            std::vector<uint8_t>* out);
// The same encoding written to the file at `path`; BMP rows go out as they
// are made.
Gdiplus::Status SaveImageFile(Gdiplus::ImageData& image, const GUID& format, int quality, const std::string& path);
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, Gdiplus::Status* status);

}  // namespace gdi_internal
