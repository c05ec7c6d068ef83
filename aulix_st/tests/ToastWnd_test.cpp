// The classroom toast: size by its text, the rise and fade over the owner,
// the pause while the owner is hidden, queued texts one after another.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "common/string_util.h"
#include "testing/window_png.h"
#include "windows/ToastWnd.h"

using namespace DuiLib;
using aulix_test::WindowSize;

namespace {

class Owner : public WindowImplBase {
 protected:
  // Both skin overrides go together: the folder is empty because GetSkinFile returns the markup
  // itself, so the owner needs no skin archive.
  LPCTSTR GetWindowClassName() const override { return L"aulix_toast_owner"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"800,600\"><VerticalLayout bkcolor=\"#FFEEEEEE\" /></Window>";
  }
};

// Reads a window without layered attributes as opaque, because the call fails for it and the 255
// is returned.
BYTE Alpha(HWND hwnd) {
  BYTE alpha = 255;
  COLORREF key;
  DWORD flags;
  if (!GetLayeredWindowAttributes(hwnd, &key, &alpha, &flags)) return 255;
  return alpha;
}

// Puts each test's toast over a real owner window at a fixed place, so positions can be checked as
// plain numbers. The owner spans 50 to 850 across and 40 to 640 down; the 640 in the tests is that
// bottom edge.
class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    aulix_test::UseLibrarySkin();
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    SetWindowPos(owner.GetHWND(), nullptr, 50, 40, 800, 600, SWP_NOZORDER);
    // The fixture never deletes the toast itself: TearDown destroys its window and then expects
    // this flag to have been set.
    toast = new aulix_test::Tracked<ToastWnd>(&deleted, owner.GetHWND());
    ASSERT_NE(toast->Create(owner.GetHWND(), L"toast", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  }
  void TearDown() override {
    // The toast goes before its owner, since Windows destroys owned windows along with the owner.
    if (IsWindow(toast->GetHWND())) DestroyWindow(toast->GetHWND());
    EXPECT_TRUE(deleted);
    DestroyWindow(owner.GetHWND());
  }
  // Measures with the toast's own paint manager and font 0, so the expected widths follow the
  // fonts of the machine instead of fixed numbers.
  int TextWidth(const std::wstring& text) {
    HDC dc = GetDC(toast->GetHWND());
    SIZE s = CRenderEngine::GetTextSize(dc, &toast->m_PaintManager, text.c_str(), 0, DT_SINGLELINE);
    ReleaseDC(toast->GetHWND(), dc);
    return s.cx;
  }
  std::wstring Tip() { return toast->m_PaintManager.FindControl(L"tip")->GetText().str(); }
  Owner owner;
  ToastWnd* toast = nullptr;
  bool deleted = false;
};

TEST_F(ToastTest, RisesFiftyFourPixelsWhileFadingInThenHolds) {
  HWND hwnd = toast->GetHWND();
  std::wstring text = L"老师已进入教室，请准备上课";
  toast->ShowToast(WideToAnsi(text));
  SIZE size = WindowSize(hwnd);
  EXPECT_EQ(size.cx, TextWidth(text) + 70);
  EXPECT_EQ(size.cy, 40);
  EXPECT_EQ(Tip(), text);
  EXPECT_EQ(toast->m_PaintManager.FindControl(L"tip")->GetFixedWidth(), TextWidth(text));

  std::vector<std::pair<int, int>> moves;
  // No real window top has this value, so the first visible position is recorded too.
  int last_top = -100000;
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] {
        RECT r{};
        GetWindowRect(hwnd, &r);
        // Polls that find the window where it was add nothing, so each entry is one move of the
        // rise.
        if (IsWindowVisible(hwnd) && r.top != last_top) {
          last_top = r.top;
          moves.emplace_back(r.top, Alpha(hwnd));
        }
        return moves.size() == 19;
      },
      std::chrono::seconds(5)));
  std::vector<std::pair<int, int>> expected;
  // Starting at top 600 (640 less the height of 40), each move goes up 3 pixels. Step 3 gives top
  // 597 and alpha 13, step 54 gives 546 and 245; with step 0 that makes the 19 moves awaited
  // above.
  for (int step = 0; step <= 54; step += 3) expected.emplace_back(640 - 40 - step, step * 255 / 56);
  // The first move shows the toast at alpha 0; the window keeps it.
  EXPECT_EQ(moves, expected);
  EXPECT_EQ(moves.back().second, 245);
  RECT r{};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 50 + (800 - size.cx) / 2);
  EXPECT_EQ(r.bottom, 640 - 54);

  toast->m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::MatchesReferencePng(hwnd, aulix_test::DataPath("toast.png")));
  // It holds five seconds, then hides.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(hwnd); }, std::chrono::seconds(8)));
  // The clock starts only after the last move was seen and the picture compared, so part of the
  // five seconds has already gone.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4800));
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.bottom, 640 - 54);  // hidden where it stood
}

TEST_F(ToastTest, AHiddenOwnerPausesTheRise) {
  HWND hwnd = toast->GetHWND();
  ShowWindow(owner.GetHWND(), SW_HIDE);
  toast->ShowToast("paused");
  // The condition never holds, so this keeps messages and timers running for the full 300 ms, long
  // enough for a toast that ignored its owner to appear.
  testing_support::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  ShowWindow(owner.GetHWND(), SW_SHOWNOACTIVATE);
  ASSERT_TRUE(testing_support::PumpUntil([&] {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return IsWindowVisible(hwnd) && r.bottom == 640 - 54;
  }));
  // The pause must not cost any fading: the last step still ends at 54 * 255 / 56, which is 245.
  EXPECT_EQ(Alpha(hwnd), 245);
}

TEST_F(ToastTest, QueuedTextsShowOneAfterAnother) {
  HWND hwnd = toast->GetHWND();
  toast->ShowToast("first");
  toast->ShowToast("second one");
  toast->ShowToast("third and longest");
  // Each text's first and last visible moment.
  std::vector<std::wstring> order;
  std::vector<std::chrono::steady_clock::time_point> shown_at, hidden_at;
  bool was_visible = false;
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] {
        bool visible = IsWindowVisible(hwnd) != FALSE;
        // A text is counted from the change to visible, so this relies on the window being hidden
        // between two texts; without that gap the three would read as one.
        if (visible && !was_visible) {
          order.push_back(Tip());
          shown_at.push_back(std::chrono::steady_clock::now());
          EXPECT_EQ(WindowSize(hwnd).cx, TextWidth(Tip()) + 70);
        }
        if (!visible && was_visible) hidden_at.push_back(std::chrono::steady_clock::now());
        was_visible = visible;
        return hidden_at.size() == 3;
      },
      std::chrono::seconds(25)));
  EXPECT_EQ(order, (std::vector<std::wstring>{L"first", L"second one", L"third and longest"}));
  // Here the full 5000 ms can be asked for, because the span begins with the rise and so covers
  // more than the hold.
  for (size_t i = 0; i < 3; ++i) EXPECT_GE(hidden_at[i] - shown_at[i], std::chrono::milliseconds(5000));
  // Idle again: a new text starts at once.
  toast->ShowToast("again");
  // Read without pumping messages: an idle toast has to set its text within ShowToast itself.
  EXPECT_EQ(Tip(), L"again");
}

}  // namespace
