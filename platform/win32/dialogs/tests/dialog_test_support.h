// Playing the user of a modal dialog: the dialog runs on a thread of its
// own, as it would on the program's UI thread, and the test finds its
// window, fills and presses its controls through the layer and reads what
// they show.
#pragma once

#include <win32/dialog.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace dialog_test {

// Runs `show` (which runs a modal dialog) on its own thread.
template <class Result>
class DialogThread {
 public:
  explicit DialogThread(std::function<Result()> show)
      : thread_([this, show] {
          result_ = show();
          done_ = true;
        }) {}
  ~DialogThread() {
    if (thread_.joinable()) thread_.join();
  }
  // The result once the dialog ended (within the bound); false otherwise.
  bool Wait(Result* result, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done_) return false;
    thread_.join();
    *result = result_;
    return true;
  }
  bool done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  Result result_{};
  std::thread thread_;
};

// A visible dialog with that title for which `accept` holds, within the
// bound; null otherwise.
inline HWND FindDialog(const std::wstring& title, const std::function<bool(HWND)>& accept = nullptr,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (HWND w = FindWindowExW(nullptr, nullptr, WC_DIALOG, title.c_str()); w;
         w = FindWindowExW(nullptr, w, WC_DIALOG, title.c_str()))
      if (IsWindowVisible(w) && (!accept || accept(w))) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return nullptr;
}

inline bool IsFileDialog(HWND w) { return GetDlgItem(w, 0x0480) != nullptr; }
inline bool IsMessageBox(HWND w) { return GetDlgItem(w, 0xFFFF) != nullptr; }

inline std::wstring ItemText(HWND dialog, int id) {
  wchar_t buffer[2048] = {};
  GetDlgItemTextW(dialog, id, buffer, 2048);
  return buffer;
}

// A click on the control, as the mouse would make it: posted, for a press
// that may open a modal loop of its own.
inline bool Press(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return false;
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  return true;
}

// The same, handled before it returns (sent messages pass posted ones, so
// what follows a posted click may be handled first).
inline bool PressNow(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return false;
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  return true;
}

// Waits until `done` holds.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True once the window and its children have painted what is invalid.
inline bool Painted(HWND hwnd) {
  RECT r{};
  if (GetUpdateRect(hwnd, &r, FALSE)) return false;
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (IsWindowVisible(child) && !Painted(child)) return false;
  return true;
}

// Waits until the window is gone (a modal loop ended).
inline bool Gone(HWND hwnd, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (IsWindow(hwnd) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !IsWindow(hwnd);
}

}  // namespace dialog_test
