// The notification-area icon's menu. The owner shows it modally at the
// cursor and reads the result; it deletes itself when closed.
#pragma once

#include "windows/skin_window.h"

class ui_traymenu : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kQuit = 1;
  static constexpr UINT kShowMain = 2;
  static constexpr UINT kDeactivated = 5;

  ui_traymenu() = default;
  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"traymenu"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_traymenu.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
};
