// The command record a page's bridge call becomes: posted with 1129 to the
// main window and with 7226 or 7227 to a web window. Whoever receives it
// frees it; a post that fails frees it at the poster.
#pragma once

#include <windows.h>

#include <string>

struct WebCommandParams {
  std::string text;   // an address, a course id or a notes course id
  int width = 0;
  int height = 0;
  std::string text2;  // second startClass argument, third correct argument
  std::string text3;  // third startClass argument, homework id, window name
  int popup = 0;      // newPopupBrowser: show maximised
  int dialog_option = 0;  // newDialog: the framed window's layout kind

  WebCommandParams() = default;
};

// Posts the record to a window that still exists; frees it when the window
// is gone or the post fails. True when the receiver now owns it.
inline bool PostWebCommand(HWND hwnd, UINT message, WPARAM wparam, WebCommandParams* params) {
  if (hwnd && ::IsWindow(hwnd) &&
      ::PostMessageW(hwnd, message, wparam, reinterpret_cast<LPARAM>(params))) {
    return true;
  }
  delete params;
  return false;
}
