/*
 * Runs the strip of browser tabs, with an add button placed after the tabs and two arrows for
 * scrolling when they do not fit. A width report sets content_width_ and the arrow flags, and
 * PlaceControls applies them once the window is initialised. Notify turns clicks, selections and
 * close requests into delegate calls.
 */
#include "windows/BrowserTabsBarWnd.h"

#include <glog/logging.h>

#include <cwchar>

using namespace DuiLib;

namespace {

constexpr int kScrollStep = 50;

// A control missing from the layout is null and never matches, so its branch is simply not taken.
bool Named(const TNotifyUI& msg, CControlUI* control) { return control && msg.pSender == control; }

}  // namespace

CControlUI* BrowserTabsBarWnd::CreateControl(LPCTSTR pstrClass) {
  if (std::wcscmp(pstrClass, L"BrowserTabBar") == 0) return new BrowserTabBar;
  return nullptr;
}

void BrowserTabsBarWnd::InitWindow() {
  CControlUI* bar = m_PaintManager.FindControl(L"tab_list1");
  // GetInterface checks the type before the cast. If the layout holds no such bar, tab_bar_ stays
  // null and the methods that need it do nothing.
  tab_bar_ = bar ? static_cast<BrowserTabBar*>(bar->GetInterface(L"BrowserTabBar")) : nullptr;
  add_button_ = m_PaintManager.FindControl(L"add_tab_button1");
  left_arrow_ = m_PaintManager.FindControl(L"left_arrow_button");
  right_arrow_ = m_PaintManager.FindControl(L"right_arrow_button");
  if (tab_bar_) tab_bar_->items_layout()->SetDelegate(this);
}

void BrowserTabsBarWnd::AddTab(int tab_id, TabInfo tab, int index) {
  if (!tab_bar_) return;
  auto* item = new BrowserTabItem(tab_id, std::move(tab));
  // Tabs overlap their left neighbour.
  item->SetPadding(RECT{tab_id == 0 ? -10 : -21, 0, 0, 0});
  item->Select(false);
  if (index == -1)
    tab_bar_->Add(item);
  else
    tab_bar_->AddAt(item, index);
  item->SetMaxWidth(156);
  item->SetMinWidth(100);
}

void BrowserTabsBarWnd::SelectTab(int tab_id) {
  if (!tab_bar_) return;
  const int index = tab_bar_->FindTabIndex(tab_id);
  // An unknown id selects the first tab.
  tab_bar_->SelectItem(index == -1 ? 0 : index, false);
}

// With a range of 300, position 0 shows only the right arrow, 300 only the left, and 150 both.
void BrowserTabsBarWnd::ArrowFlagsFromScroll() {
  const SIZE pos = tab_bar_ ? tab_bar_->GetScrollPos() : SIZE{0, 0};
  const SIZE range = tab_bar_ ? tab_bar_->GetScrollRange() : SIZE{0, 0};
  if (pos.cx == 0) {
    show_left_ = false;
    show_right_ = true;
  } else if (pos.cx == range.cx) {
    show_left_ = true;
    show_right_ = false;
  } else {
    show_left_ = show_right_ = true;
  }
}

void BrowserTabsBarWnd::PlaceControls(int arrows_y) {
  // Before initialisation the width and flags are only stored; the window's init notification
  // places the controls from them.
  if (!initialised_) return;
  if (add_button_) {
    add_button_->SetFixedXY(SIZE{content_width_, 8});
    add_button_->NeedParentUpdate();
  }
  if (left_arrow_) {
    left_arrow_->SetFixedXY(SIZE{0, arrows_y});
    left_arrow_->SetVisible(show_left_);
  }
  if (right_arrow_) {
    right_arrow_->SetFixedXY(SIZE{content_width_ - right_arrow_->GetFixedWidth() - 8, arrows_y});
    right_arrow_->SetVisible(show_right_);
  }
}

void BrowserTabsBarWnd::OnLayoutWidths(int needed, int available) {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int w = client.right - client.left;
  // Leaves 32 pixels for the add button when the tabs run out of room. In a window 800 wide, 500
  // needed gives 500, while 900 exceeds 760 and gives 768.
  content_width_ = needed > w - 40 ? w - 32 : needed;
  if (needed > available)
    ArrowFlagsFromScroll();
  else
    show_left_ = show_right_ = false;
  PlaceControls(4);
}

void BrowserTabsBarWnd::UpdateArrowButtons() {
  ArrowFlagsFromScroll();
  if (!initialised_) return;
  if (left_arrow_) left_arrow_->SetVisible(show_left_);
  if (right_arrow_) right_arrow_->SetVisible(show_right_);
}

void BrowserTabsBarWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (Named(msg, add_button_)) {
      LOG(INFO) << "OnCreateTabClick";
      if (delegate_) delegate_->OnCreateTab();
      return;
    }
    if (tab_bar_ && (Named(msg, left_arrow_) || Named(msg, right_arrow_))) {
      SIZE pos = tab_bar_->GetScrollPos();
      pos.cx += Named(msg, left_arrow_) ? -kScrollStep : kScrollStep;
      if (pos.cx < 0) pos.cx = 0;
      tab_bar_->SetScrollPos(pos);
      // The flags are taken from the position read back from the bar, not from the value
      // requested.
      UpdateArrowButtons();
      return;
    }
  } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT && tab_bar_ && msg.pSender == tab_bar_) {
    const int index = tab_bar_->GetCurSel();
    CControlUI* c = tab_bar_->GetItemAt(index);
    auto* item = c ? static_cast<BrowserTabItem*>(c->GetInterface(L"ListContainerElement")) : nullptr;
    // The delegate gets -1 when the selected item is not a tab.
    const int tab_id = item ? item->tab_id() : -1;
    LOG(INFO) << "Tab Changed: tab index: " << index << " tab id: " << tab_id;
    if (delegate_) delegate_->OnTabSelected(tab_id);
    return;
  } else if (msg.sType == L"browsertab_close") {
    // The tab is not removed here, only reported; the index serves the log alone.
    const int tab_id = static_cast<int>(msg.wParam);
    const int index = tab_bar_ ? tab_bar_->FindTabIndex(tab_id) : -1;
    LOG(INFO) << "Tab Destroy : tab index: " << index << " tab id: " << tab_id;
    if (delegate_) delegate_->OnTabClosed(tab_id);
    return;
  } else if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    initialised_ = true;
    PlaceControls(0);
  } else if (msg.sType == DUI_MSGTYPE_SCROLL) {
    UpdateArrowButtons();
  }
  WindowImplBase::Notify(msg);
}

void BrowserTabsBarWnd::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // The window must be created with new, and nothing may use it after this last message. The base
  // class runs first because it still needs the object.
  delete this;
}
