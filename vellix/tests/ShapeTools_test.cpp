// Shape controls: their geometry at a scale, grips, hit tests, cursors and
// grip drags, and how every kind paints in each display state.
#include "ShapeTools.h"

#include <gtest/gtest.h>

#include "CanvasUtil.h"
#include "MainCanvas.h"
#include "testing/window_png.h"
#include "vellix_test_support.h"

namespace {

std::string Reference(const std::string& name) { return std::string(VELLIX_TEST_DATA) + name; }

// A white kit window holding shapes, with the canvas's control factory.
class HostWnd : public DuiLib::WindowImplBase {
 public:
  explicit HostWnd(int w, int h) : w_(w), h_(h) {}
  // The lookup goes by the name in the inline layout, so it finds the container once Create has
  // loaded that layout. The cast relies on "host" being declared there as a Container.
  DuiLib::CContainerUI* host() { return static_cast<DuiLib::CContainerUI*>(m_PaintManager.FindControl(L"host")); }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"vellix_shapes_test"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override {
    // The returned string is constructed from c_str() while the concatenated std::wstring is still
    // alive. Holding that pointer past this statement would leave it dangling.
    return (L"<Window size=\"" + std::to_wstring(w_) + L"," + std::to_wstring(h_) +
            L"\"><Container name=\"host\" bkcolor=\"#FFFFFFFF\" /></Window>")
        .c_str();
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override { return factory_.CreateControl(cls); }

 private:
  int w_, h_;
  vellix::CDialogBuilderCallbackEx factory_;
};

// Turns a pixel rectangle into board units by dividing by the scale, the inverse of what a shape
// does when it places itself: a left of 100 at 0.125 becomes 800. The casts truncate towards zero,
// but the scales used here are powers of two, so the division is exact and the pixels come back
// unchanged.
RECT Box(const RECT& px, float scale) {
  return RECT{static_cast<LONG>(px.left / scale), static_cast<LONG>(px.top / scale), static_cast<LONG>(px.right / scale),
              static_cast<LONG>(px.bottom / scale)};
}

TEST(ShapeGeometry, OutlinesAndVerticesPullInByTheScaledWidth) {
  // The expected pull-in fits half of width * scale rounded to the nearest pixel. Width 10 at 1.0
  // gives 5, 3 at 0.5 is 1.5 and gives 1, and 1 at 1.0 is 0.5 and still gives 1, while 2 at 0.25
  // is 0.25 and gives 0.
  struct Case {
    int width;
    float scale;
    int f, g, h;  // rectangle, ellipse and diamond, triangle
  } cases[] = {{4, 0.5f, 1, 1, 1}, {1, 1.0f, 1, 1, 1}, {0, 0.125f, 0, 0, 0}, {8, 0.25f, 1, 1, 1}, {10, 1.0f, 5, 5, 5},
               {3, 0.5f, 1, 1, 1}, {2, 0.25f, 0, 0, 0}};
  // With the inset of 3 on each side, the usable area runs from 103 to 197 across and from 103 to
  // 157 down. The expectations below count inwards from those four numbers.
  const RECT px{100, 100, 200, 160};
  for (const Case& c : cases) {
    vellix::CRectangleToolUI rect;
    vellix::CEllipseToolUI ellipse;
    vellix::CTriangleToolUI tri;
    vellix::CDiamondToolUI diamond;
    for (vellix::CShapeUI* s : std::vector<vellix::CShapeUI*>{&rect, &ellipse, &tri, &diamond}) {
      s->SetInset(RECT{3, 3, 3, 3});
      s->SetWidth(c.width);
      s->SetScale(c.scale);
      s->Place(px);
    }
    const RECT ro = rect.OutlineRect(), eo = ellipse.OutlineRect();
    EXPECT_EQ(ro.left - 103, c.f) << c.width << "@" << c.scale;
    EXPECT_EQ(197 - ro.right, c.f);
    EXPECT_EQ(eo.top - 103, c.g) << c.width << "@" << c.scale;
    // The vertex order matters as well as the positions. The triangle runs bottom left, apex,
    // bottom right, and its apex stays at the horizontal middle, 150, whatever the pull-in.
    const std::vector<POINT> t = tri.Vertices(), d = diamond.Vertices();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].x, 103 + c.h);
    EXPECT_EQ(t[0].y, 157 - c.h);
    EXPECT_EQ(t[1].x, 150);
    EXPECT_EQ(t[1].y, 103 + c.h);
    EXPECT_EQ(t[2].x, 197 - c.h);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].y, 103 + c.g);  // top, right, bottom, left
    EXPECT_EQ(d[1].x, 197 - c.g);
    EXPECT_EQ(d[2].y, 157 - c.g);
    EXPECT_EQ(d[3].x, 103 + c.g);
    EXPECT_EQ(d[3].y, 130);
  }
}

TEST(ShapeGeometry, ArrowHeadsAndLineEnds) {
  // The head is 10 pixels at widths 0 and 1 and 20 at width 2, so a zero width does not make the
  // head vanish. The wings lie unevenly round the shaft, 103 and 96 about 100, as truncating an
  // offset between 3 and 4 gives: 103.x becomes 103 and 96.x becomes 96.
  struct Case {
    int width;
    POINT p1, p2;
    int head;
    POINT w1, w2;
    RECT box;
  } cases[] = {
      {0, {100, 100}, {200, 100}, 10, {190, 103}, {190, 96}, {100, 96, 200, 103}},
      {2, {100, 100}, {200, 100}, 20, {181, 107}, {181, 92}, {100, 92, 200, 107}},
      {1, {50, 50}, {50, 150}, 10, {46, 140}, {53, 140}, {46, 50, 53, 150}},
  };
  for (const Case& c : cases) {
    vellix::CArrowToolUI arrow;
    arrow.SetWidth(c.width);
    arrow.SetStart(c.p1.x, c.p1.y);
    arrow.SetEnd(c.p2.x, c.p2.y);
    EXPECT_EQ(arrow.HeadLength(), c.head);
    EXPECT_EQ(arrow.wing1().x, c.w1.x) << c.width;
    EXPECT_EQ(arrow.wing1().y, c.w1.y) << c.width;
    EXPECT_EQ(arrow.wing2().x, c.w2.x) << c.width;
    EXPECT_EQ(arrow.wing2().y, c.w2.y) << c.width;
    // The control's rectangle follows from the points and needs no Place call. It spans both ends
    // and both wings with no margin, so a horizontal arrow still gets a height, here 96 to 103.
    const RECT r = arrow.GetPos();
    EXPECT_TRUE(EqualRect(&r, &c.box)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  // Unlike the arrow, a line's box reaches 3 pixels beyond its ends. The ends are sorted first: y
  // runs from 20 up to 5, and the box goes from 5 - 3 = 2 to 20 + 3 = 23.
  vellix::CLineToolUI line;
  line.SetStart(10, 20);
  line.SetEnd(50, 5);
  const RECT r = line.GetPos(), expected{7, 2, 53, 23};
  EXPECT_TRUE(EqualRect(&r, &expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

TEST(ShapeGeometry, HitTestByGrip) {
  vellix::CRectangleToolUI rect;
  rect.SetInset(RECT{3, 3, 3, 3});
  rect.Place(RECT{100, 100, 200, 160});
  // Grips are numbered in reading order from 0 at the top left to 8 at the bottom right, with 4
  // for the body. The right and bottom edges are exclusive, so x = 200 and y = 160 miss. Point
  // (160, 103) lies on the top border but outside the middle grip square, which ends before x =
  // 154, so it counts as body.
  struct Case {
    POINT pt;
    int grip;
  } cases[] = {{{100, 100}, 0}, {{150, 101}, 1}, {{199, 105}, 2}, {{101, 130}, 3}, {{150, 130}, 4},
               {{196, 128}, 5}, {{100, 159}, 6}, {{148, 155}, 7}, {{199, 159}, 8}, {{200, 130}, -1},
               {{150, 160}, -1}, {{99, 130}, -1}, {{150, 99}, -1}, {{160, 103}, 4}};
  for (const Case& c : cases) EXPECT_EQ(rect.HitTest(c.pt.x, c.pt.y), c.grip) << c.pt.x << "," << c.pt.y;
}

// Sends one kit event to a control.
void Send(DuiLib::CControlUI* c, int type, POINT pt) {
  // The event goes straight to the control's DoEvent, past the window's own choice of target. That
  // matters because shapes from the factory are not mouse-enabled.
  DuiLib::TEventUI e;
  e.Type = type;
  e.ptMouse = pt;
  c->DoEvent(e);
}

class ShapesInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(wnd_.Create(nullptr, L"shapes", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
    // Lays the window out at once, so the host has its rectangle before a test adds shapes to it.
    wnd_.m_PaintManager.UpdateLayout();
  }
  void TearDown() override { DestroyWindow(wnd_.GetHWND()); }
  // Adds a shape the way a record would bring it: the box is stored in board units, then SetOffset
  // works out the pixel position from box, scale and offset. SetOffset therefore has to come after
  // set_box. The host container owns the shape once it is added, so tests keep plain pointers and
  // delete nothing.
  vellix::CShapeUI* Add(int shape, const RECT& px, float scale = 1.0f, int width = 1) {
    vellix::CShapeUI* s = vellix::CreateShape(shape, 0xFFFF0000, width, scale);
    wnd_.host()->Add(s);
    s->set_box(Box(px, scale));
    s->SetOffset(0);
    return s;
  }
  HostWnd wnd_{400, 300};
};

TEST_F(ShapesInWindow, CursorsByGripAndTheEdgeStrips) {
  vellix::CShapeUI* middle = Add(0, RECT{100, 100, 200, 160});
  vellix::CShapeUI* right = Add(0, RECT{300, 100, 390, 160});
  vellix::CShapeUI* line = Add(2, RECT{0, 0, 0, 0});
  static_cast<vellix::CLineToolUI*>(line)->SetStart(20, 200);
  static_cast<vellix::CLineToolUI*>(line)->SetEnd(120, 260);
  // The middle shape lies far from the 400-pixel window's edges, so only its grip squares resize.
  // The right one ends at 390, close enough for its right side to act as a strip. A line numbers
  // its grips differently: 0 is the start, 1 the end, 2 the body and -1 a miss, which shows the
  // plain arrow.
  struct Case {
    vellix::CShapeUI* shape;
    POINT pt;
    int grip;
    LPCWSTR cursor;
  } cases[] = {
      {middle, {101, 101}, 0, IDC_SIZENWSE}, {middle, {150, 102}, 1, IDC_SIZENS}, {middle, {198, 101}, 2, IDC_SIZENESW},
      {middle, {102, 130}, 3, IDC_SIZEWE},   {middle, {150, 130}, 4, IDC_SIZEALL}, {middle, {197, 131}, 5, IDC_SIZEWE},
      {middle, {101, 158}, 6, IDC_SIZENESW}, {middle, {150, 157}, 7, IDC_SIZENS}, {middle, {199, 159}, 8, IDC_SIZENWSE},
      {middle, {197, 120}, 4, IDC_SIZEALL},  // no strip away from the window's edges
      {right, {386, 120}, 5, IDC_SIZEWE},    // anywhere along the right edge near the window's
      {right, {330, 120}, 4, IDC_SIZEALL},
      {line, {21, 201}, 0, IDC_SIZEALL},     {line, {119, 259}, 1, IDC_SIZEALL}, {line, {70, 230}, 2, IDC_SIZEALL},
      {line, {300, 10}, -1, IDC_ARROW},
  };
  for (const Case& c : cases) {
    // Clearing the cursor first keeps a case from passing on the cursor that the previous one left
    // behind.
    SetCursor(nullptr);
    Send(c.shape, DuiLib::UIEVENT_SETCURSOR, c.pt);
    EXPECT_EQ(c.shape->grip(), c.grip) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, c.cursor)) << c.pt.x << "," << c.pt.y;
  }
}

TEST_F(ShapesInWindow, GripDragsResortTheEdgesAndStayOnTheBoard) {
  vellix::CShapeUI* rect = Add(0, RECT{100, 100, 200, 160});
  // The cursor event is what selects the grip, and the button press then drags with it. Without
  // this event first, the press would have no bottom grip to work with.
  Send(rect, DuiLib::UIEVENT_SETCURSOR, POINT{150, 158});
  ASSERT_EQ(rect->grip(), 7);
  Send(rect, DuiLib::UIEVENT_BUTTONDOWN, POINT{150, 158});
  // The steps belong to one drag, and the top edge at 100, opposite the pressed grip, stays the
  // anchor throughout. The moving edge goes to the pointer itself: at y = 40 the span is 40 to
  // 100, and at -30 it is clamped to 0 to 100.
  struct Step {
    POINT pt;
    RECT expected;
  } steps[] = {
      {{150, 159}, {100, 100, 200, 160}},  // under 3 pixels: nothing
      {{150, 40}, {100, 40, 200, 100}},    // above the top: re-sorted
      {{150, -30}, {100, 0, 200, 100}},    // never negative
  };
  for (const Step& s : steps) {
    Send(rect, DuiLib::UIEVENT_MOUSEMOVE, s.pt);
    const RECT r = rect->GetPos();
    EXPECT_TRUE(EqualRect(&r, &s.expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  Send(rect, DuiLib::UIEVENT_BUTTONUP, POINT{150, -30});
  // The pointer would pull the bottom to 200 if the drag were still running.
  Send(rect, DuiLib::UIEVENT_MOUSEMOVE, POINT{150, 200});
  EXPECT_EQ(rect->GetPos().bottom, 100);  // no drag after the button is up

  // The bottom-right corner dragged past the top-left anchor.
  vellix::CShapeUI* corner = Add(0, RECT{100, 100, 200, 160});
  Send(corner, DuiLib::UIEVENT_SETCURSOR, POINT{198, 158});
  ASSERT_EQ(corner->grip(), 8);
  Send(corner, DuiLib::UIEVENT_BUTTONDOWN, POINT{198, 158});
  // Both axes cross the anchor (100, 100), so the pointer becomes the new top left and the anchor
  // the bottom right.
  Send(corner, DuiLib::UIEVENT_MOUSEMOVE, POINT{50, 80});
  const RECT r = corner->GetPos(), expected{50, 80, 100, 100};
  EXPECT_TRUE(EqualRect(&r, &expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;

  // A line's end grip moves its end; the box follows.
  auto* line = static_cast<vellix::CLineToolUI*>(Add(2, RECT{0, 0, 0, 0}));
  line->SetStart(20, 200);
  line->SetEnd(120, 260);
  // Point (120, 260) is the line's end, so this selects grip 1. After the move to (160, 220) the
  // start at y = 200 is the higher end, which gives a top of 197 and a right of 163.
  Send(line, DuiLib::UIEVENT_SETCURSOR, POINT{120, 260});
  Send(line, DuiLib::UIEVENT_BUTTONDOWN, POINT{120, 260});
  Send(line, DuiLib::UIEVENT_MOUSEMOVE, POINT{160, 220});
  EXPECT_EQ(line->p2().x, 160);
  EXPECT_EQ(line->GetPos().right, 163);
  EXPECT_EQ(line->GetPos().top, 197);
}

// Every kind in the display states 0-3, one row a kind, at one scale.
void PaintAllKinds(float scale, int width, const std::string& name) {
  // The grid is four states wide and eight kinds high, 520 by 720 pixels. The shapes take 100 by
  // 66 of each cell, so neighbours do not touch.
  const int cell_w = 130, cell_h = 90;
  const std::vector<int> kinds = {0, 1, 2, 3, 6, 7, 8, 9};
  HostWnd wnd(4 * cell_w, static_cast<int>(kinds.size()) * cell_h);
  ASSERT_NE(wnd.Create(nullptr, L"kinds", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0), nullptr);
  const std::wstring picture = vellix::Utf8ToWide(vellix_test::WriteBmp("shape_picture.bmp", 40, 20).c_str());
  for (size_t row = 0; row < kinds.size(); ++row) {
    for (int state = 0; state < 4; ++state) {
      // The row is cast because brace initialisation does not allow narrowing from size_t to LONG.
      const RECT px{state * cell_w + 15, static_cast<LONG>(row) * cell_h + 12, state * cell_w + 115,
                    static_cast<LONG>(row) * cell_h + 78};
      vellix::CShapeUI* s = nullptr;
      // The factory returns null for kinds 8 and 9, so they are built by hand here and must be
      // made floating explicitly. The picture takes pixel corners and stays at scale 1.0, so the
      // two reference images differ in the other rows.
      if (kinds[row] == 8) {
        auto* image = new vellix::CImageToolUI;
        image->SetFloat(true);
        image->SetInset(RECT{2, 2, 2, 2});
        image->SetBorderColor(0xFFFF00FF);
        image->SetPicture(picture);
        wnd.host()->Add(image);
        image->SetCorners(px.left, px.top, px.right, px.bottom);
        image->SetScale(1.0f);
        s = image;
      } else if (kinds[row] == 9) {
        auto* stroke = new vellix::CPencileUI;
        stroke->SetFloat(true);
        wnd.host()->Add(stroke);
        stroke->SetScale(scale);
        stroke->Place(px);
        // Points are given in board units, hence the division by the scale. The eleven points make
        // a zigzag: x runs from 5 to 95 within the cell's box, and y alternates between 53 and 13
        // below its top.
        for (int i = 0; i <= 10; ++i)
          stroke->AddPoint(POINT{static_cast<LONG>((px.left + 5 + i * 9) / scale),
                                 static_cast<LONG>((px.top + 33 + (i % 2 ? -20 : 20)) / scale)});
        s = stroke;
      } else {
        s = vellix::CreateShape(kinds[row], 0xFF2A2AD0, width, scale);
        wnd.host()->Add(s);
        // Line kinds take their ends in window pixels, with no division by the scale, and derive
        // their rectangle from them. Calling set_box on them would serve no purpose here.
        if (kinds[row] == 2 || kinds[row] == 3) {
          auto* line = static_cast<vellix::CLineToolUI*>(s);
          line->SetStart(px.left + 5, px.bottom - 8);
          line->SetEnd(px.right - 8, px.top + 8);
        } else {
          s->set_box(Box(px, scale));
          s->SetOffset(0);
        }
      }
      // The state is set last, when position and content are in place, and in the same way for the
      // hand-built kinds as for the factory's.
      s->SetState(state);
    }
  }
  wnd.m_PaintManager.PaintNow();
  EXPECT_TRUE(testing_support::SaveWindowPng(wnd.GetHWND(), ::testing::TempDir() + name));
  EXPECT_TRUE(testing_support::MatchesReferencePng(wnd.GetHWND(), Reference(name), 24, 0.01));
  DestroyWindow(wnd.GetHWND());
}

// Width 2 at 0.125 scales to 0.25 of a pixel, so this picture covers strokes thinner than a pixel.
// Width 4 at 0.25 in the next test scales to exactly 1.
TEST(ShapePainting, EveryKindInEveryStateAtAnEighth) { PaintAllKinds(0.125f, 2, "shapes_0125.png"); }
TEST(ShapePainting, EveryKindInEveryStateAtAQuarter) { PaintAllKinds(0.25f, 4, "shapes_025.png"); }

TEST(ShapeFactory, MakesTheKindsWithTheirSettings) {
  struct Case {
    // Kinds 4, 5, 8 and 9 are refused just like the out-of-range -1 and 1000, so callers must be
    // ready for null. The border depends on the kind and not on the colour passed in: kind 3 alone
    // gets 0xFFFF00FF.
    int shape;
    bool made;
    DWORD border;
  } cases[] = {{0, true, 0xFF2A89FF}, {1, true, 0xFF2A89FF}, {2, true, 0xFF2A89FF}, {3, true, 0xFFFF00FF},
               {4, false, 0},         {5, false, 0},          {6, true, 0xFF2A89FF}, {7, true, 0xFF2A89FF},
               {8, false, 0},         {9, false, 0},          {-1, false, 0},        {1000, false, 0}};
  for (const Case& c : cases) {
    // No container takes these shapes, so the test owns and frees them.
    std::unique_ptr<vellix::CShapeUI> s(vellix::CreateShape(c.shape, 0xFF00FF00, 5, 0.25f));
    ASSERT_EQ(s != nullptr, c.made) << c.shape;
    if (!s) continue;
    EXPECT_EQ(s->shape(), c.shape);
    EXPECT_EQ(s->colour(), 0xFF00FF00u);
    EXPECT_EQ(s->width(), 5);
    EXPECT_FLOAT_EQ(s->scale(), 0.25f);
    EXPECT_TRUE(s->IsFloat());
    EXPECT_FALSE(s->IsMouseEnabled());
    EXPECT_EQ(s->GetInset().left, 3);
    EXPECT_EQ(s->GetBorderColor(), c.border);
    EXPECT_EQ(s->GetBorderSize(), 2);
  }
}

}  // namespace
