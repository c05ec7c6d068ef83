// The tooltip and the corner button strip, headless: sizes, which buttons
// show after each click, the return button, their pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "common/windows/Tooltip.h"
#include "windows/TopRightCornerWnd.h"

using namespace DuiLib;
using kit_test::Tracked;
using kit_test::Visible;
using kit_test::WindowSize;

namespace {


// Keeps its object once the window is gone, so calls after that can be seen.
class KeptTooltip : public Tooltip {
 protected:
  // Skips the base handling of the last window message, which for a tooltip made with new ends the
  // object, as the deleted flag in the first test shows. These tooltips live on the stack, so
  // nothing may delete them.
  void OnFinalMessage(HWND) override {}
};

// Measures with the tooltip's own paint manager and its font 0, so the expected widths follow the
// font in use instead of fixed numbers.
int TextWidth(Tooltip* tip, const std::wstring& text) {
  HDC dc = GetDC(tip->GetHWND());
  SIZE s = CRenderEngine::GetTextSize(dc, &tip->m_PaintManager, text.c_str(), 0, DT_SINGLELINE);
  ReleaseDC(tip->GetHWND(), dc);
  return s.cx;
}

// Hands the same pointer back so that it can wrap a new expression. A failed creation is only
// recorded here, because ASSERT needs a function that returns void.
Tooltip* MakeTooltip(Tooltip* tip) {
  EXPECT_NE(tip->Create(nullptr, L"tooltip", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  return tip;
}

TEST(Tooltip, SizesToTheTextPlusTwentyAndKeepsItsPlace) {
  bool deleted = false;
  Tooltip* tip = MakeTooltip(new Tracked<Tooltip>(&deleted));
  // Created at 0 by 0, so this width and the label text come from the tooltip itself, before the
  // first ShowTip.
  EXPECT_EQ(WindowSize(tip->GetHWND()).cx, 150);
  EXPECT_EQ(kit_test::Text(tip, L"tiptext_label"), L"hello world");
  // Moves without resizing. ShowTip must later change the size and leave 300, 200 alone.
  SetWindowPos(tip->GetHWND(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const std::wstring hint = L"未连接,点击重试";
  const std::wstring very_long(120, L'笔');
  // Guards the third case: only a text this wide shows that a long tip is neither cut nor wrapped.
  ASSERT_GT(TextWidth(tip, very_long), 1000);
  // ShowTip takes the narrow text; the label must then hold the wide one.
  struct Case {
    std::string text;
    std::wstring shown;
  } cases[] = {{"", L""}, {"未连接,点击重试", hint}, {WideToAnsi(very_long), very_long}};
  for (const Case& c : cases) {
    tip->ShowTip(c.text);
    int width = TextWidth(tip, c.shown);
    SIZE size = WindowSize(tip->GetHWND());
    // The empty text measures 0, so its window is exactly 20 wide.
    EXPECT_EQ(size.cx, width + 20);
    EXPECT_EQ(size.cy, 26);
    RECT r{};
    GetWindowRect(tip->GetHWND(), &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_TRUE(IsWindowVisible(tip->GetHWND()));
    auto* label = static_cast<CLabelUI*>(tip->m_PaintManager.FindControl(L"tiptext_label"));
    EXPECT_EQ(label->GetText().str(), c.shown);
    EXPECT_EQ(label->GetFixedWidth(), width);
  }
  // Straight after the long text, so the window must shrink as well as grow.
  tip->ShowTip("");
  EXPECT_EQ(WindowSize(tip->GetHWND()).cx, 20);
  tip->HideTip();
  EXPECT_FALSE(IsWindowVisible(tip->GetHWND()));
  // Hiding keeps the object for the next ShowTip. Only destroying the window deletes it, and tip
  // must not be used after that.
  EXPECT_FALSE(deleted);
  DestroyWindow(tip->GetHWND());
  EXPECT_TRUE(deleted);
}

TEST(Tooltip, WithoutAWindowDoesNothing) {
  KeptTooltip never_created;
  // Called before Create, while there is no handle; the calls must not make a window either.
  never_created.ShowTip("提示");
  never_created.HideTip();
  EXPECT_EQ(never_created.GetHWND(), nullptr);

  KeptTooltip gone;
  ASSERT_NE(gone.Create(nullptr, L"tooltip", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  // Taken before the window goes, so the old handle can still be asked about afterwards.
  HWND hwnd = gone.GetHWND();
  DestroyWindow(hwnd);
  gone.ShowTip("提示");
  gone.HideTip();
  EXPECT_FALSE(IsWindow(hwnd));
}

// Writes down each callback in order, so a missing, repeated or swapped call shows in one
// comparison. The corner window is given a pointer to it, so the tests declare it first and it
// outlives the window.
class Recorder : public TopRightCornerWnd::Delegate {
 public:
  void OnMinimizeClick() override { calls.push_back("min"); }
  void OnMaximizeClick() override { calls.push_back("max"); }
  void OnRestoreClick() override { calls.push_back("restore"); }
  void OnCloseClick() override { calls.push_back("close"); }
  std::vector<std::string> calls;
};

// Visible from its creation, unlike the tooltip, and again created at 0 by 0, so its 120 by 40 is
// its own size.
TopRightCornerWnd* MakeCorner(TopRightCornerWnd* corner) {
  EXPECT_NE(corner->Create(nullptr, L"corner", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  return corner;
}

TEST(TopRightCornerWnd, ExactlyOneOfMaximiseAndRestoreShowsAfterEveryClick) {
  Recorder recorder;
  bool deleted = false;
  TopRightCornerWnd* corner = MakeCorner(new Tracked<TopRightCornerWnd>(&deleted, &recorder));
  EXPECT_EQ(WindowSize(corner->GetHWND()).cx, 120);
  EXPECT_EQ(WindowSize(corner->GetHWND()).cy, 40);
  EXPECT_TRUE(Visible(corner, L"btnMax"));
  EXPECT_FALSE(Visible(corner, L"btnRestore"));

  // The calls are the whole history up to that step. The fourth row repeats the third's list,
  // because ShowMaximizeButton swaps the buttons back without telling the delegate.
  struct Step {
    const wchar_t* click;  // null: ShowMaximizeButton
    bool max_shown;
    std::vector<std::string> calls;
  } steps[] = {
      {L"btnMax", false, {"max"}},
      {L"btnRestore", true, {"max", "restore"}},
      {L"btnMax", false, {"max", "restore", "max"}},
      {nullptr, true, {"max", "restore", "max"}},
      {L"btnMin", true, {"max", "restore", "max", "min"}},
      {L"btnClose", true, {"max", "restore", "max", "min", "close"}},
  };
  for (const Step& s : steps) {
    if (s.click) ASSERT_TRUE(kit_test::Click(corner, s.click)) << s.click;
    else corner->ShowMaximizeButton();
    EXPECT_EQ(Visible(corner, L"btnMax"), s.max_shown);
    EXPECT_EQ(Visible(corner, L"btnRestore"), !s.max_shown);
    EXPECT_EQ(recorder.calls, s.calls);
  }
  // The hidden one cannot be clicked twice in a row.
  ASSERT_TRUE(kit_test::Click(corner, L"btnMax"));
  EXPECT_FALSE(kit_test::Click(corner, L"btnMax"));
  DestroyWindow(corner->GetHWND());
  EXPECT_TRUE(deleted);
}

TEST(TopRightCornerWnd, ReturnButtonLeavesOnlyTheReturnPicture) {
  Recorder recorder;
  TopRightCornerWnd* corner = MakeCorner(new TopRightCornerWnd(&recorder));
  corner->UseReturnButton();
  // Lays the controls out at once, so GetPos below reads the new rectangle without waiting for a
  // paint.
  corner->m_PaintManager.UpdateLayout();
  for (const wchar_t* hidden : {L"btnMin", L"btnMax", L"btnRestore"}) EXPECT_FALSE(Visible(corner, hidden)) << hidden;
  auto* close = static_cast<CButtonUI*>(corner->m_PaintManager.FindControl(L"btnClose"));
  RECT r = close->GetPos();
  EXPECT_EQ(r.right - r.left, 50);
  EXPECT_EQ(r.bottom - r.top, 16);
  for (LPCTSTR image : {close->GetNormalImage(), close->GetHotImage(), close->GetPushedImage()})
    EXPECT_STREQ(image, L"images_st/common/return.png");
  ASSERT_TRUE(kit_test::Click(corner, L"btnClose"));
  // The return button is still btnClose and reports an ordinary close, so the delegate cannot tell
  // the two apart.
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"close"});
  DestroyWindow(corner->GetHWND());
}

TEST(TooltipAndCornerPictures, LookLikeTheReferences) {
  Tooltip* tip = MakeTooltip(new Tooltip);
  tip->ShowTip("未连接,点击重试");
  ASSERT_TRUE(kit_test::WaitPainted(tip->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(tip->GetHWND(), kit_test::DataPath("tooltip.png")));
  DestroyWindow(tip->GetHWND());

  Recorder recorder;
  TopRightCornerWnd* corner = MakeCorner(new TopRightCornerWnd(&recorder));
  ASSERT_TRUE(kit_test::WaitPainted(corner->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(corner->GetHWND(), kit_test::DataPath("corner_buttons.png")));
  corner->UseReturnButton();
  // The strip was already painted with its old buttons. Marking all of it dirty gives WaitPainted
  // a new paint to wait for before the picture is compared.
  InvalidateRect(corner->GetHWND(), nullptr, TRUE);
  ASSERT_TRUE(kit_test::WaitPainted(corner->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(corner->GetHWND(), kit_test::DataPath("corner_return.png")));
  DestroyWindow(corner->GetHWND());
}

}  // namespace
