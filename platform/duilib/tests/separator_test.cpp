// A layout's separator ("sepwidth"): a drag of its edge grip sets the
// layout's width within its min and max, lays the window out again at once
// and tells the window at each change.
#include "UIlib.h"

#include <gtest/gtest.h>

#include "kit_test_window.h"

using namespace DuiLib;
using kit_test::LayoutWnd;

namespace {

// A left column with its grip on the right edge, and a right column with
// its grip on the left edge, a stretching middle between them.
const wchar_t kLayout[] =
    L"<Window size=\"600,200\">"
    L"<HorizontalLayout name=\"root\" bkcolor=\"#FFFFFFFF\">"
    L"<VerticalLayout name=\"left\" width=\"150\" minwidth=\"100\" maxwidth=\"250\" sepwidth=\"6\">"
    L"<Button name=\"top\" height=\"40\" /><Control /></VerticalLayout>"
    L"<Control name=\"middle\" />"
    L"<VerticalLayout name=\"right\" width=\"120\" minwidth=\"80\" maxwidth=\"200\" sepwidth=\"-4\" />"
    L"<VerticalLayout name=\"plain\" width=\"50\" />"
    L"</HorizontalLayout></Window>";

class Separator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 20, 20, 0, 0), nullptr);
    w.m_PaintManager.UpdateLayout();
  }
  void TearDown() override {
    if (IsWindow(w.GetHWND())) DestroyWindow(w.GetHWND());
  }
  CControlUI* Find(const wchar_t* name) { return w.m_PaintManager.FindControl(name); }
  void Drag(int x, int y, int to_x) {
    SendMessageW(w.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(w.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(w.GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((x + to_x) / 2, y));
    SendMessageW(w.GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to_x, y));
    SendMessageW(w.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(to_x, y));
  }
  int Moves(const wchar_t* sender) const {
    int n = 0;
    for (const kit_test::Seen& s : w.seen) n += s.type == DUI_MSGTYPE_MOVEVALUECHANGED && s.sender == sender;
    return n;
  }
  LayoutWnd w{kLayout};
};

TEST_F(Separator, DraggingTheGripSetsTheWidthWithinItsBounds) {
  struct Case {
    const char* name;
    const wchar_t* column;
    int from_x, to_x;
    int width;  // afterwards
    int moves;  // notifications: one per change of width
  } cases[] = {
      {"wider by the pointer's travel", L"left", 147, 207, 210, 2},
      {"narrower", L"left", 207, 157, 160, 2},
      {"held at the max", L"left", 157, 500, 250, 1},
      {"held at the min", L"left", 247, 0, 100, 2},
      {"a press beside the grip is no drag", L"left", 90, 300, 100, 0},
      {"the left-edge grip: leftwards is wider", L"right", 431, 371, 180, 2},
      {"and rightwards narrower, held at its min", L"right", 371, 590, 80, 1},
      {"a layout without a grip", L"plain", 551, 500, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CControlUI* column = Find(c.column);
    const int before = Moves(c.column);
    Drag(c.from_x, 100, c.to_x);
    EXPECT_EQ(column->GetWidth(), c.width);
    EXPECT_EQ(Moves(c.column) - before, c.moves);
    if (c.moves > 0) {
      const kit_test::Seen* last = w.Last(DUI_MSGTYPE_MOVEVALUECHANGED);
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->wParam, static_cast<WPARAM>(c.width));
    }
    // The neighbours were laid out before the window heard of it.
    EXPECT_EQ(Find(L"middle")->GetPos().left, Find(L"left")->GetPos().right);
    EXPECT_EQ(Find(L"middle")->GetPos().right, Find(L"right")->GetPos().left);
  }
}

TEST_F(Separator, TheGripShowsTheSizingCursorAndChildrenStillGetTheirClicks) {
  const HCURSOR sizing = LoadCursorW(nullptr, IDC_SIZEWE);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(w.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(147, 150));
  EXPECT_EQ(GetCursor(), sizing);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SendMessageW(w.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 150));
  EXPECT_NE(GetCursor(), sizing);

  // The button under the column's top takes its click; the column keeps its width.
  CControlUI* top = Find(L"top");
  kit_test::Click(w.GetHWND(), top);
  EXPECT_TRUE(w.Saw(DUI_MSGTYPE_CLICK, L"top"));
  EXPECT_EQ(Find(L"left")->GetWidth(), 150);

  // A move without the button ends a drag whose release never came.
  SendMessageW(w.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(147, 150));
  SendMessageW(w.GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(167, 150));
  EXPECT_EQ(Find(L"left")->GetWidth(), 170);
  SendMessageW(w.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(200, 150));
  EXPECT_EQ(Find(L"left")->GetWidth(), 170);
}

}  // namespace
