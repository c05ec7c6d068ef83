// One digital pen event as the main program's drawing windows receive it:
// a pen listener makes it with new and posts it as WM_PEN_SEGMENT (lParam,
// wParam 0) to its own window, whose handler deletes it; a record that
// cannot be posted is deleted by the listener at once.
#pragma once

#include <windows.h>

#include <cstdint>

constexpr UINT WM_PEN_SEGMENT = 6124;

struct PenPointRecord {
  enum Kind : int32_t { kDown = 0, kUp = 1, kMove = 2, kHover = 3 };

  // Pen board units (8000 x 5800); not set for kDown and kUp.
  int32_t x = 0;
  int32_t y = 0;
  int32_t kind = kDown;
};
static_assert(sizeof(PenPointRecord) == 12, "PenPointRecord is 12 bytes");

// The last point of a pen stroke, and how the next pen point continues it:
// down and up start afresh; a move writes from the last point and becomes
// it; a hover draws from the last point, which stays, or with none becomes
// it. (-1, -1) is no point.
struct PenStrokePoint {
  int x = -1, y = -1;
  bool has() const { return x != -1 || y != -1; }
  void Reset() { x = y = -1; }
  // draw(writing, to_x, to_y) for the segment from (x, y), when one is made.
  template <class Draw>
  void Feed(const PenPointRecord& point, Draw&& draw) {
    switch (point.kind) {
      case PenPointRecord::kDown:
      case PenPointRecord::kUp:
        Reset();
        break;
      case PenPointRecord::kMove:
        if (has()) draw(true, point.x, point.y);
        x = point.x;
        y = point.y;
        break;
      case PenPointRecord::kHover:
        if (has()) {
          draw(false, point.x, point.y);
        } else {
          x = point.x;
          y = point.y;
        }
        break;
      default:
        break;
    }
  }
};

// Posts a new record of that point to `window`; false (the record freed)
// when the window is gone.
inline bool PostPenPoint(HWND window, int32_t kind, int32_t x = 0, int32_t y = 0) {
  // No window: a post would go to the calling thread's queue, which no
  // one reads on a pen thread.
  if (!window) return false;
  auto* record = new PenPointRecord{x, y, kind};
  if (PostMessageW(window, WM_PEN_SEGMENT, 0, reinterpret_cast<LPARAM>(record))) return true;
  delete record;
  return false;
}
