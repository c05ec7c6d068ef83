// What the picture whiteboard's toasts share: the optional hide timer and
// hiding on it.
#pragma once

#include "UIlib.h"

namespace toast_timing {

// Starts the hide timer unless `seconds` is -1, and shows the window when
// it is hidden.
inline void ShowFor(DuiLib::CWindowWnd* wnd, int seconds) {
  if (seconds != -1) SetTimer(wnd->GetHWND(), 0, static_cast<UINT>(seconds) * 1000, nullptr);
  if (!IsWindowVisible(wnd->GetHWND())) wnd->ShowWindow(true, true);
}

// Any timer hides the window; it stays for the next show.
inline LRESULT HideOnTimer(DuiLib::CWindowWnd* wnd, UINT uMsg, BOOL& bHandled) {
  bHandled = uMsg == WM_TIMER;
  if (bHandled) {
    KillTimer(wnd->GetHWND(), 0);
    wnd->ShowWindow(false);
  }
  return 0;
}

}  // namespace toast_timing
