// The notice that sends the student to the self device test before any
// lesson: a dimmed layer over the main window with one button and no way
// to close it otherwise.
#pragma once

#include "windows/skin_window.h"

class ForceDeviceTestWnd : public DuiLib::WindowImplBase {
 public:
  // The button's close code.
  static constexpr UINT kTestNow = 1;

  class Delegate {
   public:
    virtual void OnForceDeviceTestChosen() = 0;
    virtual ~Delegate() = default;
  };

  // The delegate may be none; it must outlive the window.
  explicit ForceDeviceTestWnd(Delegate* delegate) : delegate_(delegate) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"force_device_test_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"force_device_test_wnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  DuiLib::CButtonUI* ok_dlg_button_ = nullptr;
  Delegate* delegate_;
};
