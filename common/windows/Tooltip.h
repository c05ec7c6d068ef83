// A dark one-line hint that sizes itself to its text. The owner creates it
// as a popup of its own window, places it after ShowTip and keeps the
// pointer; the object deletes itself when its window is gone. The program
// and the classroom library each compile it against their own skin.
#pragma once

#include <string>

#include "UIlib.h"

class Tooltip : public DuiLib::WindowImplBase {
 public:
  Tooltip() = default;

  void InitWindow() override;
  // `text` is in the system code page. Sizes the window to the text plus
  // 20 by 26, keeping its position, and shows it. Nothing without a window.
  void ShowTip(std::string text);
  void HideTip();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tooltip"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override { return L"tooltipex.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CLabelUI* m_pTipText = nullptr;
};
