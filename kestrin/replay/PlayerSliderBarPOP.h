// The replay bar's speed popup: four speeds, one pick, then it hides.
// Deletes itself when its window is gone (with the bar that owns it).
#pragma once

#include "windows/skin_window.h"

class PlayerSliderBarPOP : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnSpeed1() = 0;
    virtual void OnSpeed1_5() = 0;
    virtual void OnSpeed2() = 0;
    virtual void OnSpeed1_25() = 0;
  };

  PlayerSliderBarPOP() = default;
  // Set by the bar before the window is created; not owned.
  void set_delegate(Delegate* delegate) { m_pDelegate = delegate; }

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"speed_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"speed_wnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CButtonUI* m_pSpeed1 = nullptr;
  DuiLib::CButtonUI* m_pSpeed1_25 = nullptr;
  DuiLib::CButtonUI* m_pSpeed1_5 = nullptr;
  DuiLib::CButtonUI* m_pSpeed2 = nullptr;
  Delegate* m_pDelegate = nullptr;
};
