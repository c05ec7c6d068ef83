// Lists and drop-down choices: the list owner and item interfaces, the list
// with its rows, and the combo that shows the same rows in a pop-up.
#pragma once

#include "duilib/UIControls.h"

namespace DuiLib {

// How the rows of one list are drawn; shared by the owner with its rows.
struct TListInfoUI {
  int nFont = -1;
  UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT rcTextPadding{0, 0, 0, 0};
  DWORD dwTextColor = 0xFF000000;
  DWORD dwBkColor = 0;
  CDuiString sBkImage;
  bool bAlternateBk = false;
  DWORD dwSelectedTextColor = 0xFF000000;
  DWORD dwSelectedBkColor = 0xFFC1E3FF;
  CDuiString sSelectedImage;
  DWORD dwHotTextColor = 0xFF000000;
  DWORD dwHotBkColor = 0xFFE9F5FF;
  CDuiString sHotImage;
  DWORD dwDisabledTextColor = 0xFFCCCCCC;
  DWORD dwDisabledBkColor = 0xFFFFFFFF;
  CDuiString sDisabledImage;
  DWORD dwLineColor = 0;
  bool bShowHtml = false;
  bool bMultiExpandable = false;
};

class IListOwnerUI {
 public:
  virtual ~IListOwnerUI() = default;
  virtual TListInfoUI* GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) = 0;
  virtual void DoEvent(TEventUI& event) = 0;
};

// A row of a list owner; controls answer it for the interface name "ListItem".
class IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int iIndex) = 0;
  virtual IListOwnerUI* GetOwner() = 0;
  virtual void SetOwner(CControlUI* pOwner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool bSelect = true, bool bTriggerEvent = true) = 0;
  virtual bool IsExpanded() const = 0;
  virtual bool Expand(bool bExpand = true) = 0;
  virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;
};

// Attributes of the rows ("itemtextcolor", "itemselectedbkcolor", ...),
// shared by every list owner. True when the name was one of them.
bool SetListInfoAttribute(TListInfoUI* info, LPCTSTR pstrName, LPCTSTR pstrValue);

// The row background from the list information, by state, and the line.
void DrawListItemBk(HDC hDC, CControlUI* item, TListInfoUI* info, int index, bool selected, UINT buttonState,
                    const RECT& rcItem, const RECT& rcPaint);

// A row of a list: a plain control.
class CListElementUI : public CControlUI, public IListItemUI {
 public:
  LPCTSTR GetClass() const override { return _T("ListElementUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return UIFLAG_WANTRETURN; }
  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  IListOwnerUI* GetOwner() override { return m_pOwner; }
  void SetOwner(CControlUI* pOwner) override;
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  bool IsExpanded() const override { return false; }
  bool Expand(bool) override { return false; }
  void DrawItemText(HDC, const RECT&) override {}
  bool Activate() override;
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  IListOwnerUI* m_pOwner = nullptr;
};

// A row showing its text in the list's item font and colours.
class CListLabelElementUI : public CListElementUI {
 public:
  LPCTSTR GetClass() const override { return _T("ListLabelElementUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
};

// A row that holds other controls.
class CListContainerElementUI : public CContainerUI, public IListItemUI {
 public:
  LPCTSTR GetClass() const override { return _T("ListContainerElementUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return UIFLAG_WANTRETURN; }
  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  IListOwnerUI* GetOwner() override { return m_pOwner; }
  void SetOwner(CControlUI* pOwner) override;
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  bool IsExpanded() const override { return false; }
  bool Expand(bool) override { return false; }
  void DrawItemText(HDC hDC, const RECT& rcItem) override;
  bool Activate() override;
  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  IListOwnerUI* m_pOwner = nullptr;
};

// A vertical list of rows with one selection. "itemselect" (sender the
// list, wParam the new index, lParam the old) when it changes; the rows
// send "itemclick" and "itemactivate". Children that are not rows are laid
// out and painted like any other child.
class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  LPCTSTR GetClass() const override { return _T("ListUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return UIFLAG_TABSTOP; }
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;
  TListInfoUI* GetListInfo() override { return &m_ListInfo; }
  int GetCurSel() const override { return m_iCurSel; }
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
  void EnsureVisible(int iIndex);
  bool GetScrollSelect() const { return m_bScrollSelect; }
  void SetScrollSelect(bool bScrollSelect) { m_bScrollSelect = bScrollSelect; }
  void SetItemFont(int index) { m_ListInfo.nFont = index; Invalidate(); }
  void SetItemTextColor(DWORD c) { m_ListInfo.dwTextColor = c; Invalidate(); }
  void SetItemBkColor(DWORD c) { m_ListInfo.dwBkColor = c; Invalidate(); }
  void SetSelectedItemTextColor(DWORD c) { m_ListInfo.dwSelectedTextColor = c; Invalidate(); }
  void SetSelectedItemBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c; Invalidate(); }
  void SetHotItemTextColor(DWORD c) { m_ListInfo.dwHotTextColor = c; Invalidate(); }
  void SetHotItemBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c; Invalidate(); }
  void SetDisabledItemTextColor(DWORD c) { m_ListInfo.dwDisabledTextColor = c; Invalidate(); }
  void SetDisabledItemBkColor(DWORD c) { m_ListInfo.dwDisabledBkColor = c; Invalidate(); }
  void SetItemLineColor(DWORD c) { m_ListInfo.dwLineColor = c; Invalidate(); }
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  void Reindex(int from);
  // The nearest row from `start` in the direction that can be selected; -1 when none.
  int FindSelectable(int start, bool forward) const;
  int m_iCurSel = -1;
  bool m_bScrollSelect = false;
  TListInfoUI m_ListInfo;
};

// A drop-down choice: the rows are kept here and shown in a pop-up list
// window while it is open; "itemselect" (sender the combo) when the choice
// changes, "dropdown" when the pop-up opens.
class CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  CComboUI();
  ~CComboUI() override;
  LPCTSTR GetClass() const override { return _T("ComboUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return UIFLAG_TABSTOP; }
  CDuiString GetText() const override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;
  TListInfoUI* GetListInfo() override { return &m_ListInfo; }
  int GetCurSel() const override { return m_iCurSel; }
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  // The pop-up window while it is open, else null.
  HWND GetDropWindow() const;
  void CloseDropDown();
  SIZE GetDropBoxSize() const { return m_szDropBox; }
  void SetDropBoxSize(SIZE szDropBox) { m_szDropBox = szDropBox; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }
  void SetItemFont(int index) { m_ListInfo.nFont = index; Invalidate(); }
  void SetItemTextColor(DWORD c) { m_ListInfo.dwTextColor = c; Invalidate(); }
  void SetSelectedItemTextColor(DWORD c) { m_ListInfo.dwSelectedTextColor = c; Invalidate(); }
  void SetSelectedItemBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c; Invalidate(); }
  void SetHotItemTextColor(DWORD c) { m_ListInfo.dwHotTextColor = c; Invalidate(); }
  void SetHotItemBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c; Invalidate(); }
  void SetDisabledItemTextColor(DWORD c) { m_ListInfo.dwDisabledTextColor = c; Invalidate(); }
  // Shown in grey while no row is chosen ("emptytext").
  CDuiString GetEmptyText() const { return m_sEmptyText; }
  void SetEmptyText(LPCTSTR text) { m_sEmptyText = text; Invalidate(); }
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

 protected:
  friend class CComboWnd;
  void Reindex(int from);
  int m_iCurSel = -1;
  SIZE m_szDropBox{0, 150};
  RECT m_rcTextPadding{4, 0, 4, 0};
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
  CDuiString m_sDropBoxAttributes;
  CDuiString m_sEmptyText;
  UINT m_uButtonState = 0;
  TListInfoUI m_ListInfo;
  class CComboWnd* m_pWindow = nullptr;
};

}  // namespace DuiLib
