// A black square with a status picture over the picture whiteboard, shown
// for some seconds or until its owner hides it. Kept by its owner and shown
// again and again; deletes itself with its window.
#pragma once

#include <string>

#include "windows/skin_window.h"

class ui_toast_wnd2 : public DuiLib::WindowImplBase {
 public:
  static constexpr int kNoTimeout = -1;
  static constexpr UINT_PTR kTimerHide = 0;

  void ShowImage(const std::wstring& image, int seconds);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_toast_wnd2"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_toast2.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
};
