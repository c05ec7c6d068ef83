// The framed web page's loading animation; its owner shows, moves and
// hides it. Deletes itself with its window.
#pragma once

#include "windows/skin_window.h"

class ui_loading_toast : public DuiLib::WindowImplBase {
 public:
  static constexpr BYTE kAlpha = 200;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"loading_toast"; }
  DuiLib::CDuiString GetSkinFile() override { return L"loading_toast.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CLabelUI* m_pTip = nullptr;
  DuiLib::CGifAnimUI* m_pLoadingGif = nullptr;
  DuiLib::CControlUI* m_pLoadingLayout = nullptr;
};
