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

// Posts a heap record as lParam; the receiver frees it. When the window is
// gone or the post fails the record is freed here and false comes back.
template <class Record>
bool PostRecord(HWND hwnd, UINT message, WPARAM wparam, Record* record) {
  if (hwnd && ::IsWindow(hwnd) && ::PostMessageW(hwnd, message, wparam, reinterpret_cast<LPARAM>(record)))
    return true;
  delete record;
  return false;
}
