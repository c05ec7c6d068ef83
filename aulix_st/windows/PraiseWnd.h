// The classroom's reward counters: praises, trophies and beans, each a
// number beside its icon in a small transparent window that the right
// panel shows while it is expanded. Deletes itself once its window is gone.
#pragma once

#include "windows/AulixSkin.h"

class PraiseWnd : public DuiLib::WindowImplBase {
 public:
  PraiseWnd() = default;

  void SetPraiseNum(int count);
  void SetTrophyNum(int count);
  void SetBeansNum(int count);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"praise_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"praise_wnd.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* praise_ = nullptr;
  DuiLib::CControlUI* trophy_ = nullptr;
  DuiLib::CControlUI* beans_ = nullptr;
};
