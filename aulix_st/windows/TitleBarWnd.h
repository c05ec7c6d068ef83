// The small title bar window laid over the top edge of the classroom's web
// windows and the courseware library, whose pages cover their whole client
// area. Its buttons and its moves go to the delegate. Made with new;
// deletes itself with its window.
#pragma once

#include "windows/AulixSkin.h"

class TitleBarWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    // The bar's new top-left screen position.
    virtual void RequestMove(int x, int y) = 0;
    virtual void RequestMaximize() = 0;
    virtual void RequestMinimize() = 0;
    virtual void RequestClose() = 0;
    virtual void RequestRestore() = 0;
    virtual ~Delegate() = default;
  };

  // The int is not used.
  TitleBarWnd(Delegate* delegate, int) : delegate_(delegate) {}

  bool IsMaximized() const { return maximized_; }
  // For an owner maximised by its creator: restore shows instead of maximise.
  void ShowRestore();

 protected:
  LPCTSTR GetWindowClassName() const override { return L"title_bar"; }
  DuiLib::CDuiString GetSkinFile() override { return L"title_bar_wnd.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  bool maximized_ = false;
  Delegate* delegate_;
};
