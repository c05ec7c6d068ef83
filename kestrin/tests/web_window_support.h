// Small helpers for the tests of the program's web windows: the kit window
// or the page's view behind a handle, geometry in the parent, plain windows
// to own or activate, and where screenshots go.
#pragma once

#include <windows.h>

#include <string>

#include "UIlib.h"
#include "common/path_util.h"
#include "web_browser/WebView.h"

namespace web_window_test {

inline std::string PngPath(const std::string& name) {
  return GetExeDirectory() + "/../screenshots/" + name + ".png";
}

inline DuiLib::WindowImplBase* KitWindowOf(HWND hwnd) {
  return dynamic_cast<DuiLib::WindowImplBase*>(
      reinterpret_cast<DuiLib::CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
}

// The page's view inside a window; on the window's thread.
inline WebView* ViewOf(HWND parent) {
  HWND child = FindWindowExW(parent, nullptr, L"web_view", nullptr);
  return child ? dynamic_cast<WebView*>(reinterpret_cast<DuiLib::CWindowWnd*>(GetWindowLongPtrW(child, GWLP_USERDATA)))
               : nullptr;
}

// A window's rectangle in its parent's client coordinates.
inline RECT RectInParent(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(GetParent(hwnd), &a);
  ScreenToClient(GetParent(hwnd), &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// A window with no behaviour of its own.
inline HWND PlainWindow(HWND owner, DWORD style, int x = 0, int y = 0, int width = 50, int height = 50) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"web_window_test_plain";
  RegisterClassExW(&wc);  // a second registration fails and changes nothing
  return CreateWindowExW(0, L"web_window_test_plain", L"", style, x, y, width, height, owner, nullptr, nullptr,
                         nullptr);
}

}  // namespace web_window_test
