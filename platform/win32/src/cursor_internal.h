// Cursor and icon images behind their handles, shared with the display
// backend. Not a public header.
#pragma once

#include <win32/cursor.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace win32_detail {

// Immutable once registered; shared by the registry and whoever reads it.
struct IconImage {
  int width = 0;
  int height = 0;
  int hot_x = 0;
  int hot_y = 0;
  unsigned standard = 0;          // IDC_/IDI_ number, or 0 for pixel images
  std::vector<uint32_t> pixels;   // straight 0xAARRGGBB, top row first
};

// Null when the handle names no live cursor or icon.
std::shared_ptr<const IconImage> FindIconImage(HICON handle);
// The cursor set last with SetCursor (null: hidden).
HCURSOR CurrentCursor();
// The icons WM_SETICON gave the window, big first; empty when none.
std::vector<HICON> WindowIcons(HWND hwnd);
LRESULT DefaultIconMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT DefaultSetCursor(HWND hwnd, WPARAM wparam, LPARAM lparam);
void ForgetWindowIcons(HWND hwnd);

// Parses an icon or cursor file held in memory; false when it is not a
// valid one. cx/cy pick the nearest entry (0: the first).
bool DecodeIconFile(const uint8_t* data, size_t size, int cx, int cy, IconImage* out);

}  // namespace win32_detail
