// Menus: opened at a point, a row chosen by click or keys sends "menu_msg"
// to the owner with the row, Escape closes without one; the rich edit's
// context menu.
#include "UIlib.h"

#include <gtest/gtest.h>

#include "kit_test_window.h"
#include "testing/ui_loop.h"

using namespace DuiLib;
using kit_test::LayoutWnd;

namespace {

const wchar_t kOwner[] =
    L"<Window size=\"300,200\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
    L"<RichEdit name=\"input\" height=\"80\" text=\"hello\" /><Control /></VerticalLayout></Window>";

// The disabled row sits between two usable ones, so both a click on it and keys moving past it can
// be tested.
const wchar_t kMenu[] =
    L"<Window><Menu name=\"menu\">"
    L"<MenuElement name=\"Menu_Copy\" text=\"复制\" />"
    L"<MenuElement name=\"Menu_Off\" text=\"不可用\" enabled=\"false\" />"
    L"<MenuElement name=\"Menu_Paste\" text=\"粘贴\" />"
    L"</Menu></Window>";

// Records the menu_msg rows by the name of the element in lParam, while it
// is still alive.
class Owner : public LayoutWnd {
 public:
  using LayoutWnd::LayoutWnd;
  // Names and not pointers, because the rows may not outlive the menu.
  std::vector<std::wstring> chosen;

 protected:
  void Notify(TNotifyUI& msg) override {
    if (msg.sType == DUI_MSGTYPE_MENU_MSG) {
      auto* row = reinterpret_cast<CControlUI*>(msg.lParam);
      // The chosen row arrives twice, as sender and in lParam, and both must be the same control.
      EXPECT_EQ(row, msg.pSender);
      chosen.push_back(row ? row->GetName().str() : L"?");
    }
    // Passed on, so that the message is also recorded in seen.
    LayoutWnd::Notify(msg);
  }
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 20, 20, 0, 0), nullptr);
    w.m_PaintManager.UpdateLayout();
  }
  void TearDown() override { DestroyWindow(w.GetHWND()); }
  // Returns null if Init made no window. Nothing here deletes the menu; tests follow its life
  // through menu_hwnd, which Gone watches.
  CMenuWnd* Open(POINT at) {
    auto* m = new CMenuWnd;
    menu_hwnd = m->Init(&w.m_PaintManager, kMenu, at);
    return menu_hwnd ? m : nullptr;
  }
  // Closing may need further messages, so they are pumped until the handle is dead; false means
  // the menu stayed open.
  bool Gone() { return testing_support::PumpUntil([&] { return !IsWindow(menu_hwnd); }); }
  Owner w{kOwner};
  HWND menu_hwnd = nullptr;
};

TEST_F(MenuTest, OpensAtThePointSizedToItsRows) {
  CMenuWnd* m = Open(POINT{100, 120});
  ASSERT_NE(m, nullptr);
  RECT r{};
  GetWindowRect(menu_hwnd, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
  EXPECT_GE(r.right - r.left, 100);
  m->m_PaintManager.UpdateLayout();
  CControlUI* last = m->m_PaintManager.FindControl(L"Menu_Paste");
  ASSERT_NE(last, nullptr);
  EXPECT_GT(last->GetHeight(), 10);
  // Row positions are relative to the menu, so the last bottom edge must fit within the window's
  // height.
  EXPECT_LE(last->GetPos().bottom, r.bottom - r.top);
  EXPECT_TRUE(IsWindowVisible(menu_hwnd));
  kit_test::Key(menu_hwnd, VK_ESCAPE);
  ASSERT_TRUE(Gone());
  EXPECT_TRUE(w.chosen.empty());
}

TEST_F(MenuTest, ClickOnARowSendsMenuMsgAndCloses) {
  CMenuWnd* m = Open(POINT{100, 100});
  ASSERT_NE(m, nullptr);
  m->m_PaintManager.UpdateLayout();
  // A disabled row does nothing.
  kit_test::Click(menu_hwnd, m->m_PaintManager.FindControl(L"Menu_Off"));
  // The menu must also still be open, as the next click goes to the same window.
  EXPECT_TRUE(w.chosen.empty());
  kit_test::Click(menu_hwnd, m->m_PaintManager.FindControl(L"Menu_Paste"));
  EXPECT_EQ(w.chosen, std::vector<std::wstring>{L"Menu_Paste"});
  ASSERT_TRUE(Gone());
  // Counted again once the menu is gone, so that closing cannot have sent a second message.
  EXPECT_EQ(w.chosen.size(), 1u);
}

TEST_F(MenuTest, KeysPickARowPastDisabledOnes) {
  ASSERT_NE(Open(POINT{100, 100}), nullptr);
  // The first Down reaches Menu_Copy, the second skips Menu_Off and reaches Menu_Paste.
  kit_test::Key(menu_hwnd, VK_DOWN);
  kit_test::Key(menu_hwnd, VK_DOWN);
  kit_test::Key(menu_hwnd, VK_RETURN);
  EXPECT_EQ(w.chosen, std::vector<std::wstring>{L"Menu_Paste"});
  ASSERT_TRUE(Gone());
}

TEST_F(MenuTest, LosingActivationClosesTheMenu) {
  ASSERT_NE(Open(POINT{100, 100}), nullptr);
  // Activating the owner takes activation from the menu, which must close without choosing.
  SetActiveWindow(w.GetHWND());
  ASSERT_TRUE(Gone());
  EXPECT_TRUE(w.chosen.empty());
}

TEST_F(MenuTest, BadLayoutOpensNothing) {
  auto* m = new CMenuWnd;
  // The elements are never closed, so the parser rejects the text and Init returns null.
  EXPECT_EQ(m->Init(&w.m_PaintManager, L"<Window><Menu>", POINT{0, 0}), nullptr);
  // Searches top-level windows by class, to show that the failed Init left none behind.
  EXPECT_EQ(FindWindowW(L"MenuWnd", nullptr), nullptr);
}

TEST_F(MenuTest, RichEditContextMenuSendsTheEditRows) {
  CControlUI* input = w.m_PaintManager.FindControl(L"input");
  ASSERT_NE(input, nullptr);
  // A client point inside the edit, which is 80 high at the top. WM_CONTEXTMENU takes screen
  // coordinates, hence the conversion.
  POINT pt{30, 30};
  ClientToScreen(w.GetHWND(), &pt);
  SendMessageW(w.GetHWND(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w.GetHWND()), MAKELPARAM(pt.x, pt.y));
  // This menu is opened by the edit and not through Open, so its handle is found by class and
  // stored for Gone.
  menu_hwnd = FindWindowW(L"MenuWnd", nullptr);
  ASSERT_NE(menu_hwnd, nullptr);
  RECT r{};
  GetWindowRect(menu_hwnd, &r);
  EXPECT_EQ(r.left, pt.x);
  EXPECT_EQ(r.top, pt.y);
  // With no row picked yet, one Down lands on the first, Menu_Cut.
  kit_test::Key(menu_hwnd, VK_DOWN);
  kit_test::Key(menu_hwnd, VK_RETURN);
  EXPECT_EQ(w.chosen, std::vector<std::wstring>{L"Menu_Cut"});
  ASSERT_TRUE(Gone());
}

}  // namespace
