// The tab bar window with its strip on a real kit window: adding tabs,
// their padding, close buttons and icons, selection by tab id, the close
// notification, the arrows and add button as the tabs outgrow the window,
// removal and hiding, the name's tooltip, and a look at six tabs.
#include "windows/BrowserTabsBarWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"

namespace {

struct Recorder : BrowserTabsBarWnd::Delegate {
  void OnCreateTab() override { heard.push_back("create"); }
  void OnTabSelected(int tab_id) override { heard.push_back("selected " + std::to_string(tab_id)); }
  void OnTabClosed(int tab_id) override { heard.push_back("closed " + std::to_string(tab_id)); }
  std::vector<std::string> heard;
};

class TabsBar : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    wnd_ = new BrowserTabsBarWnd(&recorder_);
    hwnd_ = wnd_->Create(nullptr, L"tabs", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0);
    ASSERT_NE(hwnd_, nullptr);
    Resize(600);
    bar_ = wnd_->tab_bar();
    ASSERT_NE(bar_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    Drain();
  }
  void Resize(int width) {
    MoveWindow(hwnd_, 0, 0, width, 40, FALSE);
    Layout();
  }
  void Layout() {
    wnd_->m_PaintManager.UpdateLayout();
    wnd_->m_PaintManager.UpdateLayout();  // the buttons placed by the first pass
    wnd_->m_PaintManager.PaintNow();
  }
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  BrowserTabItem* Item(int index) {
    DuiLib::CControlUI* c = bar_->GetItemAt(index);
    return c ? static_cast<BrowserTabItem*>(c->GetInterface(L"ListContainerElement")) : nullptr;
  }
  void AddSix() {
    const TabInfo tabs[] = {{1, "白板", 0, "", {}},
                            {2, "Pictures of the lesson", 1, "", {}},
                            {3, "Slides", 2, "", {}},
                            {1, "", 2, "", {}},
                            {2, "A very long tab name that is cut with an ellipsis 😀😀😀", 2, "", {}},
                            {3, "课件 3", 2, "", {}}};
    for (int i = 0; i < 6; ++i) wnd_->AddTab(i, tabs[i], -1);
    Layout();
  }
  bool Visible(const wchar_t* name) { return aulix_test::Visible(wnd_, name); }

  Recorder recorder_;
  BrowserTabsBarWnd* wnd_ = nullptr;
  HWND hwnd_ = nullptr;
  BrowserTabBar* bar_ = nullptr;
};

TEST_F(TabsBar, TabsOverlapAndShowCloseButtonsByTheirSource) {
  AddSix();
  ASSERT_EQ(bar_->GetCount(), 6);
  for (int i = 0; i < 6; ++i) {
    BrowserTabItem* item = Item(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetIndex(), i);
    EXPECT_EQ(item->GetPadding().left, i == 0 ? -10 : -21);
    EXPECT_EQ(item->GetMaxWidth(), 156);
    EXPECT_EQ(item->GetMinWidth(), 100);
    EXPECT_GE(item->GetWidth(), 100);
    EXPECT_LE(item->GetWidth(), 156);
    ASSERT_NE(item->close_button(), nullptr);
    EXPECT_EQ(item->close_button()->IsVisible(), i >= 2) << i;
    EXPECT_FALSE(item->IsSelected());
  }
  EXPECT_EQ(Item(4)->GetTabName(), "A very long tab name that is cut with an ellipsis 😀😀😀");
  // The name stays inside its item.
  DuiLib::CControlUI* name = wnd_->m_PaintManager.FindSubControlByName(Item(4), L"tab_name");
  ASSERT_NE(name, nullptr);
  EXPECT_LE(name->GetWidth(), 84);
  EXPECT_LE(name->GetPos().right, Item(4)->GetPos().right);
}

// The classroom's first four tabs over a board's width: the strip has room,
// so each tab is at its widest and its name shows whole.
TEST_F(TabsBar, FourTabsWithRoomShowTheirNamesWhole) {
  Resize(780);
  const TabInfo tabs[] = {
      {3, "分数", 0, "", {}}, {1, "白板01", 1, "", {}}, {2, "图形", 2, "", {}}, {1, "白板02", 2, "", {}}};
  for (int i = 0; i < 4; ++i) wnd_->AddTab(i, tabs[i], -1);
  Layout();
  EXPECT_FALSE(Visible(L"right_arrow_button"));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Item(i)->GetWidth(), 156);
    DuiLib::CControlUI* name = wnd_->m_PaintManager.FindSubControlByName(Item(i), L"tab_name");
    ASSERT_NE(name, nullptr);
    // Beside the icon and the spaces, and the close button where it shows.
    EXPECT_EQ(name->GetWidth(), Item(i)->close_button()->IsVisible() ? 64 : 80);
  }
  const std::string path = aulix_test::ShotPath("browser_tabs_bar_four.png");
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, path));
  std::printf("screenshot: %s\n", path.c_str());
}

TEST_F(TabsBar, SelectionByTabIdAndIcons) {
  wnd_->AddTab(7, TabInfo{2, "only", 2, "", {}}, -1);
  Layout();
  EXPECT_EQ(bar_->FindTabIndex(7), -1);  // one item: never found
  wnd_->SelectTab(42);
  EXPECT_EQ(bar_->GetCurSel(), 0);
  EXPECT_EQ(recorder_.heard, (std::vector<std::string>{"selected 7"}));
  EXPECT_STREQ(Item(0)->icon()->GetBkImage(), L"images/browser_tabs_bar/icon_image.png");
  bar_->RemoveAll();

  AddSix();
  recorder_.heard.clear();
  EXPECT_EQ(bar_->FindTabIndex(3), 3);
  EXPECT_EQ(bar_->FindTabIndex(99), -1);
  wnd_->SelectTab(2);
  wnd_->SelectTab(99);  // unknown: the first tab
  EXPECT_EQ(recorder_.heard, (std::vector<std::string>{"selected 2", "selected 0"}));
  EXPECT_STREQ(Item(0)->icon()->GetBkImage(), L"images/browser_tabs_bar/icon_broad.png");
  EXPECT_STREQ(Item(2)->icon()->GetBkImage(), L"images/browser_tabs_bar/icon_ppt_gray.png");
  // Keys move the selection as the kit's list does.
  DuiLib::TEventUI key;
  key.Type = DuiLib::UIEVENT_KEYDOWN;
  key.chKey = VK_END;
  bar_->DoEvent(key);
  EXPECT_EQ(bar_->GetCurSel(), 5);
  key.chKey = VK_LEFT;
  bar_->DoEvent(key);
  EXPECT_EQ(bar_->GetCurSel(), 4);

  // Removing the selected tab selects the nearest; hiding it selects none.
  bar_->RemoveAt(4);
  EXPECT_EQ(bar_->GetCurSel(), 4);  // the tab that took its place
  EXPECT_EQ(Item(4)->tab_id(), 5);
  EXPECT_TRUE(Item(4)->IsSelected());
  Item(4)->SetVisible(false);
  EXPECT_EQ(bar_->GetCurSel(), -1);
}

TEST_F(TabsBar, CloseButtonAndAddButtonNotify) {
  AddSix();
  ASSERT_TRUE(aulix_test::Click(wnd_, L"add_tab_button1"));
  DuiLib::CControlUI* close = Item(3)->close_button();
  const LPARAM at = aulix_test::CentreOf(close);
  PostMessageW(hwnd_, WM_MOUSEMOVE, 0, at);
  PostMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(hwnd_, WM_LBUTTONUP, 0, at);
  testing_support::PumpUntil([&] { return recorder_.heard.size() >= 2 && recorder_.heard.back() == "closed 3"; });
  ASSERT_GE(recorder_.heard.size(), 2u);
  EXPECT_EQ(recorder_.heard.front(), "create");
  EXPECT_EQ(recorder_.heard.back(), "closed 3");
  // A close notification for an item that went harms nothing.
  bar_->RemoveAt(3);
  wnd_->m_PaintManager.SendNotify(bar_, L"browsertab_close", 3, 0, false);
  EXPECT_EQ(recorder_.heard.back(), "closed 3");
}

TEST_F(TabsBar, ArrowsAndAddButtonFollowTheScroll) {
  Resize(400);
  AddSix();
  // Six overlapping tabs of at least 100 pixels need 485 of the strip's 360.
  RECT client{};
  GetClientRect(hwnd_, &client);
  DuiLib::CControlUI* add = wnd_->m_PaintManager.FindControl(L"add_tab_button1");
  EXPECT_EQ(add->GetFixedXY().cx, client.right - 32);
  EXPECT_FALSE(Visible(L"left_arrow_button"));
  EXPECT_TRUE(Visible(L"right_arrow_button"));
  const SIZE range = bar_->GetScrollRange();
  ASSERT_GT(range.cx, 50);
  ASSERT_TRUE(aulix_test::Click(wnd_, L"right_arrow_button"));
  EXPECT_EQ(bar_->GetScrollPos().cx, 50);
  EXPECT_TRUE(Visible(L"left_arrow_button"));
  EXPECT_TRUE(Visible(L"right_arrow_button"));

  wnd_->SelectTab(3);
  Layout();
  const std::string path = aulix_test::ShotPath("browser_tabs_bar.png");
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, path));
  std::printf("screenshot: %s\n", path.c_str());

  bar_->SetScrollPos(SIZE{range.cx, 0});
  wnd_->m_PaintManager.SendNotify(bar_, DUI_MSGTYPE_SCROLL, 0, 0, false);
  EXPECT_TRUE(Visible(L"left_arrow_button"));
  EXPECT_FALSE(Visible(L"right_arrow_button"));
  ASSERT_TRUE(aulix_test::Click(wnd_, L"left_arrow_button"));
  EXPECT_EQ(bar_->GetScrollPos().cx, range.cx - 50);

  // The wheel scrolls by the same step, or with "scrollselect" moves the
  // selection, as the kit's lists do.
  DuiLib::TEventUI wheel;
  wheel.Type = DuiLib::UIEVENT_SCROLLWHEEL;
  wheel.wParam = MAKEWPARAM(0, 0);  // up
  Item(1)->DoEvent(wheel);  // from an item, as the pointer over it sends it
  EXPECT_EQ(bar_->GetScrollPos().cx, range.cx - 100);
  wheel.wParam = MAKEWPARAM(1, 0);  // down
  bar_->DoEvent(wheel);
  EXPECT_EQ(bar_->GetScrollPos().cx, range.cx - 50);
  EXPECT_EQ(bar_->GetCurSel(), 3);
  bar_->SetAttribute(L"scrollselect", L"true");
  bar_->DoEvent(wheel);
  EXPECT_EQ(bar_->GetCurSel(), 4);
  wheel.wParam = MAKEWPARAM(0, 0);
  Item(4)->DoEvent(wheel);
  Item(3)->DoEvent(wheel);
  EXPECT_EQ(bar_->GetCurSel(), 2);
  bar_->SetAttribute(L"scrollselect", L"false");

  // Wide enough: no arrows, the add button right after the tabs.
  Resize(1200);
  EXPECT_FALSE(Visible(L"left_arrow_button"));
  EXPECT_FALSE(Visible(L"right_arrow_button"));
  EXPECT_LT(add->GetFixedXY().cx, 1200 - 40);
  EXPECT_EQ(add->GetFixedXY().cx, Item(5)->GetPos().right - bar_->GetPos().left);
}

TEST_F(TabsBar, TheNameShowsWholeInATooltipBelowTheItem) {
  AddSix();
  BrowserTabItem* item = Item(2);
  const RECT r = item->GetPos();
  SendMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2, 8));
  HWND tip = item->tooltip_window();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(IsWindowVisible(tip));
  RECT tr{};
  GetWindowRect(tip, &tr);
  POINT expected{(r.left + r.right) / 2, r.bottom + 10};
  ClientToScreen(hwnd_, &expected);
  EXPECT_EQ(tr.left, expected.x);
  EXPECT_EQ(tr.top, expected.y);
  SendMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(590, 38));
  EXPECT_FALSE(IsWindowVisible(tip));
}

}  // namespace
