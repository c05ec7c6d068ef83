// The main window's "feedback sent" toast: shown once for two seconds,
// then it closes and deletes itself.
#pragma once

#include "windows/skin_window.h"

class FeedbackToastWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT_PTR kTimerClose = 3043;
  static constexpr UINT kShowMs = 2000;

  // Does nothing while the toast is showing already.
  void ShowToast();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_feedback_success_toast"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_feedback_success_toast.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
};
