// Kit windows built from layout files: sizes, notifications, modal results,
// timers, final message, bad layouts.
#include "UIlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ui_loop.h"
#include "testing/window_png.h"

using namespace DuiLib;

namespace {

// Builds kit windows from layout files or inline markup, feeds them mouse, key and timer messages,
// and checks positions, notices, focus and pixels. This window records its notices and closes with
// 1 for "ok" and 2 for "cancel". Windows on the stack are destroyed by their test; one made with a
// deleted flag lives on the heap and deletes itself in its final message. Sent messages are
// handled before the call returns, while posted ones and timers need a running message loop, so
// those tests pump one or call ShowModal.
class TestWnd : public WindowImplBase {
 public:
  // The skin is a layout's file name or the markup itself. A null flag means that the caller owns
  // the window object; a flag means that the object was made with new.
  explicit TestWnd(const wchar_t* skin, bool* deleted = nullptr) : skin_(skin), deleted_(deleted) {}
  // Entries have the form "type:name", such as "click:b", in the order the notices came.
  std::vector<std::wstring> seen;
  bool init_called = false;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"duilib_test_wnd"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return skin_; }
  void InitWindow() override { init_called = true; }
  void Notify(TNotifyUI& msg) override {
    // A notice may come without a sender; such a one is not recorded.
    if (msg.pSender) seen.push_back(msg.sType.str() + L":" + msg.pSender->GetName().str());
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"ok") Close(1);
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"cancel") Close(2);
  }
  void OnFinalMessage(HWND h) override {
    WindowImplBase::OnFinalMessage(h);
    // The flag is set first because it is reached through a member; after the delete nothing of
    // this object may be touched.
    if (deleted_) {
      *deleted_ = true;
      delete this;
    }
  }

 private:
  CDuiString skin_;
  bool* deleted_;
};

// The centre of the control in client coordinates, packed for a mouse message: a control at
// 10,45,90,85 gives 50,65. The window must be laid out first.
LPARAM At(CControlUI* c) {
  RECT r = c->GetPos();
  return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A move, a press and a release at one point. The messages are sent, so their handlers have run by
// the time this returns.
void Click(HWND hwnd, CControlUI* c) {
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, At(c));
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(c));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, At(c));
}

class KitWindow : public ::testing::Test {
 protected:
  // The path is a static setting, not one of a window, so it has to be in place before a window
  // looks for its file.
  void SetUp() override { CPaintManagerUI::SetResourcePath(DUILIB_TEST_DATA); }
};

TEST_F(KitWindow, LayoutGivesTheSizesItNames) {
  TestWnd w(L"form.xml");
  // Width and height are passed as 0 and the window still comes out at 300 by 200, the size its
  // layout names.
  ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  EXPECT_TRUE(w.init_called);
  w.m_PaintManager.UpdateLayout();
  RECT wr{};
  GetWindowRect(w.GetHWND(), &wr);
  EXPECT_EQ(wr.right - wr.left, 300);
  EXPECT_EQ(wr.bottom - wr.top, 200);
  // Right and bottom are exclusive. The items stand 10 in from the edges with gaps of 5 between
  // the rows: the title ends at 40, "ok" runs from 45 to 85, and "a" starts at 90.
  struct Case {
    const wchar_t* name;
    RECT pos;
  } cases[] = {
      {L"root", {0, 0, 300, 200}},    {L"title", {10, 10, 290, 40}}, {L"ok", {10, 45, 90, 85}},
      {L"cancel", {210, 45, 290, 85}}, {L"a", {10, 90, 60, 120}},    {L"edit", {10, 125, 290, 155}},
      {L"rest", {10, 160, 290, 190}},
  };
  for (const Case& c : cases) {
    CControlUI* control = w.m_PaintManager.FindControl(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    RECT r = control->GetPos();
    EXPECT_TRUE(EqualRect(&r, &c.pos)) << c.name << " at " << r.left << "," << r.top << "," << r.right << ","
                                       << r.bottom;
  }
  POINT inside_ok{20, 50};
  EXPECT_EQ(w.m_PaintManager.FindControl(inside_ok), w.m_PaintManager.FindControl(L"ok"));
  DestroyWindow(w.GetHWND());
}

// Children without a width share the row equally within their limits; a
// minimum above the share is kept and the others share the rest.
TEST_F(KitWindow, SharedWidthsKeepToTheirLimits) {
  // The padding of -21 pulls each tab over its neighbour, so four tabs share the row's width plus
  // 84. At 500 that is 584 / 4 = 146 each. At 740 the share of 206 is cut to the maximum of 156,
  // and at 300 the share of 96 is raised to the minimum of 100.
  const wchar_t* kTab = L"<Control minwidth=\"100\" maxwidth=\"156\" padding=\"-21,0,0,0\" />";
  struct Case {
    int width;
    std::wstring children;
    std::vector<int> widths;
  } cases[] = {
      {740, std::wstring(kTab) + kTab + kTab + kTab, {156, 156, 156, 156}},
      {300, std::wstring(kTab) + kTab + kTab + kTab, {100, 100, 100, 100}},
      {500, std::wstring(kTab) + kTab + kTab + kTab, {146, 146, 146, 146}},
      {400, L"<Control minwidth=\"300\" /><Control />", {300, 100}},
      {300, L"<Control /><Control maxwidth=\"60\" /><Control />", {100, 60, 100}},
  };
  // In the last two cases the order of the limits shows. With 400, the minimum of 300 leaves 100
  // for the other control. With 300, the middle one stops at 60 and its neighbours stay at 100;
  // the 40 left over is not handed out again.
  for (const Case& c : cases) {
    const std::wstring xml = L"<Window size=\"" + std::to_wstring(c.width) + L",20\"><HorizontalLayout name=\"row\">" +
                             c.children + L"</HorizontalLayout></Window>";
    TestWnd w(xml.c_str());
    ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    w.m_PaintManager.UpdateLayout();
    auto* row = static_cast<CContainerUI*>(w.m_PaintManager.FindControl(L"row"));
    ASSERT_NE(row, nullptr);
    std::vector<int> widths;
    for (int i = 0; i < row->GetCount(); ++i) widths.push_back(row->GetItemAt(i)->GetWidth());
    EXPECT_EQ(widths, c.widths) << c.width << " " << std::string(c.children.begin(), c.children.end());
    DestroyWindow(w.GetHWND());
  }
}

TEST_F(KitWindow, NotificationsForClicksOptionsAndEdits) {
  TestWnd w(L"form.xml");
  ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  CPaintManagerUI& pm = w.m_PaintManager;
  pm.UpdateLayout();
  // Drops the notices from creation and layout, so the checks below see only what the clicks and
  // keys cause.
  w.seen.clear();
  auto* b = static_cast<COptionUI*>(pm.FindControl(L"b"));
  Click(w.GetHWND(), b);
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(static_cast<COptionUI*>(pm.FindControl(L"a"))->IsSelected());
  auto has = [&](const std::wstring& s) { return std::find(w.seen.begin(), w.seen.end(), s) != w.seen.end(); };
  EXPECT_TRUE(has(L"selectchanged:b"));
  EXPECT_TRUE(has(L"click:b"));
  CControlUI* edit = pm.FindControl(L"edit");
  Click(w.GetHWND(), edit);
  EXPECT_EQ(pm.GetFocus(), edit);
  SendMessageW(w.GetHWND(), WM_CHAR, L'h', 0);
  SendMessageW(w.GetHWND(), WM_CHAR, L'i', 0);
  // Backspace acts on the key message alone, without a character message: "hi" becomes "h".
  SendMessageW(w.GetHWND(), WM_KEYDOWN, VK_BACK, 0);
  EXPECT_EQ(edit->GetText().str(), L"h");
  EXPECT_TRUE(has(L"textchanged:edit"));
  SendMessageW(w.GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
  // A click elsewhere takes the focus from the edit, which is what brings its killfocus notice.
  Click(w.GetHWND(), b);
  EXPECT_TRUE(has(L"killfocus:edit"));
  DestroyWindow(w.GetHWND());
}

// A press gives the keyboard to the pressed window, a child window too,
// so its focused control gets the keys; a window that never activates
// leaves the focus where it was.
TEST_F(KitWindow, APressFocusesTheWindowUnlessItNeverActivates) {
  TestWnd top(L"form.xml");
  ASSERT_NE(top.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  struct Case {
    const char* name;
    bool child;
    DWORD ex_style;
    bool takes_focus;
  };
  for (const Case& c : {Case{"child", true, 0, true}, Case{"popup", false, 0, true},
                        Case{"popup that never activates", false, WS_EX_NOACTIVATE, false}}) {
    SCOPED_TRACE(c.name);
    TestWnd w(L"form.xml");
    // The child gets the top window as its parent; the popups get none.
    ASSERT_NE(w.Create(c.child ? top.GetHWND() : nullptr, L"w", (c.child ? WS_CHILD : WS_POPUP) | WS_VISIBLE,
                       c.ex_style, 0, 0, 0, 0),
              nullptr);
    w.m_PaintManager.UpdateLayout();
    // Every round starts with the keyboard at the top window, so where it ends up is the doing of
    // the press alone.
    SetFocus(top.GetHWND());
    CControlUI* edit = w.m_PaintManager.FindControl(L"edit");
    Click(w.GetHWND(), edit);
    // The kit's focused control and the system's focused window are kept apart: the edit is
    // focused inside its window even when that window does not get the keyboard.
    EXPECT_EQ(w.m_PaintManager.GetFocus(), edit);
    EXPECT_EQ(GetFocus(), c.takes_focus ? w.GetHWND() : top.GetHWND());
    DestroyWindow(w.GetHWND());
  }
  DestroyWindow(top.GetHWND());
}

TEST_F(KitWindow, ShowModalReturnsTheCodeGivenToClose) {
  for (auto [button, code] : {std::pair<const wchar_t*, UINT>{L"ok", 1}, {L"cancel", 2}}) {
    bool deleted = false;
    // Must come from new, as the window deletes itself when it closes.
    auto* w = new TestWnd(L"form.xml", &deleted);
    ASSERT_NE(w->Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
    w->m_PaintManager.UpdateLayout();
    CControlUI* target = w->m_PaintManager.FindControl(button);
    // Kept aside because w is gone once ShowModal returns.
    HWND hwnd = w->GetHWND();
    // Posted rather than sent, so that the click waits in the queue until ShowModal runs its loop.
    // The points are worked out now, while the control still exists.
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, At(target));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(target));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, At(target));
    EXPECT_EQ(w->ShowModal(), code);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
  }
}

TEST_F(KitWindow, MissingOrMalformedLayoutCreatesNoWindow) {
  for (const wchar_t* skin : {L"no_such_layout.xml", L"broken.xml"}) {
    TestWnd w(skin);
    EXPECT_EQ(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 0, 0), nullptr) << skin;
  }
}

// Shows the window and reads its pixels once it has painted.
bool ShownPixels(WindowImplBase* w, testing_support::WindowPixels* p) {
  if (!w->Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return false;
  // An empty update region means the paint is done; only then are the pixels read. FALSE asks for
  // the region without erasing the background.
  return testing_support::PumpUntil([&] {
           RECT r;
           return !GetUpdateRect(w->GetHWND(), &r, FALSE);
         }) &&
         testing_support::ReadWindowPixels(w->GetHWND(), p);
}

TEST_F(KitWindow, PaintsTheLayoutIntoTheWindow) {
  TestWnd w(L"form.xml");
  testing_support::WindowPixels p;
  ASSERT_TRUE(ShownPixels(&w, &p));
  // Two pixels inside the corner of "ok" at 10,45. The next probe, at 5,5, lies in the margin and
  // shows the background.
  EXPECT_EQ(p.At(12, 47), 0xFF2D8CF0u);  // the ok button
  EXPECT_EQ(p.At(5, 5), 0xFFFFFFFFu);
  DestroyWindow(w.GetHWND());
}

// A window that fills a list on its first layout, as popups do, sees the
// new rows laid out and drawn by the paint that sent the notice.
class FillsOnInit : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"duilib_test_fills"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"40,40\"><VerticalLayout name=\"list\" bkcolor=\"#FFFFFFFF\" /></Window>";
  }
  // Adds the row on the window's init notice and leaves all others alone. The row is given a fixed
  // height, so the rest of the list stays background.
  void Notify(TNotifyUI& msg) override {
    if (msg.sType != DUI_MSGTYPE_WINDOWINIT) return;
    auto* row = new CControlUI;
    row->SetFixedHeight(10);
    row->SetBkColor(0xFFFF0000);
    static_cast<CContainerUI*>(m_PaintManager.FindControl(L"list"))->Add(row);
  }
};

TEST_F(KitWindow, RowsAddedOnTheFirstLayoutArePaintedWithIt) {
  FillsOnInit w;
  testing_support::WindowPixels p;
  ASSERT_TRUE(ShownPixels(&w, &p));
  // The row covers the top 10 of 40 pixels, so y 5 is red and y 15 is the list's white.
  EXPECT_EQ(p.At(20, 5), 0xFFFF0000u);
  EXPECT_EQ(p.At(20, 15), 0xFFFFFFFFu);
  DestroyWindow(w.GetHWND());
}

// Counts the ticks of its timer 7 and kills that timer on the third. These ticks stop here; every
// other event goes on to the base class. The manager pointer is used unchecked, so the control
// must be in a window before the timer starts.
class TimerControl : public CControlUI {
 public:
  int ticks = 0;
  void DoEvent(TEventUI& e) override {
    if (e.Type == UIEVENT_TIMER && e.wParam == 7) {
      if (++ticks == 3) m_pManager->KillTimer(this, 7);
      return;
    }
    CControlUI::DoEvent(e);
  }
};

// A list rebuilt under the same names: the new rows are found by name,
// before the removed ones are deleted and after.
TEST_F(KitWindow, ControlsThatReplaceRemovedOnesAreFoundByTheirNames) {
  TestWnd w(L"form.xml");
  ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  auto* list = new CVerticalLayoutUI;
  static_cast<CContainerUI*>(w.m_PaintManager.GetRoot())->Add(list);
  // Empties the list and fills it with options of the same names, each inside a row of its own.
  // The second call below therefore meets names that are already in use.
  auto fill = [&] {
    list->RemoveAll();
    for (int i = 0; i < 3; ++i) {
      auto* row = new CHorizontalLayoutUI;
      auto* option = new COptionUI;
      option->SetName((L"row_" + std::to_wstring(i)).c_str());
      row->Add(option);
      list->Add(row);
    }
  };
  fill();
  fill();
  for (int i = 0; i < 3; ++i) {
    const std::wstring name = L"row_" + std::to_wstring(i);
    CControlUI* found = w.m_PaintManager.FindControl(name.c_str());
    ASSERT_NE(found, nullptr) << i;
    // Option, row, list: two steps up must reach the list, which shows that the option found sits
    // in it.
    EXPECT_EQ(found->GetParent()->GetParent(), list) << i;
  }
  // The removed rows are deleted once their notice is handled.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  for (int i = 0; i < 3; ++i) {
    CControlUI* found = w.m_PaintManager.FindControl((L"row_" + std::to_wstring(i)).c_str());
    ASSERT_NE(found, nullptr) << i;
    // Compares addresses only, so an option left over from the removed rows would fail here
    // without being read.
    EXPECT_EQ(found, static_cast<CContainerUI*>(list->GetItemAt(i))->GetItemAt(0)) << i;
  }
  DestroyWindow(w.GetHWND());
}

TEST_F(KitWindow, ControlTimersFireUntilKilled) {
  TestWnd w(L"form.xml");
  ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  auto* t = new TimerControl;
  static_cast<CContainerUI*>(w.m_PaintManager.GetRoot())->Add(t);
  ASSERT_TRUE(w.m_PaintManager.SetTimer(t, 7, 10));
  // The timer runs every 10 ms, and its messages arrive only while this pumps.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return t->ticks == 3; }));
  MSG m;
  // Five waits of up to 15 ms are time enough for several more ticks, so a timer still alive would
  // push the count past 3.
  for (int i = 0; i < 5; ++i) {
    win32_WaitMessageTimeout(15);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  EXPECT_EQ(t->ticks, 3);
  DestroyWindow(w.GetHWND());
}

// Round corners of a window that is not layered are cut by a window region
// that follows its size: the window below shows there; a layered window's
// corners are see-through pixels instead.
TEST_F(KitWindow, RoundCornersShowTheWindowBelow) {
  TestWnd below(L"<Window size=\"200,100\"><VerticalLayout bkcolor=\"#FFFF0000\" /></Window>");
  TestWnd round(L"<Window size=\"160,80\" roundcorner=\"20,20\"><VerticalLayout bkcolor=\"#FFFFFFFF\" /></Window>");
  TestWnd layered(
      L"<Window size=\"160,80\" roundcorner=\"20,20\" bktrans=\"true\"><VerticalLayout bkcolor=\"#FFFFFFFF\" />"
      L"</Window>");
  ASSERT_NE(below.Create(nullptr, L"b", WS_POPUP | WS_VISIBLE, 0, 300, 300, 0, 0), nullptr);
  // Placed 10 in from the lower window's corner and wholly over it, so red shows wherever this
  // window is cut away.
  ASSERT_NE(round.Create(nullptr, L"r", WS_POPUP | WS_VISIBLE, 0, 310, 310, 0, 0), nullptr);
  UpdateWindow(below.GetHWND());
  UpdateWindow(round.GetHWND());
  // GetWindowRgn copies into a region that must already exist. This one is reused for each query
  // and deleted at the end.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(round.GetHWND(), region), RGN_ERROR);
  RECT box{};
  GetRgnBox(region, &box);
  EXPECT_EQ(box.right, 160);
  EXPECT_EQ(box.bottom, 80);
  testing_support::WindowPixels screen;
  // The rectangle is exactly the round window's place on the screen, so the points below are in
  // that window's own coordinates.
  ASSERT_TRUE(testing_support::ReadScreenPixels(RECT{310, 310, 470, 390}, &screen));
  struct Point {
    int x, y;
    uint32_t colour;
  } points[] = {{0, 0, 0xFFFF0000}, {159, 0, 0xFFFF0000}, {0, 79, 0xFFFF0000}, {159, 79, 0xFFFF0000},
                {80, 0, 0xFFFFFFFF}, {0, 40, 0xFFFFFFFF},  {80, 40, 0xFFFFFFFF}, {10, 10, 0xFFFFFFFF}};
  for (const Point& p : points) EXPECT_EQ(screen.At(p.x, p.y), p.colour) << p.x << "," << p.y;
  // The window's picture: see-through outside its region.
  ASSERT_TRUE(testing_support::ReadWindowPixels(round.GetHWND(), &screen));
  EXPECT_EQ(screen.At(0, 0), 0u);
  EXPECT_EQ(screen.At(80, 0), 0xFFFFFFFFu);

  // Resized: the region follows.
  SetWindowPos(round.GetHWND(), nullptr, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_NE(GetWindowRgn(round.GetHWND(), region), RGN_ERROR);
  GetRgnBox(region, &box);
  EXPECT_EQ(box.right, 120);
  EXPECT_EQ(box.bottom, 60);

  // Layered: no region; its corner pixels are see-through.
  ASSERT_NE(layered.Create(nullptr, L"l", WS_POPUP | WS_VISIBLE, 0, 310, 310, 0, 0), nullptr);
  layered.m_PaintManager.PaintNow();
  // RGN_ERROR is the answer for a window that has no region.
  EXPECT_EQ(GetWindowRgn(layered.GetHWND(), region), RGN_ERROR);
  ASSERT_TRUE(testing_support::ReadWindowPixels(layered.GetHWND(), &screen));
  // Only the alpha counts here, as the colour of a fully clear pixel is not seen.
  EXPECT_EQ(screen.At(0, 0) >> 24, 0u);
  EXPECT_EQ(screen.At(80, 40), 0xFFFFFFFFu);
  DeleteObject(region);
  for (HWND h : {below.GetHWND(), round.GetHWND(), layered.GetHWND()}) DestroyWindow(h);
}

}  // namespace

namespace {

// A markup label draws its text without the tags; switched off, the tags
// show as text.
TEST(KitLabel, ShowHtmlDrawsMarkupWithoutItsTags) {
  // Two labels of the same size, one above the other: "a" gets the markup and "b" the plain text
  // it should look like.
  TestWnd w(L"<Window size=\"200,60\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
            L"<Label name=\"a\" height=\"30\" textcolor=\"#FF000000\" />"
            L"<Label name=\"b\" height=\"30\" textcolor=\"#FF000000\" /></VerticalLayout></Window>");
  ASSERT_NE(w.Create(nullptr, L"html", WS_POPUP, 0, 0, 0, 0, 0), nullptr);
  auto* a = static_cast<CLabelUI*>(w.m_PaintManager.FindControl(L"a"));
  auto* b = static_cast<CLabelUI*>(w.m_PaintManager.FindControl(L"b"));
  // The doubled brace stands for a single one, so "{{1}" has to come out as "{1}".
  a->SetText(L"{b}上课{/b}<c #FF0000>了</c> {{1}");
  b->SetText(L"上课了 {1}");
  // Repaints, then compares each pixel of the upper label with the one 30 rows below. One
  // difference is enough for false, so the tags may leave no trace in weight, colour or spacing.
  auto rows_equal = [&] {
    w.m_PaintManager.PaintNow();
    testing_support::WindowPixels p;
    EXPECT_TRUE(testing_support::ReadWindowPixels(w.GetHWND(), &p));
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x)
        if (p.At(x, y) != p.At(x, y + 30)) return false;
    return true;
  };
  EXPECT_FALSE(a->IsShowHtml());
  // The mismatch while markup is off proves that the comparison can fail at all.
  EXPECT_FALSE(rows_equal());
  a->SetShowHtml(true);
  EXPECT_TRUE(a->IsShowHtml());
  EXPECT_TRUE(rows_equal());
  DestroyWindow(w.GetHWND());
}

}  // namespace
