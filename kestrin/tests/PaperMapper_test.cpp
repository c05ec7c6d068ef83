// The paper fit, zoom scales, the cover check of a pan and the page point
// of a pixel.
#include "whiteboard/PaperMapper.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

auto Fields(const PaperMapper& m) {
  return std::make_tuple(m.pen_fit, m.scale, m.base_scale, m.zoom_step, m.paper_left, m.paper_top, m.paper_right,
                         m.paper_bottom, m.paper_centre_x, m.paper_centre_y, m.view_centre_x, m.view_centre_y,
                         m.view_left, m.view_top, m.view_right, m.view_bottom, m.zoom_level);
}

TEST(PaperMapper, FitsThePaperIntoTheView) {
  PaperMapper m;
  ASSERT_TRUE(m.SetViewRect(0, 0, 1000, 725));
  EXPECT_NEAR(m.scale, 0.144928, 1e-6);
  EXPECT_DOUBLE_EQ(m.base_scale, m.scale);
  EXPECT_NEAR(m.zoom_step, (0.23188 - 725 / 5002.5) / 4, 1e-12);
  EXPECT_NEAR(m.ScaleAtLevel(4), 0.23188, 1e-9);
  EXPECT_EQ(m.zoom_level, 0);
  EXPECT_FLOAT_EQ(m.view_centre_x, 500);
  EXPECT_FLOAT_EQ(m.view_centre_y, 362);
  EXPECT_NEAR(m.pen_fit, 1000.0 / 6900, 1e-6);  // min(1000 x 4800 / 6900, 725) / 4800
  float x, y;
  m.PaperToView(3450, 2400, &x, &y);
  EXPECT_FLOAT_EQ(x, 500);
  EXPECT_FLOAT_EQ(y, 362);
  m.PaperToView(0, -101.25f, &x, &y);
  EXPECT_NEAR(x, 0, 1e-3);
  EXPECT_NEAR(y, -0.5, 1e-3);  // the integer centre: half a pixel up
  m.ViewToPaper(500, 362, &x, &y);
  EXPECT_FLOAT_EQ(x, 3450);
  EXPECT_FLOAT_EQ(y, 2400);

  // Wider than the page: fitted by height, centred across.
  ASSERT_TRUE(m.SetViewRect(0, 0, 1600, 725));
  EXPECT_NEAR(m.scale, 725 / 5002.5, 1e-12);
  m.PaperToView(0, 0, &x, &y);
  EXPECT_NEAR(x, 300, 1e-3);
  m.PaperToView(6900, 0, &x, &y);
  EXPECT_NEAR(x, 1300, 1e-3);

  // A later fit after a zoom and pan starts again at level 0.
  m.zoom_level = 3;
  m.scale = m.ScaleAtLevel(3);
  m.paper_centre_x = 100;
  ASSERT_TRUE(m.SetViewRect(10, 20, 1010, 745));
  EXPECT_EQ(m.zoom_level, 0);
  EXPECT_FLOAT_EQ(m.paper_centre_x, 3450);
  EXPECT_FLOAT_EQ(m.view_centre_x, 510);
  EXPECT_FLOAT_EQ(m.view_centre_y, 382);
}

TEST(PaperMapper, ViewsUnderTenPixelsAreRefusedAndChangeNothing) {
  PaperMapper m;
  ASSERT_TRUE(m.SetViewRect(0, 0, 1000, 725));
  m.paper_centre_x = 3000;
  const auto before = Fields(m);
  for (auto r : {std::make_tuple(0, 0, 9, 725), std::make_tuple(0, 0, 1000, 9), std::make_tuple(5, 5, 5, 5),
                 std::make_tuple(100, 0, 0, 725)}) {
    EXPECT_FALSE(m.SetViewRect(std::get<0>(r), std::get<1>(r), std::get<2>(r), std::get<3>(r)));
    EXPECT_EQ(Fields(m), before);
  }
  EXPECT_TRUE(m.SetViewRect(0, 0, 10, 10));
}

TEST(PaperMapper, CheckedPansKeepThePaperOverOrInsideTheViewPerAxis) {
  // A 1000 x 725 view: at level 2 the paper is 1300 x 942.5 pixels and
  // reaches 150 px past the left and right edges and 108 above and below.
  // In a 1600 x 725 view at level 0 it is 1000 x 725: narrower than the
  // view, exactly as high.
  struct Case {
    const char* what;
    int view_w, level;
    int from_x, from_y, to_x, to_y;
    bool accepted;
    float dx_view, dy_view;  // how far the paper moves when accepted
  } cases[] = {
      {"level 0 fills exactly: no move is possible", 1000, 0, 500, 300, 510, 300, false, 0, 0},
      {"level 0, no move at all", 1000, 0, 500, 300, 500, 300, true, 0, 0},
      {"right while the left edge stays out", 1000, 2, 500, 300, 600, 300, true, 100, 0},
      {"right until the left edge comes in", 1000, 2, 500, 300, 700, 300, false, 0, 0},
      {"left to the edge", 1000, 2, 500, 300, 351, 300, true, -149, 0},
      {"up while the bottom stays out", 1000, 2, 500, 400, 500, 300, true, 0, -100},
      {"up until the bottom comes in", 1000, 2, 500, 400, 500, 280, false, 0, 0},
      {"diagonal with one axis failing", 1000, 2, 500, 400, 550, 250, false, 0, 0},
      {"narrow paper moves inside the view", 1600, 0, 800, 300, 1000, 300, true, 200, 0},
      {"narrow paper past the view's edge", 1600, 0, 800, 300, 1200, 300, false, 0, 0},
      {"exact height cannot move", 1600, 0, 800, 300, 800, 310, false, 0, 0},
      {"points left of the paper read as its edge", 1600, 0, 100, 300, 200, 300, true, 0, 0},
  };
  for (const Case& c : cases) {
    PaperMapper m;
    ASSERT_TRUE(m.SetViewRect(0, 0, c.view_w, 725));
    m.zoom_level = c.level;
    m.scale = m.ScaleAtLevel(c.level);
    float x0, y0;
    m.PaperToView(0, 0, &x0, &y0);
    const float cx = m.paper_centre_x, cy = m.paper_centre_y;
    EXPECT_EQ(m.Pan(true, c.from_x, c.from_y, c.to_x, c.to_y), c.accepted) << c.what;
    float x1, y1;
    m.PaperToView(0, 0, &x1, &y1);
    EXPECT_NEAR(x1 - x0, c.dx_view, 0.01) << c.what;
    EXPECT_NEAR(y1 - y0, c.dy_view, 0.01) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(m.paper_centre_x, cx) << c.what;
      EXPECT_EQ(m.paper_centre_y, cy) << c.what;
    }
    // Unchecked, the same move is always made.
    PaperMapper free_pan;
    free_pan.SetViewRect(0, 0, c.view_w, 725);
    free_pan.scale = free_pan.ScaleAtLevel(c.level);
    EXPECT_TRUE(free_pan.Pan(false, c.from_x, c.from_y, c.to_x, c.to_y)) << c.what;
  }
}

TEST(PaperMapper, PixelsMapToPagePoints) {
  struct Case {
    int w, h, x, y;
    float page_x, page_y;
  } cases[] = {
      {800, 580, 400, 290, 400, 290},
      {1600, 580, 0, 0, -400, 0},      // wide: fitted by height
      {1000, 725, 0, 0, 0, 0.4f},  // the integer half height
      {1000, 725, 1000, 725, 800, 580.4f},
      {400, 1000, 200, 500, 400, 290},  // tall: fitted by width
      {400, 1000, 0, 355, 0, 0},
  };
  for (const Case& c : cases) {
    float x = -1, y = -1;
    EXPECT_TRUE(MapPaperPointToPage(c.w, c.h, c.x, c.y, &x, &y));
    EXPECT_NEAR(x, c.page_x, 1e-3) << c.w << "x" << c.h << " " << c.x << "," << c.y;
    EXPECT_NEAR(y, c.page_y, 1e-3) << c.w << "x" << c.h << " " << c.x << "," << c.y;
  }
}

}  // namespace
