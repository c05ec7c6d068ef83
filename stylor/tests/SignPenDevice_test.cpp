// The libSign pen device: the area fit and its thresholds, the point
// filters, the notifications, and ranges that cannot be fitted, driven
// through the loaded library's virtual pen and its thread.
#include <gtest/gtest.h>

#include <cstddef>

#include "pens/libSign.h"
#include "stylor/PenAreaMapper.h"
#include "stylor/SignPenDevice.h"
#include "stylor/tests/pen_recorder.h"

namespace {

using stylor_test::Events;
using stylor_test::PenRecorder;

// Pins the binary layout of the record, so a change of field order, type or packing shows up here
// and not as wrong ranges or names read from a pen.
TEST(SignDeviceInfoTest, RecordLayout) {
  EXPECT_EQ(120u, sizeof(SignDeviceInfo));
  EXPECT_EQ(4u, offsetof(SignDeviceInfo, x_max));
  EXPECT_EQ(12u, offsetof(SignDeviceInfo, y_max));
  EXPECT_EQ(52u, offsetof(SignDeviceInfo, name));
}

// The rectangles are in raw pen units. For the third case, 1000 across allows 1000 * 5800 / 8000 =
// 725 down; the 1275 left over are halved to 637 above, and 637 + 725 gives the bottom edge 1362.
TEST(PenAreaMapperTest, FitKeepsTheBoardRatioCentredInTheBounds) {
  struct Case {
    int left, top, right, bottom;
    Stylor::PenAreaMapper::Rect area;
  };
  const Case cases[] = {
      // 3072 high would need 4237 across: the width limits, 2969 high, 51 down.
      {0, 0, 4096, 3072, {0, 51, 4096, 3020}},
      // The same pen with a range that does not start at 0.
      {1000, 500, 5096, 3572, {1000, 551, 5096, 3520}},
      // Too tall: the height follows the width... and the width the height.
      {0, 0, 1000, 2000, {0, 637, 1000, 1362}},
      {0, 0, 8000, 5800, {0, 0, 8000, 5800}},
  };
  for (const Case& c : cases) {
    Stylor::PenAreaMapper mapper;
    ASSERT_TRUE(mapper.SetTarget(0, 0, 8000, 5800));
    // Bounds come before the area, because SetArea refuses what lies outside them.
    ASSERT_TRUE(mapper.SetBounds(c.left, c.top, c.right, c.bottom));
    ASSERT_TRUE(mapper.SetArea(c.left, c.top, c.right, c.bottom));
    ASSERT_TRUE(mapper.FitToTarget());
    const auto& a = mapper.area();
    EXPECT_EQ(c.area.left, a.left) << c.left << ".." << c.right;
    EXPECT_EQ(c.area.top, a.top) << c.top << ".." << c.bottom;
    EXPECT_EQ(c.area.right, a.right);
    EXPECT_EQ(c.area.bottom, a.bottom);
  }
}

TEST(PenAreaMapperTest, RejectsEmptyAndOutlyingRectangles) {
  Stylor::PenAreaMapper mapper;
  EXPECT_FALSE(mapper.SetTarget(0, 0, 0, 5800));
  // No width is refused here, and on the next line a bottom above the top.
  EXPECT_FALSE(mapper.SetBounds(10, 0, 10, 100));
  EXPECT_FALSE(mapper.SetBounds(0, 5, 100, 4));
  ASSERT_TRUE(mapper.SetBounds(0, 0, 100, 100));
  EXPECT_FALSE(mapper.SetArea(0, 0, 101, 100));
  EXPECT_FALSE(mapper.SetArea(50, 0, 40, 100));
  // An area of no size is accepted as long as it lies within the bounds.
  EXPECT_TRUE(mapper.SetArea(10, 10, 10, 10));
  EXPECT_FALSE(mapper.FitToTarget()) << "a zero-sized area cannot be fitted";
}

TEST(PenAreaMapperTest, ScalesMapsAndContains) {
  Stylor::PenAreaMapper mapper;
  mapper.SetTarget(0, 0, 8000, 5800);
  mapper.SetBounds(0, 0, 4096, 3072);
  mapper.SetArea(0, 0, 4096, 3072);
  mapper.FitToTarget();
  mapper.Compute();
  float sx = 0, sy = 0;
  mapper.GetScales(&sx, &sy);
  // These are pinned results, not plain quotients: 8000 / 4096 is 1.953125, which the float
  // comparison would tell apart from 1.95311.
  EXPECT_FLOAT_EQ(1.95311f, sx);
  EXPECT_FLOAT_EQ(1.9535f, sy);
  int x = 0, y = 0;
  mapper.Map(2048, 1535, &x, &y);
  EXPECT_EQ(4000, x);
  EXPECT_EQ(2900, y);
  // The top left corner of the fitted area comes out at 1, 2 and not at 0, 0.
  mapper.Map(0, 51, &x, &y);
  EXPECT_EQ(1, x);
  EXPECT_EQ(2, y);
  // The bottom right corner still belongs to the area; one unit further down does not. The last
  // point fails because the area starts at 51.
  EXPECT_TRUE(mapper.Contains(4096, 3020));
  EXPECT_FALSE(mapper.Contains(4096, 3021));
  EXPECT_FALSE(mapper.Contains(100, 50));
}

class SignPenDeviceTest : public ::testing::Test {
 protected:
  // The virtual pens are shared by all tests in the process, so each test starts and ends with
  // them reset.
  void SetUp() override { stylor_test::ResetVirtualPens(); }
  void TearDown() override { stylor_test::ResetVirtualPens(); }
  // Waits until the library's thread has delivered what was queued. A failed assertion leaves only
  // this helper, not the test that called it.
  static void Settle() { ASSERT_EQ(1, SignVirtualPen_WaitIdle(stylor_test::kDeadlineMs)); }
  PenRecorder sink_;
};

TEST_F(SignPenDeviceTest, PointsAreFilteredByThresholdAndArea) {
  SignVirtualPen_Plug("SP", 0, 4096, 0, 3072);
  Stylor::SignPenDevice device(&sink_);
  ASSERT_TRUE(device.Start());
  EXPECT_EQ("SP", device.GetName());
  SignVirtualPen_Hover(2048, 1535);
  SignVirtualPen_Hover(2050, 1537);  // under the 5-unit thresholds on both axes
  SignVirtualPen_Hover(100, 30);     // above the fitted area: dropped, last point kept
  // Had the dropped point become the last one, this hover would be far from it and be reported.
  SignVirtualPen_Hover(2052, 1535);  // still within 5 of 2048, 1535
  // The stroke's first point is reported after the down although it is only 2 units from the last
  // hover.
  SignVirtualPen_Down(2050, 1535);   // next to the hover, but a new stroke
  SignVirtualPen_Move(3000, 2000);
  // Dropped at 4 units on both axes, while the next point passes at 5 across. The thresholds are
  // in raw units, as 4 of them are already about 7.8 on the board.
  SignVirtualPen_Move(3004, 2004);
  SignVirtualPen_Move(3005, 2000);
  SignVirtualPen_Up(3005, 2000);
  Settle();
  EXPECT_EQ(Events({"connected SP", "hover 4000 2900", "down", "move 4003 2900 1", "move 5859 3808 1",
                    "move 5869 3808 1", "up"}),
            sink_.Take());
}

TEST_F(SignPenDeviceTest, NotificationsReopenAndReportOneLoss) {
  Stylor::SignPenDevice device(&sink_);
  EXPECT_FALSE(device.Start());
  // No second Start is needed: the device opens by itself when the pen is attached.
  SignVirtualPen_Plug("SP-2", 1000, 5096, 500, 3572);
  Settle();
  // The range is again 4096 by 3072 but starts at 1000, 500, so this is the point 2048, 1535 of
  // the other tests and also lands on 4000, 2900.
  SignVirtualPen_Hover(3048, 2035);
  SignVirtualPen_Notify(0);
  SignVirtualPen_Notify(5);
  Settle();
  EXPECT_EQ(Events({"connected SP-2", "hover 4000 2900", "disconnected SP-2"}), sink_.Take());
}

TEST_F(SignPenDeviceTest, RangeUnderOneUnitIsRefused) {
  // In the order x from, x to, y from, y to: no width, no height, and an x range that runs
  // backwards.
  const int ranges[][4] = {{0, 0, 0, 3072}, {0, 4096, 10, 10}, {50, 10, 0, 3072}};
  for (const auto& r : ranges) {
    SignVirtualPen_Plug("flat", r[0], r[1], r[2], r[3]);
    Settle();
    Stylor::SignPenDevice device(&sink_);
    EXPECT_FALSE(device.Start());
    SignVirtualPen_Notify(1);
    // The point lies inside the first two ranges, so its silence there comes from the refused open
    // and not from the area filter.
    SignVirtualPen_Hover(0, 10);
    Settle();
  }
  EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(SignPenDeviceTest, DestroyedDeviceHearsNothingMore) {
  SignVirtualPen_Plug("SP", 0, 4096, 0, 3072);
  {
    Stylor::SignPenDevice device(&sink_);
    ASSERT_TRUE(device.Start());
    // The steps of 10 pass the threshold, so the library's thread may still be busy with reports
    // when the device is destroyed at the end of the block.
    for (int i = 0; i < 200; ++i) SignVirtualPen_Hover(100 + 10 * i, 1000);
  }
  SignVirtualPen_Hover(2048, 1535);
  Settle();
  // How many hovers got through depends on timing, so only the ends are checked. The hovers at y
  // 1000 cannot give 4000 2900; only the one sent after the destruction could.
  Events events = sink_.Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("connected SP", events.front());
  EXPECT_NE("hover 4000 2900", events.back());
}

}  // namespace
