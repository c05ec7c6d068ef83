// The pen manager over the real pen engine and the robot pen's virtual pen,
// reporting to the stand-in's analytics endpoint.
#include "classroom/PenManager.h"

#include <gtest/gtest.h>

#include "BiReporter.h"
#include "kestrin/tests/report_test_support.h"
#include "pens/RobotVirtualPen.h"

namespace {

using report_test::WaitFor;

TEST(PenManager, AnAlreadyPluggedPenIsReportedOnceWhenTheEngineStarts) {
  // Before the main window made the engine.
  PenManager* manager = PenManager::Instance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, PenManager::Instance());
  EXPECT_EQ(manager->GetEngine(), nullptr);

  testing_support::DevServer server;
  BiReporter& reporter = BiReporter::GetInstance();
  reporter.SetUserId(4321);
  ASSERT_TRUE(reporter.Start(server.base_url() + "/event"));

  RobotVirtualPen_Reset();
  const std::string name = "RP-1 \"v2.3\" 笔";
  RobotVirtualPen_Plug(name.c_str(), 7, 16000, 11600);
  // What the main window does when it starts.
  Stylor::Stylor* engine = Stylor::CreateDigitalPen();
  ASSERT_NE(engine, nullptr);
  manager->SetEngine(engine);
  engine->SetMode(1);
  engine->AddDelegate(manager, true);
  ASSERT_EQ(RobotVirtualPen_WaitIdle(10000), 1);
  EXPECT_EQ(manager->GetEngine(), engine);
  EXPECT_GE(engine->GetConnectedCount(), 1);

  // Events go out in queue order: once the marker is in, so is anything
  // the start reported.
  reporter.Report("pen_test_marker");
  ASSERT_TRUE(WaitFor([&] { return !report_test::UsageEvents(server, "pen_test_marker").empty(); }));
  std::vector<Json::Value> events = report_test::UsageEvents(server, "smartpen_version.detect");
  ASSERT_EQ(events.size(), 1u);
  Json::Value expected;
  expected["uid"] = "4321";
  expected["version"] = name;
  EXPECT_EQ(events[0]["event_args"], expected);

  // What the main window does when it goes.
  engine->RemoveDelegate(manager);
  manager->SetEngine(nullptr);
  Stylor::DestroyDigitalStylor(engine);
  reporter.Stop();
  RobotVirtualPen_Reset();
  EXPECT_EQ(PenManager::Instance()->GetEngine(), nullptr);
}

}  // namespace
