// The suggestion box, headless: the counter and the submit button follow
// what is typed, the close button hides, the picture; and its icon on a
// real X server.
#include "windows/FeedbackWnd.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "testing/xvfb.h"

using namespace DuiLib;
using kit_test::Text;
using kit_test::WindowSize;

namespace {

// Counts submissions, so a click on the disabled button (count stays 0) can be told from one on
// the enabled button (count becomes 1). Each test declares it before the window and destroys the
// window first, so the delegate pointer stays valid.
class Commits : public FeedbackWnd::Delegate {
 public:
  void OnFeedbackCommit() override { ++count; }
  int count = 0;
};

// Empties the thread's message queue and returns instead of waiting for more. Typed keys are only
// posted, so without this the checks would read the box before the keys arrive.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Keys go to the box the way the keyboard sends them.
void Type(FeedbackWnd* wnd, const std::wstring& text) {
  for (wchar_t c : text) PostMessageW(wnd->GetHWND(), WM_CHAR, static_cast<WPARAM>(c), 0);
  Pump();
}

// A key press brings its key-down and its character, as from the keyboard.
void Backspace(FeedbackWnd* wnd, int times) {
  // With times at 0 nothing is posted, which lets the table below mix steps that only type with
  // steps that only delete.
  for (int i = 0; i < times; ++i) {
    PostMessageW(wnd->GetHWND(), WM_KEYDOWN, VK_BACK, 0);
    PostMessageW(wnd->GetHWND(), WM_CHAR, 0x08, 0);
  }
  Pump();
}

bool SubmitEnabled(FeedbackWnd* wnd) { return wnd->m_PaintManager.FindControl(L"report_btn")->IsEnabled(); }

// Creates the window with width and height 0, so the 460 x 366 checked later comes from the window
// itself. The checks are EXPECT because gtest's ASSERT macros need a function returning void;
// after a failure the pointer is still handed back.
FeedbackWnd* MakeFeedback(FeedbackWnd* wnd) {
  EXPECT_NE(wnd->Create(nullptr, L"feedback", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  EXPECT_TRUE(kit_test::Click(wnd, L"input_box"));  // focus for typing
  return wnd;
}

TEST(FeedbackWnd, CounterAndSubmitFollowTheTypedText) {
  Commits commits;
  FeedbackWnd* wnd = MakeFeedback(new FeedbackWnd(&commits));
  EXPECT_EQ(WindowSize(wnd->GetHWND()).cx, 460);
  EXPECT_EQ(WindowSize(wnd->GetHWND()).cy, 366);
  EXPECT_EQ(Text(wnd, L"limit_num"), L"0/200");
  EXPECT_FALSE(SubmitEnabled(wnd));

  // The steps build on one another in a single window: "ab" plus two more characters counts 4, and
  // four backspaces then bring it back to 0. Reordering them changes the expected values.
  struct Step {
    std::wstring typed;
    int backspaces;
    std::wstring text;
    std::wstring counter;
    bool enabled;
  } steps[] = {
      {L"ab", 0, L"ab", L"2/200", true},
      {L"意见", 0, L"ab意见", L"4/200", true},  // characters, not bytes
      {L"", 4, L"", L"0/200", false},
      {L"很好", 0, L"很好", L"2/200", true},
  };
  for (const Step& s : steps) {
    Type(wnd, s.typed);
    Backspace(wnd, s.backspaces);
    EXPECT_EQ(wnd->GetFeedbackText(), s.text);
    EXPECT_EQ(Text(wnd, L"limit_num"), s.counter) << s.typed;
    EXPECT_EQ(SubmitEnabled(wnd), s.enabled) << s.typed;
  }

  // Typing the tip text itself: submit off, the counter as it was.
  std::wstring tip = FeedbackWnd::kTipText;
  // All but the last character is set from code, so one key press completes the tip. The counter
  // still shows the 2 left by the last table step.
  wnd->SetFeedbackText(tip.substr(0, tip.size() - 1));
  Type(wnd, tip.substr(tip.size() - 1));
  EXPECT_EQ(wnd->GetFeedbackText(), tip);
  EXPECT_FALSE(SubmitEnabled(wnd));
  EXPECT_EQ(Text(wnd, L"limit_num"), L"2/200");

  // At most 200 characters.
  wnd->SetFeedbackText(std::wstring(199, L'好'));
  // From 199 characters, the first typed one becomes the 200th and the second is dropped.
  Type(wnd, L"多余");
  EXPECT_EQ(wnd->GetFeedbackText(), std::wstring(199, L'好') + L"多");
  EXPECT_EQ(Text(wnd, L"limit_num"), L"200/200");
  // The limit holds for text set from code too: 250 characters are cut to 200.
  wnd->SetFeedbackText(std::wstring(250, L'a'));
  EXPECT_EQ(wnd->GetFeedbackText().size(), 200u);
  DestroyWindow(wnd->GetHWND());
}

TEST(FeedbackWnd, SubmitTellsTheDelegateAndCloseOnlyHides) {
  Commits commits;
  bool deleted = false;
  FeedbackWnd* wnd = MakeFeedback(new kit_test::Tracked<FeedbackWnd>(&deleted, static_cast<FeedbackWnd::Delegate*>(&commits)));
  // The click itself succeeds even though the button is disabled; only the count shows that
  // nothing was submitted.
  ASSERT_TRUE(kit_test::Click(wnd, L"report_btn"));
  EXPECT_EQ(commits.count, 0);  // disabled while empty
  ASSERT_TRUE(kit_test::Click(wnd, L"input_box"));
  Type(wnd, L"希望多一些练习");
  ASSERT_TRUE(SubmitEnabled(wnd));
  ASSERT_TRUE(kit_test::Click(wnd, L"report_btn"));
  EXPECT_EQ(commits.count, 1);

  ASSERT_TRUE(kit_test::Click(wnd, L"btnClose"));
  // Closing leaves both the window handle and the object alive, so the same object can be shown
  // again. Only DestroyWindow below frees it.
  EXPECT_FALSE(IsWindowVisible(wnd->GetHWND()));
  EXPECT_FALSE(deleted);
  // The main window clears the text before showing it again.
  wnd->SetFeedbackText(L"");
  wnd->ShowWindow(true);
  EXPECT_EQ(wnd->GetFeedbackText(), L"");
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);

  // Without Create there is no box to hold the text, so setting it has no effect and reading gives
  // an empty string; both calls must still work.
  FeedbackWnd never_created(&commits);
  never_created.SetFeedbackText(L"x");
  EXPECT_EQ(never_created.GetFeedbackText(), L"");
}

TEST(FeedbackWndPicture, LooksLikeTheReference) {
  Commits commits;
  FeedbackWnd* wnd = MakeFeedback(new FeedbackWnd(&commits));
  Type(wnd, L"老师讲得很清楚，希望课后多一些练习题。");
  ASSERT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("ui_feedback_st.png")));
  DestroyWindow(wnd->GetHWND());

  // Made without MakeFeedback, because that helper clicks into the box and this picture is of the
  // untouched window.
  FeedbackWnd* empty = new FeedbackWnd(&commits);
  ASSERT_NE(empty->Create(nullptr, L"feedback", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  ASSERT_TRUE(kit_test::WaitPainted(empty->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(empty->GetHWND(), kit_test::DataPath("ui_feedback_st_empty.png")));
  DestroyWindow(empty->GetHWND());
}

// Last: it switches the process to the X display.
TEST(FeedbackWndIcon, CarriesTheProgramIconOnTheScreen) {
  testing_support::XvfbDisplay xvfb;
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  Commits commits;
  FeedbackWnd* wnd = new FeedbackWnd(&commits);
  ASSERT_NE(wnd->Create(nullptr, L"feedback", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  HWND hwnd = wnd->GetHWND();
  HICON big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  HICON small = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  EXPECT_EQ(kit_test::IconSize(big).cx, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(kit_test::IconSize(small).cx, GetSystemMetrics(SM_CXSMICON));
  std::string shown;
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    // The X window id can still be 0 on the first tries; returning false keeps the messages
    // pumping until it exists.
    unsigned long id = win32_GetX11Window(hwnd);
    if (!id) return false;
    // xprop runs again on each try because the icon property may be set after the window appears.
    // The last output stays in shown for the failure message.
    shown = kit_test::CommandOutput("xprop -display " + xvfb.name() + " -id " + std::to_string(id) +
                                    " _NET_WM_ICON");
    return shown.find("Icon (") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("Icon (32 x 32)"), std::string::npos) << shown;
  DestroyWindow(hwnd);
  // Runs after the window is destroyed and before xvfb leaves scope, so the backend is shut down
  // while its display still exists.
  win32_ShutdownDisplayBackend();
}

}  // namespace
