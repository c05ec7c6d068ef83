// The break countdown over the classroom. A multimedia timer counts the
// seconds; its callback only posts WM_RECESS_TICK, and the labels change on
// the UI thread. Made with new; deletes itself once its window is gone.
#pragma once

#include <cstdint>

#include "windows/AulixSkin.h"

constexpr UINT WM_RECESS_TICK = WM_USER + 3002;

class RecessWnd : public DuiLib::WindowImplBase {
 public:
  RecessWnd(HWND, void*) {}
  ~RecessWnd() override;

  // Shows the remaining time and starts counting; a running count stops
  // first.
  void Show();
  // Stops counting and hides the window.
  void Hide();
  bool Counting() const { return timer_id_ != 0; }

  // The owner writes the break's remaining seconds before Show.
  int64_t remine_time_ = 600;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"recess_window"; }
  DuiLib::CDuiString GetSkinFile() override { return L"recess_window_st.xml"; }
  AULIX_SKIN_WINDOW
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
