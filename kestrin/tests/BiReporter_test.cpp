/*
 * Checks BiReporter end to end against a local development server that records what it receives.
 * One server serves the whole suite, so each test tags its address with its own n and reads back
 * only the events carrying that tag. Sending happens on the reporter's worker, so the tests poll
 * for an event or a log line before they assert. Failures are checked through the captured log.
 */
#include "BiReporter.h"

#include <gtest/gtest.h>

#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/report_test_support.h"

namespace {

using report_test::GetJson;
using report_test::LogLines;
using report_test::WaitFor;

class BiReporterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override { server_->Post("/_test/analytics/release", ""); }

  static testing_support::DevServer& server() { return *server_; }
  static std::string Url(const std::string& n) { return server_->base_url() + "/event?n=" + n; }
  // Events received for the address tagged `n`.
  static Json::Value Events(const std::string& n) {
    Json::Value all = GetJson(server(), "/_test/analytics/events")["events"];
    Json::Value mine(Json::arrayValue);
    for (const auto& event : all) {
      if (event["n"].asString() == n) mine.append(event);
    }
    return mine;
  }
  // Waits for at least `count` events and returns the last list read. A timeout is only an EXPECT
  // failure and the test goes on, so callers check the size themselves before indexing.
  static Json::Value WaitForEvents(const std::string& n, Json::ArrayIndex count) {
    Json::Value events;
    EXPECT_TRUE(WaitFor([&] { return (events = Events(n)).size() >= count; })) << n;
    return events;
  }

  static testing_support::DevServer* server_;
};

testing_support::DevServer* BiReporterTest::server_ = nullptr;

TEST_F(BiReporterTest, QueuedBeforeStartAreSentInOrderAsExactDocuments) {
  BiReporter reporter;
  reporter.Report("inclass_pv");
  reporter.ReportWithArgs("screen_resolution.get", {{"uid", "5"}, {"resolution", "1920x1080"}});
  // Quotes and non-ASCII text in one argument: the expected body has the quotes escaped and the
  // Chinese characters as they are.
  reporter.ReportWithArgs("quote", {{"text", "say \"hi\" 你好"}});
  ASSERT_TRUE(reporter.Start(Url("order")));
  Json::Value events = WaitForEvents("order", 3);
  reporter.Stop();
  ASSERT_EQ(events.size(), 3u);

  // Compared byte for byte, so key order and the closing newline count. The keys are sorted:
  // resolution comes before uid although uid was passed first. Without SetUserId the uid is "0".
  const char* expected[] = {
      R"({"common_args":{"os":"","platform":"pc","uid":"0","version":"3.6.2.15"},"event_name":"pc.1v1.fdstudent.inclass_pv"})"
      "\n",
      R"({"common_args":{"os":"","platform":"pc","uid":"0","version":"3.6.2.15"},"event_args":{"resolution":"1920x1080","uid":"5"},"event_name":"pc.1v1.fdstudent.screen_resolution.get"})"
      "\n",
      R"({"common_args":{"os":"","platform":"pc","uid":"0","version":"3.6.2.15"},"event_args":{"text":"say \"hi\" 你好"},"event_name":"pc.1v1.fdstudent.quote"})"
      "\n",
  };
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i]["body"].asString(), expected[i]);
    EXPECT_EQ(events[i]["content_type"].asString(), "application/json");
  }
}

TEST_F(BiReporterTest, TheUserIdIsTheOneKnownWhenTheEventIsSent) {
  BiReporter reporter;
  reporter.Report("before_sign_in");
  ASSERT_TRUE(reporter.Start(Url("uid")));
  // The first event must be out before the id is set, otherwise it could be sent with the new one.
  WaitForEvents("uid", 1);
  reporter.Stop();
  reporter.Report("queued_while_stopped");  // stays queued
  // Set after the second event was queued, yet that event is expected to carry 123456: the id is
  // read at sending, not at Report.
  reporter.SetUserId(123456);
  reporter.Start(Url("uid"));
  // Both starts use the same tag, so the wait is for two events in all.
  Json::Value events = WaitForEvents("uid", 2);
  reporter.Stop();
  ASSERT_EQ(events.size(), 2u);
  Json::Value first, second;
  ASSERT_TRUE(json_read::Parse(events[0]["body"].asString(), &first));
  ASSERT_TRUE(json_read::Parse(events[1]["body"].asString(), &second));
  EXPECT_EQ(first["common_args"]["uid"].asString(), "0");
  EXPECT_EQ(second["event_name"].asString(), "pc.1v1.fdstudent.queued_while_stopped");
  EXPECT_EQ(second["common_args"]["uid"].asString(), "123456");
}

TEST_F(BiReporterTest, ASecondStartKeepsTheWorkerAndTakesTheNewAddress) {
  BiReporter reporter;
  EXPECT_TRUE(reporter.Start(Url("first")));
  reporter.Report("one");
  // Makes sure "one" has gone to the first address before the second Start changes it.
  WaitForEvents("first", 1);
  // False means that no new worker was started; the new address still applies, as the arrival of
  // "two" shows.
  EXPECT_FALSE(reporter.Start(Url("second")));
  reporter.Report("two");
  Json::Value events = WaitForEvents("second", 1);
  reporter.Stop();
  reporter.Stop();  // a second stop does nothing
  // Read again at the end, to show that "two" did not go to the old address as well.
  EXPECT_EQ(Events("first").size(), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0]["body"].asString().find("pc.1v1.fdstudent.two"), std::string::npos);
}

TEST_F(BiReporterTest, AFailedEventIsLoggedTwiceAndDropped) {
  LogLines log("BiReporter.cpp");
  BiReporter reporter;
  // Nothing listens on this port, so the transfer fails without the server taking part.
  reporter.Start("http://127.0.0.1:" + std::to_string(http_test::ClosedPort()) + "/event");
  reporter.Report("lost");
  // The two log lines differ only in the capital F: "Failed" comes from the transfer, "failed"
  // names the event. Waiting for the second means that the first has to be there already.
  ASSERT_TRUE(WaitFor([&] { return !log.Starting("Bireport failed: ").empty(); }));
  reporter.Stop();
  auto transfer = log.Starting("Bireport Failed: ");
  ASSERT_EQ(transfer.size(), 1u);
  EXPECT_EQ(transfer[0].first, google::GLOG_INFO);
  EXPECT_EQ(log.Starting("Bireport failed: ")[0].second, "Bireport failed: pc.1v1.fdstudent.lost");

  reporter.Start(Url("after_failure"));
  reporter.Report("kept");
  Json::Value events = WaitForEvents("after_failure", 1);
  reporter.Stop();
  ASSERT_EQ(events.size(), 1u);  // the lost event is not sent again
  EXPECT_NE(events[0]["body"].asString().find("kept"), std::string::npos);
}

TEST_F(BiReporterTest, StopCutsAHangingTransferShortAndTheRestOfThePassFailsAtOnce) {
  LogLines log("BiReporter.cpp");
  BiReporter reporter;
  // The server is shared by the suite, so its count of held requests is compared with a reading
  // from before the start.
  const long long held_before = GetJson(server(), "/_test/analytics/events")["held"].asInt64();
  reporter.Report("a");
  reporter.Report("b");
  reporter.Report("c");
  reporter.Start(server().base_url() + "/_test/analytics/hang");
  // Stop must come while the first transfer is hanging; called earlier, it might find no transfer
  // to cut short.
  ASSERT_TRUE(WaitFor([&] { return GetJson(server(), "/_test/analytics/events")["held"].asInt64() > held_before; }));
  reporter.Stop();  // would otherwise wait for the transfer's own limit, and for b and c after it
  // One more held request than before: only a reached the server, while b and c failed without
  // being sent.
  EXPECT_EQ(GetJson(server(), "/_test/analytics/events")["held"].asInt64(), held_before + 1);
  auto failed = log.Starting("Bireport failed: ");
  // Read straight after Stop without polling, so all three failures must be logged by the time it
  // returns, in queue order.
  ASSERT_EQ(failed.size(), 3u) << log.All();
  EXPECT_EQ(failed[0].second, "Bireport failed: pc.1v1.fdstudent.a");
  EXPECT_EQ(failed[2].second, "Bireport failed: pc.1v1.fdstudent.c");
}

}  // namespace
