// Small helpers for the tests of the library's kit windows: clicks on named
// controls, control states, reference pictures.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "UIlib.h"
#include "testing/ui_loop.h"

namespace aulix_test {

// Windows of the library find their skin through the kit's resource module:
// the test program itself, which holds the library's objects.
inline void UseLibrarySkin() {
  static const int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
  DuiLib::CPaintManagerUI::SetInstance(module);
}

inline LPARAM CentreOf(DuiLib::CControlUI* control) {
  RECT r = control->GetPos();
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Queues a click on the named control; a modal loop run later delivers it.
inline bool PostClick(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  wnd->m_PaintManager.UpdateLayout();
  DuiLib::CControlUI* control = wnd->m_PaintManager.FindControl(name);
  if (!control || !control->IsVisible() || !control->IsEnabled()) return false;
  HWND hwnd = wnd->GetHWND();
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, CentreOf(control));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(control));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, CentreOf(control));
  return true;
}

inline bool Click(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  if (!PostClick(wnd, name)) return false;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  return true;
}

inline std::wstring Text(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  DuiLib::CControlUI* control = wnd->m_PaintManager.FindControl(name);
  return control ? control->GetText().str() : L"<missing>";
}

inline bool Visible(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  DuiLib::CControlUI* control = wnd->m_PaintManager.FindControl(name);
  return control && control->IsVisible();
}

inline bool Enabled(DuiLib::WindowImplBase* wnd, const wchar_t* name) {
  DuiLib::CControlUI* control = wnd->m_PaintManager.FindControl(name);
  return control && control->IsEnabled();
}

inline SIZE WindowSize(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The tests name the folder: the compiler cache makes __FILE__ relative.
inline std::string DataPath(const std::string& name) {
#ifdef AULIX_ST_TEST_DATA_DIR
  return AULIX_ST_TEST_DATA_DIR + name;
#else
  return "aulix_st/tests/data/" + name;
#endif
}

// Where a test leaves its screenshots for a look.
inline std::string ShotPath(const std::string& name) { return testing::TempDir() + name; }

// A window made with new that deletes itself: its destructor marks `deleted`.
template <class Wnd>
class Tracked : public Wnd {
 public:
  template <class... Args>
  explicit Tracked(bool* deleted, Args... args) : Wnd(args...), deleted_(deleted) {}
  ~Tracked() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

}  // namespace aulix_test
