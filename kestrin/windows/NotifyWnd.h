// A one-button notice shown modelessly; tells its owner when it is gone,
// then deletes itself.
#pragma once

#include "windows/skin_window.h"

class NotifyWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnNotifyWndClosed(HWND hwnd) = 0;
  };

  static constexpr UINT kConfirm = 1;

  // The delegate may be null; it must outlive the window.
  explicit NotifyWnd(Delegate* delegate) : m_pDelegate(delegate) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"NotifyWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"notify_wnd_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  Delegate* m_pDelegate;
  DuiLib::CButtonUI* m_pBtnOK = nullptr;
  DuiLib::CRichEditUI* m_pTip = nullptr;
};
