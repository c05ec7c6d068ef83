// What a window that goes must do with the records still queued for it.
#pragma once

#include <windows.h>

// Hands every message first..last still queued for `hwnd` to `free_record`.
// A peek also takes the thread's quit message: it is put back for the loop
// once the queue is drained, so the loop still ends.
template <class Free>
void FreeQueuedRecords(HWND hwnd, UINT first, UINT last, Free free_record) {
  MSG msg;
  bool quit = false;
  int quit_code = 0;
  while (PeekMessageW(&msg, hwnd, first, last, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      quit_code = static_cast<int>(msg.wParam);
      continue;
    }
    free_record(msg);
  }
  if (quit) PostQuitMessage(quit_code);
}
