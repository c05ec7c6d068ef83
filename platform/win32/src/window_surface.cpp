// Pixel surfaces of top-level windows. Kept apart from the window records:
// a surface is found by its window handle and dropped once the handle no
// longer names a window.
#include <win32/message.h>
#include <win32/surface.h>
#include <win32/window.h>

#include "x11_hooks.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One record serves two uses: the pixels of a root window, and the layered attributes and shape of
// the handle they were set on. A record made only for attributes has no pixels and a size of 0 by
// 0 until the first lock sizes it.
struct Surface {
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
  // Counts locks not yet released. While it is above zero the buffer is not resized and the record
  // not erased, so the bits pointers handed out stay valid.
  int pins = 0;
  COLORREF key = 0;
  BYTE alpha = 255;
  DWORD layered_flags = 0;
  // Tells an empty region, which hides the whole window, from no region at all; the shape vector
  // is empty in both cases.
  bool shaped = false;
  std::vector<RECT> shape;
};

std::mutex& SurfaceLock() {
  // Allocated once and not freed, so threads still running during static destruction find a live
  // mutex.
  static std::mutex* m = new std::mutex();
  return *m;
}

std::map<HWND, std::unique_ptr<Surface>>& Surfaces() {
  static auto* s = new std::map<HWND, std::unique_ptr<Surface>>();
  return *s;
}

// Handles are reused; a destroyed window's pixels must not reach the next one.
void DropDeadLocked() {
  auto& all = Surfaces();
  for (auto it = all.begin(); it != all.end();) {
    // A dead window that is still pinned stays in the map until a sweep after its last unlock.
    if (!IsWindow(it->first) && it->second->pins == 0)
      it = all.erase(it);
    else
      ++it;
  }
}

// The window's record, made on first use.
Surface* SlotLocked(HWND hwnd) {
  auto& slot = Surfaces()[hwnd];
  if (!slot) slot = std::make_unique<Surface>();
  return slot.get();
}

Surface* SurfaceOfLocked(HWND root, int width, int height) {
  Surface* s = SlotLocked(root);
  // On a resize the top left overlap is kept and new area starts as zero. Going from 100x50 to
  // 80x60 copies 50 rows of 320 bytes and leaves the last 10 rows zero.
  if ((s->width != width || s->height != height) && s->pins == 0) {
    std::vector<uint8_t> next(static_cast<size_t>(width) * height * 4, 0);
    int w = std::min(width, s->width), h = std::min(height, s->height);
    for (int y = 0; y < h; ++y)
      std::memcpy(&next[static_cast<size_t>(y) * width * 4], &s->pixels[static_cast<size_t>(y) * s->width * 4],
                  static_cast<size_t>(w) * 4);
    s->pixels.swap(next);
    s->width = width;
    s->height = height;
  }
  return s;
}

// The root's client size and the child's rectangle inside it.
bool Geometry(HWND hwnd, HWND* root, SIZE* root_size, RECT* view) {
  if (!IsWindow(hwnd)) return false;
  HWND r = GetAncestor(hwnd, GA_ROOT);
  if (!r) r = hwnd;
  RECT rc{};
  GetClientRect(r, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return false;
  RECT child{};
  GetClientRect(hwnd, &child);
  POINT origin{0, 0};
  if (r != hwnd) MapWindowPoints(hwnd, r, &origin, 1);
  OffsetRect(&child, origin.x, origin.y);
  RECT bounds{0, 0, rc.right, rc.bottom};
  // A child lying wholly outside the root's client area still succeeds, with an empty view, so
  // callers must test for that themselves.
  if (!IntersectRect(view, &child, &bounds)) *view = RECT{0, 0, 0, 0};
  *root = r;
  root_size->cx = rc.right;
  root_size->cy = rc.bottom;
  return true;
}

}  // namespace

BOOL win32_LockWindowSurface(HWND hwnd, win32_SurfaceView* view) {
  if (!view) return FALSE;
  HWND root;
  SIZE size;
  RECT r;
  if (!Geometry(hwnd, &root, &size, &r) || IsRectEmpty(&r)) return FALSE;
  std::lock_guard<std::mutex> g(SurfaceLock());
  DropDeadLocked();
  Surface* s = SurfaceOfLocked(root, size.cx, size.cy);
  // A pinned surface keeps its old size; the view is cut to it.
  r.right = std::min<LONG>(r.right, s->width);
  r.bottom = std::min<LONG>(r.bottom, s->height);
  if (r.right <= r.left || r.bottom <= r.top) return FALSE;
  ++s->pins;
  view->stride = s->width * 4;
  // The view points into the root's buffer and uses the root's stride. With a root 200 wide and a
  // view at (10, 5), the stride is 800 and the offset 5 * 800 + 40 = 4040.
  view->bits = s->pixels.data() + static_cast<size_t>(r.top) * view->stride + static_cast<size_t>(r.left) * 4;
  view->width = r.right - r.left;
  view->height = r.bottom - r.top;
  return TRUE;
}

void win32_UnlockWindowSurface(HWND hwnd) {
  HWND root = IsWindow(hwnd) ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  // A root destroyed while locked is looked up by its own handle, so its pin can still be
  // released.
  if (!root) root = hwnd;
  bool drawn = false;
  {
    std::lock_guard<std::mutex> g(SurfaceLock());
    auto it = Surfaces().find(root);
    // Only the release of the last pin counts as drawn, so nested locks cause one repaint.
    if (it != Surfaces().end() && it->second->pins > 0) drawn = --it->second->pins == 0;
  }
  // Called after the lock is released, because presenting reads the surface again and takes the
  // same non-recursive mutex.
  if (drawn) win32_detail::DisplaySurfaceChanged(root);
}

// With a null out this only reports the size. Reading pins and unpins like drawing does, so it
// also ends in DisplaySurfaceChanged.
BOOL win32_ReadWindowSurface(HWND hwnd, void* out, int out_stride, int* width, int* height) {
  win32_SurfaceView v{};
  if (!win32_LockWindowSurface(hwnd, &v)) return FALSE;
  if (width) *width = v.width;
  if (height) *height = v.height;
  if (out) {
    for (int y = 0; y < v.height; ++y)
      std::memcpy(static_cast<uint8_t*>(out) + static_cast<size_t>(y) * out_stride,
                  static_cast<uint8_t*>(v.bits) + static_cast<size_t>(y) * v.stride, static_cast<size_t>(v.width) * 4);
  }
  win32_UnlockWindowSurface(hwnd);
  return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF color_key, BYTE alpha, DWORD flags) {
  if (!IsWindow(hwnd) || !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(SurfaceLock());
  DropDeadLocked();
  Surface* slot = SlotLocked(hwnd);
  if (flags & LWA_COLORKEY) slot->key = color_key;
  if (flags & LWA_ALPHA) slot->alpha = alpha;
  // Flags add up over calls: setting only the alpha later leaves an earlier colour key in force.
  slot->layered_flags |= flags;
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* color_key, BYTE* alpha, DWORD* flags) {
  if (!IsWindow(hwnd) || !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(SurfaceLock());
  auto it = Surfaces().find(hwnd);
  // A layered window with no record yet reports the defaults: key 0, alpha 255, no flags.
  const Surface empty;
  const Surface& s = it != Surfaces().end() ? *it->second : empty;
  if (color_key) *color_key = s.key;
  if (alpha) *alpha = s.alpha;
  if (flags) *flags = s.layered_flags;
  return TRUE;
}

BOOL win32_SetWindowShape(HWND hwnd, const RECT* rects, int count) {
  if (!IsWindow(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) || (rects && count < 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(SurfaceLock());
    DropDeadLocked();
    Surface* slot = SlotLocked(hwnd);
    slot->shaped = rects != nullptr;
    // Null rects give an empty range, which clears the old region.
    slot->shape.assign(rects, rects ? rects + count : rects);
  }
  win32_detail::DisplayShapeChanged(hwnd);
  return TRUE;
}

// Returns -1 for no region, otherwise the full rectangle count even when capacity is smaller, so a
// caller can ask for the size first with null rects.
int win32_GetWindowShape(HWND hwnd, RECT* rects, int capacity) {
  if (!IsWindow(hwnd)) return -1;
  std::lock_guard<std::mutex> g(SurfaceLock());
  auto it = Surfaces().find(hwnd);
  if (it == Surfaces().end() || !it->second->shaped) return -1;
  const std::vector<RECT>& shape = it->second->shape;
  if (rects)
    std::copy_n(shape.begin(), std::min<size_t>(shape.size(), static_cast<size_t>(std::max(capacity, 0))), rects);
  return static_cast<int>(shape.size());
}
