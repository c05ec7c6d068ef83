// Where the window core tells the display backend that something it shows
// has changed. Called with no lock held; cheap no-ops while headless.
#pragma once

#include <win32/types.h>

namespace win32_detail {

// Placement, show state, z-order, styles or text of a window changed.
void DisplayWindowChanged(HWND hwnd);
// The window is gone (its handle no longer names a window).
void DisplayWindowDestroyed(HWND hwnd);
// Someone finished drawing into the surface of this top-level window.
void DisplaySurfaceChanged(HWND root);
// The visible shape of this top-level window changed (win32_SetWindowShape).
void DisplayShapeChanged(HWND root);
// SetCursor changed the current cursor.
void DisplayCursorChanged();
// A cursor or icon handle was destroyed.
void DisplayIconDestroyed(HICON icon);
// WM_SETICON gave the window another icon.
void DisplayWindowIconChanged(HWND hwnd);
// The caret or the composition place of a window inside `top` moved.
void DisplayImeSpotChanged(HWND top);

}  // namespace win32_detail
