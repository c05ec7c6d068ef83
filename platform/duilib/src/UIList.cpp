// The list owner's rows and the vertical list.
#include "duilib/UIList.h"

#include <glog/logging.h>

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {

// Exact, case-sensitive match. Neither pointer may be null, and the call relies on a build where
// TCHAR is wchar_t.
bool Is(LPCTSTR a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }

void BadValue(LPCTSTR name, LPCTSTR value) {
  LOG(WARNING) << "attribute " << WideToUtf8(name) << " has a bad value \"" << WideToUtf8(value ? value : L"")
               << "\"; ignored";
}

// Rows answer with a pointer already converted to IListItemUI*, so casting the void* back to that
// same type keeps the address right. A null control gives null, which lets callers pass a
// GetItemAt result straight in.
IListItemUI* AsItem(CControlUI* c) { return c ? static_cast<IListItemUI*>(c->GetInterface(_T("ListItem"))) : nullptr; }

// Event handling shared by both row classes, which pass in their own owner and state bits. The
// base callback has to name the parent class explicitly, because a virtual DoEvent call would come
// straight back here. Cases that return end the handling; cases that break go on to base.
template <class Item>
void ItemEvent(Item* self, IListOwnerUI* owner, CPaintManagerUI* manager, UINT* state, TEventUI& event,
               void (*base)(Item*, TEventUI&)) {
  // With mouse input off, the row hands mouse events to its list, or to its base class when it has
  // no owner. Both range markers are excluded.
  if (!self->IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (owner) owner->DoEvent(event);
    else base(self, event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
      if (self->IsEnabled()) {
        self->Select();
        self->Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (self->IsEnabled() && manager) manager->SendNotify(self, DUI_MSGTYPE_ITEMCLICK);
      return;
    case UIEVENT_DBLCLICK:
      if (self->IsEnabled()) self->Activate();
      return;
    case UIEVENT_KEYDOWN:
      if (!self->IsEnabled()) return;
      // Enter acts on this row itself. Other keys go to the owner, whose DoEvent moves the
      // selection.
      if (event.chKey == VK_RETURN) {
        self->Activate();
        self->Invalidate();
        return;
      }
      if (owner) owner->DoEvent(event);
      return;
    case UIEVENT_SCROLLWHEEL:
      if (owner) owner->DoEvent(event);
      return;
    case UIEVENT_MOUSEENTER:
      if (self->IsEnabled()) {
        *state |= UISTATE_HOT;
        self->Invalidate();
      }
      break;
    case UIEVENT_MOUSELEAVE:
      // Leaving clears the hot bit without asking whether the row is enabled, and repaints only if
      // the bit was set.
      if (*state & UISTATE_HOT) {
        *state &= ~UISTATE_HOT;
        self->Invalidate();
      }
      break;
    case UIEVENT_MOUSEMOVE:
      return;
    default:
      break;
  }
  base(self, event);
}

}  // namespace

// Returns true once the name is recognised, even if its value was bad and only logged, so the
// caller does not offer it to the base class as well. False means the name is not a list
// attribute.
bool SetListInfoAttribute(TListInfoUI* info, LPCTSTR n, LPCTSTR v) {
  DWORD c = 0;
  RECT rc{};
  auto color = [&](DWORD* out) {
    // Parsing goes into a scratch variable, so a bad colour leaves the previous one in place.
    if (ParseColor(v, &c)) *out = c;
    else BadValue(n, v);
    return true;
  };
  if (Is(n, L"itemfont")) {
    wchar_t* end = nullptr;
    long f = std::wcstol(v, &end, 10);
    // The whole text must be a number: "3" is taken, "3px" stops at the p and is refused, and
    // empty text leaves end equal to v.
    if (end != v && end && !*end) info->nFont = static_cast<int>(f);
    else BadValue(n, v);
  } else if (Is(n, L"itemalign")) {
    // DT_LEFT is 0, so clearing the bits already means left alignment and no branch has to set it.
    info->uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (std::wcsstr(v, L"center")) info->uTextStyle |= DT_CENTER;
    else if (std::wcsstr(v, L"right")) info->uTextStyle |= DT_RIGHT;
    else if (!std::wcsstr(v, L"left")) BadValue(n, v);
  } else if (Is(n, L"itemendellipsis")) {
    if (ParseBool(v)) info->uTextStyle |= DT_END_ELLIPSIS;
    else info->uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (Is(n, L"itemtextpadding")) {
    if (ParseRect(v, &rc)) info->rcTextPadding = rc;
    else BadValue(n, v);
  } else if (Is(n, L"itemtextcolor")) {
    return color(&info->dwTextColor);
  } else if (Is(n, L"itembkcolor")) {
    return color(&info->dwBkColor);
  } else if (Is(n, L"itembkimage")) {
    info->sBkImage = v;
  } else if (Is(n, L"itemaltbk")) {
    info->bAlternateBk = ParseBool(v);
  } else if (Is(n, L"itemselectedtextcolor")) {
    return color(&info->dwSelectedTextColor);
  } else if (Is(n, L"itemselectedbkcolor")) {
    return color(&info->dwSelectedBkColor);
  } else if (Is(n, L"itemselectedimage")) {
    info->sSelectedImage = v;
  } else if (Is(n, L"itemhottextcolor")) {
    return color(&info->dwHotTextColor);
  } else if (Is(n, L"itemhotbkcolor")) {
    return color(&info->dwHotBkColor);
  } else if (Is(n, L"itemhotimage")) {
    info->sHotImage = v;
  } else if (Is(n, L"itemdisabledtextcolor")) {
    return color(&info->dwDisabledTextColor);
  } else if (Is(n, L"itemdisabledbkcolor")) {
    return color(&info->dwDisabledBkColor);
  } else if (Is(n, L"itemdisabledimage")) {
    info->sDisabledImage = v;
  } else if (Is(n, L"itemlinecolor")) {
    return color(&info->dwLineColor);
  } else if (Is(n, L"itemshowhtml")) {
    info->bShowHtml = ParseBool(v);
  } else if (Is(n, L"multiexpanding")) {
    info->bMultiExpandable = ParseBool(v);
  } else {
    return false;
  }
  return true;
}

// Paints what lies behind a row's content: fill, then image, then separator line. One state wins,
// in the order disabled, selected, hot, normal, so a selected row under the mouse keeps its
// selected look. Without list info nothing is drawn.
void DrawListItemBk(HDC hDC, CControlUI* item, TListInfoUI* info, int index, bool selected, UINT state,
                    const RECT& rcItem, const RECT& rcPaint) {
  if (!info || !item) return;
  CPaintManagerUI* pm = item->GetManager();
  DWORD bk = 0;
  const CDuiString* image = nullptr;
  if (!item->IsEnabled()) {
    bk = info->dwDisabledBkColor;
    image = &info->sDisabledImage;
  } else if (selected) {
    bk = info->dwSelectedBkColor;
    image = &info->sSelectedImage;
  } else if (state & UISTATE_HOT) {
    bk = info->dwHotBkColor;
    image = &info->sHotImage;
  } else {
    bk = info->dwBkColor;
    // Every other row a shade darker, when asked for.
    if (info->bAlternateBk && index % 2 == 1 && bk) {
      auto darker = [](DWORD c, int shift) { return (((c >> shift) & 0xFF) * 9 / 10) << shift; };
      // Each channel drops to nine tenths while alpha stays: 0xFFFAF0E6 becomes 0xFFE1D8CF.
      // Indexes start at 0, so the second, fourth and later even-numbered rows are the darker
      // ones.
      bk = (bk & 0xFF000000) | darker(bk, 16) | darker(bk, 8) | darker(bk, 0);
    }
    image = &info->sBkImage;
  }
  RECT clip;
  if (!IntersectRect(&clip, &rcItem, &rcPaint)) return;
  // Colour 0 stands for no fill. The fill uses the clipped area, while the image below gets the
  // full row rectangle so that its placement does not depend on which part is being repainted.
  if (bk) CRenderEngine::DrawColor(hDC, clip, bk);
  if (image && !image->IsEmpty() && pm) CRenderEngine::DrawImageString(hDC, pm, rcItem, rcPaint, *image);
  if (info->dwLineColor) {
    // The line takes the row's own last pixel row: a row from 0 to 24 has it at 23. Drawing it
    // last keeps it above the fill and image.
    RECT line{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom};
    if (IntersectRect(&line, &line, &rcPaint)) CRenderEngine::DrawColor(hDC, line, info->dwLineColor);
  }
}

// ---------------------------------------------------------------------------
// CListElementUI

LPVOID CListElementUI::GetInterface(LPCTSTR n) {
  // The explicit cast matters because the result travels as void*; AsItem casts it back to
  // IListItemUI*, not to this class.
  if (Is(n, L"ListItem")) return static_cast<IListItemUI*>(this);
  if (Is(n, L"ListElement")) return this;
  return CControlUI::GetInterface(n);
}

void CListElementUI::SetOwner(CControlUI* pOwner) {
  m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(_T("IListOwner"))) : nullptr;
}

// The flag is set before the owner is told. A click on row 4 while row 1 is current sets row 4's
// flag, then SelectItem(4) deselects row 1 and calls Select(true) here again, which returns at the
// equality test. Setting the flag later would make the two call each other endlessly. Deselecting
// does not call the owner.
bool CListElementUI::Select(bool bSelect, bool bTriggerEvent) {
  if (!IsEnabled()) return false;
  if (bSelect == m_bSelected) return true;
  m_bSelected = bSelect;
  if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
  CControlUI::Invalidate();
  return true;
}

bool CListElementUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}

void CListElementUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_bSelected) {
    // Cleared first, so that when SelectItem(-1) calls Select(false) on this row it finds nothing
    // left to do.
    m_bSelected = false;
    if (m_pOwner) m_pOwner->SelectItem(-1);
  }
}

void CListElementUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Dropping the state bits keeps a row from looking hot when it is enabled again later.
  if (!IsEnabled()) m_uButtonState = 0;
}

void CListElementUI::DoEvent(TEventUI& event) {
  ItemEvent<CListElementUI>(this, m_pOwner, m_pManager, &m_uButtonState, event,
                            [](CListElementUI* s, TEventUI& e) { s->CControlUI::DoEvent(e); });
}

void CListElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // This also works before the row has an owner: Select then just sets the flag, and
  // CListUI::AddAt picks it up.
  if (Is(pstrName, L"selected")) Select(ParseBool(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CListElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawListItemBk(hDC, this, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_iIndex, m_bSelected, m_uButtonState,
                 m_rcItem, m_rcPaint);
  CControlUI::DoPaint(hDC, rcPaint);
}

LPVOID CListLabelElementUI::GetInterface(LPCTSTR n) {
  if (Is(n, L"ListLabelElement")) return this;
  return CListElementUI::GetInterface(n);
}

SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy > 0 || !m_pManager) return CListElementUI::EstimateSize(szAvailable);
  // Unsized rows are one line of the item font with some air.
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  TFontInfo* font = m_pManager->GetFontInfo(info ? info->nFont : -1);
  int pad = info ? info->rcTextPadding.top + info->rcTextPadding.bottom : 0;
  // A font height of 16 with text padding of 2 above and 2 below gives 16 + 8 + 4 = 28.
  return SIZE{m_cxyFixed.cx, font->tm.tmHeight + 8 + pad};
}

void CListLabelElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (m_sText.IsEmpty() || !m_pManager) return;
  TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  // Stands in for the list's settings when the row has no owner. It must live as long as info
  // points to it, hence its place in the outer scope.
  TListInfoUI plain;
  if (!info) info = &plain;
  DWORD color = info->dwTextColor;
  // Same order of states as in DrawListItemBk, so text and background colours belong to the same
  // state.
  if (!IsEnabled()) color = info->dwDisabledTextColor;
  else if (m_bSelected) color = info->dwSelectedTextColor;
  else if (m_uButtonState & UISTATE_HOT) color = info->dwHotTextColor;
  RECT rc{rcItem.left + info->rcTextPadding.left, rcItem.top + info->rcTextPadding.top,
          rcItem.right - info->rcTextPadding.right, rcItem.bottom - info->rcTextPadding.bottom};
  CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
}

void CListLabelElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawListItemBk(hDC, this, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_iIndex, m_bSelected, m_uButtonState,
                 m_rcItem, m_rcPaint);
  // The steps are spelled out instead of calling the base DoPaint, so that the text lands above
  // the row's own background and below its border.
  PaintBkColor(hDC);
  PaintBkImage(hDC);
  DrawItemText(hDC, m_rcItem);
  PaintBorder(hDC);
}

// ---------------------------------------------------------------------------
// CListContainerElementUI

LPVOID CListContainerElementUI::GetInterface(LPCTSTR n) {
  if (Is(n, L"ListItem")) return static_cast<IListItemUI*>(this);
  if (Is(n, L"ListContainerElement")) return this;
  return CContainerUI::GetInterface(n);
}

void CListContainerElementUI::SetOwner(CControlUI* pOwner) {
  m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(_T("IListOwner"))) : nullptr;
}

// Same exchange with the owner as in CListElementUI::Select: the flag changes before SelectItem is
// called, which ends the call back into this method.
bool CListContainerElementUI::Select(bool bSelect, bool bTriggerEvent) {
  if (!IsEnabled()) return false;
  if (bSelect == m_bSelected) return true;
  m_bSelected = bSelect;
  if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
  Invalidate();
  return true;
}

bool CListContainerElementUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}

void CListContainerElementUI::SetVisible(bool bVisible) {
  CContainerUI::SetVisible(bVisible);
  if (!IsVisible() && m_bSelected) {
    m_bSelected = false;
    if (m_pOwner) m_pOwner->SelectItem(-1);
  }
}

void CListContainerElementUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  ItemEvent<CListContainerElementUI>(this, m_pOwner, m_pManager, &m_uButtonState, event,
                                     [](CListContainerElementUI* s, TEventUI& e) { s->CContainerUI::DoEvent(e); });
}

void CListContainerElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, L"selected")) Select(ParseBool(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CListContainerElementUI::DrawItemText(HDC, const RECT&) {}

// The list's background goes down first, then the base class paints over it. DrawItemText is not
// called from here.
void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT clip;
  if (!IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
  DrawListItemBk(hDC, this, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_iIndex, m_bSelected, m_uButtonState,
                 m_rcItem, clip);
  CContainerUI::DoPaint(hDC, rcPaint);
}

// ---------------------------------------------------------------------------
// CListUI

LPVOID CListUI::GetInterface(LPCTSTR n) {
  if (Is(n, L"List")) return this;
  if (Is(n, L"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(n);
}

// A row's index is its position among all children, including those that are not rows. It must be
// current before any selection change, since Select reports that index to the list.
void CListUI::Reindex(int from) {
  for (int i = std::max(0, from); i < GetCount(); ++i)
    if (IListItemUI* item = AsItem(GetItemAt(i))) item->SetIndex(i);
}

bool CListUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CVerticalLayoutUI::AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = AsItem(pControl)) {
    item->SetOwner(this);
    // A row selected before it was added becomes the current one, but only if the list has none
    // yet.
    if (item->IsSelected() && m_iCurSel < 0) m_iCurSel = iIndex;
  }
  if (m_iCurSel >= iIndex && GetItemAt(m_iCurSel) != pControl) ++m_iCurSel;
  Reindex(iIndex);
  return true;
}

bool CListUI::Remove(CControlUI* pControl) {
  int i = GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool CListUI::RemoveAt(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  if (!c) return false;
  // Detached while the pointer is still good; after the base call the control may be gone.
  if (IListItemUI* item = AsItem(c)) item->SetOwner(nullptr);
  if (!CVerticalLayoutUI::RemoveAt(iIndex)) return false;
  // Must come before SelectItem below, or the newly selected row would report its old index.
  Reindex(iIndex);
  if (iIndex == m_iCurSel) {
    m_iCurSel = -1;
    // The search starts at the row that moved into the gap, goes up, and only then down. Removing
    // row 2 of 5 tries 2, 1, 0, then 2 and 3; removing the last row starts at the new last one.
    int next = FindSelectable(std::min(iIndex, GetCount() - 1), false);
    if (next < 0) next = FindSelectable(iIndex, true);
    if (next >= 0) SelectItem(next);
  } else if (iIndex < m_iCurSel) {
    --m_iCurSel;
  }
  return true;
}

void CListUI::RemoveAll() {
  m_iCurSel = -1;
  for (int i = 0; i < GetCount(); ++i)
    if (IListItemUI* item = AsItem(GetItemAt(i))) item->SetOwner(nullptr);
  CVerticalLayoutUI::RemoveAll();
}

// A start outside the list yields -1 at once, so callers may pass cur - 1 or n - 1 unchecked, even
// for an empty list. Children that are not rows, hidden rows and disabled rows are skipped.
int CListUI::FindSelectable(int start, bool forward) const {
  for (int i = start; i >= 0 && i < GetCount(); i += forward ? 1 : -1) {
    CControlUI* c = GetItemAt(i);
    if (AsItem(c) && c->IsVisible() && c->IsEnabled()) return i;
  }
  return -1;
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  // This early exit also ends the nested call a row makes from Select, so it must stay ahead of
  // any change to the selection.
  if (iIndex == m_iCurSel) {
    if (bTakeFocus && iIndex >= 0)
      if (CControlUI* c = GetItemAt(iIndex)) c->SetFocus();
    return true;
  }
  int old = m_iCurSel;
  if (old >= 0) {
    if (IListItemUI* item = AsItem(GetItemAt(old))) item->Select(false);
    m_iCurSel = -1;
  }
  if (iIndex < 0) {
    // Clearing is announced only if something was selected. The result is false here although the
    // selection was cleared, because no row is current.
    if (bTriggerEvent && m_pManager && old >= 0)
      m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(-1), static_cast<LPARAM>(old));
    return false;
  }
  CControlUI* c = GetItemAt(iIndex);
  IListItemUI* item = AsItem(c);
  // The old row has been deselected by now, so a target refused here leaves the list with no
  // current row.
  if (!item || !c->IsVisible() || !c->IsEnabled()) return false;
  m_iCurSel = iIndex;
  // The row tells its owner when it becomes selected; that call lands here
  // with the index already current and stops.
  if (!item->Select(true, bTriggerEvent)) {
    m_iCurSel = -1;
    return false;
  }
  EnsureVisible(iIndex);
  if (bTakeFocus) c->SetFocus();
  // The message carries the new index and the old one: moving from row 2 to row 5 sends 5 and 2,
  // and an old index of -1 means there was none.
  if (bTriggerEvent && m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(iIndex), static_cast<LPARAM>(old));
  return true;
}

void CListUI::EnsureVisible(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  if (!c || !m_pVerticalScrollBar || !m_pVerticalScrollBar->IsVisible()) return;
  // Positions are read only after the layout update, since the scroll distance is worked out from
  // them.
  if (m_pManager) m_pManager->UpdateLayout();
  RECT item = c->GetPos();
  RECT inner{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
             m_rcItem.bottom - m_rcInset.bottom};
  SIZE pos = GetScrollPos();
  // Scrolls by just the overhang. With a view from 10 to 210, a row at 200 to 230 adds 20 to the
  // offset, and one starting at -15 takes off 25.
  if (item.top < inner.top) pos.cy -= inner.top - item.top;
  else if (item.bottom > inner.bottom) pos.cy += item.bottom - inner.bottom;
  else return;
  SetScrollPos(pos);
}

void CListUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CVerticalLayoutUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_KEYDOWN && IsEnabled()) {
    int n = GetCount();
    int cur = m_iCurSel;
    // -2 means the key is not a navigation key and goes on to the base class; -1 means it is one
    // but no row fits, and it is swallowed.
    int target = -2;
    // Rows a page holds, judged from the selected row or the first one.
    auto page = [&]() {
      CControlUI* c = GetItemAt(cur >= 0 ? cur : 0);
      // A height of 210 with insets of 5 and 5 leaves 200; rows of 24 plus padding 1 make a page
      // of 8. The result is at least 1, so paging still has a step in a very small list.
      int h = c ? c->GetHeight() + m_iChildPadding : 0;
      int room = GetHeight() - m_rcInset.top - m_rcInset.bottom;
      return h > 0 ? std::max(1, room / h) : 1;
    };
    switch (event.chKey) {
      case VK_UP: target = FindSelectable(cur < 0 ? 0 : cur - 1, false); break;
      case VK_DOWN: target = FindSelectable(cur + 1, true); break;
      // Paging clamps to the ends and then searches back towards the current row. With a page of
      // 8, Page Up from row 3 starts at 0 and Page Down starts at 11.
      case VK_PRIOR: target = FindSelectable(std::max(0, cur - page()), true); break;
      case VK_NEXT: target = FindSelectable(std::min(n - 1, cur + page()), false); break;
      case VK_HOME: target = FindSelectable(0, true); break;
      case VK_END: target = FindSelectable(n - 1, false); break;
      case VK_RETURN:
        if (CControlUI* c = GetItemAt(cur)) c->Activate();
        return;
      default: break;
    }
    // Focus moves along with the selection; the focused row forwards later navigation keys to this
    // method.
    if (target >= 0) SelectItem(target, true);
    if (target != -2) return;
  }
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    bool up = LOWORD(event.wParam) == 0;
    if (m_bScrollSelect) {
      // In this mode the wheel moves the selection instead of the view, and the event is used up
      // even at either end. With nothing selected, down picks the first usable row and up does
      // nothing.
      int target = up ? FindSelectable(m_iCurSel - 1, false) : FindSelectable(m_iCurSel + 1, true);
      if (target >= 0) SelectItem(target, true);
      return;
    }
    if (up) LineUp();
    else LineDown();
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, L"scrollselect")) {
    SetScrollSelect(ParseBool(pstrValue));
  } else if (Is(pstrName, L"header") || Is(pstrName, L"autoscroll")) {
    // The lists here have no column header; scrolling follows the selection.
  } else if (!SetListInfoAttribute(&m_ListInfo, pstrName, pstrValue)) {
    CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
  } else {
    // List attributes affect how the rows are drawn, so a recognised one repaints the list.
    Invalidate();
  }
}

}  // namespace DuiLib
