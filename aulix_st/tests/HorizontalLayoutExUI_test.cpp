// The horizontal layout with a separator in a kit window: the widths it
// reports after each pass, the separator drag within the width limits in
// both modes, its notification, preview and cursor.
#include "controls/HorizontalLayoutExUI.h"

#include <gtest/gtest.h>

#include <vector>

#include "aulix_st/tests/window_support.h"
#include "testing/window_png.h"

namespace {

using DuiLib::CHorizontalLayoutExUI;

// Keeps every report in order, so a test can look at the latest one however many passes ran.
struct Widths : CHorizontalLayoutExUI::Delegate {
  void OnLayoutWidths(int needed, int available) override { heard.push_back({needed, available}); }
  std::vector<std::pair<int, int>> heard;
};

class Host : public DuiLib::WindowImplBase {
 public:
  // Takes the layout's XML itself, not a file name. GetSkinFile hands it on, and the kit parses a
  // string starting with "<" directly.
  explicit Host(std::wstring layout) : layout_(std::move(layout)) {}
  int moves = 0;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"layout_ex_host"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override { return layout_.c_str(); }
  // The kit doesn't know this element name, so the host creates the control. Null for other names
  // leaves them to the kit.
  DuiLib::CControlUI* CreateControl(LPCTSTR name) override {
    return std::wcscmp(name, L"HorizontalLayoutEx") == 0 ? new CHorizontalLayoutExUI : nullptr;
  }
  // Counts the separator's notification and then passes everything on, so the base class still
  // handles its own.
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType == L"movevaluechanged") ++moves;
    WindowImplBase::Notify(msg);
  }

 private:
  std::wstring layout_;
};

class LayoutEx : public ::testing::Test {
 protected:
  void SetUp() override { aulix_test::UseLibrarySkin(); }
  // Runs a layout pass before returning the control, so its position and separator can be read at
  // once. The cast relies on CreateControl having made the element called "box".
  CHorizontalLayoutExUI* Open(Host* host) {
    EXPECT_NE(host->Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    host->m_PaintManager.UpdateLayout();
    auto* layout = static_cast<CHorizontalLayoutExUI*>(host->m_PaintManager.FindControl(L"box"));
    EXPECT_NE(layout, nullptr);
    return layout;
  }
  // Sent, not posted, so the control has handled the message when this returns. The left button
  // counts as held in every message except its release.
  static void Mouse(Host* host, UINT message, int x, int y) {
    SendMessageW(host->GetHWND(), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
  }
  // Layout goes first, so the painting shows the new positions.
  static void Relayout(Host* host) {
    host->m_PaintManager.UpdateLayout();
    host->m_PaintManager.PaintNow();
  }
};

// Three children of 100, 150 and 80 with 4 pixels between, in 300 pixels
// less an inset of 10 each side.
const wchar_t kThree[] =
    L"<Window size=\"400,60\"><HorizontalLayout><HorizontalLayoutEx name=\"box\" width=\"300\" inset=\"10,0,10,0\" "
    L"childpadding=\"4\" hscrollbar=\"true\"><Control width=\"100\" /><Control width=\"150\" /><Control width=\"80\" />"
    L"</HorizontalLayoutEx><Control /></HorizontalLayout></Window>";

TEST_F(LayoutEx, ReportsItsWidthsAfterEachPassFromTheNextPassOn) {
  Host host(kThree);
  CHorizontalLayoutExUI* box = Open(&host);
  EXPECT_EQ(box->GetSepWidth(), 0);
  EXPECT_EQ(box->GetControlFlags(), 0u);  // no separator: no cursor
  EXPECT_EQ(box->GetInterface(L"HorizontalLayoutExUI"), box);
  // Laid out as the kit's horizontal layout.
  EXPECT_EQ(box->GetItemAt(1)->GetPos().left, 10 + 100 + 4);
  Widths widths;
  box->SetDelegate(&widths);
  EXPECT_TRUE(widths.heard.empty());  // nothing until the next pass
  // Setting a delegate doesn't trigger a pass, so one is requested here.
  box->NeedUpdate();
  Relayout(&host);
  ASSERT_FALSE(widths.heard.empty());
  // Needed is 338, the three widths and two gaps of 4. Available is 300 less both insets, 280. The
  // needed width isn't cut to the available one.
  EXPECT_EQ(widths.heard.back(), std::make_pair(100 + 150 + 80 + 2 * 4, 280));
  // A hidden child takes its gap along: 100 + 150 + 4 = 254.
  box->GetItemAt(2)->SetVisible(false);
  Relayout(&host);
  EXPECT_EQ(widths.heard.back(), std::make_pair(100 + 150 + 4, 280));
  DestroyWindow(host.GetHWND());
}

// The separator is the last 6 pixels inside the box, so at width 300 it spans 294 to 300. Dragging
// may take the width from 200 to 400.
const wchar_t kSeparator[] =
    L"<Window size=\"800,60\"><HorizontalLayout><HorizontalLayoutEx name=\"box\" width=\"300\" minwidth=\"200\" "
    L"maxwidth=\"400\" sepwidth=\"6\" bkcolor=\"#FFFFFFFF\"><Control /></HorizontalLayoutEx>"
    L"<Control bkcolor=\"#FFFFFFFF\" /></HorizontalLayout></Window>";

TEST_F(LayoutEx, ImmediateDragStopsAtTheWidthLimits) {
  Host host(kSeparator);
  CHorizontalLayoutExUI* box = Open(&host);
  box->SetSepImmMode(true);
  EXPECT_EQ(box->GetControlFlags(), static_cast<UINT>(UIFLAG_SETCURSOR));
  const RECT thumb = box->GetThumbRect();
  EXPECT_EQ(thumb.left, 294);
  EXPECT_EQ(thumb.right, 300);
  // The drag starts at 297, inside the separator. Moving to 347 is 50 pixels to the right, so the
  // width goes from 300 to 350.
  Mouse(&host, WM_LBUTTONDOWN, 297, 30);
  Mouse(&host, WM_MOUSEMOVE, 347, 30);
  EXPECT_EQ(box->GetFixedWidth(), 350);
  EXPECT_EQ(box->GetPos().right, 350);  // moved while dragging
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));
  Mouse(&host, WM_MOUSEMOVE, 500, 30);  // past the maximum: stops there
  EXPECT_EQ(box->GetFixedWidth(), 400);
  Mouse(&host, WM_MOUSEMOVE, 560, 30);  // already at it: ignored
  EXPECT_EQ(box->GetFixedWidth(), 400);
  Mouse(&host, WM_MOUSEMOVE, 100, 30);  // down past the minimum
  EXPECT_EQ(box->GetFixedWidth(), 200);
  Mouse(&host, WM_LBUTTONUP, 100, 30);
  Relayout(&host);
  EXPECT_EQ(box->GetPos().right, 200);
  // The queue is drained before counting, so notifications that were posted are counted too. Three
  // are expected, for the widths 350, 400 and 200; the move to 560 changed nothing.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(host.moves, 3);
  DestroyWindow(host.GetHWND());
}

TEST_F(LayoutEx, PreviewDragPaintsTheSeparatorUntilRelease) {
  Host host(kSeparator);
  // SetSepImmMode isn't called here, so this is the behaviour a layout has by default.
  CHorizontalLayoutExUI* box = Open(&host);
  Relayout(&host);
  Mouse(&host, WM_LBUTTONDOWN, 297, 30);
  Mouse(&host, WM_MOUSEMOVE, 397, 30);
  EXPECT_EQ(box->GetFixedWidth(), 400);
  EXPECT_EQ(box->GetPos().right, 300);  // the layout waits for the release
  // The preview sits where the separator will end up: new width 400 less 6 is 394.
  EXPECT_EQ(box->GetThumbRect(true).left, 394);
  Relayout(&host);
  testing_support::WindowPixels pixels;
  ASSERT_TRUE(testing_support::ReadWindowPixels(host.GetHWND(), &pixels));
  // Position 397 lies within the preview, which covers 394 to 400. The mask drops the alpha byte.
  const uint32_t preview = pixels.At(397, 30) & 0xFFFFFF;
  // An alpha of 0xAA is 170, so white keeps 255 - 170 = 85, which is 0x55. The bounds 0x40 and
  // 0x60 leave room for rounding.
  EXPECT_LT(preview & 0xFF, 0x60u) << std::hex << preview;  // white darkened by #AA000000
  EXPECT_GT(preview & 0xFF, 0x40u) << std::hex << preview;
  Mouse(&host, WM_LBUTTONUP, 397, 30);
  Relayout(&host);
  EXPECT_EQ(box->GetPos().right, 400);
  ASSERT_TRUE(testing_support::ReadWindowPixels(host.GetHWND(), &pixels));
  // White again: the preview must be gone once the layout has taken the new width.
  EXPECT_EQ(pixels.At(397, 30) & 0xFFFFFF, 0xFFFFFFu);
  DestroyWindow(host.GetHWND());
}

}  // namespace
