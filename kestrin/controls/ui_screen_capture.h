// The classroom's screenshot flash: a translucent framed window shown over
// the captured area, hiding itself half a second after each showing.
#pragma once

#include "windows/skin_window.h"

class ui_screen_capture : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT_PTR kHideTimer = 0;
  static constexpr UINT kFlashMs = 500;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_screen_capture"; }
  DuiLib::CDuiString GetSkinFile() override { return L"screen_capture.xml"; }
  KESTRIN_SKIN_WINDOW
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
};
