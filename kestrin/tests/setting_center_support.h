// The settings window as its tests drive it: the window made as the main
// window makes it, its inside in reach, clicks on named controls, scrolls
// of its page, and a watcher that plays the student inside modal loops.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "controls/ui_setting_center.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"

namespace setting_center_test {

inline std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

// The kit window behind a handle, when it is one.
inline DuiLib::WindowImplBase* KitWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  return dynamic_cast<DuiLib::WindowImplBase*>(
      reinterpret_cast<DuiLib::CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
}

// A visible top-level window of that class, owned by `owner` unless
// `owner` is null.
inline HWND VisibleWindow(const wchar_t* cls, HWND owner = nullptr) {
  for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr)) {
    if (IsWindowVisible(w) && (!owner || GetWindow(w, GW_OWNER) == owner)) return w;
  }
  return nullptr;
}

// Runs `step` every 10 ms in whatever message loop the thread is in.
class Watcher {
 public:
  explicit Watcher(std::function<void()> step) : step_(std::move(step)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"setting_center_watcher";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, L"setting_center_watcher", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr);
    current_ = this;
    SetTimer(hwnd_, 1, 10, &Tick);
  }
  ~Watcher() {
    current_ = nullptr;
    DestroyWindow(hwnd_);
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ && current_->step_) current_->step_();
  }
  static inline Watcher* current_ = nullptr;
  std::function<void()> step_;
  HWND hwnd_ = nullptr;
};

struct SelfTestOwner : ui_setting_center::Delegate {
  void OnSelfDeviceTest() override { ++calls; }
  int calls = 0;
};

class SettingCenter : public ui_setting_center {
 public:
  SettingCenter(Delegate* owner, bool* deleted) : ui_setting_center(owner), deleted_(deleted) {}
  ~SettingCenter() override { *deleted_ = true; }

  using ui_setting_center::camera_index;
  using ui_setting_center::camera_name;
  using ui_setting_center::camera_preview;
  using ui_setting_center::guide_page;
  using ui_setting_center::ink_preview;
  using ui_setting_center::last_offset;
  using ui_setting_center::microphone_index;
  using ui_setting_center::microphone_name;
  using ui_setting_center::microphone_wave;
  using ui_setting_center::pen_state;
  using ui_setting_center::speaker_index;
  using ui_setting_center::speaker_name;
  using ui_setting_center::speaker_wave;
  using ui_setting_center::toast;
  using ui_setting_center::volume;

  DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
  DuiLib::COptionUI* Option(const wchar_t* name) { return static_cast<DuiLib::COptionUI*>(Find(name)); }
  DuiLib::CComboUI* Combo(const wchar_t* name) { return static_cast<DuiLib::CComboUI*>(Find(name)); }
  DuiLib::CContainerUI* Page() { return static_cast<DuiLib::CContainerUI*>(Find(L"setting_layout")); }
  int Offset() { return Page()->GetScrollPos().cy; }
  void Scroll(int y) { Page()->SetScrollPos(SIZE{0, y}); }
  // Where a control is now, in the window's client area.
  RECT Pos(const wchar_t* name) {
    m_PaintManager.UpdateLayout();
    return Find(name)->GetPos();
  }
  // Scrolls the page so that the control's top is at `top`.
  void ScrollControlTo(const wchar_t* name, int top) { Scroll(Offset() + Pos(name).top - top); }
  // The one selected section tab.
  std::wstring SelectedTab() {
    std::wstring found;
    for (const wchar_t* tab : {L"sys_setting_option", L"file_config_option", L"device_config_option",
                               L"robotpen_update_option", L"guide_option", L"more_option"})
      if (Option(tab)->IsSelected()) found += (found.empty() ? L"" : L"+") + std::wstring(tab);
    return found;
  }

 private:
  bool* deleted_;
};

// Where a child window lies in its parent's client area.
inline RECT ChildRect(DuiLib::WindowImplBase* child) {
  RECT r{};
  if (!child) return r;
  GetWindowRect(child->GetHWND(), &r);
  MapWindowPoints(nullptr, GetParent(child->GetHWND()), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline bool ChildShown(DuiLib::WindowImplBase* child) {
  return child && IsWindow(child->GetHWND()) && IsWindowVisible(child->GetHWND());
}

// Opens the window as the main window does: a popup, centred and shown,
// laid out once.
inline SettingCenter* Open(ui_setting_center::Delegate* owner, bool* deleted) {
  auto* wnd = new SettingCenter(owner, deleted);
  if (!wnd->Create(nullptr, L"SettingCenter", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0))
    return nullptr;
  wnd->CenterWindow();
  wnd->ShowWindow(true, true);
  EXPECT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
  return wnd;
}

inline BOOL CALLBACK CollectChild(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

// The window and every shown child window painted, then saved.
inline bool Shot(SettingCenter* wnd, const std::string& name) {
  InvalidateRect(wnd->GetHWND(), nullptr, FALSE);
  std::vector<HWND> windows{wnd->GetHWND()};
  EnumChildWindows(wnd->GetHWND(), CollectChild, reinterpret_cast<LPARAM>(&windows));
  // A hidden window gets no paint.
  for (HWND w : windows)
    if (IsWindowVisible(w) && !kit_test::WaitPainted(w)) return false;
  return testing_support::SaveWindowPng(wnd->GetHWND(), ScreenshotPath(name));
}

}  // namespace setting_center_test
