// Playing a beans animation tick by tick in the reward tests of both
// deliverables (each has its own beans control with the same surface).
#pragma once

#include <win32/mmsystem.h>

#include <map>
#include <string>
#include <vector>

#include "kestrin/tests/kit_window_support.h"

namespace beans_test {

// The sounds played, by the frame the tick that played them reached.
using Sounds = std::map<UINT, std::vector<std::string>>;

// Frames from..to, and two lists one after the other.
inline std::vector<UINT> Range(UINT from, UINT to) {
  std::vector<UINT> out;
  for (UINT f = from; f <= to; ++f) out.push_back(f);
  return out;
}
inline std::vector<UINT> Join(std::vector<UINT> a, const std::vector<UINT>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ticks until the animation stops: the frames reached, and each tick's
// sounds (the recording of sound calls on).
template <class Gif>
std::vector<UINT> PlayOut(Gif* gif, UINT timer, Sounds* sounds) {
  std::vector<UINT> frames;
  for (int i = 0; i < 400 && gif->IsPlaying(); ++i) {
    kit_test::Tick(gif, timer);
    if (!gif->IsPlaying()) break;
    frames.push_back(gif->GetCurrentFrame());
    for (const std::string& s : win32_TakeSoundCalls()) (*sounds)[gif->GetCurrentFrame()].push_back(kit_test::SoundName(s));
  }
  return frames;
}

// Ticks until the animation shows `frame` or stops; false when it never did.
template <class Gif>
bool TickTo(Gif* gif, UINT timer, UINT frame) {
  for (int i = 0; i < 400 && gif->GetCurrentFrame() != frame && gif->IsPlaying(); ++i) kit_test::Tick(gif, timer);
  return gif->GetCurrentFrame() == frame;
}

}  // namespace beans_test
