// libFuzzer target for the picture decoders: any bytes, every format, and
// every GIF frame shown forwards and then from the start again.
#include "picture_decode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  picture::Limits limits;
  // The checks are the same at any limit; a smaller one keeps each run fast.
  limits.max_bytes = uint64_t{64} << 20;
  picture::Picture pic;
  std::string why;
  if (!picture::Decode(data, size, limits, &pic, &why) || !pic.animation) return 0;
  picture::GifCanvas canvas;
  picture::PixelBuffer pixels;
  for (size_t i = 0; i < pic.animation->frames.size(); ++i)
    canvas.Show(*pic.animation, pic.width, pic.height, i, &pixels);
  canvas.Show(*pic.animation, pic.width, pic.height, 0, &pixels);
  return 0;
}
