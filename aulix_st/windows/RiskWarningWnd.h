// The banner of a warning to the teacher, reused for every warning: each
// one replaces text, height and picture. Made with new; deletes itself once
// its window is gone.
#pragma once

#include <string>

#include "windows/AulixSkin.h"

class RiskWarningWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr int kWidth = 450;

  // Types 1 to 7; any other only repaints.
  void ShowWarning(int type);
  void SetWarningText(const std::wstring& text);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"risk_warning_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"risk_warning_wnd.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* main_layout_ = nullptr;
  DuiLib::CControlUI* risk_content_ = nullptr;
};
