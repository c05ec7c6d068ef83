// The break screen of the first-generation classroom: covers it during a
// lesson break and counts the time left down once a second. A multimedia
// timer drives it; its callback only posts WM_RECESS_COUNT_DOWN, and all
// counting happens on the UI thread. Made with new; deletes itself once its
// window is gone.
#pragma once

#include <cstdint>

#include "windows/skin_window.h"

constexpr UINT WM_RECESS_COUNT_DOWN = WM_USER + 5101;

class RecessWnd : public DuiLib::WindowImplBase {
 public:
  // Both arguments are ignored.
  RecessWnd(HWND parent = nullptr, void* data = nullptr);
  ~RecessWnd() override;

  // Shows the time left and starts counting it down (a count running
  // already is stopped first); without a seconds label it only shows.
  void Show();
  // Stops the count and hides the window.
  void Hide();
  bool Counting() const { return timer_id_ != 0; }

  // The break time left in seconds; the owner writes it before Show.
  int64_t remine_time_ = 600;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"recess_window"; }
  DuiLib::CDuiString GetSkinFile() override { return L"recess_window_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  static void CALLBACK OnTimer(UINT timer_id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
  void ShowRemaining();
  void KillCountTimer();
  void Tick();

  DuiLib::CLabelUI* minute_label_ = nullptr;
  DuiLib::CLabelUI* second_label_ = nullptr;
  UINT timer_id_ = 0;
};
