/*
 * Implements a row of selectable tabs in which the outer bar owns the numbering and the selection,
 * while one inner layout holds, places and scrolls the tabs. Item operations go to the inner
 * layout first, then the tabs are renumbered to match their places. Selecting can start at the bar
 * or at a tab: each calls the other, and state set before the call ends the round trip. A tab
 * builds its content from a layout file, shows its name in a tooltip, and reports a click on its
 * close button as a notification, without removing itself.
 */
#include "controls/BrowserTabBar.h"

#include <algorithm>
#include <cwchar>

#include "common/string_util.h"
#include "common/windows/Tooltip.h"

using namespace DuiLib;

namespace {

// GetInterface returns a void pointer, which the cast can't adjust, so a control must answer
// "ListItem" with its IListItemUI part and not with a bare this.
IListItemUI* AsItem(CControlUI* c) { return c ? static_cast<IListItemUI*>(c->GetInterface(_T("ListItem"))) : nullptr; }

bool Is(LPCTSTR a, LPCTSTR b) { return std::wcscmp(a, b) == 0; }

}  // namespace

BrowserTabBar::BrowserTabBar() : items_(new CHorizontalLayoutExUI) {
  // The base class is named because this class's own AddAt would try to put the items layout
  // inside itself.
  CHorizontalLayoutUI::AddAt(items_, 0);
}

LPVOID BrowserTabBar::GetInterface(LPCTSTR pstrName) {
  if (Is(pstrName, _T("BrowserTabBar"))) return this;
  // Converted before it becomes a void pointer, since the IListOwnerUI part lies at a different
  // address from this.
  if (Is(pstrName, _T("IListOwner"))) return static_cast<IListOwnerUI*>(this);
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

CControlUI* BrowserTabBar::GetItemAt(int iIndex) const { return items_->GetItemAt(iIndex); }
int BrowserTabBar::GetItemIndex(CControlUI* pControl) const { return items_->GetItemIndex(pControl); }
bool BrowserTabBar::SetItemIndex(CControlUI* pControl, int iIndex) {
  const int old = items_->GetItemIndex(pControl);
  if (!items_->SetItemIndex(pControl, iIndex)) return false;
  // Places between the old and the new one all shift, so numbering restarts at the lower: a move
  // from 4 to 1 renumbers from 1.
  Reindex(std::min(old, iIndex));
  return true;
}
int BrowserTabBar::GetCount() const { return items_->GetCount(); }

void BrowserTabBar::Reindex(int from) {
  for (int i = std::max(0, from); i < GetCount(); ++i)
    if (IListItemUI* item = AsItem(GetItemAt(i))) item->SetIndex(i);
}

bool BrowserTabBar::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool BrowserTabBar::AddAt(CControlUI* pControl, int iIndex) {
  if (!items_->AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = AsItem(pControl)) {
    item->SetOwner(this);
    // A tab that arrives already selected becomes the current one only when there is none yet.
    if (item->IsSelected() && cur_sel_ < 0) cur_sel_ = iIndex;
  }
  if (cur_sel_ >= iIndex && GetItemAt(cur_sel_) != pControl) ++cur_sel_;
  Reindex(iIndex);
  return true;
}

bool BrowserTabBar::Remove(CControlUI* pControl) {
  const int i = GetItemIndex(pControl);
  return i >= 0 && RemoveAt(i);
}

bool BrowserTabBar::RemoveAt(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  if (!c) return false;
  // The owner is cleared while the item surely still exists, as the layout may destroy it on
  // removal.
  if (IListItemUI* item = AsItem(c)) item->SetOwner(nullptr);
  if (!items_->RemoveAt(iIndex)) return false;
  // Must come before the new selection below: Select hands the item's stored index back to
  // SelectItem, which has to find it equal to cur_sel_.
  Reindex(iIndex);
  if (iIndex == cur_sel_) {
    // Reset first, because the next tab often takes the same index, and SelectItem would then
    // return early without selecting it.
    cur_sel_ = -1;
    // Tries the tab that slid into the gap, then those to its left, then those to its right.
    // Removing the last of five tabs, index 4, starts the search at 3. With no tabs left both
    // searches give -1 and nothing is selected.
    int next = FindSelectable(std::min(iIndex, GetCount() - 1), false);
    if (next < 0) next = FindSelectable(iIndex, true);
    if (next >= 0) SelectItem(next);
  } else if (iIndex < cur_sel_) {
    --cur_sel_;
  }
  return true;
}

void BrowserTabBar::RemoveAll() {
  cur_sel_ = -1;
  // Owners are cleared while the items still exist, before the layout lets go of them.
  for (int i = 0; i < GetCount(); ++i)
    if (IListItemUI* item = AsItem(GetItemAt(i))) item->SetOwner(nullptr);
  items_->RemoveAll();
}

int BrowserTabBar::FindSelectable(int start, bool forward) const {
  // The start itself is a candidate. A start outside the row ends the loop at once and gives -1,
  // so callers can pass cur_sel_ - 1 or cur_sel_ + 1 unchecked.
  for (int i = start; i >= 0 && i < GetCount(); i += forward ? 1 : -1) {
    CControlUI* c = GetItemAt(i);
    if (AsItem(c) && c->IsVisible() && c->IsEnabled()) return i;
  }
  return -1;
}

// Returns true when the index is, or already was, the selected one. Passing -1 clears an existing
// selection and returns false. A missing, hidden or disabled tab also gives false, and by then the
// earlier selection has been dropped.
bool BrowserTabBar::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  if (iIndex == cur_sel_) {
    if (bTakeFocus && iIndex >= 0)
      if (CControlUI* c = GetItemAt(iIndex)) c->SetFocus();
    return true;
  }
  const int old = cur_sel_;
  if (old >= 0) {
    if (IListItemUI* item = AsItem(GetItemAt(old))) item->Select(false);
    cur_sel_ = -1;
  }
  if (iIndex < 0) {
    if (bTriggerEvent && m_pManager && old >= 0)
      m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(-1), static_cast<LPARAM>(old));
    return false;
  }
  CControlUI* c = GetItemAt(iIndex);
  IListItemUI* item = AsItem(c);
  if (!item || !c->IsVisible() || !c->IsEnabled()) return false;
  // Set before Select, because the item calls SelectItem again with its own index and the equality
  // test at the top ends that inner call. Set later, the inner call would run in full and could
  // send a second notification.
  cur_sel_ = iIndex;
  if (!item->Select(true, bTriggerEvent)) {
    cur_sel_ = -1;
    return false;
  }
  EnsureVisible(iIndex);
  if (bTakeFocus) c->SetFocus();
  // The notification carries the new index in wParam and the previous one in lParam, -1 if there
  // was none.
  if (bTriggerEvent && m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(iIndex), static_cast<LPARAM>(old));
  return true;
}

void BrowserTabBar::EnsureVisible(int iIndex) {
  CControlUI* c = GetItemAt(iIndex);
  CScrollBarUI* bar = items_->GetHorizontalScrollBar();
  if (!c || !bar || !bar->IsVisible()) return;
  // A tab added a moment ago may not have its position yet, so the layout is updated before any
  // position is read.
  if (m_pManager) m_pManager->UpdateLayout();
  const RECT item = c->GetPos();
  const RECT box = items_->GetPos();
  const RECT inset = items_->GetInset();
  SIZE pos = items_->GetScrollPos();
  // Scrolls by just the hidden part. With a box from 0 to 500 and no inset, a tab at 460 to 580
  // adds 80 to the scroll position, and a tab starting at -30 takes 30 off.
  if (item.left < box.left + inset.left)
    pos.cx -= box.left + inset.left - item.left;
  else if (item.right > box.right - inset.right)
    pos.cx += item.right - (box.right - inset.right);
  else
    return;
  items_->SetScrollPos(pos);
}

void BrowserTabBar::DoEvent(TEventUI& event) {
  // With the mouse disabled, mouse events pass to the parent, so the strip doesn't swallow them.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent)
      m_pParent->DoEvent(event);
    else
      CHorizontalLayoutUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_KEYDOWN && IsEnabled()) {
    const int n = GetCount(), cur = cur_sel_;
    // -2 means the key isn't a navigation key and the event goes on to the checks below. -1 means
    // it was one but no tab fits, and the key is still used up.
    int target = -2;
    // Items a page holds, judged from the selected item or the first one.
    auto page = [&]() {
      CControlUI* c = GetItemAt(cur >= 0 ? cur : 0);
      const int w = c ? c->GetWidth() : 0;
      // A row 500 wide with tabs of 120 gives a page of 4. The result is at least 1, so a page key
      // still moves when a tab is wider than the row.
      return w > 0 ? std::max(1, items_->GetWidth() / w) : 1;
    };
    switch (event.chKey) {
      case VK_UP:
      case VK_LEFT: target = FindSelectable(cur < 0 ? 0 : cur - 1, false); break;
      case VK_DOWN:
      case VK_RIGHT: target = FindSelectable(cur + 1, true); break;
      // Page keys start at the far end of the page and search back towards the current tab. From 7
      // with a page of 4, page up tries 3 first, then 4.
      case VK_PRIOR: target = FindSelectable(std::max(0, cur - page()), true); break;
      case VK_NEXT: target = FindSelectable(std::min(n - 1, cur + page()), false); break;
      case VK_HOME: target = FindSelectable(0, true); break;
      case VK_END: target = FindSelectable(n - 1, false); break;
      case VK_RETURN:
        if (CControlUI* c = GetItemAt(cur)) c->Activate();
        return;
      default: break;
    }
    if (target >= 0) SelectItem(target, true);
    if (target != -2) return;
  }
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    const bool up = LOWORD(event.wParam) == 0;
    if (scroll_select_) {
      // Selection stops at both ends instead of wrapping. With nothing selected, a turn down
      // starts at tab 0 and a turn up finds nothing.
      const int target = up ? FindSelectable(cur_sel_ - 1, false) : FindSelectable(cur_sel_ + 1, true);
      if (target >= 0) SelectItem(target, true);
      return;
    }
    if (up)
      LineUp();
    else
      LineDown();
    return;
  }
  CHorizontalLayoutUI::DoEvent(event);
}

void BrowserTabBar::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, _T("scrollselect"))) {
    scroll_select_ = Is(pstrValue, _T("true"));
  } else if (Is(pstrName, _T("hscrollbar")) || Is(pstrName, _T("vscrollbar"))) {
    // The items scroll, not the strip around them.
    items_->SetAttribute(pstrName, pstrValue);
  } else if (SetListInfoAttribute(&list_info_, pstrName, pstrValue)) {
    Invalidate();
  } else {
    CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
  }
}

void BrowserTabBar::SetPos(RECT rc, bool bNeedInvalidate) {
  // The strip's one child is the items layout; the kit's layout pass would
  // walk the items as if they were its own.
  CControlUI::SetPos(rc, bNeedInvalidate);
  const RECT inner{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
                   m_rcItem.bottom - m_rcInset.bottom};
  items_->SetPos(inner, false);
}

void BrowserTabBar::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT clip;
  if (!IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
  // Paints only the strip's own look; the tabs are drawn through the items layout, with the paint
  // area cut to the strip.
  CControlUI::DoPaint(hDC, rcPaint);
  if (items_->IsVisible()) items_->DoPaint(hDC, clip);
}

SIZE BrowserTabBar::GetScrollPos() const { return items_->GetScrollPos(); }
SIZE BrowserTabBar::GetScrollRange() const { return items_->GetScrollRange(); }
void BrowserTabBar::SetScrollPos(SIZE szPos) { items_->SetScrollPos(szPos); }
void BrowserTabBar::LineUp() {
  SIZE pos = items_->GetScrollPos();
  // Stops at the left end: from 30, a step of 50 gives 0 and not -20.
  pos.cx = std::max(0L, static_cast<long>(pos.cx - 50));
  items_->SetScrollPos(pos);
}
void BrowserTabBar::LineDown() {
  SIZE pos = items_->GetScrollPos();
  pos.cx += 50;
  items_->SetScrollPos(pos);
}
void BrowserTabBar::PageUp() { items_->PageUp(); }
void BrowserTabBar::PageDown() { items_->PageDown(); }
void BrowserTabBar::HomeUp() { items_->SetScrollPos(SIZE{0, 0}); }
void BrowserTabBar::EndDown() { items_->SetScrollPos(SIZE{items_->GetScrollRange().cx, 0}); }
CScrollBarUI* BrowserTabBar::GetVerticalScrollBar() const { return items_->GetVerticalScrollBar(); }
CScrollBarUI* BrowserTabBar::GetHorizontalScrollBar() const { return items_->GetHorizontalScrollBar(); }

int BrowserTabBar::FindTabIndex(int tab_id) const {
  if (GetCount() <= 1) return -1;
  for (int i = 0; i < GetCount(); ++i) {
    // The cast relies on BrowserTabItem answering this name with its own this pointer. Items in
    // the row must be of that class or answer null.
    auto* item = static_cast<BrowserTabItem*>(GetItemAt(i)->GetInterface(_T("ListContainerElement")));
    if (item && item->tab_id() == tab_id) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------

BrowserTabItem::BrowserTabItem(int tab_id, TabInfo tab) : tab_id_(tab_id), tab_(std::move(tab)) {}

BrowserTabItem::~BrowserTabItem() {
  // The manager would otherwise go on notifying a destroyed item. The flag limits this to a
  // registration that succeeded.
  if (notifier_ && m_pManager) m_pManager->RemoveNotifier(this);
  // The tooltip goes with its window, which may have gone with its owner.
  if (IsWindow(tooltip_hwnd_)) DestroyWindow(tooltip_hwnd_);
}

LPVOID BrowserTabItem::GetInterface(LPCTSTR pstrName) {
  if (Is(pstrName, _T("ListItem"))) return static_cast<IListItemUI*>(this);
  if (Is(pstrName, _T("ListContainerElement"))) return this;
  return CListContainerElementUI::GetInterface(pstrName);
}

void BrowserTabItem::DoInit() {
  CDialogBuilder builder;
  // The content goes in first, because the lookups below search inside this item. Without a
  // manager, or with a name the layout lacks, the pointers stay null, so their uses test them.
  if (CControlUI* content = builder.Create(L"tab_item.xml", nullptr, nullptr, m_pManager)) Add(content);
  if (m_pManager) notifier_ = m_pManager->AddNotifier(this);
  icon_ = m_pManager ? m_pManager->FindSubControlByName(this, L"icon") : nullptr;
  CControlUI* name = m_pManager ? m_pManager->FindSubControlByName(this, L"tab_name") : nullptr;
  name_ = name ? static_cast<CLabelUI*>(name->GetInterface(_T("Label"))) : nullptr;
  close_ = m_pManager ? m_pManager->FindSubControlByName(this, L"close_button") : nullptr;
  // Tabs with source 0 or 1 can't be closed and hide the button; source 2, for example, shows it.
  if (close_) close_->SetVisible(Closable());
  if (name_) name_->SetText(::Utf8ToWide(tab_.name).c_str());
  UpdateIcon();
}

void BrowserTabItem::UpdateIcon() {
  if (!icon_) return;
  const wchar_t* image = nullptr;
  switch (tab_.type) {
    case 1: image = m_bSelected ? L"images/browser_tabs_bar/icon_broad.png" : L"images/browser_tabs_bar/icon_broad_gray.png"; break;
    case 2: image = m_bSelected ? L"images/browser_tabs_bar/icon_image.png" : L"images/browser_tabs_bar/icon_image_gray.png"; break;
    case 3: image = m_bSelected ? L"images/browser_tabs_bar/icon_ppt.png" : L"images/browser_tabs_bar/icon_ppt_gray.png"; break;
    default: return;  // the layout's icon stays
  }
  icon_->SetBkImage(image);
}

void BrowserTabItem::Notify(TNotifyUI& msg) {
  // The manager's notifications come from other controls too, so the sender is compared to pick
  // out this tab's own button. The final true posts the message instead of sending it directly, so
  // a listener can remove the tab after this handler has returned.
  if (msg.sType == DUI_MSGTYPE_CLICK && close_ && msg.pSender == close_ && m_pManager)
    m_pManager->SendNotify(this, _T("browsertab_close"), static_cast<WPARAM>(tab_id_), 0, true);
}

bool BrowserTabItem::Select(bool bSelect, bool bTriggerEvent) {
  if (!IsEnabled()) return false;
  if (bSelect == m_bSelected) return true;
  // Set before calling the owner, whose SelectItem calls Select on this item again; the test above
  // then returns true at once.
  m_bSelected = bSelect;
  if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
  UpdateIcon();
  Invalidate();
  // Only hides: the button of a closable tab keeps the visibility it has.
  if (close_ && !Closable()) close_->SetVisible(false);
  return true;
}

HWND BrowserTabItem::tooltip_window() const { return IsWindow(tooltip_hwnd_) ? tooltip_hwnd_ : nullptr; }

void BrowserTabItem::DoEvent(TEventUI& event) {
  if (IsEnabled() && IsMouseEnabled() && m_pManager) {
    if (event.Type == UIEVENT_MOUSEENTER) {
      // Made on the first hover only. The pointer stays set after the window has gone, so later
      // uses test the window handle and not the pointer.
      if (!tooltip_) {
        tooltip_ = new Tooltip;
        tooltip_hwnd_ = tooltip_->Create(m_pManager->GetPaintWindow(), L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
      }
      if (!IsWindow(tooltip_hwnd_)) return CListContainerElementUI::DoEvent(event);
      // Top-left corner at the item's horizontal centre, 10 pixels below it.
      POINT at{(m_rcItem.left + m_rcItem.right) / 2, m_rcItem.bottom + 10};
      // Item positions are relative to the paint window, while a popup is placed in screen
      // coordinates. An item from 100 to 200 with its bottom at 40 gives (150, 50) before the
      // conversion.
      ClientToScreen(m_pManager->GetPaintWindow(), &at);
      RECT rc{};
      GetWindowRect(tooltip_->GetHWND(), &rc);
      MoveWindow(tooltip_->GetHWND(), at.x, at.y, rc.right - rc.left, rc.bottom - rc.top, FALSE);
      tooltip_->ShowTip(::WideToAnsi(::Utf8ToWide(tab_.name)));
    } else if (event.Type == UIEVENT_MOUSELEAVE && IsWindow(tooltip_hwnd_)) {
      tooltip_->HideTip();
    }
  }
  CListContainerElementUI::DoEvent(event);
}
