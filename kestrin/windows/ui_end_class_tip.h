// The first-generation classroom's end-of-lesson confirmation. Made with
// new; deletes itself once its window is gone.
#pragma once

#include "windows/skin_window.h"

class ui_end_class_tip : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kConfirm = 1;
  static constexpr UINT kCancel = 2;

  ui_end_class_tip(int elapsed_seconds, bool recording_summary)
      : m_nSeconds(elapsed_seconds), m_bRecording(recording_summary) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_end_class_tip"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_end_class_tip.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  int m_nSeconds;
  bool m_bRecording;
  DuiLib::CShadowUI m_Shadow;
};
