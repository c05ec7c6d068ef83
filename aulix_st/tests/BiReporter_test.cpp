/*
 * Runs the analytics reporter against a local development server and compares what it sends, or
 * logs, with the expected text. Events are queued with Report or ReportWithArgs, go out once Start
 * has given an address, a user id and a role, and end with Stop. Sending happens in the
 * background, so the cases poll the server or the log until the expected count shows.
 */
#include "BiReporter.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>

#include "testing/report_test_support.h"

namespace {

using report_test::GetJson;
using report_test::LogLines;
using report_test::WaitFor;

// Asks the server anew on each call, so a WaitFor around it sees events as they arrive.
Json::Value Events(const testing_support::DevServer& server) {
  return GetJson(server, "/_test/analytics/events")["events"];
}

TEST(BiReporterTest, EventsQueuedBeforeStartGoAfterIt) {
  testing_support::DevServer server;
  BiReporter reporter;
  reporter.Report("v2_enter");
  reporter.ReportWithArgs("v2_close_page_click", {{"course_id", "old"}, {"page", "3"}});
  ASSERT_TRUE(reporter.Start(server.base_url() + "/event", 100234, 1));
  reporter.SetCourseId("C1");
  // Starting a reporter that already runs is refused with false.
  EXPECT_FALSE(reporter.Start(server.base_url() + "/event", 100234, 1));
  ASSERT_TRUE(WaitFor([&] { return Events(server).size() == 2; }));
  reporter.Stop();

  Json::Value events = Events(server);
  char version[64];
  std::snprintf(version, sizeof version, "%d.%d.%d.%d", TVR_VERSION_MAJOR, TVR_VERSION_MINOR, TVR_VERSION_BUILD,
                TVR_VERSION_REVISION);
  // The body is compared as text, so key order, spacing and the closing newline all count. The uid
  // is a string here although Start takes a number.
  const std::string common = std::string(R"("common_args":{"os":"","platform":"pc","uid":"100234","version":")") +
                             version + R"("})";
  // The course id may be set just after the first event went out.
  const std::string first = events[0]["body"].asString();
  EXPECT_TRUE(first == "{" + common + R"(,"event_args":{},"event_name":"pc.1v1.fdstudent.v2_enter"})" + "\n" ||
              first == "{" + common + R"(,"event_args":{"course_id":"C1"},"event_name":"pc.1v1.fdstudent.v2_enter"})" +
                           "\n")
      << first;
  EXPECT_EQ(events[1]["content_type"].asString(), "application/json");
  // The argument was "old" when queued and arrives as "C1": the course id is put in when the body
  // is built, not when the event is queued.
  EXPECT_EQ(events[1]["body"].asString(),
            "{" + common +
                R"(,"event_args":{"course_id":"C1","page":"3"},"event_name":"pc.1v1.fdstudent.v2_close_page_click"})" +
                "\n");
}

TEST(BiReporterTest, DocumentFollowsTheRoleAndCourse) {
  BiReporter reporter;
  // BuildEvent needs no running transfer, only the uid and role that Start stored and Stop keeps.
  // Role 0 gives "fdteacher" in the event name, role 1 "fdstudent".
  reporter.Start("http://127.0.0.1:1/event", 7, 0);
  reporter.Stop();
  Json::Value doc;
  ASSERT_TRUE(json_read::Parse(reporter.BuildEvent(BiEvent{"v2_x", {{"course_id", "given"}}}), &doc));
  EXPECT_EQ(doc["event_name"].asString(), "pc.1v1.fdteacher.v2_x");
  EXPECT_EQ(doc["common_args"]["uid"].asString(), "7");
  EXPECT_EQ(doc["event_args"]["course_id"].asString(), "given");
  // Until a course is set, the caller's course_id stays; from here on the reporter's own replaces
  // it.
  reporter.SetCourseId("C2");
  ASSERT_TRUE(json_read::Parse(reporter.BuildEvent(BiEvent{"v2_x", {{"course_id", "given"}}}), &doc));
  EXPECT_EQ(doc["event_args"]["course_id"].asString(), "C2");
}

TEST(BiReporterTest, SendResults) {
  testing_support::DevServer server;
  BiReporter reporter;
  LogLines log("BiReporter.cpp");
  reporter.Start(server.base_url() + "/files/status/500", 1, 1);
  EXPECT_TRUE(reporter.SendEvent(BiEvent{"v2_a", {}}));  // an error status still counts as sent
  EXPECT_TRUE(log.Starting("Bireport Failed: ").empty());
  reporter.Start("http://127.0.0.1:1/event", 1, 1);
  reporter.Report("v2_a");
  reporter.Report("v2_b");
  ASSERT_TRUE(WaitFor([&] { return log.Starting("Bireport Failed: ").size() == 2; }));
  reporter.Stop();
}

TEST(BiReporterTest, StopEndsAHangingTransfer) {
  testing_support::DevServer server;
  BiReporter reporter;
  reporter.Report("v2_hang");
  reporter.Report("v2_never");
  reporter.Start(server.base_url() + "/_test/analytics/hang", 1, 1);
  // Stop must meet a transfer in flight, so wait until the server holds the first event.
  ASSERT_TRUE(WaitFor([&] { return GetJson(server, "/_test/analytics/events")["held"].asInt() == 1; }));
  auto start = std::chrono::steady_clock::now();
  reporter.Stop();
  // Well inside the stand-in's 30 s hold: the transfer was cut, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Still one: the second queued event was not sent after the cut.
  EXPECT_EQ(GetJson(server, "/_test/analytics/events")["held"].asInt(), 1);
  server.Post("/_test/analytics/release", "");
}

}  // namespace
