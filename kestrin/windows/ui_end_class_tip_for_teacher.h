// The small end-of-lesson confirmation with the elapsed time. Made with
// new; deletes itself once its window is gone.
#pragma once

#include "windows/skin_window.h"

class ui_end_class_tip_for_teacher : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kConfirm = 1;
  static constexpr UINT kCancel = 2;

  explicit ui_end_class_tip_for_teacher(int elapsed_seconds) : m_nSeconds(elapsed_seconds) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_end_class_tip_for_teacher"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_end_class_tip_for_teacher.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  int m_nSeconds;
  DuiLib::CShadowUI m_Shadow;
};
