// make_lesson_audio <out.mp3>: the replay package's lesson audio, 20 s of
// a 440 Hz tone at 22,050 Hz, mono.
#include <cstdio>

#include "testing/tone_audio.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_lesson_audio <out.mp3>\n");
    return 2;
  }
  constexpr int kRate = 22050;
  return testing_support::WriteToneMp3(argv[1], testing_support::ToneSamples(440, 20.0, kRate), kRate) ? 0 : 1;
}
