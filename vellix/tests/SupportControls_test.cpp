// The canvas's own controls: the select frame's colours, the drawing
// container's grips and cursor, the pen indicator and the plain text box.
#include <gtest/gtest.h>

#include "CanvasContainerUI.h"
#include "CanvasUtil.h"
#include "MainCanvas.h"
#include "PenIconUI.h"
#include "SelectRectToolUI.h"
#include "TextToolUI.h"
#include "testing/window_png.h"
#include "vellix_test_support.h"

namespace {

// A kit window over an inline layout that knows the canvas's controls.
class ControlsWnd : public DuiLib::WindowImplBase {
 public:
  explicit ControlsWnd(std::wstring layout) : layout_(std::move(layout)) {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"vellix_controls_test"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override { return layout_.c_str(); }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    // The select frame is made here by its layout name, and other names go to the canvas's
    // factory. The class name is wrapped in a std::wstring so that the text is compared and not
    // the pointers.
    if (std::wstring(cls) == L"SelectTool") return new vellix::CSelectRectToolUI;
    return factory_.CreateControl(cls);
  }

 private:
  std::wstring layout_;
  vellix::CDialogBuilderCallbackEx factory_;
};

// The library's skin for the layouts the controls build.
class SupportControls : public ::testing::Test {
 protected:
  // No parent window and no delegate are needed, because the tests use their own windows and want
  // the library only for what it sets up. It stays alive until TearDown, after the test's window
  // is gone.
  void SetUp() override { skin_ = CreateVellix(nullptr, nullptr); }
  void TearDown() override { DestroyVellix(skin_); }
  Vellix* skin_ = nullptr;
};

// Returns the alpha, the top byte of an ARGB pixel.
uint8_t A(uint32_t c) { return static_cast<uint8_t>(c >> 24); }

TEST_F(SupportControls, SelectFrameIsTranslucentBlueInsideABlueOutline) {
  // The layout asks for magenta borders of sizes 2 and 1, yet the checks expect the same one-pixel
  // blue outline for both, so the frame does not take its look from those attributes. The
  // container has no background, which leaves uncovered pixels at alpha 0.
  ControlsWnd w(
      L"<Window size=\"300,110\"><Container>"
      L"<SelectTool name=\"select\" float=\"true\" pos=\"10,10,110,90\" inset=\"1,1,1,1\" bordercolor=\"#FFFF00FF\" "
      L"bordersize=\"2\" />"
      L"<SelectTool name=\"sweep\" float=\"true\" pos=\"150,10,250,90\" inset=\"6,6,6,6\" bordercolor=\"#FFFF00FF\" "
      L"bordersize=\"1\" />"
      L"<SelectTool name=\"empty\" float=\"true\" pos=\"0,0,0,0\" />"
      L"</Container></Window>");
  ASSERT_NE(w.Create(nullptr, L"frames", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  w.m_PaintManager.PaintNow();
  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(w.GetHWND(), &p));
  EXPECT_TRUE(testing_support::SaveWindowPng(w.GetHWND(), ::testing::TempDir() + "vellix_select_frames.png"));
  struct Frame {
    // The first frame is 10..110 less an inset of 1, so 11..109. The second is 150..250 less 6, so
    // 156..244. Right and bottom are exclusive, which is why the last outline pixel is read at
    // right - 1 and bottom - 1.
    int left, top, right, bottom;  // the control shrunk by its inset
  } frames[] = {{11, 11, 109, 89}, {156, 16, 244, 84}};
  for (const Frame& f : frames) {
    const int my = (f.top + f.bottom) / 2, mx = (f.left + f.right) / 2;
    for (POINT edge : {POINT{f.left, my}, POINT{f.right - 1, my}, POINT{mx, f.top}, POINT{mx, f.bottom - 1}})
      EXPECT_EQ(p.At(edge.x, edge.y), 0xFF2A89FFu) << edge.x << "," << edge.y;
    // The first and last points lie directly inside the outline, so a two-pixel border would fail
    // here.
    for (POINT inside : {POINT{f.left + 1, my}, POINT{mx, my}, POINT{f.right - 2, f.bottom - 2}}) {
      const uint32_t c = p.At(inside.x, inside.y);
      EXPECT_NEAR(A(c), 0x19, 1) << inside.x << "," << inside.y;
      // Premultiplied 0x2A89FF at alpha 25: blue above red, never magenta.
      EXPECT_NEAR(static_cast<int>(c & 0xFF), 0x19, 1);
      // The red works out as 42 * 25 / 255 = 4 in whole numbers, while the blue stays at 25. The
      // tolerance of 1 allows for rounding either way.
      EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 0x2A * 0x19 / 0xFF, 1);
    }
    EXPECT_EQ(A(p.At(f.left - 1, my)), 0u);  // the inset stays clear
  }
  // The empty frame sits at the origin, so a stray outline or fill from it would show up next to
  // this pixel.
  EXPECT_EQ(A(p.At(1, 1)), 0u);  // the empty frame draws nothing
  DestroyWindow(w.GetHWND());
}

TEST(GripGeometry, SquaresOfTheDrawingContainer) {
  // Side 2i + 1 with i = 3 on a 100 x 60 control at the origin.
  const RECT rc{0, 0, 100, 60};
  // Corner squares lie flush with the control, and the others are centred on a side. The top
  // middle one starts at 50 - 3 = 47 and ends at 47 + 7 = 54, and the right column starts at 100 -
  // 7 = 93.
  struct Case {
    int grip;
    RECT square;
  } cases[] = {{0, {0, 0, 7, 7}},      {1, {47, 0, 54, 7}},    {2, {93, 0, 100, 7}}, {3, {0, 27, 7, 34}},
               {5, {93, 27, 100, 34}}, {6, {0, 53, 7, 60}},    {7, {47, 53, 54, 60}}, {8, {93, 53, 100, 60}}};
  for (const Case& c : cases) {
    RECT sq;
    ASSERT_TRUE(vellix::GripSquare(rc, 3, 7, c.grip, &sq));
    EXPECT_TRUE(EqualRect(&sq, &c.square)) << c.grip << ": " << sq.left << "," << sq.top << "," << sq.right << ","
                                           << sq.bottom;
  }
  RECT none;
  // Grip 4 is the body and has no square, so the call reports false and callers must not use the
  // rectangle.
  EXPECT_FALSE(vellix::GripSquare(rc, 3, 7, 4, &none));
}

TEST_F(SupportControls, DrawingContainerCursorByGrip) {
  ControlsWnd w(
      L"<Window size=\"400,300\"><Container>"
      L"<CanvasContainer name=\"c\" float=\"true\" pos=\"100,100,200,160\" inset=\"3,3,3,3\" bordercolor=\"#FF2A89FF\" "
      L"bordersize=\"1\" />"
      L"<CanvasContainer name=\"edge\" float=\"true\" pos=\"250,200,390,290\" inset=\"3,3,3,3\" />"
      L"</Container></Window>");
  ASSERT_NE(w.Create(nullptr, L"grips", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  w.m_PaintManager.PaintNow();
  auto* c = static_cast<vellix::CCanvasContainerUI*>(w.m_PaintManager.FindControl(L"c"));
  auto* edge = static_cast<vellix::CCanvasContainerUI*>(w.m_PaintManager.FindControl(L"edge"));
  ASSERT_TRUE(c && edge);
  // The first control is far from the window's edges, so it resizes from its squares alone. The
  // second ends 10 pixels short of the 400 by 300 window on the right and at the bottom, so those
  // sides react along a strip: (300, 285) is well to the left of the bottom middle square around x
  // = 320.
  struct Case {
    vellix::CCanvasContainerUI* control;
    POINT pt;
    LPCWSTR cursor;
  } cases[] = {
      {c, {101, 101}, IDC_SIZENWSE},  {c, {150, 102}, IDC_SIZENS},   {c, {198, 101}, IDC_SIZENESW},
      {c, {102, 130}, IDC_SIZEWE},    {c, {150, 130}, IDC_SIZEALL},  {c, {197, 131}, IDC_SIZEWE},
      {c, {101, 158}, IDC_SIZENESW},  {c, {151, 157}, IDC_SIZENS},   {c, {199, 159}, IDC_SIZENWSE},
      {c, {120, 158}, IDC_SIZEALL},   // no strip far from the window's edges
      {edge, {300, 285}, IDC_SIZENS},  // the bottom strip near the window's bottom
      {edge, {385, 240}, IDC_SIZEWE},  // the right strip near the window's right
  };
  for (const Case& k : cases) {
    DuiLib::TEventUI e;
    e.Type = DuiLib::UIEVENT_SETCURSOR;
    e.ptMouse = k.pt;
    SetCursor(nullptr);
    k.control->DoEvent(e);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, k.cursor)) << k.pt.x << "," << k.pt.y;
  }
  // Disabled, as the canvas keeps it, it sets no cursor.
  c->SetEnabled(false);
  // The same point gave a diagonal resize cursor while the control was enabled, so a cursor that
  // stays null shows that the event was ignored.
  DuiLib::TEventUI e;
  e.Type = DuiLib::UIEVENT_SETCURSOR;
  e.ptMouse = POINT{101, 101};
  SetCursor(nullptr);
  c->DoEvent(e);
  EXPECT_EQ(GetCursor(), nullptr);

  testing_support::WindowPixels p;
  ASSERT_TRUE(testing_support::ReadWindowPixels(w.GetHWND(), &p));
  EXPECT_EQ(p.At(102, 102), 0xFF2A89FFu);  // a grip square in the border colour
  // Apart from its grips the container is see-through, so what lies beneath it stays visible.
  EXPECT_EQ(A(p.At(150, 130)), 0u);
  EXPECT_EQ(A(p.At(300, 240)), 0u);  // no border colour: nothing visible
  EXPECT_TRUE(testing_support::SaveWindowPng(w.GetHWND(), ::testing::TempDir() + "vellix_container_grips.png"));
  DestroyWindow(w.GetHWND());
}

TEST_F(SupportControls, PenIconBuildsItsLayout) {
  ControlsWnd w(L"<Window size=\"80,40\"><Container bkcolor=\"#FFFFFFFF\"><PenIconTool name=\"pen\" /></Container></Window>");
  ASSERT_NE(w.Create(nullptr, L"pen", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  auto* pen = static_cast<vellix::CPenIconUI*>(w.m_PaintManager.FindControl(L"pen"));
  ASSERT_NE(pen, nullptr);
  // The children come from a layout that the control loads by itself, so the pointers are checked
  // before use. The label's default text is there before the first paint.
  ASSERT_NE(pen->icon(), nullptr);
  ASSERT_NE(pen->name_label(), nullptr);
  EXPECT_EQ(pen->name_label()->GetText(), L"学生");
  w.m_PaintManager.PaintNow();
  // Widths are known only after the layout pass that PaintNow brings. The icon keeps 22 pixels and
  // the label takes the remaining 80 - 22 = 58.
  EXPECT_EQ(pen->icon()->GetWidth(), 22);
  EXPECT_EQ(pen->name_label()->GetWidth(), 58);
  EXPECT_TRUE(testing_support::SaveWindowPng(w.GetHWND(), ::testing::TempDir() + "vellix_pen_icon.png"));
  DestroyWindow(w.GetHWND());
}

// Two separate boxes let one test write a record from the first and read it into the second. The
// explicit default font gives the measuring code and the editor the same face and size.
const wchar_t kTextLayout[] =
    L"<Window size=\"400,300\"><Font id=\"0\" name=\"微软雅黑\" size=\"12\" default=\"true\" />"
    L"<Container bkcolor=\"#FF404850\"><TextTool name=\"t\" float=\"true\" pos=\"10,10,60,40\" />"
    L"<TextTool name=\"u\" float=\"true\" pos=\"10,100,60,130\" /></Container></Window>";

TEST_F(SupportControls, TextBoxWritesItsPointAndTextAndReadsOnlyThose) {
  ControlsWnd w(kTextLayout);
  ASSERT_NE(w.Create(nullptr, L"text", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  auto* t = static_cast<vellix::CTextToolUI*>(w.m_PaintManager.FindControl(L"t"));
  auto* u = static_cast<vellix::CTextToolUI*>(w.m_PaintManager.FindControl(L"u"));
  ASSERT_TRUE(t && u && t->editor() && u->editor());
  // Scale and box have to be set before SetOffset, which computes the position. The left is 200 *
  // 0.5 = 100, and the top is (300 - 100) * 0.5 = 100, so the offset is in board units and moves
  // the box vertically only.
  t->SetScale(0.5f);
  t->set_box(RECT{200, 300, 600, 500});
  t->SetOffset(100);
  EXPECT_EQ(t->GetPos().left, 100);
  EXPECT_EQ(t->GetPos().top, 100);
  // The point is kept relative to the offset. On writing, the offset is added to y alone, so (40,
  // 50) is stored as "40" and "150", both as strings.
  t->set_point(POINT{40, 50});
  t->editor()->SetText(L"你好 board");
  Json::Value out;
  t->ToJson(&out);
  Json::Value expected;
  expected["shape"] = 5;
  expected["uuid"] = "";
  // This is 0xFFFFFF00, the colour of a box that was given none. It comes back as the editor's
  // text colour when the record is read below.
  expected["color"] = 4294967040u;
  expected["width"] = 1;
  expected["left"] = 200;
  expected["top"] = 300;
  expected["right"] = 600;
  expected["bottom"] = 500;
  expected["x"] = "40";
  expected["y"] = "150";
  expected["context"] = "你好 board";
  EXPECT_EQ(out, expected) << out.toStyledString();

  u->SetOffset(100);
  // GetPos returns a reference, so a copy is needed to see whether reading the record moves the
  // box.
  const RECT before = u->GetPos();
  Json::Value record = out;
  record["x"] = "7";
  // The y is a number here and the x a string, and both forms are accepted. The offset of 100 is
  // taken off again, which leaves 20.
  record["y"] = 120;
  record["uuid"] = "abcd1234";
  record["left"] = 1;
  EXPECT_TRUE(u->FromJson(record));
  EXPECT_EQ(u->point().x, 7);
  EXPECT_EQ(u->point().y, 20);
  EXPECT_EQ(u->editor()->GetText(), L"你好 board");
  EXPECT_EQ(u->editor()->GetTextColor(), 0xFFFFFF00u);
  EXPECT_EQ(u->id(), "");  // the base members are not read
  EXPECT_TRUE(EqualRect(&before, &u->GetPos()));

  Json::Value no_y = record;
  no_y.removeMember("y");
  // The x is valid and differs from the current one, so finding 7 afterwards shows that a record
  // without y is refused before anything is applied.
  no_y["x"] = "99";
  EXPECT_FALSE(u->FromJson(no_y));
  EXPECT_EQ(u->point().x, 7);
  EXPECT_FALSE(u->FromJson(Json::Value("not a record")));

  // Entering state 2 captures the editor's text as the snapshot.
  t->SetState(2);
  EXPECT_EQ(t->snapshot(), L"你好 board");
  EXPECT_EQ(t->GetState(), 2);
  DestroyWindow(w.GetHWND());
}

TEST_F(SupportControls, TextBoxFitsItsText) {
  ControlsWnd w(kTextLayout);
  ASSERT_NE(w.Create(nullptr, L"fit", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  w.m_PaintManager.PaintNow();
  // The boxes' own layout leaves the window's size alone.
  RECT wr{};
  GetWindowRect(w.GetHWND(), &wr);
  EXPECT_EQ(wr.right - wr.left, 400);
  EXPECT_EQ(wr.bottom - wr.top, 300);
  auto* t = static_cast<vellix::CTextToolUI*>(w.m_PaintManager.FindControl(L"t"));
  ASSERT_TRUE(t && t->editor());
  // Width 20 at scale 1.0 gives a text height of 20, the value passed to MeasureText below. The
  // two must agree or the expected sizes would be for another font size.
  t->SetWidth(20);
  t->SetScale(1.0f);
  DuiLib::CPaintManagerUI& pm = w.m_PaintManager;
  auto measure = [&](const std::wstring& text) {
    RECT m{0, 0, 0, 0};
    EXPECT_TRUE(vellix::MeasureText(&m, text, pm.GetFont(t->editor()->GetFont()), pm.GetPaintDC(), 0, 20));
    return SIZE{m.right - m.left, m.bottom - m.top};
  };
  // Parentheses are required here: with braces the string would hold two characters, one of them
  // with code 60, instead of sixty letters.
  const std::wstring shortText = L"Hi", longText(60, L'W');
  const SIZE one = measure(shortText), many = measure(longText);
  // The editor's own padding counts like the box's inset.
  const RECT pad = t->editor()->GetTextPadding();
  // The room is what lies between the box's left edge at 10 and the window's right edge at 400,
  // less the editor's padding.
  const int across = pad.left + pad.right, down = pad.top + pad.bottom, room = 400 - (10 + across);
  ASSERT_GT(many.cx, room);  // wider than the room to the window's edge
  // This is the whole quotient plus one. With a room of 380, a text 1000 wide needs 1380 / 380 = 3
  // lines. A text of exactly 760 also counts as 3, one more than it strictly fills.
  const int lines = (room + many.cx) / room;
  struct Case {
    const char* name;
    RECT start;
    std::wstring text;
    // Zero means no minimum. With 150 the short text is narrower than the minimum, so the right
    // edge becomes 10 + 150 = 160.
    int min_width;
    RECT fitted;
  } cases[] = {
      {"one line", {10, 10, 60, 40}, shortText, 0, {10, 10, 10 + across + one.cx, 10 + down + one.cy}},
      {"a line per full width, right edge kept", {10, 10, 60, 40}, longText, 0,
       {10, 10, 400, 10 + down + many.cy * lines}},
      {"minimum width", {10, 10, 60, 40}, shortText, 150, {10, 10, 160, 10 + down + one.cy}},
      {"moved up at the bottom", {10, 290, 60, 300}, longText, 0,
       {10, 290 - (down + many.cy * lines - 10), 400, 300}},
  };
  for (const Case& c : cases) {
    // Fitting changes the box, so each case must place it again. In the last case the box starts
    // at 290..300, and since the window ends at 300, the extra height goes upwards and the bottom
    // stays put.
    t->Place(c.start);
    t->SetMinWidth(c.min_width);
    t->editor()->SetText(c.text.c_str());
    t->FitToText();
    const RECT r = t->GetPos();
    EXPECT_TRUE(EqualRect(&r, &c.fitted)) << c.name << ": " << r.left << "," << r.top << "," << r.right << ","
                                           << r.bottom;
  }
  // The editor's change report fits the box too.
  t->Place(RECT{10, 10, 60, 40});
  t->SetMinWidth(0);
  t->editor()->SetText(shortText.c_str());
  // SendNotify delivers the notification before it returns, so the new size can be checked on the
  // next line without running a message loop.
  pm.SendNotify(t->editor(), DUI_MSGTYPE_TEXTCHANGED);
  EXPECT_EQ(t->GetPos().right, 10 + across + one.cx);
  t->editor()->SetText(L"3 + 4 = 7");
  t->FitToText();
  w.m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(w.GetHWND(), ::testing::TempDir() + "vellix_text_box.png"));
  DestroyWindow(w.GetHWND());
}

TEST_F(SupportControls, TextBoxWithoutItsEditorFallsBackToOneLine) {
  // Two bytes that are no archive make the editor's layout impossible to load. The window's own
  // layout is an inline string and still works. The array is static so that the bytes outlive this
  // function, and because the setting is a static of the paint manager it is not limited to this
  // window.
  static const unsigned char kNotAZip[] = {'n', 'o'};
  DuiLib::CPaintManagerUI::SetResourceZip(const_cast<unsigned char*>(kNotAZip), sizeof kNotAZip);
  ControlsWnd w(kTextLayout);
  ASSERT_NE(w.Create(nullptr, L"bare", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  w.m_PaintManager.PaintNow();
  auto* t = static_cast<vellix::CTextToolUI*>(w.m_PaintManager.FindControl(L"t"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->editor(), nullptr);
  EXPECT_EQ(t->GetCount(), 0);
  RECT m{0, 0, 0, 0};
  // The box still has its default width of 1 and no editor font, so the measurement uses height 1
  // and the default font, index -1.
  ASSERT_TRUE(vellix::MeasureText(&m, L"1", w.m_PaintManager.GetFont(-1), w.m_PaintManager.GetPaintDC(), 0, 1));
  t->FitToText();
  EXPECT_EQ(t->GetPos().left, 10);
  EXPECT_EQ(t->GetPos().right, 60);
  // Without an editor the fit keeps left and right and only sets the height to one line.
  EXPECT_EQ(t->GetPos().bottom, 10 + (m.bottom - m.top));
  Json::Value out;
  t->ToJson(&out);
  EXPECT_EQ(out["context"], "");
  DestroyWindow(w.GetHWND());
}

}  // namespace
