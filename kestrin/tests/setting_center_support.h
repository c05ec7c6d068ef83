// The settings window as its tests drive it: the window made as the main
// window makes it, its inside in reach, clicks on named controls, scrolls
// of its page, and a watcher that plays the student inside modal loops.
#pragma once

#include <string>
#include <vector>

#include "controls/ui_setting_center.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"

namespace setting_center_test {

using kit_test::KitWindow;
using kit_test::ScreenshotPath;
using kit_test::Watcher;

// A visible top-level window of that class, owned by `owner` unless
// `owner` is null.
inline HWND VisibleWindow(const wchar_t* cls, HWND owner = nullptr) {
  for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr)) {
    if (IsWindowVisible(w) && (!owner || GetWindow(w, GW_OWNER) == owner)) return w;
  }
  return nullptr;
}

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
