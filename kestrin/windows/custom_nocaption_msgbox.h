// The writing area's zoom guide: a caption-less picture with one button
// that only hides it. Kept by its owner; deletes itself with its window.
#pragma once

#include "windows/skin_window.h"

class custom_nocaption_msgbox : public DuiLib::WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"msgbox_custom_nocaption_ui"; }
  DuiLib::CDuiString GetSkinFile() override { return L"msgbox_custom_nocaption_ui.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
};
