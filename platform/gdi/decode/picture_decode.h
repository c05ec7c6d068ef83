// Pictures from outside, decoded by the library made for each format (PNG:
// libpng, JPEG: libjpeg-turbo, GIF: giflib, BMP: ours). Every size is
// checked against the limits and against what the bytes can hold before a
// pixel buffer exists. Pixels come out straight (not premultiplied) ARGB
// words, top row first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace picture {

// Leaves new elements unset: every decoder writes each pixel, and touching
// the memory twice doubles the cost of a large picture.
template <typename T>
struct DefaultInit : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInit<U>;
  };
  DefaultInit() = default;
  template <typename U>
  DefaultInit(const DefaultInit<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PixelBuffer = std::vector<uint32_t, DefaultInit<uint32_t>>;

enum class Format { kUnknown, kPng, kJpeg, kGif, kBmp };

struct Limits {
  int max_side = 16384;
  // The whole picture: for a GIF, one canvas per frame.
  uint64_t max_bytes = uint64_t{512} << 20;
};

// One GIF frame as the file gives it: palette indexes of its rectangle,
// already clipped to the canvas.
struct GifFrame {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> indexes;
  int palette = 0;  // into Animation::palettes
  int transparent = -1;
  int disposal = 0;  // 2: back to transparent, 3: back to what was under it
  int delay = 0;     // hundredths of a second
};

struct Animation {
  std::vector<std::array<uint32_t, 256>> palettes;
  std::vector<GifFrame> frames;
};

struct Picture {
  Format format = Format::kUnknown;
  int width = 0;
  int height = 0;
  bool alpha = false;            // the file can carry translucent pixels
  PixelBuffer pixels;  // empty for a GIF
  std::shared_ptr<const Animation> animation;  // GIF only
};

// The format the first bytes name; kUnknown for every other.
Format Sniff(const uint8_t* data, size_t size);

// Each returns false with a short reason in *error and leaves *out alone.
bool Decode(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error);
bool DecodePng(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error);
bool DecodeGif(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error);
bool DecodeBmp(const uint8_t* data, size_t size, const Limits& limits, Picture* out, std::string* error);

// Builds one GIF frame's canvas after another; going forward reuses the
// canvas, going back starts again from the first frame.
class GifCanvas {
 public:
  void Show(const Animation& animation, int width, int height, size_t index, PixelBuffer* canvas);
  // The canvas was changed by someone else.
  void Forget() { shown_ = -1; }

 private:
  long shown_ = -1;
  std::vector<uint32_t> under_;  // what the shown frame covers, when it must be put back
};

}  // namespace picture
