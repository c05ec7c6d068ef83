// The drawing tools' popups on real kit windows: the values each choice
// reports, when each hides, and what they look like.
#include "windows/PaletteWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aulix_st/tests/window_support.h"
#include "testing/window_png.h"

namespace {

using aulix_test::Click;
using aulix_test::Text;

// One delegate call, reduced to a name and its arguments as ints, so that a whole run of calls can
// be compared with a single EXPECT_EQ.
struct Heard {
  std::string name;
  std::vector<int> values;
  bool operator==(const Heard& o) const { return name == o.name && values == o.values; }
};

// Stands in for the delegates of all four popups and puts their calls into one list in the order
// they come. A call that comes twice or not at all therefore fails the comparison, not just one
// with wrong values.
class Recorder : public PaletteWnd::Delegate,
                 public ShapeWnd::Delegate,
                 public TextPaletteWnd::Delegate,
                 public WhiteboardSelectWnd::Delegate {
 public:
  void OnColorSelected(int context, uint8_t colour) override { heard.push_back({"colour", {context, colour}}); }
  void OnShapeSelected(int shape, int size, int colour) override { heard.push_back({"shape", {shape, size, colour}}); }
  void OnTextStyleSelected(int size, int colour) override { heard.push_back({"text", {size, colour}}); }
  void OnBoardTypeSelected(uint8_t choice) override { heard.push_back({"board", {choice}}); }
  std::vector<Heard> heard;
};

class Palettes : public ::testing::Test {
 protected:
  void SetUp() override { aulix_test::UseLibrarySkin(); }
  void TearDown() override {
    // A test may end with some of its popups already destroyed, hence the check before each
    // DestroyWindow.
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
  }
  // Creates the popup with no size of its own, so the sizes the tests measure come from the
  // window's layout. It is shown without taking the focus, and its handle is kept for TearDown.
  // The pointer comes back with its own type, so calls can be chained on a new object.
  template <class Wnd>
  Wnd* Open(Wnd* wnd, int x = 100, int y = 100) {
    HWND h = wnd->Create(nullptr, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, x, y, 0, 0);
    EXPECT_NE(h, nullptr);
    windows_.push_back(h);
    wnd->ShowWindow(true, false);
    return wnd;
  }
  void Shot(DuiLib::WindowImplBase* wnd, const std::string& name) {
    // Paints at once instead of waiting for a paint message, so the saved picture has the current
    // content.
    wnd->m_PaintManager.PaintNow();
    const std::string path = aulix_test::ShotPath(name);
    ASSERT_TRUE(testing_support::SaveWindowPng(wnd->GetHWND(), path));
    std::printf("screenshot: %s\n", path.c_str());
  }

  Recorder recorder_;
  std::vector<HWND> windows_;
};

TEST_F(Palettes, PenPaletteReportsItsContextAndHides) {
  PaletteWnd* palette = Open(new PaletteWnd(&recorder_));
  EXPECT_EQ(aulix_test::WindowSize(palette->GetHWND()).cx, 116);
  EXPECT_EQ(aulix_test::WindowSize(palette->GetHWND()).cy, 82);
  EXPECT_EQ(Text(palette, L"title"), L"画笔");
  Shot(palette, "palette_st.png");
  // The context is handed back as the first value of every colour call, which is why each expected
  // pair below starts with 1.
  palette->SetContext(1);
  struct Step {
    const wchar_t* option;
    std::vector<Heard> heard;
    bool visible;
  } steps[] = {
      {L"blue_option", {}, true},  // already chosen: no change, stays open
      {L"purple_option", {{"colour", {1, 6}}}, false},
      {L"blueblack_option", {{"colour", {1, 5}}}, false},
      {L"blue_option", {{"colour", {1, 0}}}, false},
  };
  // The steps build on each other. Blue is the initial choice, so the first click reports nothing;
  // by the last step blueblack is chosen, so blue is a change again and reports 0.
  for (const Step& s : steps) {
    recorder_.heard.clear();
    // A reported choice hides the palette, so it has to be shown again before the next click.
    palette->ShowWindow(true, false);
    ASSERT_TRUE(Click(palette, s.option)) << s.option;
    EXPECT_EQ(recorder_.heard, s.heard);
    EXPECT_EQ(IsWindowVisible(palette->GetHWND()) != FALSE, s.visible) << s.option;
  }
  EXPECT_EQ(palette->colour(), 0);

  // The pointer over the palette, then over another window: the palette
  // hears it has left and hides.
  palette->ShowWindow(true, false);
  // At x 400 this window lies clear of the palette, which starts at 100 and is 116 wide.
  ShapeWnd* other = Open(new ShapeWnd(nullptr), 400, 100);
  SendMessageW(palette->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  EXPECT_TRUE(IsWindowVisible(palette->GetHWND()));
  SendMessageW(other->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  // The palette learns that the pointer has left through the message loop, so the hide has to be
  // waited for.
  testing_support::PumpUntil([&] { return !IsWindowVisible(palette->GetHWND()); });
  EXPECT_FALSE(IsWindowVisible(palette->GetHWND()));
}

TEST_F(Palettes, PenPaletteStaysOpenWhileTheCursorIsJustBelow) {
  PaletteWnd* palette = Open(new PaletteWnd(nullptr), 200, 300);
  RECT rc{};
  GetWindowRect(palette->GetHWND(), &rc);
  // Below the window there is a margin that still counts as inside: 9 pixels under the bottom edge
  // keeps the palette open, 11 does not. The right side has no such margin at 3 pixels.
  struct Case {
    int x, y;
    bool inside;
  } cases[] = {{rc.left + 5, rc.top + 5, true},
               {rc.left + 5, rc.bottom + 9, true},
               {rc.left + 5, rc.bottom + 11, false},
               {rc.right + 3, rc.top + 5, false}};
  for (const Case& c : cases) {
    // A case that ends outside leaves the palette hidden, so each one starts by showing it.
    palette->ShowWindow(true, false);
    SetCursorPos(c.x, c.y);
    EXPECT_EQ(palette->HideIfCursorOutside(), c.inside) << c.y;
    EXPECT_EQ(IsWindowVisible(palette->GetHWND()) != FALSE, c.inside) << c.y;
  }
}

TEST_F(Palettes, ShapePaletteReportsAllThreeValuesOnEachChange) {
  ShapeWnd* shapes = Open(new ShapeWnd(&recorder_));
  EXPECT_EQ(aulix_test::WindowSize(shapes->GetHWND()).cy, 170);
  EXPECT_EQ(Text(shapes, L"title"), L"图形");
  EXPECT_EQ(Text(shapes, L"mid_size"), L"中");
  Shot(shapes, "shape_panel.png");
  struct Step {
    const wchar_t* option;
    std::vector<int> values;  // shape, size, colour
  } steps[] = {
      {L"mid_size", {0, 1, 2}},          {L"tria_tool_option", {2, 1, 2}}, {L"red_option", {2, 1, 1}},
      {L"big_size", {2, 2, 1}},          {L"line_tool_option", {4, 2, 1}}, {L"orange_option", {4, 2, 4}},
      {L"diamon_tool_option", {3, 2, 4}}, {L"circle_tool_option", {1, 2, 4}}, {L"green_option", {1, 2, 3}},
  };
  // Each click changes one value and the other two carry over from the step before: {0, 1, 2}
  // becomes {2, 1, 2} with the triangle and {2, 1, 1} with red. Unlike the pen palette, this one
  // stays open after a choice.
  for (const Step& s : steps) {
    recorder_.heard.clear();
    ASSERT_TRUE(Click(shapes, s.option)) << s.option;
    EXPECT_EQ(recorder_.heard, (std::vector<Heard>{{"shape", s.values}})) << s.option;
    EXPECT_TRUE(IsWindowVisible(shapes->GetHWND()));
  }
  SendMessageW(shapes->GetHWND(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(shapes->GetHWND()));
}

TEST_F(Palettes, TextPaletteHidesOnLeaveAndReturnsOnHoverWithoutFocus) {
  TextPaletteWnd* text = Open(new TextPaletteWnd(&recorder_));
  EXPECT_EQ(Text(text, L"title"), L"文字");
  EXPECT_EQ(Text(text, L"big_size"), L"大");
  Shot(text, "text_palette.png");
  ASSERT_TRUE(Click(text, L"big_size"));
  ASSERT_TRUE(Click(text, L"green_option"));
  // Colour 2 is in force before any colour is clicked, so the size click reports {2, 2} and the
  // green click then reports {2, 3}.
  EXPECT_EQ(recorder_.heard, (std::vector<Heard>{{"text", {2, 2}}, {"text", {2, 3}}}));

  // The clicks gave the palette the focus; hidden, it has let it go.
  SendMessageW(text->GetHWND(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(text->GetHWND()));
  // Read after the hide, so the comparison below shows whether the hover, and not the earlier
  // clicks, moved the focus.
  HWND focus = GetFocus();
  SendMessageW(text->GetHWND(), WM_MOUSEHOVER, 0, MAKELPARAM(10, 10));
  EXPECT_TRUE(IsWindowVisible(text->GetHWND()));
  EXPECT_EQ(GetFocus(), focus);
}

TEST_F(Palettes, BoardChooserReportsAChoiceAndHidesWhenLeft) {
  WhiteboardSelectWnd* chooser = Open(new WhiteboardSelectWnd(&recorder_));
  EXPECT_EQ(aulix_test::WindowSize(chooser->GetHWND()).cx, 132);
  Shot(chooser, "whiteboard_select_wnd.png");
  const std::pair<const wchar_t*, int> choices[] = {{L"add_block", 1}, {L"add_image", 2}, {L"add_ppt", 3}};
  for (const auto& c : choices) {
    recorder_.heard.clear();
    // Every choice hides the chooser, so it is shown again for the next one.
    chooser->ShowWindow(true, false);
    ASSERT_TRUE(Click(chooser, c.first));
    EXPECT_EQ(recorder_.heard, (std::vector<Heard>{{"board", {c.second}}}));
    EXPECT_FALSE(IsWindowVisible(chooser->GetHWND()));
  }
  chooser->ShowWindow(true, false);
  SendMessageW(chooser->GetHWND(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(IsWindowVisible(chooser->GetHWND()));
  // Losing the activation is what closes the chooser when no choice is made; the WA_ACTIVE message
  // before it must leave it open.
  SendMessageW(chooser->GetHWND(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(IsWindowVisible(chooser->GetHWND()));
}

}  // namespace
