// The control base and the containers with their layouts.
#pragma once

#include "duilib/UIManager.h"

namespace DuiLib {

// Gives controls a shared base and lets them nest into a tree of containers. A control keeps its
// own rectangle, size limits, state flags and colours, and takes part in layout, events and
// painting through virtual methods, so a container can drive each child through a plain CControlUI
// pointer. A container is itself a control as well as a child list, so containers can hold
// containers. The layout classes keep that list handling and differ in how SetPos places the
// children. Scroll bars appear here only as pointers, which is why a forward declaration is
// enough.
class CScrollBarUI;

class CControlUI {
 public:
  CControlUI();
  // Virtual because containers hold their children as CControlUI pointers, and deleting through
  // such a pointer must run the derived destructor.
  virtual ~CControlUI();
  // A control is tied to its place in the tree by raw parent and manager pointers. A copy would
  // carry both without being in the parent's list, so controls are passed by pointer only.
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual CDuiString GetName() const { return m_sName; }
  virtual void SetName(LPCTSTR pstrName);
  virtual LPCTSTR GetClass() const { return _T("ControlUI"); }
  // The result is untyped, so cast it to exactly the type that belongs to the name. In a
  // CContainerUI the IContainerUI part and the CControlUI part have different addresses, and
  // casting the pointer to the wrong one gives a broken object.
  virtual LPVOID GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const { return 0; }
  virtual bool Activate();
  // Null until SetManager has run, so code that can be reached before the control joins a tree
  // must check it.
  virtual CPaintManagerUI* GetManager() const { return m_pManager; }
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const { return m_pParent; }

  virtual CDuiString GetText() const { return m_sText; }
  virtual void SetText(LPCTSTR pstrText);

  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD dwBackColor);
  DWORD GetBkColor2() const { return m_dwBackColor2; }
  void SetBkColor2(DWORD dwBackColor);
  // The pointer leads into the member string and goes stale when that string changes; copy the
  // text if it has to outlive a later SetBkImage.
  LPCTSTR GetBkImage() const { return m_sBkImage; }
  void SetBkImage(LPCTSTR pStrImage);
  LPCTSTR GetForeImage() const { return m_sForeImage; }
  void SetForeImage(LPCTSTR pStrImage);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(DWORD dwBorderColor);
  DWORD GetFocusBorderColor() const { return m_dwFocusBorderColor; }
  void SetFocusBorderColor(DWORD dwBorderColor);
  int GetBorderSize() const { return m_nBorderSize; }
  void SetBorderSize(int nSize);
  SIZE GetBorderRound() const { return m_cxyBorderRound; }
  void SetBorderRound(SIZE cxyRound);
  // Both corner sizes set: what the control paints of itself is cut round.
  bool HasRoundCorners() const;
  bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);

  // A reference to the live rectangle, not a snapshot. Copy it before a call that may lay the
  // control out again if the old position is still needed.
  virtual const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  // The right edge is exclusive: left 10 and right 110 give 100. Before the first layout the
  // rectangle is all zeros, so the width is 0.
  virtual int GetWidth() const { return m_rcItem.right - m_rcItem.left; }
  virtual int GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
  virtual int GetX() const { return m_rcItem.left; }
  virtual int GetY() const { return m_rcItem.top; }
  virtual RECT GetPadding() const { return m_rcPadding; }
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const { return m_cXY; }
  virtual void SetFixedXY(SIZE szXY);
  // The width asked for, not the one in force; GetWidth reads the laid-out rectangle. The two can
  // differ, and this one starts at 0.
  virtual int GetFixedWidth() const { return m_cxyFixed.cx; }
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const { return m_cxyFixed.cy; }
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const { return m_cxyMin.cx; }
  virtual void SetMinWidth(int cx);
  // Without a limit of its own a control reports 9999, a plain number and not a marker, so it can
  // be compared and clamped against directly.
  virtual int GetMaxWidth() const { return m_cxyMax.cx; }
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const { return m_cxyMin.cy; }
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const { return m_cxyMax.cy; }
  virtual void SetMaxHeight(int cy);
  virtual void SetFloat(bool bFloat = true);
  virtual bool IsFloat() const { return m_bFloat; }

  virtual CDuiString GetToolTip() const { return m_sToolTip; }
  virtual void SetToolTip(LPCTSTR pstrText) { m_sToolTip = pstrText; }
  virtual const CDuiString& GetUserData() const { return m_sUserData; }
  virtual void SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
  virtual UINT_PTR GetTag() const { return m_pTag; }
  virtual void SetTag(UINT_PTR pTag) { m_pTag = pTag; }

  // Two flags must agree. With m_bVisible true and m_bInternVisible false the control counts as
  // hidden, and because they are stored apart, the program's own choice need not be overwritten to
  // hide it for another reason.
  virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  virtual void SetVisible(bool bVisible = true);
  virtual void SetInternVisible(bool bVisible = true);
  // Reads this control's flag alone. A disabled parent does not show here; code that cares has to
  // walk up through GetParent.
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const { return m_bMouseEnabled; }
  virtual void SetMouseEnabled(bool bEnable = true) { m_bMouseEnabled = bEnable; }
  virtual bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
  virtual void SetKeyboardEnabled(bool bEnable = true) { m_bKeyboardEnabled = bEnable; }
  virtual bool IsFocused() const { return m_bFocused; }
  virtual void SetFocus();
  bool IsContextMenuUsed() const { return m_bMenuUsed; }
  void SetContextMenuUsed(bool b) { m_bMenuUsed = b; }

  virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate();
  void NeedParentUpdate();

  virtual void Init();
  // Empty hook, so that a class needing set-up of its own, such as the rich edit or the animation,
  // can override it while the others do nothing.
  virtual void DoInit() {}

  // Not virtual, so it stays the one entry for events; classes change behaviour by overriding
  // DoEvent. The event is passed by non-const reference, so a handler can alter what later
  // handlers see.
  void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  // Name and value both arrive as text. An override replaces the base version, so names it does
  // not know reach the base class only if it passes them on.
  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  CControlUI* ApplyAttributeList(LPCTSTR pstrList);

  virtual SIZE EstimateSize(SIZE szAvailable);

  // Painting is split into the virtual steps below so that a class can replace one layer and keep
  // the rest: a label overrides PaintText, a button also PaintStatusImage.
  virtual void DoPaint(HDC hDC, const RECT& rcPaint);
  virtual void PaintBkColor(HDC hDC);
  virtual void PaintBkImage(HDC hDC);
  virtual void PaintStatusImage(HDC hDC);
  virtual void PaintText(HDC hDC);
  virtual void PaintBorder(HDC hDC);
  virtual void DoPostPaint(HDC, const RECT&) {}

 protected:
  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CDuiString m_sName;
  // Starts true, so a new control counts as needing layout before it has ever been placed.
  bool m_bUpdateNeeded = true;
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bKeyboardEnabled = true;
  bool m_bFocused = false;
  bool m_bFloat = false;
  bool m_bSetPos = false;
  bool m_bMenuUsed = false;
  // The one source for position and size: GetWidth, GetHeight, GetX and GetY are all worked out
  // from it.
  RECT m_rcItem{0, 0, 0, 0};
  RECT m_rcPadding{0, 0, 0, 0};
  SIZE m_cXY{0, 0};
  SIZE m_cxyFixed{0, 0};
  SIZE m_cxyMin{0, 0};
  SIZE m_cxyMax{9999, 9999};
  RECT m_rcPaint{0, 0, 0, 0};
  CDuiString m_sText;
  CDuiString m_sToolTip;
  CDuiString m_sUserData;
  UINT_PTR m_pTag = 0;
  DWORD m_dwBackColor = 0;
  DWORD m_dwBackColor2 = 0;
  DWORD m_dwBorderColor = 0;
  DWORD m_dwFocusBorderColor = 0;
  int m_nBorderSize = 0;
  SIZE m_cxyBorderRound{0, 0};
  CDuiString m_sBkImage;
  CDuiString m_sForeImage;
};

// The child list as a pure interface, not derived from CControlUI. Code holding only this pointer
// can manage children but cannot lay out or paint the container.
class IContainerUI {
 public:
  virtual ~IContainerUI() = default;
  virtual CControlUI* GetItemAt(int iIndex) const = 0;
  virtual int GetItemIndex(CControlUI* pControl) const = 0;
  virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* pControl) = 0;
  virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
  virtual bool Remove(CControlUI* pControl) = 0;
  virtual bool RemoveAt(int iIndex) = 0;
  virtual void RemoveAll() = 0;
};

class CContainerUI : public CControlUI, public IContainerUI {
 public:
  CContainerUI();
  ~CContainerUI() override;
  LPCTSTR GetClass() const override { return _T("ContainerUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  // The interface counts and indexes with int, hence the cast. Only m_items is counted; the scroll
  // bars have members of their own.
  int GetCount() const override { return static_cast<int>(m_items.size()); }
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;
  // Removed children are freed with the container unless told otherwise.
  void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
  // Only stores the flag: nothing is freed here, and just the removals made afterwards can be
  // affected.
  void SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }

  void DoEvent(TEventUI& event) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetMouseEnabled(bool bEnable = true) override;

  virtual RECT GetInset() const { return m_rcInset; }
  virtual void SetInset(RECT rcInset);
  virtual int GetChildPadding() const { return m_iChildPadding; }
  virtual void SetChildPadding(int iPadding);
  virtual bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
  // Kept apart from the container's own mouse flag, so the children can be treated differently
  // from the surface they lie on.
  virtual void SetMouseChildEnabled(bool bEnable = true) { m_bMouseChildEnabled = bEnable; }
  // A grip of |width| pixels along the right edge (or, negative, the left
  // edge) whose drag sets the container's own fixed width within its min
  // and max width, laid out at once, with "movevaluechanged" (wParam the
  // new width) at each change. 0: none.
  int GetSepWidth() const { return m_iSepWidth; }
  void SetSepWidth(int iWidth) { m_iSepWidth = iWidth; }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

  virtual SIZE GetScrollPos() const;
  virtual SIZE GetScrollRange() const;
  virtual void SetScrollPos(SIZE szPos);
  virtual void LineUp();
  virtual void LineDown();
  virtual void PageUp();
  virtual void PageDown();
  virtual void HomeUp();
  virtual void EndDown();
  // Called without arguments it asks for a vertical bar and no horizontal one.
  virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
  // Null while there is no such bar, so check before use.
  virtual CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
  virtual CScrollBarUI* GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

  CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

 protected:
  void SetFloatPos(int iIndex);
  // Sets the scroll range for content of the given size; returns the inner
  // rectangle left for the children.
  void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
  // The separator's share of an event; true when it took the event.
  bool DoSeparatorEvent(TEventUI& event);

  // Position in this vector is the child's index. The pointers are raw; whether the container
  // frees them depends on m_bAutoDestroy.
  std::vector<CControlUI*> m_items;
  RECT m_rcInset{0, 0, 0, 0};
  int m_iChildPadding = 0;
  bool m_bAutoDestroy = true;
  bool m_bDelayedDestroy = true;
  bool m_bMouseChildEnabled = true;
  CScrollBarUI* m_pVerticalScrollBar = nullptr;
  CScrollBarUI* m_pHorizontalScrollBar = nullptr;
  int m_iSepWidth = 0;
  // While this is set, the two values below are the base of the drag. With a right-edge grip, a
  // start at 200 and a width of 150, the mouse at 230 stands for 180 before the limits apply.
  bool m_bSepDragging = false;
  int m_iSepDragX = 0;      // where the drag started
  int m_iSepDragWidth = 0;  // the width it started from
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("VerticalLayoutUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("HorizontalLayoutUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("TabLayoutUI"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  void RemoveAll() override;
  int GetCurSel() const { return m_iCurSel; }
  // A literal 0 picks this overload, as an exact match for int, and so means the first page;
  // nullptr picks the pointer version.
  virtual bool SelectItem(int iIndex);
  virtual bool SelectItem(CControlUI* pControl);
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  // Indexes start at 0, so -1 means no page. This is a position and not a pointer: the page at 2
  // sits at 1 once child 0 has been taken out.
  int m_iCurSel = -1;
};

// A child window layout holder: lays out its children over the whole area.
class CChildLayoutUI : public CContainerUI {
 public:
  // Only the class name is its own. Layout and GetInterface are inherited from CContainerUI.
  LPCTSTR GetClass() const override { return _T("ChildLayoutUI"); }
};

}  // namespace DuiLib
