// The window above the board holding the tab strip, its add button and its
// scroll arrows. The classroom window owns it and hears of it through
// Delegate.
#pragma once

#include "controls/BrowserTabBar.h"
#include "windows/AulixSkin.h"

class BrowserTabsBarWnd : public DuiLib::WindowImplBase, public DuiLib::CHorizontalLayoutExUI::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnCreateTab() {}
    // -1 when the selected item has no tab.
    virtual void OnTabSelected(int tab_id) { (void)tab_id; }
    virtual void OnTabClosed(int tab_id) { (void)tab_id; }
    virtual ~Delegate() = default;
  };

  explicit BrowserTabsBarWnd(Delegate* delegate) : delegate_(delegate) {}

  // `index` -1 appends.
  void AddTab(int tab_id, TabInfo tab, int index);
  void SelectTab(int tab_id);
  BrowserTabBar* tab_bar() const { return tab_bar_; }

  void OnLayoutWidths(int needed, int available) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"browser_tabs_bar_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"browser_tabs_bar_wnd.xml"; }
  AULIX_SKIN_WINDOW
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  void PlaceControls(int arrows_y);
  void UpdateArrowButtons();
  void ArrowFlagsFromScroll();

  Delegate* delegate_;
  BrowserTabBar* tab_bar_ = nullptr;
  DuiLib::CControlUI* add_button_ = nullptr;
  DuiLib::CControlUI* left_arrow_ = nullptr;
  DuiLib::CControlUI* right_arrow_ = nullptr;
  int content_width_ = 0;
  bool initialised_ = false;
  bool show_left_ = false;
  bool show_right_ = false;
};
