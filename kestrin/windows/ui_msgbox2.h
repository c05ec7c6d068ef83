// The retry-or-skip box of the device checks. Made with new; deletes itself
// once its window is gone.
#pragma once

#include <string>

#include "windows/skin_window.h"

class ui_msgbox2 : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kRetry = 1;
  static constexpr UINT kSkip = 2;

  // An empty text changes nothing; a text given before the window exists
  // is shown when it is created.
  void SetHeaderText(const std::wstring& text);
  void SetTipText(const std::wstring& text);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_msgbox2"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_msgbox2_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  static void ShowText(DuiLib::CControlUI* control, const std::wstring& text);

  std::wstring m_sHeader;
  std::wstring m_sTip;
  std::wstring m_sTitle;
};
