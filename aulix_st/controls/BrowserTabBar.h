// The row of tabs above the board: a list laid out horizontally whose items
// (one per whiteboard page) sit in an inner layout that reports its widths,
// so the tab bar window can place its arrows and add button.
#pragma once

#include <memory>
#include <string>

#include "UIlib.h"
#include "controls/HorizontalLayoutExUI.h"
#include "whiteboard/TabInfo.h"

class Tooltip;

class BrowserTabBar : public DuiLib::CHorizontalLayoutUI, public DuiLib::IListOwnerUI {
 public:
  BrowserTabBar();

  LPCTSTR GetClass() const override { return _T("BrowserTabBar"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return UIFLAG_TABSTOP; }
  DuiLib::CHorizontalLayoutExUI* items_layout() const { return items_; }

  // The item operations act on the items layout, with the list's numbering
  // and selection.
  DuiLib::CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(DuiLib::CControlUI* pControl) const override;
  bool SetItemIndex(DuiLib::CControlUI* pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(DuiLib::CControlUI* pControl) override;
  bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
  bool Remove(DuiLib::CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  DuiLib::TListInfoUI* GetListInfo() override { return &list_info_; }
  int GetCurSel() const override { return cur_sel_; }
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
  void EnsureVisible(int iIndex);
  void DoEvent(DuiLib::TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  SIZE GetScrollPos() const override;
  SIZE GetScrollRange() const override;
  void SetScrollPos(SIZE szPos) override;
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void PageDown() override;
  void HomeUp() override;
  void EndDown() override;
  DuiLib::CScrollBarUI* GetVerticalScrollBar() const override;
  DuiLib::CScrollBarUI* GetHorizontalScrollBar() const override;

  // -1 with one item or none; else the first item of that tab id, or -1.
  int FindTabIndex(int tab_id) const;

 private:
  void Reindex(int from);
  int FindSelectable(int start, bool forward) const;

  DuiLib::CHorizontalLayoutExUI* items_;
  int cur_sel_ = -1;
  bool scroll_select_ = false;
  DuiLib::TListInfoUI list_info_;
};

// One tab: icon, name and close button from "tab_item.xml", bound to its
// tab id and record.
class BrowserTabItem : public DuiLib::CListContainerElementUI, public DuiLib::INotifyUI {
 public:
  BrowserTabItem(int tab_id, TabInfo tab);
  ~BrowserTabItem() override;

  LPCTSTR GetClass() const override { return _T("TabItem"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  void DoEvent(DuiLib::TEventUI& event) override;

  int tab_id() const { return tab_id_; }
  // The kit's GetName is the control's own name.
  std::string GetTabName() const { return tab_.name; }
  DuiLib::CControlUI* close_button() const { return close_; }
  DuiLib::CControlUI* icon() const { return icon_; }
  // The tooltip window once the pointer has been over the item.
  HWND tooltip_window() const;

 private:
  void UpdateIcon();
  bool Closable() const { return tab_.source != 0 && tab_.source != 1; }

  int tab_id_;
  DuiLib::CControlUI* icon_ = nullptr;
  DuiLib::CLabelUI* name_ = nullptr;
  DuiLib::CControlUI* close_ = nullptr;
  TabInfo tab_;
  Tooltip* tooltip_ = nullptr;  // made once; frees itself with its window
  HWND tooltip_hwnd_ = nullptr;
  bool notifier_ = false;
};
