// Fitting the board into a view.
#include "tools/BoardScaler.h"

#include <gtest/gtest.h>

namespace {

// The scale is the smaller of view width / 8000 and view height / 5800. For 1600 x 900 these are
// 0.2 and about 0.155, so the height wins.
TEST(BoardScalerTest, OneScaleFitsTheWholeBoard) {
  struct Case {
    RECT view;
    double scale;
    // In view coordinates, halved as integers: top -5 and bottom 16 give 11 / 2 = 5.
    POINT centre;
  };
  const Case cases[] = {
      {{0, 0, 1600, 1160}, 0.2, {800, 580}},
      {{0, 0, 1600, 900}, 900.0 / 5800, {800, 450}},      // height decides
      {{10, 20, 410, 5000}, 400.0 / 8000, {210, 2510}},   // width decides
      {{-5, -5, 15, 16}, 20.0 / 8000, {5, 5}},             // integer midpoint
      {{3, 3, 13, 13}, 10.0 / 8000, {8, 8}},               // 10 x 10 is enough
  };
  for (const Case& c : cases) {
    BoardScaler s;
    ASSERT_TRUE(s.SetViewRect(c.view.left, c.view.top, c.view.right, c.view.bottom)) << c.view.right;
    // Compared without a tolerance, so a scale rounded to float would fail.
    EXPECT_EQ(s.scale, c.scale) << c.view.right << "x" << c.view.bottom;
    EXPECT_EQ(s.view_centre.x, c.centre.x);
    EXPECT_EQ(s.view_centre.y, c.centre.y);
    EXPECT_EQ(s.view_rect.left, c.view.left);
    EXPECT_EQ(s.view_rect.bottom, c.view.bottom);
    EXPECT_EQ(s.board_rect.right, 8000.0f);
    EXPECT_EQ(s.board_rect.bottom, 5800.0f);
    EXPECT_EQ(s.board_centre.x, 4000.0f);
    EXPECT_EQ(s.board_centre.y, 2900.0f);
  }
}

TEST(BoardScalerTest, ASmallRectangleKeepsTheMapping) {
  BoardScaler s;
  ASSERT_TRUE(s.SetViewRect(0, 0, 1600, 1160));
  // Too narrow, too low, right edge left of the left one (width -50), and empty. Each must leave
  // the 1600 x 1160 mapping in place.
  const RECT refused[] = {{0, 0, 9, 500}, {0, 0, 500, 9}, {100, 0, 50, 500}, {0, 0, 0, 0}};
  for (const RECT& r : refused) {
    EXPECT_FALSE(s.SetViewRect(r.left, r.top, r.right, r.bottom)) << r.right << "x" << r.bottom;
    EXPECT_EQ(s.scale, 0.2);
    EXPECT_EQ(s.view_rect.right, 1600);
    EXPECT_EQ(s.view_centre.x, 800);
    EXPECT_EQ(s.view_centre.y, 580);
  }
}

}  // namespace
