// Layer extension: window pixels, and the layered-window attributes.
//
// Every top-level window gets a 32-bit BGRA surface (premultiplied, top row
// first) the size of its client area, made on first use and resized when
// the client area has changed and nobody holds it. A child window has no
// pixels of its own: it is a view into its top-level window's surface at
// its offset. The drawing layer builds window DCs over these views.
#pragma once

#include <win32/types.h>

struct win32_SurfaceView {
  void* bits;  // first pixel of the view
  int width;
  int height;
  int stride;  // bytes per row of the whole surface
};

// Pins the surface until the matching win32_UnlockWindowSurface (pins
// nest). FALSE for a handle that is not a window, a message-only window or
// an empty client area.
BOOL win32_LockWindowSurface(HWND hwnd, win32_SurfaceView* view);
void win32_UnlockWindowSurface(HWND hwnd);

// Copies a window's pixels (its view, for a child) into `out` (rows of
// `out_stride` bytes). With `out` null, only reports the size. FALSE when
// the window has no surface.
BOOL win32_ReadWindowSurface(HWND hwnd, void* out, int out_stride, int* width, int* height);

#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

// The constant alpha and colour key of a layered window; kept with the
// surface and read by whoever shows it.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF color_key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* color_key, BYTE* alpha, DWORD* flags);

// The visible shape of a top-level window (what SetWindowRgn gives it), as
// rectangles in window coordinates, which are the surface's: pixels
// outside them are not shown and clicks there go to what lies below. A
// layered window is shaped by its pixels' alpha instead. `rects` null
// clears the shape (the whole window shows). FALSE for a handle that is
// not a top-level window.
BOOL win32_SetWindowShape(HWND hwnd, const RECT* rects, int count);
// -1 when the window has no shape, else the number of rectangles, of which
// up to `capacity` are copied to `rects`.
int win32_GetWindowShape(HWND hwnd, RECT* rects, int capacity);
