// The classroom's reward counters: praises, trophies and beans, each a
// white number on its own badge, in a small transparent window.
#pragma once

#include "windows/skin_window.h"

class PraiseWnd : public DuiLib::WindowImplBase {
 public:
  void SetPraiseNum(int count);
  void SetTrophyNum(int count);
  void SetBeansNum(int count);
  // Each badge with its number; all are shown at first.
  void ShowPraiseAndTrophy(bool show);
  void ShowBeans(bool show);
  bool PraiseShown() const;
  bool BeansShown() const;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"pop_window_tip"; }
  DuiLib::CDuiString GetSkinFile() override { return L"pop_window_tip.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* praise_ = nullptr;
  DuiLib::CControlUI* trophy_ = nullptr;
  DuiLib::CControlUI* beans_ = nullptr;
};
