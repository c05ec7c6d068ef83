// A popup of a classroom window that deletes itself with its native
// window: the object is reached only while that window lives.
#pragma once

#include <windows.h>

template <class T>
struct OwnedPopup {
  T* wnd = nullptr;
  HWND hwnd = nullptr;
  void Set(T* w) {
    wnd = w;
    hwnd = w ? w->GetHWND() : nullptr;
  }
  T* get() const { return hwnd && IsWindow(hwnd) ? wnd : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
};

