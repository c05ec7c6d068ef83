// A picture at its own size over a transparent window, shown for some
// seconds or until its owner hides it. Kept by its owner and shown again
// and again; deletes itself with its window.
#pragma once

#include <string>

#include "windows/skin_window.h"

class ui_image_toast_wnd : public DuiLib::WindowImplBase {
 public:
  static constexpr int kNoTimeout = -1;
  static constexpr UINT_PTR kTimerHide = 0;

  // A picture that cannot be loaded is logged and nothing is shown.
  void ShowImage(const std::wstring& image, int seconds);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"image_toast"; }
  DuiLib::CDuiString GetSkinFile() override { return L"image_toast.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
};
