// The main window's small tool column at its bottom-left corner: the
// settings button, and the customer-service button with its red dot (both
// hidden by the owner).
#pragma once

#include "windows/skin_window.h"

class ToolsBar : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnSettingClick() = 0;
    virtual void OnImClick() = 0;
  };

  static constexpr int kHeight = 78;

  // The delegate may be null; it must outlive the window.
  explicit ToolsBar(Delegate* delegate) : m_pDelegate(delegate) {}

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  DuiLib::CControlUI* SettingButton() const { return m_pBtnSetting; }
  DuiLib::CControlUI* RedDot() const { return m_pBtnInforemind; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tools_bar"; }
  DuiLib::CDuiString GetSkinFile() override { return L"tools_bar.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  Delegate* m_pDelegate;
  DuiLib::CControlUI* m_pBtnSetting = nullptr;
  DuiLib::CControlUI* m_pBtnIm = nullptr;
  DuiLib::CControlUI* m_pBtnInforemind = nullptr;
};
