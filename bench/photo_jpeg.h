// Pictures for the picture benchmarks: RGB pixels written as a JPEG by the
// system's coder, and a phone camera's kind of picture (gradients, tiles
// and noise) of any size.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// `rgb` holds w x h pixels of three bytes, top row first.
inline bool WriteJpeg(const std::string& path, const std::vector<unsigned char>& rgb, int w, int h, int quality = 90) {
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const bool ok = tj && tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0) == 0;
  if (ok) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
  if (jpeg) tjFree(jpeg);
  if (tj) tjDestroy(tj);
  return ok;
}

inline bool WritePhotoJpeg(const std::string& path, int w, int h, uint32_t seed) {
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = int((seed >> 16) & 15);
      unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(x * 255 / w / 2 + noise + ((x / 200 + y / 200) % 2) * 90);
      p[1] = uint8_t(y * 255 / h / 2 + noise);
      p[2] = uint8_t((x + y) / 64 + noise);
    }
  return WriteJpeg(path, rgb, w, h);
}

}  // namespace bench
