// The thumbs-up (or cup) popup of a reward: its GIF plays once from the
// window's start; the classroom moves, shrinks and closes the window.
#pragma once

#include "windows/skin_window.h"

class PraisePopWinow : public DuiLib::WindowImplBase {
 public:
  void SetGif(LPCTSTR name);
  DuiLib::CGifAnimUI* GetGif() const { return gif_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"praise_pop_window"; }
  DuiLib::CDuiString GetSkinFile() override { return L"praise_pop_window.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override { (void)msg; }
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CGifAnimUI* gif_ = nullptr;
};
