// The tstudy pen device: dispatch events through the apartment of the
// creating thread, the mode-1 mapping, the stroke's segments and the names.
#include <gtest/gtest.h>

#include <string>

#include "stylor/TstudyPenDevice.h"
#include "stylor/tests/pen_recorder.h"

namespace {

using stylor_test::Events;
using stylor_test::PenRecorder;

// The virtual pens keep their state outside the device object, so it is reset on both sides of
// each test: a server unregistered by one test is registered again for the next.
class TstudyPenDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { stylor_test::ResetVirtualPens(); }
  void TearDown() override { stylor_test::ResetVirtualPens(); }
  PenRecorder sink_;
};

TEST_F(TstudyPenDeviceTest, PointsAreMappedByMode) {
  struct Case {
    int mode;
    int x, y;
    const char* hover;
  };
  // Expected values drop the fraction after a scale of 8000/6900: 4800 gives 5565.2, heard as
  // 5565. Mode 1 shifts x first, so its origin lands at 3483 * 8000/6900 = 4038.26, heard as 4038.
  // Mode 2 is expected to scale as mode 0 does.
  const Case cases[] = {
      {1, 0, 0, "hover 4038 0"},
      {0, 0, 0, "hover 0 0"},
      // x' = 3483 + trunc(845.75) = 4328 -> 5017.97; y' = trunc(422.875) = 422 -> 489.27
      {1, 1000, 500, "hover 5017 489"},
      {0, 6900, 4800, "hover 8000 5565"},
      {2, 690, 345, "hover 800 400"},
  };
  for (const Case& c : cases) {
    Stylor::TstudyPenDevice device(c.mode, &sink_);
    ASSERT_TRUE(device.Start());
    TstudyVirtualPen_Hover(c.x, c.y);
    EXPECT_TRUE(stylor_test::PumpUntilHeard(sink_, 1));
    // Take also empties the shared sink. Without that, the next case's wait for one event would be
    // met by this one's.
    EXPECT_EQ(Events({c.hover}), sink_.Take()) << "mode " << c.mode << " at " << c.x << ", " << c.y;
  }
}

TEST_F(TstudyPenDeviceTest, StrokeSegmentsStartAtTheSecondPoint) {
  Stylor::TstudyPenDevice device(0, &sink_);
  ASSERT_TRUE(device.Start());
  TstudyVirtualPen_Down();
  // 0x1ff is 511; its low byte, 0xff, is the 255 expected below.
  TstudyVirtualPen_Point(690, 690, 0x1ff);  // pressure: its low byte
  TstudyVirtualPen_Point(1380, 690, 40);
  TstudyVirtualPen_Point(1380, 1380, 41);
  TstudyVirtualPen_Up();
  // A second stroke shows that pen up forgets the last point: no segment may join 1600, 1600 to 0,
  // 0.
  TstudyVirtualPen_Down();
  TstudyVirtualPen_Point(0, 0, 5);
  TstudyVirtualPen_Up();
  EXPECT_TRUE(sink_.Take().empty()) << "events wait for the apartment thread's loop";
  // Seven events for the first stroke and three for the second.
  EXPECT_TRUE(stylor_test::PumpUntilHeard(sink_, 10));
  EXPECT_EQ(Events({"down", "move 800 800 255", "move 1600 800 40", "segment 800 800 1600 800 40",
                    "move 1600 1600 41", "segment 1600 800 1600 1600 41", "up", "down", "move 0 0 5", "up"}),
            sink_.Take());
}

TEST_F(TstudyPenDeviceTest, ConnectionOpensTheDeviceAndLossNamesIt) {
  Stylor::TstudyPenDevice device(1, &sink_);
  EXPECT_EQ("tstudy_pen", device.GetName());
  ASSERT_TRUE(device.Start());
  TstudyVirtualPen_Connect(L"T-Pen \u7b14");
  // The disconnect call carries no name, yet the event must repeat the one given at connection, in
  // UTF-8: U+7B14 becomes the bytes e7 ac 94.
  TstudyVirtualPen_Disconnect();
  EXPECT_TRUE(stylor_test::PumpUntilHeard(sink_, 2));
  EXPECT_EQ(Events({"connected T-Pen \xe7\xac\x94", "disconnected T-Pen \xe7\xac\x94"}), sink_.Take());
  wchar_t id[32] = {};
  int value = 0;
  ASSERT_EQ(1, TstudyVirtualPen_LastOpen(id, 32, &value));
  EXPECT_EQ(std::wstring(L"tstudy-0"), id);
  EXPECT_EQ(1, value);
}

TEST_F(TstudyPenDeviceTest, UnregisteredServerFailsTheStartAndLeavesNothingRunning) {
  TstudyVirtualPen_SetRegistered(0);
  {
    Stylor::TstudyPenDevice device(1, &sink_);
    EXPECT_FALSE(device.Start());
    // Sent while the failed device still exists, so an event handler left behind would show up as
    // a queued message.
    TstudyVirtualPen_Hover(10, 10);
    EXPECT_EQ(0, stylor_test::DrainMessages());
  }
  EXPECT_EQ(0, TstudyVirtualPen_StartedServers());
  EXPECT_TRUE(sink_.Take().empty());
}

TEST_F(TstudyPenDeviceTest, EventsQueuedWhenTheDeviceGoesAreDropped) {
  {
    Stylor::TstudyPenDevice device(1, &sink_);
    ASSERT_TRUE(device.Start());
    EXPECT_EQ(1, TstudyVirtualPen_StartedServers());
    // Not pumped on purpose: the event is still waiting when the scope destroys the device.
    TstudyVirtualPen_Connect(L"gone");
  }
  EXPECT_EQ(0, TstudyVirtualPen_StartedServers());
  EXPECT_EQ(0, stylor_test::DrainMessages()) << "the apartment's window went with the device";
  EXPECT_TRUE(sink_.Take().empty());
}

}  // namespace
