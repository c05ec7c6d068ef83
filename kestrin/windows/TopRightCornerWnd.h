// The minimise, maximise or restore, and close buttons that a borderless
// window lays over its top-right corner. It only reports the clicks; the
// owner acts on them. Deletes itself when its window is gone.
#pragma once

#include "windows/skin_window.h"

class TopRightCornerWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnMinimizeClick() = 0;
    virtual void OnMaximizeClick() = 0;
    virtual void OnRestoreClick() = 0;
    virtual void OnCloseClick() = 0;
  };

  // The delegate is not owned.
  explicit TopRightCornerWnd(Delegate* delegate) : m_pDelegate(delegate) {}

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void ShowMaximizeButton();
  // Leaves one 50 x 16 return picture, which reports OnCloseClick.
  void UseReturnButton();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"TopRightCornerWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"TopRightCornerWnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CButtonUI* m_pBtnMin = nullptr;
  DuiLib::CButtonUI* m_pBtnMax = nullptr;
  DuiLib::CButtonUI* m_pBtnRestore = nullptr;
  DuiLib::CButtonUI* m_pBtnClose = nullptr;
  Delegate* m_pDelegate;
};
