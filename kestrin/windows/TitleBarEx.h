// The title bar of a web browser window: a small popup laid over the top of
// its owner, because the owner's page covers the owner's whole client area.
// Its buttons and its moves go to the delegate. Made with new; deletes
// itself with its window.
#pragma once

#include "windows/skin_window.h"

class TitleBarEx : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    // The bar moved to this screen position.
    virtual void OnTitleBarMoved(int left, int top) = 0;
    virtual void OnTitleBarMaximize() = 0;
    virtual void OnTitleBarMinimize() = 0;
    virtual void OnTitleBarClose() = 0;
    virtual void OnTitleBarRestore() = 0;
    virtual ~Delegate() = default;
  };

  // Mode 0 shows the close button only; any other mode minimise, maximise
  // (restore once maximised) and close.
  TitleBarEx(Delegate* delegate, int mode) : m_pDelegate(delegate), m_nMode(mode) {}

  // Shows restore in place of maximise, as after a click on maximise.
  void ShowRestore();
  bool IsMaximized() const { return m_bMaximized; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"title_bar_ex"; }
  DuiLib::CDuiString GetSkinFile() override {
    return m_nMode == 0 ? L"title_bar2.xml" : L"title_bar_popup.xml";
  }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* m_pMaxBtn = nullptr;
  DuiLib::CControlUI* m_pMinBtn = nullptr;
  DuiLib::CControlUI* m_pCloseBtn = nullptr;
  DuiLib::CControlUI* m_pRestoreBtn = nullptr;
  bool m_bMaximized = false;
  Delegate* m_pDelegate;
  int m_nMode;
};
