// Where a top-level window edits text, for the display backend. Not a
// public header.
#pragma once

#include <win32/types.h>

namespace win32_detail {

struct ImeSpot {
  POINT at;    // the top left of the text being edited, in the top-level window
  int height;  // the caret's height; 0 when not known
};

// False when nothing in the window placed a caret or a composition.
bool FindImeSpot(HWND top, ImeSpot* out);
// The window is gone: its caret and places go too.
void ForgetImeState(HWND hwnd);

}  // namespace win32_detail
