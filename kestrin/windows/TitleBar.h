// The main window's caption strip: a borderless window of its own along the
// owner's top edge. Dragging it moves it; the owner follows through
// OnTitleBarMoved and lays its other windows out again.
#pragma once

#include "windows/skin_window.h"

class TitleBar : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnTitleBarMoved(int x, int y) = 0;
    virtual void OnMaximize() = 0;
    virtual void OnMinimize() = 0;
    virtual void OnClose() = 0;
    virtual void OnRestore() = 0;
    virtual void OnReport() = 0;
  };

  static constexpr int kHeight = 40;

  // The delegate may be null; it must outlive the window.
  explicit TitleBar(Delegate* delegate) : m_pDelegate(delegate) {}

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"title_bar"; }
  DuiLib::CDuiString GetSkinFile() override { return L"title_bar.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  Delegate* m_pDelegate;
  DuiLib::CControlUI* m_pBtnClose = nullptr;
  DuiLib::CControlUI* m_pBtnMin = nullptr;
  DuiLib::CControlUI* m_pBtnMax = nullptr;
  DuiLib::CControlUI* m_pBtnRestore = nullptr;
  DuiLib::CControlUI* m_pBtnReport = nullptr;
};
