// Tones for the player's tests and the stand-in's lesson recording, and
// MP3 of them through LAME (users of WriteToneMp3 link PkgConfig::LAME);
// the layer's win32_WriteWaveFile writes them as WAV.
#pragma once

#include <lame.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// `seconds` of a sine at `hertz`, half scale, mono.
inline std::vector<int16_t> ToneSamples(double hertz, double seconds, int rate) {
  std::vector<int16_t> s(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * M_PI * hertz * static_cast<double>(i) / rate)));
  return s;
}

// Mono MP3 at 64 kbit/s.
inline bool WriteToneMp3(const std::string& path, const std::vector<int16_t>& samples, int rate) {
  lame_global_flags* lame = lame_init();
  if (!lame) return false;
  lame_set_num_channels(lame, 1);
  lame_set_in_samplerate(lame, rate);
  lame_set_out_samplerate(lame, rate);
  lame_set_mode(lame, MONO);
  lame_set_brate(lame, 64);
  lame_set_bWriteVbrTag(lame, 1);
  bool ok = lame_init_params(lame) >= 0;
  std::vector<unsigned char> out(samples.size() * 5 / 4 + 7200 + 8192);
  int n = 0, total = 0;
  if (ok) {
    n = lame_encode_buffer(lame, const_cast<short*>(samples.data()), nullptr, static_cast<int>(samples.size()),
                           out.data(), static_cast<int>(out.size()));
    ok = n >= 0;
    total = n;
  }
  if (ok) {
    n = lame_encode_flush(lame, out.data() + total, static_cast<int>(out.size()) - total);
    ok = n >= 0;
    total += n;
  }
  FILE* f = ok ? std::fopen(path.c_str(), "w+b") : nullptr;
  if (f) {
    ok = std::fwrite(out.data(), 1, static_cast<size_t>(total), f) == static_cast<size_t>(total);
    // The gapless header goes first, so that decoders give the tone's length.
    lame_mp3_tags_fid(lame, f);
    ok = std::fclose(f) == 0 && ok;
  } else {
    ok = false;
  }
  lame_close(lame);
  return ok;
}

}  // namespace testing_support
