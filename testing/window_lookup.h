// Windows a test did not make itself: the kit object behind a window, a
// window's screen rectangle, and the windows of a class that an owner has.
#pragma once

#include <windows.h>

#include <vector>

#include "UIlib.h"

namespace testing_support {

template <class T>
T* KitWindow(HWND hwnd) {
  return dynamic_cast<T*>(reinterpret_cast<DuiLib::CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
}

inline RECT WindowRect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

// In no order.
inline std::vector<HWND> OwnedWindows(HWND owner, const wchar_t* cls) {
  std::vector<HWND> out;
  for (HWND h = FindWindowExW(nullptr, nullptr, cls, nullptr); h; h = FindWindowExW(nullptr, h, cls, nullptr))
    if (GetWindow(h, GW_OWNER) == owner) out.push_back(h);
  return out;
}

}  // namespace testing_support
