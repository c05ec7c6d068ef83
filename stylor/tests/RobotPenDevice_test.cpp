// The robot pen device: configuration by device type, the stroke and hover
// filters, connection changes and the failed opens, driven through the
// vendor library's virtual pen and its thread.
#include <gtest/gtest.h>

#include <string>

#include "stylor/RobotPenDevice.h"
#include "stylor/tests/pen_recorder.h"

namespace {

using stylor_test::Events;
using stylor_test::PenRecorder;

class RobotPenDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { stylor_test::ResetVirtualPens(); }
  void TearDown() override { stylor_test::ResetVirtualPens(); }

  static void Settle() { ASSERT_EQ(1, RobotVirtualPen_WaitIdle(stylor_test::kDeadlineMs)); }

  static std::string ConfigLog() {
    char log[512];
    RobotVirtualPen_ConfigLog(log, sizeof(log));
    return log;
  }

  PenRecorder sink_;
};

TEST_F(RobotPenDeviceTest, OpenConfiguresTheInstanceByDeviceType) {
  struct Case {
    int type;
    int offset;
  };
  const Case cases[] = {{42, -1100}, {13, -1000}, {33, -1000}, {7, -200}, {0, -200}};
  for (const Case& c : cases) {
    RobotVirtualPen_Reset();
    RobotVirtualPen_Plug("RP", c.type, 16000, 11600);
    {
      Stylor::RobotPenDevice device(&sink_);
      EXPECT_TRUE(device.Start());
    }
    EXPECT_EQ("type " + std::to_string(c.type) + "\noffset " + std::to_string(c.offset) +
                  " 0\nscale 1.0\noption 1\nvalue 0\noutput 8000 5800\nvalue 180\nopen\n",
              ConfigLog())
        << "type " << c.type;
  }
  EXPECT_EQ(Events(5, "connected RP"), sink_.Take());
}

TEST_F(RobotPenDeviceTest, StrokeGivesDownThenMovesThenSegments) {
  RobotVirtualPen_Plug("RP", 7, 16000, 11600);
  Stylor::RobotPenDevice device(&sink_);
  ASSERT_TRUE(device.Start());
  EXPECT_EQ("RP", device.GetName());
  sink_.Take();

  RobotVirtualPen_Down(1000, 1000);  // board 500, 500: down only
  RobotVirtualPen_Move(1010, 1000);  // second distinct point: move, no segment
  RobotVirtualPen_Move(1010, 1000);  // the same point again: dropped
  RobotVirtualPen_Move(1026, 1014);  // 8 units on both axes: dropped
  RobotVirtualPen_Move(1028, 1000);  // 9 across: move and segment
  RobotVirtualPen_Move(1028, 1040);  // 20 down: move and segment
  RobotVirtualPen_Up(1028, 1040);
  Settle();
  EXPECT_EQ(Events({"down", "move 505 500 1", "move 514 500 1", "segment 505 500 514 500 1", "move 514 520 1",
                    "segment 514 500 514 520 1", "up", "hover 514 520"}),
            sink_.Take());

  // A new stroke starts with down again, and its first move has no segment.
  RobotVirtualPen_Down(3000, 3000);
  RobotVirtualPen_Move(3100, 3000);
  RobotVirtualPen_Up(3100, 3000);
  Settle();
  EXPECT_EQ(Events({"down", "move 1550 1500 1", "up", "hover 1550 1500"}), sink_.Take());
}

TEST_F(RobotPenDeviceTest, HoverWithinTenUnitsIsNotReported) {
  RobotVirtualPen_Plug("RP", 7, 16000, 11600);
  Stylor::RobotPenDevice device(&sink_);
  ASSERT_TRUE(device.Start());
  sink_.Take();
  RobotVirtualPen_Hover(2000, 2000);  // 1000, 1000
  RobotVirtualPen_Hover(2020, 2020);  // 10 on both: dropped
  RobotVirtualPen_Hover(2022, 2000);  // 11 across
  RobotVirtualPen_Hover(2022, 2022);  // 11 down
  Settle();
  EXPECT_EQ(Events({"hover 1000 1000", "hover 1011 1000", "hover 1011 1011"}), sink_.Take());
}

TEST_F(RobotPenDeviceTest, StatusChangesReconnectAndReportOneLoss) {
  Stylor::RobotPenDevice device(&sink_);
  EXPECT_FALSE(device.Start()) << "no pen attached";
  EXPECT_EQ("robot_pen", device.GetName());
  RobotVirtualPen_Plug("RP-9", 7, 16000, 11600);
  Settle();  // the open on status 0 reads the attached pen
  RobotVirtualPen_Unplug();
  RobotVirtualPen_Status(1);  // a second loss reports nothing
  Settle();
  EXPECT_EQ(Events({"connected RP-9", "disconnected RP-9"}), sink_.Take());
  EXPECT_EQ("RP-9", device.GetName());
}

TEST_F(RobotPenDeviceTest, ZeroRawRangeOrNoInstanceFailsTheOpen) {
  RobotVirtualPen_Plug("RP", 7, 0, 11600);
  {
    Stylor::RobotPenDevice device(&sink_);
    EXPECT_FALSE(device.Start());
    RobotVirtualPen_Hover(100, 100);
    Settle();
  }
  RobotVirtualPen_Plug("RP", 7, 16000, 0);
  {
    Stylor::RobotPenDevice device(&sink_);
    EXPECT_FALSE(device.Start());
  }
  RobotVirtualPen_Plug("RP", 7, 16000, 11600);
  RobotVirtualPen_SetInstanceAvailable(0);
  {
    Stylor::RobotPenDevice device(&sink_);
    EXPECT_FALSE(device.Start());
    EXPECT_EQ("robot_pen", device.GetName());
  }
  EXPECT_TRUE(sink_.Take().empty());
}

}  // namespace
