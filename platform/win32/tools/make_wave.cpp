// Writes the layer's own sound files at build time:
//   make_wave voice <file>  a voice-like swell of syllables and pauses (the
//                           virtual microphone hears it, looped)
//   make_wave tone <file>   a short chord that fades in and out (a speaker test)
//   make_wave prompt <n> <file>  a short prompt of its own pitch and length
//                           per n (0 to 9): one for each page of a test
#include <win32/audio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;

std::vector<int16_t> Voice() {
  // Three seconds: syllables of a 140 Hz voice with a few harmonics, each
  // with its own loudness, and a pause before the file starts over.
  std::vector<int16_t> out(kRate * 3, 0);
  const double loudness[] = {0.55, 0.8, 0.4, 0.7, 0.9, 0.5, 0.65, 0.3};
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    int syllable = static_cast<int>(t / 0.3);
    if (syllable >= 8) break;
    double in = std::fmod(t, 0.3) / 0.25;
    if (in > 1.0) continue;
    double envelope = std::sin(M_PI * in) * loudness[syllable];
    double f = 140.0 * (1.0 + 0.05 * std::sin(2 * M_PI * 3 * t));
    double s = 0.6 * std::sin(2 * M_PI * f * t) + 0.25 * std::sin(4 * M_PI * f * t) + 0.15 * std::sin(6 * M_PI * f * t);
    out[i] = static_cast<int16_t>(32000 * envelope * s);
  }
  return out;
}

std::vector<int16_t> Tone() {
  std::vector<int16_t> out(kRate * 2);
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double envelope = std::min(1.0, std::min(t, 2.0 - t) / 0.1);
    double s = 0.5 * std::sin(2 * M_PI * 523.25 * t) + 0.3 * std::sin(2 * M_PI * 659.25 * t) +
               0.2 * std::sin(2 * M_PI * 783.99 * t);
    out[i] = static_cast<int16_t>(24000 * envelope * s);
  }
  return out;
}

// 0.2 s plus 40 ms per n, at 440 Hz plus 60 Hz per n.
std::vector<int16_t> Prompt(int n) {
  std::vector<int16_t> out(static_cast<size_t>(kRate * (200 + 40 * n) / 1000));
  const double f = 440.0 + 60.0 * n, length = static_cast<double>(out.size()) / kRate;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double envelope = std::min(1.0, std::min(t, length - t) / 0.02);
    out[i] = static_cast<int16_t>(20000 * envelope * std::sin(2 * M_PI * f * t));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "prompt") == 0) {
    int n = std::atoi(argv[2]);
    if (n < 0 || n > 9 || !win32_WriteWaveFile(argv[3], 1, kRate, Prompt(n))) {
      std::fprintf(stderr, "make_wave: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc != 3 || (std::strcmp(argv[1], "voice") != 0 && std::strcmp(argv[1], "tone") != 0)) {
    std::fprintf(stderr, "usage: make_wave voice|tone <file> | prompt <n> <file>\n");
    return 2;
  }
  std::vector<int16_t> samples = std::strcmp(argv[1], "voice") == 0 ? Voice() : Tone();
  if (!win32_WriteWaveFile(argv[2], 1, kRate, samples)) {
    std::fprintf(stderr, "make_wave: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
