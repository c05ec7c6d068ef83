// The quick phrases popup: its five rows from the phrases, a click on a row
// calls the delegate with its number, losing activation hides it, a layout
// short of a row keeps its own texts; and its picture.
#include "classroom/quick_talk_wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"

namespace {

class Chosen : public quick_talk_wnd::delegate {
 public:
  void OnQuickTalkSelected(int index) override { picked.push_back(index); }
  std::vector<int> picked;
};

QuickTalkTexts Phrases() {
  return QuickTalkTexts{{L"老师，我听不见您说话", L"老师，我看不见课件", L"老师，请再讲一遍",
                         L"好的，我明白了", L"老师，我的网络有点卡，请稍等一下再继续讲好吗"}};
}

TEST(QuickTalkWnd, ARowCallsTheDelegateWithItsNumber) {
  Chosen chosen;
  auto* wnd = new quick_talk_wnd(Phrases(), &chosen);
  ASSERT_NE(wnd->Create(nullptr, L"quick", WS_POPUP, 0, 100, 100, 0, 0), nullptr);
  HWND hwnd = wnd->GetHWND();
  wnd->ShowWindow(true);
  EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 200);
  EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 160);
  EXPECT_EQ(kit_test::Text(wnd, L"name3"), L"老师，请再讲一遍");
  EXPECT_EQ(kit_test::Text(wnd, L"name5"), L"老师，我的网络有点卡，请稍等一下再继续讲好吗");
  ASSERT_TRUE(kit_test::Click(wnd, L"name3"));
  ASSERT_TRUE(kit_test::Click(wnd, L"name1"));
  EXPECT_EQ(chosen.picked, (std::vector<int>{3, 1}));

  wnd->m_PaintManager.PaintNow();
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd, "quick_talk_wnd.png"));

  // Another window taking the activation hides the popup.
  EXPECT_TRUE(IsWindowVisible(hwnd));
  SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  DestroyWindow(hwnd);  // the window deletes itself
}

// The same window over a layout without "name5".
class FourRows : public quick_talk_wnd {
 public:
  using quick_talk_wnd::quick_talk_wnd;

 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"200,160\"><VerticalLayout>"
           L"<Button name=\"name1\" text=\"老师，我听不见您说话\" /><Button name=\"name2\" text=\"老师，我听不见您说话\" />"
           L"<Button name=\"name3\" text=\"老师，我听不见您说话\" /><Button name=\"name4\" text=\"老师，我听不见您说话\" />"
           L"</VerticalLayout></Window>";
  }
};

TEST(QuickTalkWnd, ALayoutShortOfARowKeepsItsTexts) {
  Chosen chosen;
  auto* wnd = new FourRows(Phrases(), &chosen);
  ASSERT_NE(wnd->Create(nullptr, L"quick", WS_POPUP, 0, 100, 100, 0, 0), nullptr);
  for (const wchar_t* name : {L"name1", L"name2", L"name3", L"name4"})
    EXPECT_EQ(kit_test::Text(wnd, name), L"老师，我听不见您说话") << name;
  DestroyWindow(wnd->GetHWND());
}

}  // namespace
