// A plain top-level window of one colour that counts the left clicks it
// receives: what lies below an overlay in the click-through tests. Made and
// destroyed on the thread whose loop serves it.
#pragma once

#include <windows.h>

#include <atomic>

namespace testing_support {

class ClickTarget {
 public:
  ClickTarget(const RECT& at, COLORREF colour) : colour_(colour) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ClickTarget::Proc;
    wc.lpszClassName = L"testing_click_target";
    RegisterClassExW(&wc);
    hwnd_ = CreateWindowExW(0, L"testing_click_target", L"click target", WS_POPUP, at.left, at.top,
                            at.right - at.left, at.bottom - at.top, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ClickTarget() { Destroy(); }
  ClickTarget(const ClickTarget&) = delete;
  ClickTarget& operator=(const ClickTarget&) = delete;

  HWND hwnd() const { return hwnd_; }
  int clicks() const { return clicks_; }
  void Destroy() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ClickTarget*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_LBUTTONDOWN) ++self->clicks_;
    if (self && msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH brush = CreateSolidBrush(self->colour_);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  HWND hwnd_ = nullptr;
  COLORREF colour_;
  std::atomic<int> clicks_{0};
};

}  // namespace testing_support
