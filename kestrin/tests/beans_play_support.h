// Playing a beans animation tick by tick, and where its caption lands, in
// the reward tests of both deliverables (each has its own beans control
// with the same surface).
#pragma once

#include <gtest/gtest.h>
#include <win32/mmsystem.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"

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

// The size both classrooms show the beans window at.
constexpr int kShownWidth = 640, kShownHeight = 480;

// The caption lies on its plate: the box of its white pixels, grown by a
// margin, has only the plate's golds along its edges.
inline ::testing::AssertionResult CaptionOnItsPlate(HWND hwnd) {
  testing_support::WindowPixels p;
  if (!testing_support::ReadWindowPixels(hwnd, &p)) return ::testing::AssertionFailure() << "no pixels";
  auto white = [](uint32_t px) {
    return (px >> 24) == 0xFF && ((px >> 16) & 0xFF) > 0xF0 && ((px >> 8) & 0xFF) > 0xF0 && (px & 0xFF) > 0xF0;
  };
  auto gold = [](uint32_t px) {
    const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
    return (px >> 24) == 0xFF && r > 0xD0 && g > 0x70 && g < 0xE0 && b < 0x80;
  };
  int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (white(p.At(x, y))) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < 0) return ::testing::AssertionFailure() << "no caption";
  constexpr int kMargin = 6;
  x0 -= kMargin, y0 -= kMargin, x1 += kMargin, y1 += kMargin;
  const std::string box = "caption at (" + std::to_string(x0 + kMargin) + ", " + std::to_string(y0 + kMargin) + ") to (" +
                          std::to_string(x1 - kMargin) + ", " + std::to_string(y1 - kMargin) + ")";
  if (x0 < 0 || y0 < 0 || x1 >= p.width || y1 >= p.height) return ::testing::AssertionFailure() << box << " at the edge";
  for (int x = x0; x <= x1; ++x)
    for (int y : {y0, y1})
      if (!gold(p.At(x, y))) return ::testing::AssertionFailure() << box << ", off its plate at " << x << ", " << y;
  for (int y = y0; y <= y1; ++y)
    for (int x : {x0, x1})
      if (!gold(p.At(x, y))) return ::testing::AssertionFailure() << box << ", off its plate at " << x << ", " << y;
  return ::testing::AssertionSuccess();
}

}  // namespace beans_test
