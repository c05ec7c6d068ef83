// An MP3 file read back by an independent decoder (libmpg123; link it):
// its format, how many samples it holds and their peak.
#pragma once

#include <mpg123.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

struct DecodedMp3 {
  bool ok = false;
  long rate = 0;
  int channels = 0;
  size_t samples = 0;  // of all channels
  int peak = 0;
  double Seconds() const { return rate > 0 && channels > 0 ? static_cast<double>(samples) / channels / rate : 0; }
};

inline DecodedMp3 DecodeMp3(const std::string& path) {
  static const bool initialised = mpg123_init() == MPG123_OK;
  DecodedMp3 d;
  if (!initialised) return d;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (!h) return d;
  if (mpg123_open(h, path.c_str()) == MPG123_OK) {
    int encoding = 0;
    if (mpg123_getformat(h, &d.rate, &d.channels, &encoding) == MPG123_OK && encoding == MPG123_ENC_SIGNED_16) {
      std::vector<unsigned char> buffer(16384);
      size_t done = 0;
      int result;
      while ((result = mpg123_read(h, buffer.data(), buffer.size(), &done)) == MPG123_OK || done > 0) {
        const auto* s = reinterpret_cast<const int16_t*>(buffer.data());
        for (size_t i = 0; i < done / 2; ++i) d.peak = std::max(d.peak, std::abs(static_cast<int>(s[i])));
        d.samples += done / 2;
        if (result != MPG123_OK) break;
      }
      d.ok = result == MPG123_DONE;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  return d;
}

}  // namespace testing_support
