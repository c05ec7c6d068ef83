// The tray menu's results and the test result popup, headless.
#include <gtest/gtest.h>

#include <string>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "windows/ui_test_feedback.h"
#include "windows/ui_traymenu.h"

using namespace DuiLib;
using kit_test::Tracked;
using kit_test::Visible;
using kit_test::WindowSize;

namespace {


// Another window that takes the activation when it receives WM_APP.
class Activator : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"traymenu_test_other"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  // Returns the layout itself as XML instead of a file name, so this window needs no skin file.
  CDuiString GetSkinFile() override {
    return L"<Window size=\"300,200\"><VerticalLayout bkcolor=\"#FFEEEEEE\" /></Window>";
  }
  // Sets bHandled for every message: true for WM_APP only, so the others go on to the normal
  // handling.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    bHandled = uMsg == WM_APP;
    if (bHandled) SetForegroundWindow(m_hWnd);
    return 0;
  }
};

// The flag turns true when the menu is deleted, so it must outlive the menu. The window stays
// hidden until it is shown.
ui_traymenu* MakeMenu(bool* deleted) {
  auto* menu = new Tracked<ui_traymenu>(deleted);
  EXPECT_NE(menu->Create(nullptr, L"traymenu", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  return menu;
}

TEST(UiTraymenu, ButtonsAndLosingActivationGiveTheirResults) {
  struct Case {
    const wchar_t* click;
    UINT result;
  } cases[] = {{L"btnQuit", ui_traymenu::kQuit}, {L"btnShowMain", ui_traymenu::kShowMain}};
  for (const Case& c : cases) {
    bool deleted = false;
    ui_traymenu* menu = MakeMenu(&deleted);
    EXPECT_EQ(WindowSize(menu->GetHWND()).cx, 105);
    EXPECT_EQ(WindowSize(menu->GetHWND()).cy, 64);
    // Queued before ShowModal, whose loop then takes it. ShowModal blocks, so a click placed after
    // it would come too late.
    ASSERT_TRUE(kit_test::PostClick(menu, c.click));
    EXPECT_EQ(menu->ShowModal(), c.result) << c.click;
    // The menu has deleted itself by the time ShowModal returns; the pointer is dead from here on.
    EXPECT_TRUE(deleted);
  }

  Activator other;
  ASSERT_NE(other.Create(nullptr, L"other", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  bool deleted = false;
  ui_traymenu* menu = MakeMenu(&deleted);
  // Posted, so it is handled inside the menu's own loop. The other window then takes the
  // activation from a menu that is already running.
  PostMessageW(other.GetHWND(), WM_APP, 0, 0);
  EXPECT_EQ(menu->ShowModal(), ui_traymenu::kDeactivated);
  EXPECT_TRUE(deleted);
  // The other window lives on the stack, so its window has to go before the object does.
  DestroyWindow(other.GetHWND());
}

// Counts the hides, so a test can tell one callback from two.
class HiddenCounter : public ui_test_feedback::ui_test_feedback_callback {
 public:
  void OnFeedbackHidden() override { ++hidden; }
  int hidden = 0;
};

// A wrong control name gives a text that matches no picture, so the comparison fails instead of
// the test crashing.
std::wstring Image(ui_test_feedback* popup, const wchar_t* name) {
  CControlUI* control = popup->m_PaintManager.FindControl(name);
  return control ? control->GetBkImage() : L"<missing>";
}

// Posts the hide timer's tick instead of waiting three seconds for it.
bool Tick(ui_test_feedback* popup) {
  // Carries the id of the popup's own hide timer, so it takes the same path as a real tick. The
  // result is false if the popup has not gone when the pumping gives up.
  PostMessageW(popup->GetHWND(), WM_TIMER, ui_test_feedback::kTimerHide, 0);
  return testing_support::PumpUntil([&] { return !IsWindowVisible(popup->GetHWND()); });
}

TEST(UiTestFeedback, ColumnsStarsAndMarksFollowTheResults) {
  HiddenCounter counter;
  bool deleted = false;
  auto* popup = new Tracked<ui_test_feedback>(&deleted, &counter);
  ASSERT_NE(popup->Create(nullptr, L"test_feedback", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(WindowSize(popup->GetHWND()).cx, 298);
  EXPECT_EQ(WindowSize(popup->GetHWND()).cy, 302);
  // The stars depend on the type. With one column, right gives 3 and wrong 0. With two, one right
  // gives 2 and both give 3. With three, each right answer gives one star. Types 4 and 0 show no
  // column and no star, whatever the results are.
  struct Case {
    bool r1, r2, r3;
    int type;
    const char* shown;  // columns 1-3, then separators 1-2
    int stars;
  } cases[] = {
      {true, false, false, 1, "10000", 3},  {false, false, false, 1, "10000", 0},
      {true, false, false, 2, "11010", 2},  {false, true, false, 2, "11010", 2},
      {true, true, false, 2, "11010", 3},   {false, false, false, 2, "11010", 0},
      {true, true, false, 3, "11111", 2},   {true, false, false, 3, "11111", 1},
      {true, true, true, 3, "11111", 3},    {false, false, false, 3, "11111", 0},
      {true, false, true, 4, "00000", 0},   {true, true, true, 0, "00000", 0},
  };
  // In the order of the digits in shown: "11010" means columns 1 and 2 with the first separator
  // between them.
  const wchar_t* parts[] = {L"feedbacklayout1", L"feedbacklayout2", L"feedbacklayout3", L"split1", L"split2"};
  const std::wstring folder = L"images_st/test_feedback/";
  int hidden = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r1 << c.r2 << c.r3 << " type " << c.type);
    popup->update_state(c.r1, c.r2, c.r3, c.type);
    EXPECT_TRUE(IsWindowVisible(popup->GetHWND()));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Visible(popup, parts[i]), c.shown[i] == '1') << i;
    EXPECT_EQ(Image(popup, L"bg"), folder + L"bg_star" + std::to_wstring(c.stars) + L".png");
    const bool results[] = {c.r1, c.r2, c.r3};
    // All three marks are checked, also those in hidden columns: type 1 with only r1 true has
    // 1_right.png, 2_wrong.png and 3_wrong.png.
    for (int i = 0; i < 3; ++i) {
      std::wstring n = std::to_wstring(i + 1);
      EXPECT_EQ(Image(popup, (L"ctlRes" + n).c_str()), folder + n + (results[i] ? L"_right.png" : L"_wrong.png"));
    }
    // Each round ends hidden, so the next update_state has to show the popup again, and each hide
    // must reach the callback exactly once.
    ASSERT_TRUE(Tick(popup));
    EXPECT_EQ(counter.hidden, ++hidden);
  }
  EXPECT_FALSE(deleted);  // kept for the next test
  DestroyWindow(popup->GetHWND());
  EXPECT_TRUE(deleted);
}

TEST(UiTestFeedback, ASecondResultRestartsTheTimerAndHidesOnce) {
  HiddenCounter counter;
  auto* popup = new ui_test_feedback(&counter);
  ASSERT_NE(popup->Create(nullptr, L"test_feedback", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  popup->update_state(true, false, false, 1);
  // Comes while the first result is still showing, with no tick between them, so one tick must end
  // both.
  popup->update_state(false, true, false, 2);
  ASSERT_TRUE(Tick(popup));
  EXPECT_EQ(counter.hidden, 1);
  // The tick stopped the timer: the popup stays hidden until the next result.
  PostMessageW(popup->GetHWND(), WM_NULL, 0, 0);
  // Empties the thread's queue without blocking; a second hide waiting there would raise the
  // counter.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(IsWindowVisible(popup->GetHWND()));
  EXPECT_EQ(counter.hidden, 1);
  DestroyWindow(popup->GetHWND());

  // Without a callback the popup still hides.
  auto* alone = new ui_test_feedback(nullptr);
  ASSERT_NE(alone->Create(nullptr, L"test_feedback", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  // Type 4 shows no columns, yet the popup itself appears and its timer runs as for the other
  // types.
  alone->update_state(true, true, true, 4);
  EXPECT_TRUE(Tick(alone));
  DestroyWindow(alone->GetHWND());
}

TEST(TrayAndTestFeedbackPictures, LookLikeTheReferences) {
  bool deleted = false;
  ui_traymenu* menu = MakeMenu(&deleted);
  // Shown without ShowModal and without being activated, since losing the activation is what ends
  // this menu.
  ShowWindow(menu->GetHWND(), SW_SHOWNOACTIVATE);
  ASSERT_TRUE(kit_test::WaitPainted(menu->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(menu->GetHWND(), kit_test::DataPath("traymenu.png")));
  DestroyWindow(menu->GetHWND());

  auto* popup = new ui_test_feedback(nullptr);
  ASSERT_NE(popup->Create(nullptr, L"test_feedback", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  struct Shot {
    bool r1, r2, r3;
    int type;
    const char* reference;
  } shots[] = {{true, false, false, 1, "test_feedback_1.png"},
               {true, false, false, 2, "test_feedback_2.png"},
               {true, true, false, 3, "test_feedback_3.png"}};
  // The popup stays up between the shots, so each one also shows that nothing of the previous
  // result is left behind.
  for (const Shot& s : shots) {
    popup->update_state(s.r1, s.r2, s.r3, s.type);
    ASSERT_TRUE(kit_test::WaitPainted(popup->GetHWND()));
    EXPECT_TRUE(testing_support::MatchesReferencePng(popup->GetHWND(), kit_test::DataPath(s.reference)))
        << s.reference;
  }
  DestroyWindow(popup->GetHWND());
}

}  // namespace
