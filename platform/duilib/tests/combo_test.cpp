// The combo: the drop-down opens with the rows, a click there chooses, the
// choice notifies and shows, keys move it, and the rows come back.
#include "UIlib.h"

#include <gtest/gtest.h>

#include "kit_test_window.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"

using namespace DuiLib;
using kit_test::LayoutWnd;

namespace {

const wchar_t kLayout[] =
    L"<Window size=\"240,200\"><Font id=\"0\" name=\"微软雅黑\" size=\"14\" />"
    L"<VerticalLayout bkcolor=\"#FFFFFFFF\" inset=\"10,10,10,10\">"
    L"<Combo name=\"combo\" height=\"24\" width=\"120\" itemfont=\"0\" dropboxsize=\"0,200\">"
    L"<ListLabelElement name=\"a\" text=\"不使用代理\" />"
    L"<ListLabelElement name=\"b\" text=\"华东区\" />"
    L"<ListLabelElement name=\"c\" text=\"华南区\" />"
    L"</Combo><Control /></VerticalLayout></Window>";

// Each test gets a fresh window with a three-row combo. The layout is run in SetUp because Click
// aims at the control's position.
class ComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(w.Create(nullptr, L"t", WS_POPUP | WS_VISIBLE, 0, 50, 50, 0, 0), nullptr);
    w.m_PaintManager.UpdateLayout();
    combo = static_cast<CComboUI*>(w.m_PaintManager.FindControl(L"combo"));
    ASSERT_NE(combo, nullptr);
  }
  void TearDown() override {
    // One test destroys the window itself, hence the check before destroying it again.
    if (IsWindow(w.GetHWND())) DestroyWindow(w.GetHWND());
  }
  LayoutWnd w{kLayout};
  CComboUI* combo = nullptr;
};

TEST_F(ComboTest, DropDownShowsTheRowsAndAClickChooses) {
  EXPECT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetText(), L"");
  // The click goes to the main window, since the combo's own box lies there; the rows are clicked
  // through the drop-down's handle.
  kit_test::Click(w.GetHWND(), combo);
  HWND drop = combo->GetDropWindow();
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(IsWindowVisible(drop));
  EXPECT_TRUE(w.Saw(L"dropdown", L"combo"));
  // Below the combo, as wide as it, tall enough for the three rows.
  RECT dr{}, cr = combo->GetPos();
  GetWindowRect(drop, &dr);
  POINT below{cr.left, cr.bottom};
  // GetWindowRect gives screen coordinates and GetPos client ones, so the corner is converted
  // before comparing.
  ClientToScreen(w.GetHWND(), &below);
  EXPECT_EQ(dr.left, below.x);
  EXPECT_EQ(dr.top, below.y);
  EXPECT_EQ(dr.right - dr.left, cr.right - cr.left);
  CControlUI* b = combo->GetItemAt(1);
  ASSERT_NE(b->GetManager(), &w.m_PaintManager);  // lives in the drop-down meanwhile
  // While open, the rows belong to another paint manager, and its layout must run before their
  // positions can be measured.
  b->GetManager()->UpdateLayout();
  EXPECT_GT(b->GetHeight(), 0);
  // The row's position is relative to the drop-down, so it is compared with that window's height
  // and not with a screen coordinate.
  EXPECT_LE(combo->GetItemAt(2)->GetPos().bottom, dr.bottom - dr.top);

  kit_test::Click(drop, b);
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_EQ(combo->GetText(), L"华东区");
  const kit_test::Seen* sel = w.Last(L"itemselect");
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->sender, L"combo");
  EXPECT_EQ(sel->wParam, 1u);
  // lParam carries the index chosen before, here -1 because nothing was.
  EXPECT_EQ(sel->lParam, -1);
  // The window may go only after further messages, so the test pumps until the combo has let go of
  // it.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return combo->GetDropWindow() == nullptr; }));
  EXPECT_FALSE(IsWindow(drop));
  for (int i = 0; i < combo->GetCount(); ++i) {
    // The rows must be back under the main window's manager and the combo as parent, or they would
    // point into a window that is gone.
    EXPECT_EQ(combo->GetItemAt(i)->GetManager(), &w.m_PaintManager);
    EXPECT_EQ(combo->GetItemAt(i)->GetParent(), combo);
  }
}

TEST_F(ComboTest, KeysChooseAndEscapeClosesWithoutChoosing) {
  combo->SetFocus();
  // From no choice, Down picks row 0; End jumps to 2, the last, and another Down stays there.
  kit_test::Key(w.GetHWND(), VK_DOWN);
  EXPECT_EQ(combo->GetCurSel(), 0);
  kit_test::Key(w.GetHWND(), VK_END);
  EXPECT_EQ(combo->GetCurSel(), 2);
  kit_test::Key(w.GetHWND(), VK_DOWN);
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_EQ(w.Last(L"itemselect")->wParam, 2u);

  ASSERT_TRUE(combo->Activate());
  HWND drop = combo->GetDropWindow();
  ASSERT_NE(drop, nullptr);
  // A key sent to the drop-down changes the choice at once, from 2 to 1. Escape then closes
  // without going back to 2.
  kit_test::Key(drop, VK_UP);
  EXPECT_EQ(combo->GetCurSel(), 1);
  kit_test::Key(drop, VK_ESCAPE);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return !IsWindow(drop); }));
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_EQ(combo->GetDropWindow(), nullptr);
}

TEST_F(ComboTest, RefillingAndRemovingKeepTheChoiceSound) {
  combo->SelectItem(2);
  ASSERT_TRUE(combo->RemoveAt(2));
  // Removing the chosen last row of three leaves indexes 0 and 1, so the choice falls back to 1.
  EXPECT_EQ(combo->GetCurSel(), 1);
  combo->RemoveAll();
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetText(), L"");
  // With no rows index 0 is out of range, and selecting it reports failure.
  EXPECT_FALSE(combo->SelectItem(0));
  for (const wchar_t* t : {L"x", L"y"}) {
    auto* e = new CListLabelElementUI;
    e->SetText(t);
    combo->Add(e);
  }
  EXPECT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetText(), L"y");
  combo->SetEnabled(false);
  // A disabled combo refuses to open, so no drop-down window may exist afterwards.
  EXPECT_FALSE(combo->Activate());
  EXPECT_EQ(combo->GetDropWindow(), nullptr);
}

TEST_F(ComboTest, WindowClosingWhileTheDropDownIsOpen) {
  ASSERT_TRUE(combo->Activate());
  HWND drop = combo->GetDropWindow();
  ASSERT_NE(drop, nullptr);
  DestroyWindow(w.GetHWND());
  // Checked without pumping: the drop-down must be gone by the time DestroyWindow on its owner
  // returns.
  EXPECT_FALSE(IsWindow(drop));
}

// Grey pixels (the empty text's colour, anti-aliased) inside the combo.
int GreyPixels(HWND hwnd, const RECT& r) {
  testing_support::WindowPixels p;
  // A failed read gives -1, which satisfies neither the test for 0 nor the one for more than 10.
  if (!testing_support::ReadWindowPixels(hwnd, &p)) return -1;
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t c = p.At(x, y);
      int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
      // Equal channels strictly between 0x90 and 0xC0 count, so the white background and coloured
      // text are left out.
      if (red == green && green == blue && red > 0x90 && red < 0xC0) ++n;
    }
  return n;
}

TEST_F(ComboTest, EmptyTextShowsInGreyUntilARowIsChosen) {
  HWND hwnd = w.GetHWND();
  combo->SetItemTextColor(0xFFFF0000);  // a row's text is never grey
  // Paints at once, so the pixels read next show the current state; each later change is painted
  // again before counting.
  w.m_PaintManager.PaintNow();
  RECT r = combo->GetPos();
  EXPECT_EQ(GreyPixels(hwnd, r), 0);
  combo->SetAttribute(L"emptytext", L"请选择年级");
  EXPECT_EQ(combo->GetEmptyText(), L"请选择年级");
  EXPECT_EQ(combo->GetText(), L"");  // not a row's text
  w.m_PaintManager.PaintNow();
  EXPECT_GT(GreyPixels(hwnd, r), 10);
  combo->SelectItem(0);
  w.m_PaintManager.PaintNow();
  EXPECT_EQ(GreyPixels(hwnd, r), 0);
  // Emptying the combo clears the choice, which brings the grey text back.
  combo->RemoveAll();
  w.m_PaintManager.PaintNow();
  EXPECT_GT(GreyPixels(hwnd, r), 10);
}

}  // namespace
