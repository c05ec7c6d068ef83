// The list: rows from a layout, selection by mouse and keyboard, scrolling
// the selection into view, notifications and their senders, removal.
#include "UIlib.h"

#include <gtest/gtest.h>

#include "kit_test_window.h"
#include "testing/window_png.h"

using namespace DuiLib;
using kit_test::LayoutWnd;

namespace {

// Ten rows of 30 make 300 in a window 160 high, so the list has 140 to scroll. The tests below
// count on these numbers.
std::wstring ListLayout() {
  std::wstring x = L"<Window size=\"200,160\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
                   L"<List name=\"list\" vscrollbar=\"true\" itemselectedbkcolor=\"#FF0000FF\" itembkcolor=\"#FFFFFFFF\" "
                   L"itemhotbkcolor=\"#FFFFFFFF\" itemtextcolor=\"#FF333333\">";
  for (int i = 0; i < 10; ++i)
    x += L"<ListLabelElement name=\"r" + std::to_wstring(i) + L"\" text=\"row " + std::to_wstring(i) +
         L"\" height=\"30\" />";
  x += L"</List></VerticalLayout></Window>";
  return x;
}

// Opens the list in a window of its own and runs the layout before a test asks for positions.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    w.m_PaintManager.UpdateLayout();
    list = static_cast<CListUI*>(w.m_PaintManager.FindControl(L"list"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->GetInterface(L"IListOwner"), nullptr);
  }
  void TearDown() override { DestroyWindow(w.GetHWND()); }
  // Looks a row up by name, so r3 stays the same control even when removals change its index.
  CControlUI* Row(int i) { return w.m_PaintManager.FindControl((L"r" + std::to_wstring(i)).c_str()); }
  LayoutWnd w{ListLayout()};
  CListUI* list = nullptr;
};

TEST_F(ListTest, RowsFromTheLayoutAreNumberedAndOwned) {
  ASSERT_EQ(list->GetCount(), 10);
  for (int i = 0; i < 10; ++i) {
    auto* item = static_cast<IListItemUI*>(list->GetItemAt(i)->GetInterface(L"ListItem"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetIndex(), i);
    // The cast matters: the owner is compared as the interface pointer, which may differ in
    // address from the list object.
    EXPECT_EQ(item->GetOwner(), static_cast<IListOwnerUI*>(list));
  }
  EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(ListTest, ClickSelectsTheRowAndNotifiesWithSenders) {
  kit_test::Click(w.GetHWND(), Row(2));
  EXPECT_EQ(list->GetCurSel(), 2);
  const kit_test::Seen* sel = w.Last(L"itemselect");
  ASSERT_NE(sel, nullptr);
  // The selection is reported by the list, with the new index in wParam and the old in lParam; the
  // click is reported by the row.
  EXPECT_EQ(sel->sender, L"list");
  EXPECT_EQ(sel->wParam, 2u);
  EXPECT_EQ(sel->lParam, -1);
  EXPECT_TRUE(w.Saw(L"itemclick", L"r2"));

  kit_test::Click(w.GetHWND(), Row(0));
  EXPECT_EQ(list->GetCurSel(), 0);
  // Moving from row 2 to row 0 reports 2 as the old index.
  EXPECT_EQ(w.Last(L"itemselect")->lParam, 2);
  EXPECT_FALSE(static_cast<IListItemUI*>(Row(2)->GetInterface(L"ListItem"))->IsSelected());

  // Clicking the selected row again is a click, not a new selection.
  size_t selects = 0;
  // Each comparison adds 0 or 1, which counts the selections so far; the count must be the same
  // after the second click on row 0.
  for (auto& s : w.seen) selects += s.type == L"itemselect";
  kit_test::Click(w.GetHWND(), Row(0));
  size_t after = 0;
  for (auto& s : w.seen) after += s.type == L"itemselect";
  EXPECT_EQ(after, selects);

  w.m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(w.GetHWND(), &p));
  RECT r = Row(0)->GetPos();
  // Two pixels in from the corner lies the row's background, clear of its text: blue for the
  // selected row, white for the next.
  EXPECT_EQ(p.At(r.left + 2, r.top + 2), 0xFF0000FFu);
  RECT r1 = Row(1)->GetPos();
  EXPECT_EQ(p.At(r1.left + 2, r1.top + 2), 0xFFFFFFFFu);
}

TEST_F(ListTest, KeysMoveTheSelectionAndScrollItIntoView) {
  kit_test::Click(w.GetHWND(), Row(0));
  // The steps build on one another, starting at row 0. Page Up goes from 9 to 4 and Page Down from
  // 0 to 5, five rows each, as 160 / 30 gives five whole rows. Down on 9 and Up on 0 stay put.
  struct Step {
    WPARAM key;
    int expected;
  } steps[] = {{VK_DOWN, 1}, {VK_DOWN, 2}, {VK_UP, 1}, {VK_END, 9}, {VK_DOWN, 9},
               {VK_PRIOR, 4}, {VK_HOME, 0}, {VK_UP, 0},   {VK_NEXT, 5}};
  for (const Step& s : steps) {
    kit_test::Key(w.GetHWND(), s.key);
    EXPECT_EQ(list->GetCurSel(), s.expected) << "after key " << s.key;
    // The layout is brought up to date first, so that the positions include the scrolling the key
    // caused.
    w.m_PaintManager.UpdateLayout();
    RECT item = list->GetItemAt(list->GetCurSel())->GetPos(), box = list->GetPos();
    EXPECT_GE(item.top, box.top) << "after key " << s.key;
    EXPECT_LE(item.bottom, box.bottom) << "after key " << s.key;
  }
  EXPECT_EQ(w.Last(L"itemselect")->sender, L"list");
  // The steps end on row 5, so Return must activate r5.
  kit_test::Key(w.GetHWND(), VK_RETURN);
  EXPECT_TRUE(w.Saw(L"itemactivate", L"r5"));
}

TEST_F(ListTest, WheelScrollsAndScrollSelectMovesTheSelection) {
  POINT pt{50, 50};
  // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages, so the point is
  // converted.
  ClientToScreen(w.GetHWND(), &pt);
  // A negative delta turns the wheel towards the user, which scrolls down.
  SendMessageW(w.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(pt.x, pt.y));
  EXPECT_GT(list->GetScrollPos().cy, 0);
  EXPECT_EQ(list->GetCurSel(), -1);
  list->SetScrollSelect(true);
  list->SelectItem(3);
  SendMessageW(w.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(pt.x, pt.y));
  // With scroll selection on, one notch moves the selection from 3 to 4 instead of leaving it
  // alone.
  EXPECT_EQ(list->GetCurSel(), 4);
}

// Scrolled to the end, then made taller: less is left to scroll, and the
// rows stand where the cut-back position puts them, the last at the foot;
// taller than its rows, the list shows them from the top.
TEST_F(ListTest, AGrowingListPlacesItsRowsAtTheScrollItKeeps) {
  list->EndDown();
  ASSERT_EQ(list->GetScrollPos().cy, list->GetScrollRange().cy);
  ASSERT_GT(list->GetScrollPos().cy, 0);
  // The second height starts from where the first left the list. At 260 the position is cut from
  // 140 to 300 - 260 = 40; at 400 all 300 fit and it becomes 0.
  for (int height : {260, 400}) {
    SCOPED_TRACE(height);
    SetWindowPos(w.GetHWND(), nullptr, 0, 0, 200, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    w.m_PaintManager.UpdateLayout();
    const RECT box = list->GetPos(), first = Row(0)->GetPos(), last = Row(9)->GetPos();
    ASSERT_EQ(box.bottom - box.top, height);
    // Rows start above the box by the scrolled amount; at 260 the first one begins 40 above it.
    EXPECT_EQ(first.top, box.top - list->GetScrollPos().cy);
    if (height < 300) {
      EXPECT_EQ(list->GetScrollPos().cy, 300 - height);
      EXPECT_EQ(last.bottom, box.bottom);
    } else {
      EXPECT_EQ(list->GetScrollPos().cy, 0);
      EXPECT_EQ(first.top, box.top);
    }
  }
}

TEST_F(ListTest, RemovalRenumbersAndKeepsASelection) {
  list->SelectItem(2);
  ASSERT_TRUE(list->RemoveAt(2));
  ASSERT_EQ(list->GetCount(), 9);
  // The index stays 2 when the selected row goes, so the selection passes to r3, which moved up
  // into its place.
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(list->GetItemAt(2)->GetName(), L"r3");
  for (int i = 0; i < list->GetCount(); ++i)
    EXPECT_EQ(static_cast<IListItemUI*>(list->GetItemAt(i)->GetInterface(L"ListItem"))->GetIndex(), i);
  // Removing a row before the selection keeps the same row selected.
  ASSERT_TRUE(list->RemoveAt(0));
  // The row is still r3, but its index drops from 2 to 1 because a row before it went.
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(list->GetItemAt(1)->GetName(), L"r3");
  // Disabled rows are skipped; nothing selectable leaves no selection.
  list->GetItemAt(2)->SetEnabled(false);
  // Nothing in this test has taken focus yet, so the key leaves the selection alone. Once a row
  // has focus the same key moves it.
  kit_test::Key(w.GetHWND(), VK_DOWN);
  EXPECT_EQ(list->GetCurSel(), 1);
  list->GetItemAt(1)->SetFocus();
  kit_test::Key(w.GetHWND(), VK_DOWN);
  // The rows now run r1, r3, r4, r5, with r4 disabled, so Down from r3 lands on r5.
  EXPECT_EQ(list->GetItemAt(list->GetCurSel())->GetName(), L"r5");
  list->RemoveAll();
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_FALSE(list->SelectItem(0));
}

TEST_F(ListTest, BadItemAttributesAreIgnored) {
  // Malformed values must leave the settings as they were: the colour from the layout, and font -1
  // because the layout names none.
  DWORD before = list->GetListInfo()->dwTextColor;
  list->SetAttribute(L"itemtextcolor", L"#nothex");
  list->SetAttribute(L"itemfont", L"x1");
  EXPECT_EQ(list->GetListInfo()->dwTextColor, before);
  EXPECT_EQ(list->GetListInfo()->nFont, -1);
}

}  // namespace
