// A window's pixels for tests: read them, save them as PNG, compare them
// with a stored reference picture.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // premultiplied, top row first, width * 4 per row
  uint32_t At(int x, int y) const;  // 0xAARRGGBB
};

// A window's pixels; outside the window region of a top-level window that
// is not layered (win32_SetWindowShape) they are transparent, as it shows.
bool ReadWindowPixels(HWND hwnd, WindowPixels* out);
// What a screen would show of `area` (screen coordinates), headless: the
// visible top-level windows of the process, bottom to top, each at its
// client area's place; a layered window blended by its pixels' alpha and
// its constant alpha, any other window opaque inside its window region
// (win32_SetWindowShape). Where no window lies the
// pixels stay transparent black. False for an empty area.
bool ReadScreenPixels(const RECT& area, WindowPixels* out);
// Writes the pixels un-premultiplied, so the PNG looks like the window.
bool SaveWindowPng(HWND hwnd, const std::string& path);
bool WritePng(const WindowPixels& p, const std::string& path);
// Un-premultiplied RGBA, top row first.
std::vector<uint8_t> ToRgba(const WindowPixels& p);
// Opaque pixels from 0xRRGGBB values, top row first (a screen read back).
WindowPixels FromRgb(const std::vector<uint32_t>& rgb, int width, int height);

// Passes when at most `max_fraction` of the pixels differ from the
// reference by more than `tolerance` in any channel. With
// KESTRIN_UPDATE_REFERENCES=1 in the environment the reference is written
// from the window instead. A failure saves the window beside the reference
// as "<name>.actual.png".
::testing::AssertionResult MatchesReferencePng(HWND hwnd, const std::string& reference, int tolerance = 24,
                                               double max_fraction = 0.01);

}  // namespace testing_support
