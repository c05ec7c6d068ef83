// The first-generation classroom's small windows, headless: the break
// countdown on a real multimedia timer, the question picture prompt, the pen
// colour popup and its hiding, the guide, refresh, risk frame and eraser
// guide windows, and how each of them looks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/window_png.h"
#include "windows/GuideWnd.h"
#include "windows/QAPictureWnd.h"
#include "windows/SetSizecolorWnd.h"
#include "windows/recess_window.h"

using namespace DuiLib;
using kit_test::Text;
using kit_test::Tracked;
using testing_support::MatchesReferencePng;

namespace {

// The condition stays false, so messages are handled for the whole of `time`. Tests use it to let
// posted input arrive, or to show that nothing happens in that time.
void Pump(std::chrono::milliseconds time) {
  testing_support::PumpUntil([] { return false; }, time);
}

// Brings the layout up to date before drawing, so a picture or text set just before is in the
// pixels read next. The result is that of the wait for the painted window, and callers assert it
// before they compare pictures.
bool Paint(WindowImplBase* wnd) {
  wnd->m_PaintManager.UpdateLayout();
  wnd->m_PaintManager.PaintNow();
  return kit_test::WaitPainted(wnd->GetHWND());
}

// --- Break countdown -----------------------------------------------------------

using Shown = std::pair<std::wstring, std::wstring>;

// Holds one countdown window per test. The window's destruction frees the object and sets
// `deleted`, so `wnd` must not be used once that flag is true.
class RecessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wnd = new Tracked<RecessWnd>(&deleted, nullptr, nullptr);
    ASSERT_NE(wnd->Create(nullptr, L"recess", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  }
  // A test may have destroyed the window itself. The flag is looked at first because `wnd` then
  // points to a freed object.
  void TearDown() override {
    if (!deleted) DestroyWindow(wnd->GetHWND());
    EXPECT_TRUE(deleted);
  }
  // The texts as shown, minutes first. The program writes them without a leading zero, so nine
  // minutes and five seconds read "9" and "5".
  Shown Labels() { return {Text(wnd, L"minute_label"), Text(wnd, L"second_label")}; }

  RecessWnd* wnd = nullptr;
  bool deleted = false;
  report_test::LogLines log_{"recess_window.cpp"};
};

TEST_F(RecessTest, TenMinutesCountDownOncePerSecond) {
  EXPECT_EQ(wnd->remine_time_, 600);
  EXPECT_EQ(Labels(), (Shown{L"10", L"00"}));  // the layout's own text
  wnd->Show();
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  EXPECT_TRUE(wnd->Counting());
  // Show writes the labels from the time left: 600 / 60 is 10 and 600 % 60 is 0. The seconds
  // therefore change from the layout's "00" to a plain "0".
  EXPECT_EQ(Labels(), (Shown{L"10", L"0"}));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wnd->remine_time_ == 599; }, std::chrono::seconds(5)));
  // The start is read only after Show, when the timer is already running, so the first tick may
  // seem to come a little early. The limit of 900 ms leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(Labels(), (Shown{L"9", L"59"}));
  ASSERT_TRUE(Paint(wnd));
  EXPECT_TRUE(MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("recess_window_st.png")));

  // The tick message alone counts: the timer only posts it. The timer keeps
  // running meanwhile, and on a loaded machine it may tick in between too.
  int64_t before = wnd->remine_time_;
  // Only a drop below `before` is waited for, not an exact value, since a tick of the timer may be
  // handled along with this one.
  PostMessageW(wnd->GetHWND(), WM_RECESS_COUNT_DOWN, 0, 0);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wnd->remine_time_ < before; }));
  // Ticks take effect only when messages are handled, and none are between this read and the
  // labels, so the two belong to the same second.
  int64_t now = wnd->remine_time_;
  EXPECT_EQ(Labels(), (Shown{std::to_wstring(now / 60), std::to_wstring(now % 60)}));

  wnd->Hide();
  EXPECT_FALSE(wnd->Counting());
  EXPECT_FALSE(IsWindowVisible(wnd->GetHWND()));
  EXPECT_EQ(log_.Starting("RecessWnd::Hide").size(), 1u);
  int64_t hidden_at = wnd->remine_time_;
  // Longer than one period of the timer, so a timer still running after Hide would take off at
  // least one second.
  Pump(std::chrono::milliseconds(1300));
  EXPECT_EQ(wnd->remine_time_, hidden_at);

  // The owner sets a new break and shows it again.
  wnd->remine_time_ = 545;
  // 545 seconds are 9 * 60 + 5. Show must start the timer again after Hide, and it counts on from
  // the value the owner set, not from 600.
  wnd->Show();
  EXPECT_EQ(Labels(), (Shown{L"9", L"5"}));
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wnd->remine_time_ == 544; }, std::chrono::seconds(5)));
  EXPECT_EQ(Labels(), (Shown{L"9", L"4"}));
}

// The tick takes its second off first and then looks at what is left. From 1 it reaches 0 and
// hides already there, with the same log line as for the negative values; from 0 and -40 it hides
// at -1 and -41.
TEST_F(RecessTest, NothingLeftHidesAtTheFirstTick) {
  for (int64_t start : {1, 0, -40}) {
    SCOPED_TRACE(start);
    // The log keeps the lines of the earlier rounds, so each round compares with the count it
    // began with.
    size_t logged = log_.Starting("remine_time_ < 0").size();
    wnd->remine_time_ = start;
    wnd->Show();
    EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindowVisible(wnd->GetHWND()); }, std::chrono::seconds(5)));
    EXPECT_FALSE(wnd->Counting());
    EXPECT_EQ(wnd->remine_time_, start - 1);
    EXPECT_EQ(log_.Starting("remine_time_ < 0").size(), logged + 1);
  }
  // The last round began at -40 and hid at -41. More than a period later the value is the same, so
  // hiding at the tick stopped the timer too.
  Pump(std::chrono::milliseconds(1200));
  EXPECT_EQ(wnd->remine_time_, -41);
}

TEST_F(RecessTest, ASecondShowWhileCountingLeavesOneTimer) {
  wnd->remine_time_ = 300;
  wnd->Show();
  Pump(std::chrono::milliseconds(500));
  wnd->remine_time_ = 300;
  wnd->Show();
  // Two timers would take two or three seconds off in the next 2.3 s.
  Pump(std::chrono::milliseconds(2300));
  // One timer ticks twice in 2.3 s whether the second Show starts it afresh, at 1.0 and 2.0 s, or
  // keeps the first, at 0.5 and 1.5 s. Either way 300 becomes 298, which is 4 minutes and 58
  // seconds.
  EXPECT_EQ(wnd->remine_time_, 298);
  EXPECT_EQ(Labels(), (Shown{L"4", L"58"}));
}

TEST_F(RecessTest, DestroyingACountingWindowStopsItsTimer) {
  wnd->remine_time_ = 30;
  wnd->Show();
  ASSERT_TRUE(testing_support::PumpUntil([&] { return wnd->remine_time_ == 29; }, std::chrono::seconds(5)));
  // Destroyed between two ticks, with the count still running and no Hide before it. The object is
  // freed here, so `wnd` is not touched again and TearDown leaves it alone.
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);
  // A tick reaching the freed object would be seen by the address sanitiser.
  Pump(std::chrono::milliseconds(1300));
}

// A break screen whose layout lacks the seconds label.
class RecessWithoutSeconds : public RecessWnd {
 protected:
  // DuiLib takes a skin string that begins with "<" as the markup itself, not as a file name, so
  // this layout needs no file.
  CDuiString GetSkinFile() override {
    return L"<Window size=\"300,100\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
           L"<Label name=\"minute_label\" text=\"10\" /></VerticalLayout></Window>";
  }
};

// With a label missing, Show still makes the window visible but starts no count and writes no
// text. The minutes stay at the layout's "10", where 2 seconds left would have given "0".
TEST(RecessWithoutSecondsLabel, OnlyShows) {
  bool deleted = false;
  auto* wnd = new Tracked<RecessWithoutSeconds>(&deleted);
  ASSERT_NE(wnd->Create(nullptr, L"recess", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  wnd->remine_time_ = 2;
  wnd->Show();
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  EXPECT_FALSE(wnd->Counting());
  EXPECT_EQ(Text(wnd, L"minute_label"), L"10");
  // Time for a tick to take the 2 down to 1, if a timer had been started after all.
  Pump(std::chrono::milliseconds(1200));
  EXPECT_EQ(wnd->remine_time_, 2);
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);
}

// --- Question picture prompt -----------------------------------------------

struct QuestionOwner : QAPictureWnd::Delegate {
  // Calls are kept in order, so comparing the whole list also catches a report that came twice or
  // that nobody expected.
  void OnUploadPicture() override { calls.push_back("upload"); }
  void OnQAPictureClosed() override { calls.push_back("closed"); }
  std::vector<std::string> calls;
};

// A picture like a code: black and white squares of 20 pixels.
std::string CodePicture() {
  testing_support::WindowPixels p;
  p.width = p.height = 160;
  p.bgra.resize(160 * 160 * 4);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      // The sum of the square's column and row decides its colour: pixel (10, 10) is in square 0 +
      // 0 and black, pixel (30, 10) in square 1 + 0 and white. The test below reads both places.
      uint8_t v = ((x / 20) + (y / 20)) % 2 ? 0xFF : 0x00;
      uint8_t* px = &p.bgra[(y * 160 + x) * 4];
      px[0] = px[1] = px[2] = v;
      px[3] = 0xFF;
    }
  std::string path = testing::TempDir() + "qa_code.png";
  EXPECT_TRUE(testing_support::WritePng(p, path));
  return path;
}

TEST(QAPictureWndTest, OnlyTheUploadButtonReportsAndTheCodeShowsOnceTheWindowExists) {
  QuestionOwner owner;
  bool deleted = false;
  auto* wnd = new Tracked<QAPictureWnd>(&deleted, &owner);
  const std::string code = CodePicture();
  // The path given here is not kept for later either: the label's picture is still empty after
  // Create, so an owner has to set it again once the window exists.
  wnd->SetQrImage(::Utf8ToWide(code));  // no window, no label: nothing
  ASSERT_NE(wnd->Create(nullptr, L"qa", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  // Create was given a size of 0 by 0, so these numbers are the window's own.
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cx, 240);
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cy, 294);
  CControlUI* label = wnd->m_PaintManager.FindControl(L"QR_code_label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(std::wstring(label->GetBkImage()), L"");

  // A missing picture draws nothing over the label's back, and says so.
  {
    report_test::LogLines kit_log("UIResource.cpp");
    wnd->SetQrImage(L"/no/such/code.png");
    ASSERT_TRUE(Paint(wnd));
    EXPECT_FALSE(kit_log.Starting("picture missing").empty());
  }
  testing_support::WindowPixels p;
  RECT r = label->GetPos();
  ASSERT_TRUE(testing_support::ReadWindowPixels(wnd->GetHWND(), &p));
  EXPECT_EQ(p.At(r.left + 10, r.top + 10), 0xFFF5F6F8u);

  wnd->SetQrImage(::Utf8ToWide(code));
  EXPECT_EQ(std::wstring(label->GetBkImage()), ::Utf8ToWide(code));
  ASSERT_TRUE(Paint(wnd));
  ASSERT_TRUE(testing_support::ReadWindowPixels(wnd->GetHWND(), &p));
  // Ten pixels in lies in the first, black square and thirty in the next, white one, which shows
  // that the picture itself was drawn and not just its path stored.
  EXPECT_EQ(p.At(r.left + 10, r.top + 10), 0xFF000000u);
  EXPECT_EQ(p.At(r.left + 30, r.top + 10), 0xFFFFFFFFu);
  EXPECT_TRUE(MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("qa_picture_wnd_st.png")));

  // Clicks on the code or the text do nothing; the upload button asks once.
  kit_test::Click(wnd, L"QR_code_label");
  PostMessageW(wnd->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 225));
  PostMessageW(wnd->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(120, 225));
  Pump(std::chrono::milliseconds(50));
  EXPECT_TRUE(owner.calls.empty());
  ASSERT_TRUE(kit_test::Click(wnd, L"up_load_picture_button"));
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"upload"}));
  EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
  DestroyWindow(wnd->GetHWND());
  EXPECT_TRUE(deleted);
  // Destroying the window directly does not call OnQAPictureClosed; an owner that does so hears
  // nothing of it.
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"upload"}));
}

// --- Pen colour popup --------------------------------------------------------

struct ColourOwner : SetSizecolorWnd::Delegate {
  // Keeps the mode with the colour, because one owner hears of both the pen and the mouse through
  // this call.
  void OnColorSelected(int mode, int colour) override { calls.emplace_back(mode, colour); }
  std::vector<std::pair<int, int>> calls;
};

// The owner goes in with the constructor, so it already hears the report made during creation. The
// caller destroys the window, which frees the popup and sets `deleted`.
SetSizecolorWnd* MakePopup(int mode, ColourOwner* owner, bool* deleted) {
  auto* popup = new Tracked<SetSizecolorWnd>(deleted, mode, owner);
  EXPECT_NE(popup->Create(nullptr, L"", WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                          WS_EX_TOOLWINDOW, 0, 0, 0, 0),
            nullptr);
  // A fixed place and size on the screen, from (300, 200) to (414, 272). The cursor positions in
  // the hiding test are worked out from these numbers.
  MoveWindow(popup->GetHWND(), 300, 200, 114, 72, TRUE);
  return popup;
}

// The order is skyblue, blackblue, purple, whose colour numbers are 0, 5 and 6. The cast is
// unchecked, so the names must belong to options in the layout.
std::vector<bool> Checked(SetSizecolorWnd* popup) {
  std::vector<bool> out;
  for (const wchar_t* name : {L"opt_skyblue", L"opt_blackblue", L"opt_purple"})
    out.push_back(static_cast<COptionUI*>(popup->m_PaintManager.FindControl(name))->IsSelected());
  return out;
}

// Creation and clicks report to the owner, SelectColor only moves the mark. An owner that restores
// a saved colour must therefore apply that colour itself, after the creation report of 0.
TEST(SetSizecolorWndTest, CreationReportsColourZeroAndSelectColorTellsNobody) {
  struct Case {
    int mode;
    const wchar_t* title;
    const char* shot;
  } cases[] = {{1, L"数码板书写", "ui_size_color_st_pen.png"}, {2, L"鼠标书写", "ui_size_color_st_mouse.png"},
               {0, L"鼠标书写", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ColourOwner owner;
    bool deleted = false;
    SetSizecolorWnd* popup = MakePopup(c.mode, &owner, &deleted);
    // Heard while the window was being made, before the owner's own choice.
    EXPECT_EQ(owner.calls, (std::vector<std::pair<int, int>>{{c.mode, 0}}));
    EXPECT_EQ(Text(popup, L"title"), c.title);
    EXPECT_EQ(Checked(popup), (std::vector<bool>{true, false, false}));
    // Colour 5 is blackblue, the second option. The numbers tried next belong to no option and
    // leave the mark where it is, rather than clearing it.
    popup->SelectColor(5);
    EXPECT_EQ(Checked(popup), (std::vector<bool>{false, true, false}));
    for (unsigned nothing : {1u, 3u, 4u, 7u, 100u}) {
      popup->SelectColor(nothing);
      EXPECT_EQ(Checked(popup), (std::vector<bool>{false, true, false})) << nothing;
    }
    EXPECT_EQ(owner.calls.size(), 1u);
    ShowWindow(popup->GetHWND(), SW_SHOWNOACTIVATE);
    if (c.shot) {
      ASSERT_TRUE(Paint(popup));
      EXPECT_TRUE(MatchesReferencePng(popup->GetHWND(), kit_test::DataPath(c.shot)));
    }

    // A click on the title or the back reports nothing; a swatch reports and
    // the popup stays.
    ASSERT_TRUE(kit_test::Click(popup, L"title"));
    PostMessageW(popup->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 62));
    PostMessageW(popup->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(100, 62));
    Pump(std::chrono::milliseconds(30));
    EXPECT_EQ(owner.calls.size(), 1u);
    ASSERT_TRUE(kit_test::Click(popup, L"opt_purple"));
    ASSERT_TRUE(kit_test::Click(popup, L"opt_blackblue"));
    EXPECT_EQ(owner.calls, (std::vector<std::pair<int, int>>{{c.mode, 0}, {c.mode, 6}, {c.mode, 5}}));
    EXPECT_TRUE(IsWindowVisible(popup->GetHWND()));

    // The owner switches the popup to the other way of writing.
    popup->set_mode(c.mode == 1 ? 2 : 1);
    // Blackblue was taken last, so this click is a real change. The report carries the mode just
    // set, not the one from the constructor: 1 has become 2, while 2 and 0 have become 1.
    ASSERT_TRUE(kit_test::Click(popup, L"opt_skyblue"));
    EXPECT_EQ(owner.calls.back(), (std::pair<int, int>{popup->mode(), 0}));
    DestroyWindow(popup->GetHWND());
    EXPECT_TRUE(deleted);
  }
}

TEST(SetSizecolorWndTest, HidesUnlessTheCursorIsInsideItOrAHotRectangle) {
  ColourOwner owner;
  bool deleted = false;
  SetSizecolorWnd* popup = MakePopup(1, &owner, &deleted);
  HWND hwnd = popup->GetHWND();
  // The popup covers (300, 200)-(414, 272); the gap to its button lies
  // left of it: (288, 206)-(302, 229) on the screen.
  const RECT gap{-12, 6, 2, 29};
  struct Case {
    POINT cursor;
    // When false, only the hot rectangles count, and even a cursor over the popup does not keep
    // it.
    bool check_own_window;
    bool with_gap;
    bool kept;
  } cases[] = {
      {{350, 230}, true, false, true},    // over the popup
      {{350, 230}, false, false, false},  // over it, but not asked to look
      {{413, 271}, true, false, true},    // its last pixel
      {{414, 240}, true, false, false},   // just right of it
      {{295, 210}, false, true, true},    // in the gap
      {{288, 228}, true, true, true},     // the gap's corner
      {{287, 210}, true, true, false},    // left of the gap
      {{295, 229}, true, true, false},    // below the gap
      {{295, 210}, true, false, false},   // the gap without its rectangle
      {{100, 100}, true, true, false},    // far away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cursor.x << "," << c.cursor.y << " own " << c.check_own_window);
    // The rectangles stay with the popup from one case to the next, so they are emptied before
    // each.
    popup->hot_rects().clear();
    // Hot rectangles are measured from the popup's top left corner: 300 - 12 gives 288 and 200 + 6
    // gives 206. Right and bottom edges lie outside, so y = 228 keeps the popup and y = 229 does
    // not.
    if (c.with_gap) popup->hot_rects().push_back(gap);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // HideUnlessCursorInside is given no position and looks at the real cursor, which has to be
    // moved first. The window is shown anew because the case before may have hidden it.
    SetCursorPos(c.cursor.x, c.cursor.y);
    popup->HideUnlessCursorInside(c.check_own_window);
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, c.kept);
  }

  // The mouse leaving the popup looks at the hot rectangles only.
  popup->hot_rects().assign(1, gap);
  for (auto [cursor, kept] : {std::pair<POINT, bool>{{295, 210}, true}, {{350, 230}, false}}) {
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    SetCursorPos(cursor.x, cursor.y);
    // Posted by hand, so the cursor can be anywhere at the time. At (350, 230) it is over the
    // popup, which still hides, as with `check_own_window` false.
    PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
    Pump(std::chrono::milliseconds(30));
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, kept) << cursor.x;
  }
  EXPECT_TRUE(IsWindow(hwnd));  // hiding never closes it
  DestroyWindow(hwnd);
  EXPECT_TRUE(deleted);
}

// --- Guide, refresh, risk frame and eraser guide ---------------------------

TEST(GuideWndTest, OnlyThePictureClosesItWithOne) {
  bool deleted = false;
  auto* guide = new Tracked<GuideWnd>(&deleted);
  ASSERT_NE(guide->Create(nullptr, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  HWND hwnd = guide->GetHWND();
  EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 1024);
  EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 644);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(Paint(guide));
  EXPECT_TRUE(MatchesReferencePng(hwnd, kit_test::DataPath("guide_wnd.png")));
  CControlUI* know = guide->m_PaintManager.FindControl(L"btnKnow");
  RECT r = know->GetPos();
  EXPECT_EQ(r.left, 688);
  EXPECT_EQ(r.top, 83);
  EXPECT_EQ(r.right - r.left, 281);
  EXPECT_EQ(r.bottom - r.top, 194);
  // The veil and the bean label are no buttons.
  for (POINT p : {POINT{100, 100}, POINT{1000, 262}, POINT{680, 90}}) {
    // The button covers x from 688 to 969 and y from 83 to 277. The three points lie well left of
    // it, 31 pixels right of it, and 8 pixels left of it.
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  Pump(std::chrono::milliseconds(50));
  EXPECT_TRUE(IsWindow(hwnd));
  // ShowModal runs its own message loop and returns only when the window has closed. The click
  // must be in the queue before that, or the test would wait there without end.
  ASSERT_TRUE(kit_test::PostClick(guide, L"btnKnow"));
  EXPECT_EQ(guide->ShowModal(), GuideWnd::kKnown);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(deleted);
}

struct RefreshOwner : RefreshWindow::Delegate {
  void OnRefreshClick() override { ++clicks; }
  int clicks = 0;
};

TEST(RefreshWindowTest, TheButtonAsksTheOwnerOnceItIsSet) {
  bool deleted = false;
  auto* refresh = new Tracked<RefreshWindow>(&deleted);
  ASSERT_NE(refresh->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(kit_test::WindowSize(refresh->GetHWND()).cx, 128);
  EXPECT_EQ(kit_test::WindowSize(refresh->GetHWND()).cy, 192);
  ASSERT_TRUE(kit_test::Click(refresh, L"refresh_button"));  // no delegate yet: nothing
  RefreshOwner owner;
  // The window holds a plain pointer to the owner. The owner must live until the window is
  // destroyed, as it does here.
  refresh->delegate_ = &owner;
  PostMessageW(refresh->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(64, 40));
  PostMessageW(refresh->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(64, 40));
  Pump(std::chrono::milliseconds(30));
  EXPECT_EQ(owner.clicks, 0);
  // Two clicks give two calls: the button does not lock itself after the first, and the window
  // stays open.
  ASSERT_TRUE(kit_test::Click(refresh, L"refresh_button"));
  ASSERT_TRUE(kit_test::Click(refresh, L"refresh_button"));
  EXPECT_EQ(owner.clicks, 2);
  EXPECT_TRUE(IsWindowVisible(refresh->GetHWND()));
  ASSERT_TRUE(Paint(refresh));
  EXPECT_TRUE(MatchesReferencePng(refresh->GetHWND(), kit_test::DataPath("refresh_window.png")));
  DestroyWindow(refresh->GetHWND());
  EXPECT_TRUE(deleted);
}

TEST(RiskBkWndTest, LevelsZeroAndOneAreRedSixIsPlainOthersChangeNothing) {
  bool deleted = false;
  auto* frame = new Tracked<RiskBkWnd>(&deleted);
  ASSERT_NE(frame->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  HWND hwnd = frame->GetHWND();
  EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 450);
  EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 300);
  CControlUI* layout = frame->m_PaintManager.FindControl(L"main_layout");
  const std::wstring red = L"images/risk/red_bk.png", plain = L"images/risk/bk.png";
  // The frame is red before any level has been set.
  EXPECT_EQ(std::wstring(layout->GetBkImage()), red);
  struct Step {
    int level;
    const std::wstring& frame;
  } steps[] = {{6, plain}, {2, plain}, {3, plain}, {4, plain}, {5, plain}, {7, plain}, {-1, plain},
               {1, red},   {2, red},   {7, red},   {6, plain}, {0, red},   {5, red}};
  for (const Step& s : steps) {
    ASSERT_TRUE(Paint(frame));
    // Each step starts from the frame the one before left, so the order of the table matters:
    // level 2 stays plain after 6 but stays red after 1.
    frame->SetRiskLevel(s.level);
    EXPECT_EQ(std::wstring(layout->GetBkImage()), s.frame) << s.level;
  }
  // A level that picks a frame repaints the whole window.
  ASSERT_TRUE(Paint(frame));
  // The steps ended on red, so this sets the picture that is already there. The window must ask
  // for a repaint even so.
  frame->SetRiskLevel(1);
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
  EXPECT_EQ(update.right - update.left, 450);
  ASSERT_TRUE(Paint(frame));
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(hwnd, &p));
  EXPECT_EQ(p.At(3, 150), 0xFFFF3B30u);
  // The top byte of a pixel is its alpha, and 0 in the middle of the 450 by 300 window means fully
  // transparent.
  EXPECT_EQ(p.At(225, 150) >> 24, 0u);  // the preview shows through the middle
  EXPECT_TRUE(MatchesReferencePng(hwnd, kit_test::DataPath("risk_bk_red.png")));
  frame->SetRiskLevel(6);
  ASSERT_TRUE(Paint(frame));
  ASSERT_TRUE(testing_support::ReadWindowPixels(hwnd, &p));
  EXPECT_EQ(p.At(3, 150), 0xFFDDE1E6u);
  EXPECT_TRUE(MatchesReferencePng(hwnd, kit_test::DataPath("risk_bk_plain.png")));
  DestroyWindow(hwnd);
  EXPECT_TRUE(deleted);
}

TEST(EraserGuideTest, NoCaptionAfterCreationAndOnlyItsButtonClosesIt) {
  bool deleted = false;
  auto* guide = new Tracked<ui_eraser_guide>(&deleted);
  ASSERT_NE(guide->Create(nullptr, L"", WS_POPUP | WS_CAPTION, 0, 0, 0, 0, 0), nullptr);
  HWND hwnd = guide->GetHWND();
  LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. The window was created with both,
  // and comparing with 0 asks that neither is left.
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  EXPECT_EQ(kit_test::WindowSize(hwnd).cx, 800);
  EXPECT_EQ(kit_test::WindowSize(hwnd).cy, 580);
  CControlUI* button = guide->m_PaintManager.FindControl(L"btn_close");
  // Nothing has been painted yet, so the layout is worked out here; before that the button has no
  // position to read.
  guide->m_PaintManager.UpdateLayout();
  RECT r = button->GetPos();
  // The button ends at y = 470 in a window 580 high, and its middle is at x = 400, half of the 800
  // width.
  EXPECT_EQ(580 - r.bottom, 110);
  EXPECT_EQ(r.right - r.left, 106);
  EXPECT_EQ((r.left + r.right) / 2, 400);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(Paint(guide));
  EXPECT_TRUE(MatchesReferencePng(hwnd, kit_test::DataPath("ui_eraser_guide.png")));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 200));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(400, 200));
  Pump(std::chrono::milliseconds(30));
  EXPECT_TRUE(IsWindow(hwnd));
  // Queued before ShowModal for the same reason as in the guide test: the modal loop has to find
  // the click waiting.
  ASSERT_TRUE(kit_test::PostClick(guide, L"btn_close"));
  EXPECT_EQ(guide->ShowModal(), ui_eraser_guide::kKnown);
  EXPECT_TRUE(deleted);

  // As the classroom makes it: a child of the board, made visible.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"eraser_guide_board";
  RegisterClassW(&wc);
  HWND board = CreateWindowExW(0, L"eraser_guide_board", L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 580, nullptr,
                               nullptr, nullptr, nullptr);
  // The first guide left the flag true, and the wait below would end at once without this.
  deleted = false;
  auto* child = new Tracked<ui_eraser_guide>(&deleted);
  ASSERT_NE(child->Create(board, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0),
            nullptr);
  EXPECT_EQ(GetParent(child->GetHWND()), board);
  ASSERT_TRUE(kit_test::Click(child, L"btn_close"));
  // A child guide runs without a modal loop, so the test handles the messages itself until the
  // close has freed the object. `child` is not to be used after this.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return deleted; }));
  EXPECT_TRUE(IsWindow(board));
  DestroyWindow(board);
}

}  // namespace
