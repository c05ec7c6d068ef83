// The program's toasts, headless: sizes, the slide over the owner, hiding
// on their timers, self-deletion.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "windows/FeedbackToastWnd.h"
#include "windows/ui_image_toast_wnd.h"
#include "windows/ui_loading_toast.h"
#include "windows/ui_toast_wnd.h"
#include "windows/ui_toast_wnd2.h"
#include "windows/ui_toast_wnd3.h"

using namespace DuiLib;
using kit_test::Tracked;
using kit_test::Visible;
using kit_test::WindowSize;

namespace {


// Exercises the toast windows without a user: each test creates a toast through Make, calls a show
// method and reads back the window's size, place, visibility or alpha. ui_toast_wnd takes two
// paths, showing in place when it has no owner and sliding up from the owner's bottom edge when it
// has one; Owner is the plain 800 by 600 window it slides over. Slides and hides run on timers, so
// tests that wait for them pump messages. Toasts live on the heap and end with their window, not
// with a delete.
class Owner : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"toast_test_owner"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  // Returns the markup itself instead of a file name, so the owner needs no skin file.
  CDuiString GetSkinFile() override {
    return L"<Window size=\"800,600\"><VerticalLayout bkcolor=\"#FFEEEEEE\" /></Window>";
  }
};

// Creates the window with no size of its own, so the sizes read later come from the toast.
// Returning the same typed pointer lets a test create and keep the toast in one expression.
template <class Toast>
Toast* Make(Toast* toast, HWND owner = nullptr) {
  EXPECT_NE(toast->Create(owner, L"toast", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  return toast;
}

// Measures with the toast's own fonts, so expected widths follow the fonts installed on the
// machine instead of fixed numbers.
int TextWidth(ui_toast_wnd* toast, const std::wstring& text, int font) {
  HDC dc = GetDC(toast->GetHWND());
  SIZE s = CRenderEngine::GetTextSize(dc, &toast->m_PaintManager, text.c_str(), font, DT_SINGLELINE);
  ReleaseDC(toast->GetHWND(), dc);
  return s.cx;
}

// A window without layered attributes makes the call fail and counts as opaque, 255.
BYTE Alpha(HWND hwnd) {
  BYTE alpha = 255;
  COLORREF key;
  DWORD flags;
  if (!GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags)) return 255;
  return alpha;
}

TEST(UiToastWnd, ShowTextWidthIsTheTextPlusSeventyUpTo420) {
  auto* toast = Make(new ui_toast_wnd(nullptr));
  std::wstring long_text(40, L'很');
  std::wstring short_text = L"网络较差";
  // Makes sure the long text really exceeds the limit; otherwise the 420 case would prove nothing
  // about the cap.
  ASSERT_GT(TextWidth(toast, long_text, 0) + 70, 420);
  struct Case {
    std::wstring text;
    int width;
  } cases[] = {{long_text, 420}, {short_text, TextWidth(toast, short_text, 0) + 70}};
  // Both texts go through the same toast, the long one first, so the second round also shows that
  // it shrinks again.
  for (const Case& c : cases) {
    toast->ShowText(36, c.text);
    SIZE size = WindowSize(toast->GetHWND());
    EXPECT_EQ(size.cx, c.width);
    EXPECT_EQ(size.cy, 36);
    auto* tip = static_cast<CLabelUI*>(toast->m_PaintManager.FindControl(L"tip"));
    EXPECT_EQ(tip->GetText().str(), c.text);
    EXPECT_EQ(tip->GetFont(), 0);
    EXPECT_EQ(tip->GetFixedWidth(), c.width);  // no loading icon: the whole toast
  }
  toast->SetIconVisible(true);
  toast->ShowText(40, short_text);
  EXPECT_TRUE(Visible(toast, L"loadingLayout"));
  // With the icon shown the tip no longer spans the toast but takes just the text's width.
  EXPECT_EQ(toast->m_PaintManager.FindControl(L"tip")->GetFixedWidth(), TextWidth(toast, short_text, 0));
  DestroyWindow(toast->GetHWND());
}

TEST(UiToastWnd, WithoutOwnerShowsInPlaceAndHidesAfterTheDelay) {
  bool deleted = false;
  auto* toast = Make(new Tracked<ui_toast_wnd>(&deleted, nullptr));
  // A place away from the origin, so that the check below would notice a toast that moved itself.
  SetWindowPos(toast->GetHWND(), nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  DWORD start = GetTickCount();
  toast->ShowText(36, L"已复制");
  EXPECT_TRUE(IsWindowVisible(toast->GetHWND()));
  RECT r{};
  GetWindowRect(toast->GetHWND(), &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 120);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(toast->GetHWND()); }));
  // A lower bound only, since the message loop may deliver the timer late.
  EXPECT_GE(GetTickCount() - start, 2000u);
  EXPECT_FALSE(deleted);  // kept for the next showing

  // A one-shot toast closes once it has hidden.
  toast->SetCloseAfterHide(true);
  toast->ShowText(36, L"已复制");
  // The toast frees itself here, so from now on only the flag may be read, not the pointer.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return deleted; }));
}

TEST(UiToastWnd, SlidesUpOverTheOwnersBottomCentreThenHides) {
  Owner owner;
  ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  SetWindowPos(owner.GetHWND(), nullptr, 50, 40, 800, 600, SWP_NOZORDER);
  bool deleted = false;
  // The owner is given twice: to the constructor, as the window to slide over, and to Make, as the
  // owner of the created window.
  auto* toast = Make(new Tracked<ui_toast_wnd>(&deleted, owner.GetHWND()), owner.GetHWND());
  // Kept separately because the toast object is deleted along with its window, while the clean-up
  // still needs the handle.
  HWND hwnd = toast->GetHWND();
  toast->ShowText(48, L"老师已进入教室");
  SIZE size = WindowSize(hwnd);
  EXPECT_FALSE(IsWindowVisible(hwnd));  // the slide shows it

  // Every move of the slide with the alpha it set.
  std::vector<std::pair<int, int>> steps;
  // A value no real position has, so the first visible place is recorded too.
  int last_top = -100000;
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] {
        RECT r{};
        GetWindowRect(hwnd, &r);
        if (IsWindowVisible(hwnd) && r.top != last_top) {
          last_top = r.top;
          steps.emplace_back(r.top, Alpha(hwnd));
        }
        // The toast is also hidden before the slide starts; without the test for recorded steps
        // the wait would end at once.
        return !steps.empty() && !IsWindowVisible(hwnd);
      },
      std::chrono::seconds(10)));
  int bottom = 40 + 600;
  std::vector<std::pair<int, int>> expected;
  // How far the toast has risen at each step: 0, then 9, then 8 more each time up to 73. With the
  // owner's bottom at 640 and a height of 48, the top goes from 592 to 519. The alpha climbs
  // alongside and reaches 230 one step before the end.
  const int offsets[] = {0, 9, 17, 25, 33, 41, 49, 57, 65, 73};
  const int alphas[] = {3, 31, 60, 88, 116, 145, 173, 201, 230, 230};
  for (int i = 0; i < 10; ++i) expected.emplace_back(bottom - size.cy - offsets[i], alphas[i]);
  EXPECT_EQ(steps, expected);
  RECT r{};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 50 + (800 - size.cx) / 2);
  EXPECT_FALSE(deleted);
  DestroyWindow(owner.GetHWND());
  DestroyWindow(hwnd);
  EXPECT_TRUE(deleted);
}

// An owner's hide timer (the replay's "hide a second later") can fire while
// the slide's ticks run late: the toast stays hidden, and the next text
// slides from the bottom again.
TEST(UiToastWnd, AHideDuringTheSlideEndsIt) {
  Owner owner;
  ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  SetWindowPos(owner.GetHWND(), nullptr, 50, 40, 800, 600, SWP_NOZORDER);
  auto* toast = Make(new ui_toast_wnd(owner.GetHWND()), owner.GetHWND());
  HWND hwnd = toast->GetHWND();
  toast->ShowText(36, L"下载音频资源成功");
  // Where the slide starts: 640 less the height of 36 is 604.
  const int first_top = 40 + 600 - WindowSize(hwnd).cy;
  RECT r{};
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] {
        GetWindowRect(hwnd, &r);
        // Waits for a move above the starting place, so the hide below arrives in the middle of
        // the slide.
        return IsWindowVisible(hwnd) && r.top < first_top;
      },
      std::chrono::seconds(10)));
  // Sent directly instead of waiting for the timer; SendMessageW returns only after the toast has
  // handled it.
  SendMessageW(hwnd, WM_TIMER, ui_toast_wnd::kTimerHideAfterSlide, 0);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // KillTimer fails when there is no such timer, which shows that the toast had already stopped
  // the slide itself.
  EXPECT_FALSE(KillTimer(hwnd, ui_toast_wnd::kTimerSlide));  // no tick left to show it again

  toast->ShowText(36, L"下载音频资源成功");
  ASSERT_TRUE(testing_support::PumpUntil([&] { return IsWindowVisible(hwnd); }, std::chrono::seconds(10)));
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.top, first_top);
  DestroyWindow(owner.GetHWND());
  DestroyWindow(hwnd);
}

TEST(UiToastWnd, ShowTextAtPlacesTheToastUnlessAnOwnerSlidesIt) {
  auto* toast = Make(new ui_toast_wnd(nullptr));
  std::wstring ten = L"一二三四五六七八九十";
  // Right alignment makes 600 the right edge. Ten characters at 14 each give a tip of 140 and the
  // toast is 20 wider, so its left edge is 600 - 160 = 440.
  toast->ShowTextAt(14, ui_toast_wnd::kAlignRight, 600, 300, 40, ten);
  RECT r{};
  GetWindowRect(toast->GetHWND(), &r);
  EXPECT_EQ(r.right - r.left, 160);
  EXPECT_EQ(r.left, 440);
  EXPECT_EQ(r.top, 300);
  auto* tip = static_cast<CLabelUI*>(toast->m_PaintManager.FindControl(L"tip"));
  EXPECT_EQ(tip->GetFont(), 1);
  EXPECT_EQ(tip->GetFixedWidth(), 140);
  // Without the flag the same 600 is the left edge.
  toast->ShowTextAt(14, 0, 600, 300, 40, ten);
  GetWindowRect(toast->GetHWND(), &r);
  EXPECT_EQ(r.left, 600);
  DestroyWindow(toast->GetHWND());

  Owner owner;
  ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  SetWindowPos(owner.GetHWND(), nullptr, 0, 0, 800, 600, SWP_NOZORDER);
  auto* slid = Make(new ui_toast_wnd(owner.GetHWND()), owner.GetHWND());
  // With an owner the given 600 and 10 are not used: the toast ends at the top of the last slide
  // step, 600 - 40 - 73 = 487, and centred at 320.
  slid->ShowTextAt(14, ui_toast_wnd::kAlignRight, 600, 10, 40, ten);
  ASSERT_TRUE(testing_support::PumpUntil([&] {
    RECT s{};
    GetWindowRect(slid->GetHWND(), &s);
    return s.top == 600 - 40 - 73;
  }));
  GetWindowRect(slid->GetHWND(), &r);
  EXPECT_EQ(r.left, (800 - 160) / 2);
  DestroyWindow(slid->GetHWND());
  DestroyWindow(owner.GetHWND());
}

TEST(UiToastWnd, NoTimeoutAndDimmedShowWithoutHiding) {
  auto* toast = Make(new ui_toast_wnd(nullptr));
  std::wstring text = L"正在重连";
  toast->ShowTextNoTimeout(36, text);
  EXPECT_TRUE(IsWindowVisible(toast->GetHWND()));
  EXPECT_EQ(WindowSize(toast->GetHWND()).cx, TextWidth(toast, text, 0) + 70);
  // Hidden first, so that the visibility checked next can only come from ShowDimmed.
  toast->ShowWindow(false);
  toast->ShowDimmed();
  EXPECT_TRUE(IsWindowVisible(toast->GetHWND()));
  EXPECT_EQ(Alpha(toast->GetHWND()), 200);
  DestroyWindow(toast->GetHWND());
}

TEST(PictureToasts, HideOnTheirTimerOrStayWithMinusOne) {
  auto* timed = Make(new ui_toast_wnd2);
  auto* staying = Make(new ui_toast_wnd2);
  auto* text = Make(new ui_toast_wnd3);
  EXPECT_EQ(WindowSize(timed->GetHWND()).cx, 48);
  timed->ShowImage(L"images/toasts/toast_right.png", 1);
  staying->ShowImage(L"images/toasts/toast_right.png", ui_toast_wnd2::kNoTimeout);
  text->ShowText(L"太棒了", 1);
  EXPECT_EQ(kit_test::Text(text, L"status_icon"), L"太棒了");
  EXPECT_STREQ(timed->m_PaintManager.FindControl(L"status_icon")->GetBkImage(), L"images/toasts/toast_right.png");
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] { return !IsWindowVisible(timed->GetHWND()) && !IsWindowVisible(text->GetHWND()); }));
  // This toast was shown before the text toast whose timer has just run out, so it had its chance
  // to hide.
  EXPECT_TRUE(IsWindowVisible(staying->GetHWND()));
  // Hidden, not gone: shown again on the next call.
  EXPECT_TRUE(IsWindow(timed->GetHWND()));
  // The element type is written out because the pointers are of two classes, and a bare brace list
  // could not deduce a common one.
  for (CWindowWnd* w : std::initializer_list<CWindowWnd*>{timed, staying, text}) DestroyWindow(w->GetHWND());
}

TEST(ImageToast, TakesThePicturesSizeAndShowsNothingForAMissingOne) {
  auto* toast = Make(new ui_image_toast_wnd);
  // The missing picture comes first, while the toast has not yet been shown, so a visible window
  // could only come from this call.
  toast->ShowImage(L"images/no_such_picture.png", 1);
  EXPECT_FALSE(IsWindowVisible(toast->GetHWND()));
  toast->ShowImage(L"images/toasts/toast_right.png", ui_image_toast_wnd::kNoTimeout);
  EXPECT_TRUE(IsWindowVisible(toast->GetHWND()));
  CControlUI* icon = toast->m_PaintManager.FindControl(L"status_icon");
  EXPECT_EQ(icon->GetFixedWidth(), 48);
  EXPECT_EQ(icon->GetFixedHeight(), 48);
  DestroyWindow(toast->GetHWND());
}

TEST(LoadingToast, DimsItselfOnWindowInit) {
  auto* toast = Make(new ui_loading_toast);
  toast->ShowWindow(true);
  ASSERT_TRUE(kit_test::WaitPainted(toast->GetHWND()));
  EXPECT_EQ(Alpha(toast->GetHWND()), ui_loading_toast::kAlpha);
  EXPECT_EQ(WindowSize(toast->GetHWND()).cx, 128);
  auto* gif = static_cast<CGifAnimUI*>(toast->m_PaintManager.FindControl(L"loading_gif"));
  ASSERT_NE(gif, nullptr);
  // More than one frame shows that the picture was loaded as an animation.
  EXPECT_GT(gif->GetFrameCount(), 1u);
  DestroyWindow(toast->GetHWND());
}

TEST(FeedbackToast, ShowsOnceThenClosesAndFreesItself) {
  bool deleted = false;
  auto* toast = Make(new Tracked<FeedbackToastWnd>(&deleted));
  EXPECT_EQ(WindowSize(toast->GetHWND()).cx, 120);
  DWORD start = GetTickCount();
  toast->ShowToast();
  EXPECT_TRUE(IsWindowVisible(toast->GetHWND()));
  // A second call while it shows neither centres it again nor restarts anything.
  SetWindowPos(toast->GetHWND(), nullptr, 7, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  toast->ShowToast();
  RECT r{};
  GetWindowRect(toast->GetHWND(), &r);
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.top, 9);
  // No DestroyWindow follows, because the toast has closed its window and freed itself by then.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return deleted; }));
  EXPECT_GE(GetTickCount() - start, 2000u);
}

TEST(ToastPictures, LookLikeTheReferences) {
  // Made without an owner, so it shows in place and the picture is not taken in the middle of a
  // slide.
  auto* toast = Make(new ui_toast_wnd(nullptr));
  toast->ShowText(48, L"电脑使用率较高，建议关闭不必要的软件");
  ASSERT_TRUE(kit_test::WaitPainted(toast->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(toast->GetHWND(), kit_test::DataPath("ui_toast.png")));
  DestroyWindow(toast->GetHWND());

  auto* loading = Make(new ui_loading_toast);
  loading->ShowWindow(true);
  ASSERT_TRUE(kit_test::WaitPainted(loading->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(loading->GetHWND(), kit_test::DataPath("loading_toast.png"), 24,
                                                   0.05));
  DestroyWindow(loading->GetHWND());
}

}  // namespace
