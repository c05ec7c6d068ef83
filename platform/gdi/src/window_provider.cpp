// Window DCs over the window core's surfaces, registered when the drawing
// layer loads so GetDC and BeginPaint work for every window.
#include <gdi/gdi.h>
#include <win32/message.h>
#include <win32/surface.h>
#include <win32/window.h>

#include "internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The parts of `from` outside `cut`.
void SubtractInto(const RECT& from, const RECT& cut, std::vector<RECT>* out) {
  RECT overlap{};
  if (!IntersectRect(&overlap, &from, &cut)) {
    out->push_back(from);
    return;
  }
  // Up to four pieces that do not overlap: full-width bands above and below, then the sides at the
  // overlap's height. Cutting {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10}, {0,3,2,6}
  // and {5,3,10,6}.
  if (from.top < overlap.top) out->push_back(RECT{from.left, from.top, from.right, overlap.top});
  if (overlap.bottom < from.bottom) out->push_back(RECT{from.left, overlap.bottom, from.right, from.bottom});
  if (from.left < overlap.left) out->push_back(RECT{from.left, overlap.top, overlap.left, overlap.bottom});
  if (overlap.right < from.right) out->push_back(RECT{overlap.right, overlap.top, from.right, overlap.bottom});
}

// Success leaves the surface locked until Release unlocks it; on failure nothing is held.
BOOL Acquire(HWND hwnd, gdi_WindowSurface* surface, void*) {
  win32_SurfaceView v{};
  if (!win32_LockWindowSurface(hwnd, &v)) return FALSE;
  *surface = gdi_WindowSurface{v.bits, v.width, v.height, v.stride};
  return TRUE;
}

void Release(HWND hwnd, const RECT*, void*) { win32_UnlockWindowSurface(hwnd); }

BOOL BeginPaintArea(HWND hwnd, RECT* update, BOOL* erase, void*) {
  *erase = FALSE;
  RECT r{};
  // The update rectangle must be read before ValidateRect, which empties it. Validation happens
  // even when there is nothing to paint.
  BOOL any = GetUpdateRect(hwnd, &r, FALSE);
  ValidateRect(hwnd, nullptr);
  if (!any) return FALSE;
  RECT client{};
  GetClientRect(hwnd, &client);
  // The area is cut to the client rectangle; if nothing is left, the result is FALSE although the
  // window is already validated.
  if (!IntersectRect(update, &r, &client)) return FALSE;
  return TRUE;
}

BOOL UpdateLayered(HWND hwnd, const POINT* position, const SIZE* size, const gdi_WindowSurface* pixels,
                   const POINT* source_origin, COLORREF color_key, const BLENDFUNCTION* blend, DWORD flags,
                   void*) {
  if (!IsWindow(hwnd) || !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (position || size) {
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    int x = position ? position->x : wr.left, y = position ? position->y : wr.top;
    int cx = size ? size->cx : wr.right - wr.left, cy = size ? size->cy : wr.bottom - wr.top;
    // Whatever the caller left out is filled from the current window rectangle and also flagged as
    // unchanged. The resize comes before the surface is locked below, so the copy sees the new
    // size.
    UINT swp = SWP_NOZORDER | SWP_NOACTIVATE | (position ? 0 : SWP_NOMOVE) | (size ? 0 : SWP_NOSIZE);
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, swp);
  }
  DWORD lwa = 0;
  if (flags & ULW_COLORKEY) lwa |= LWA_COLORKEY;
  if ((flags & ULW_ALPHA) && blend) lwa |= LWA_ALPHA;
  if (lwa) SetLayeredWindowAttributes(hwnd, color_key, blend ? blend->SourceConstantAlpha : 255, lwa);
  if (!pixels) return TRUE;
  win32_SurfaceView v{};
  if (!win32_LockWindowSurface(hwnd, &v)) return FALSE;
  int sx = source_origin ? source_origin->x : 0, sy = source_origin ? source_origin->y : 0;
  // Copies only what both sides have: a window 100 wide and a source 64 wide read from x = 10 give
  // min(100, 54) = 54 pixels. A width below zero becomes a copy of no bytes.
  int w = std::min(v.width, pixels->width - sx), h = std::min(v.height, pixels->height - sy);
  for (int y = 0; sx >= 0 && sy >= 0 && y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(v.bits) + static_cast<size_t>(y) * v.stride,
                static_cast<const uint8_t*>(pixels->bits) + static_cast<size_t>(y + sy) * pixels->stride +
                    static_cast<size_t>(sx) * 4,
                static_cast<size_t>(std::max(w, 0)) * 4);
  win32_UnlockWindowSurface(hwnd);
  return TRUE;
}

struct Registration {
  Registration() {
    gdi_WindowSurfaceProvider p{Acquire, Release, BeginPaintArea, UpdateLayered, nullptr};
    gdi_SetWindowSurfaceProvider(&p);
  }
} registration;

}  // namespace

// A child with WS_CLIPSIBLINGS leaves the visible siblings above it alone,
// as on a real window. `clip` is in the child's client coordinates.
void gdi_detail::ExcludeSiblingsAbove(HWND hwnd, std::vector<RECT>* clip) {
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  if (!(style & WS_CHILD) || !(style & WS_CLIPSIBLINGS)) return;
  // GW_HWNDPREV steps towards the top of the z-order, so the loop visits just the siblings above
  // this window.
  for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
    if (!IsWindowVisible(above)) continue;
    RECT r{};
    GetWindowRect(above, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(hwnd, &a);
    ScreenToClient(hwnd, &b);
    // Each sibling cuts what the earlier ones left, so the cuts add up. An empty list at the end
    // means the child is wholly covered.
    std::vector<RECT> rest;
    for (const RECT& c : *clip) SubtractInto(c, RECT{a.x, a.y, b.x, b.y}, &rest);
    clip->swap(rest);
  }
}

