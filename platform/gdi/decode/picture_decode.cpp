/*
 * Picks a decoder by the leading bytes, holds the size test that the JPEG and PNG decoders run
 * before they allocate pixels, and composes GIF frames. Only GifCanvas keeps state: the number of
 * the frame on the caller's canvas and the pixels to put back under it. The same canvas must
 * therefore come back on each Show, with Forget called if something else has changed it.
 */
#include "picture_decode.h"

#include "decode_internal.h"

#include <algorithm>
#include <cstring>

namespace picture {

Format Sniff(const uint8_t* data, size_t size) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!data) return Format::kUnknown;
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return Format::kPng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::kJpeg;
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return Format::kGif;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Format::kBmp;
  return Format::kUnknown;
}

bool Decode(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error) {
  switch (Sniff(data, size)) {
    case Format::kPng:
      return DecodePng(data, size, limits, out, error);
    case Format::kJpeg:
      return DecodeJpeg(data, size, limits, out, error);
    case Format::kGif:
      return DecodeGif(data, size, limits, out, error);
    case Format::kBmp:
      return DecodeBmp(data, size, limits, out, error);
    case Format::kUnknown:
      break;
  }
  *error = size == 0 ? "empty" : "not a PNG, JPEG, GIF or BMP picture";
  return false;
}

// The side test comes first and bounds the product: at the default 16384 a side it is at most 1
// GiB, far inside 64 bits.
bool CheckSize(int64_t width, int64_t height, uint64_t frames, const Limits& limits, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  if (width > limits.max_side || height > limits.max_side) {
    *error = std::to_string(width) + " x " + std::to_string(height) + " is larger than " +
             std::to_string(limits.max_side) + " a side";
    return false;
  }
  uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
  // Dividing the limit keeps bytes * frames from overflowing, and zero frames are caught before
  // the division. With 512 MiB, 4096 x 4096 takes 64 MiB a frame: 8 frames pass, 9 do not.
  if (frames == 0 || bytes > limits.max_bytes / frames) {
    *error = std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(frames) +
             " frames is more than " + std::to_string(limits.max_bytes >> 20) + " MiB";
    return false;
  }
  return true;
}

void GifCanvas::Show(const Animation& animation, int width, int height, size_t index,
                     PixelBuffer* canvas) {
  const size_t area = size_t(width) * size_t(height);
  // Frames build on each other, so an earlier frame, the same one again or a canvas of another
  // size means starting from an empty canvas.
  if (shown_ < 0 || size_t(shown_) >= index || canvas->size() != area) {
    canvas->assign(area, 0);
    shown_ = -1;
  }
  uint32_t* px = canvas->data();
  for (size_t i = size_t(shown_ + 1); i <= index && i < animation.frames.size(); ++i) {
    if (shown_ >= 0) {
      // The previous frame leaves as its disposal says.
      const GifFrame& prev = animation.frames[size_t(shown_)];
      for (int y = 0; y < prev.height && prev.width > 0; ++y) {
        uint32_t* row = px + size_t(prev.y + y) * size_t(width) + size_t(prev.x);
        if (prev.disposal == 2) {
          std::fill(row, row + prev.width, 0u);
        } else if (prev.disposal == 3 && under_.size() == size_t(prev.width) * size_t(prev.height)) {
          std::copy_n(&under_[size_t(y) * size_t(prev.width)], prev.width, row);
        }
      }
    }
    const GifFrame& f = animation.frames[i];
    // Recorded even for an empty frame, so that the next one does not dispose of an older frame a
    // second time.
    shown_ = long(i);
    if (f.width == 0 || f.height == 0) continue;  // nothing of it on the canvas
    // Saved after the previous disposal and before this frame's pixels land, or the restore would
    // bring back the wrong picture.
    if (f.disposal == 3) {
      under_.resize(size_t(f.width) * size_t(f.height));
      for (int y = 0; y < f.height; ++y)
        std::copy_n(px + size_t(f.y + y) * size_t(width) + size_t(f.x), f.width, &under_[size_t(y) * size_t(f.width)]);
    }
    const std::array<uint32_t, 256>& colours = animation.palettes[size_t(f.palette)];
    for (int y = 0; y < f.height; ++y) {
      uint32_t* row = px + size_t(f.y + y) * size_t(width) + size_t(f.x);
      const uint8_t* in = &f.indexes[size_t(y) * size_t(f.width)];
      // A transparent of -1 equals no byte, so every pixel is then drawn.
      for (int x = 0; x < f.width; ++x)
        if (in[x] != f.transparent) row[x] = colours[in[x]];
    }
  }
}

}  // namespace picture
