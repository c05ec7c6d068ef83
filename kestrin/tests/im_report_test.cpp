#include "im_report.h"

#include <gtest/gtest.h>

#include "common/version_util.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/report_test_support.h"

namespace {

using report_test::GetJson;
using report_test::LogLines;
using report_test::WaitFor;

class ImReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override { server_->Post("/_test/analytics/release", ""); }

  static testing_support::DevServer& server() { return *server_; }
  // The plan is a comma-separated list with one entry per post, used in order; msg is the text a
  // refusal carries. Both go into the query unescaped, so they must be URL-safe. A failed ASSERT
  // here returns from Plan only, and the calling test goes on.
  static void Plan(const std::string& plan, const std::string& msg = "") {
    std::string query = "/_test/customer_service/script?plan=" + plan;
    if (!msg.empty()) query += "&msg=" + msg;
    ASSERT_EQ(server().Post(query, ""), 200);
  }
  static Json::Value Reports() { return GetJson(server(), "/_test/customer_service/reports")["reports"]; }

  // A report object aimed at the stand-in, with a known profile.
  static void Fill(ImReport& report) {
    report.SetIpEchoUrl(server().base_url() + "/ip");
    report.SetBaseUrl(server().base_url(), "abc");
    report.SetUserName("小明");
    report.SetPhone("13800001111");
    report.SetUserId("123");
    report.SetRole("student");
    report.SetCameraStatus("camera ok");
    report.SetPenStatus("pen missing");
    report.SetEarphoneStatus("earphone ok");
    report.SetMicrophoneStatus("mic ok");
    report.SetVersion("3.6.2.15");
    report.AddUserAction("登录");
  }

  static testing_support::DevServer* server_;
};

testing_support::DevServer* ImReportTest::server_ = nullptr;

TEST_F(ImReportTest, TheLastTwentyActionsEachFollowedByASlash) {
  ImReport report;
  report.SetIpEchoUrl(server().base_url() + "/_test/ip/not_json");
  Json::Value profile;
  ASSERT_TRUE(json_read::Parse(report.BuildProfileJson(), &profile));
  EXPECT_EQ(profile["user_action"].asString(), "");

  std::string expected;
  for (int i = 1; i <= 21; ++i) {
    report.AddUserAction("a" + std::to_string(i));
    // With 21 actions only a1 falls out, leaving "a2/a3/.../a21/".
    if (i >= 2) expected += "a" + std::to_string(i) + "/";
  }
  ASSERT_TRUE(json_read::Parse(report.BuildProfileJson(), &profile));
  EXPECT_EQ(profile["user_action"].asString(), expected);
}

TEST_F(ImReportTest, ProfileDocumentAndLabel) {
  ImReport report;
  Fill(report);
  report.AddUserAction("退出房间");
  EXPECT_EQ(report.BuildUserLabel(), "student_123");
  // The comparison is byte for byte: keys in alphabetical order, no spaces, a closing newline.
  // Name and phone share one field, and "micphone" is the key as sent.
  const std::string expected =
      R"({"device_info":{"camera":"camera ok","earphone":"earphone ok","micphone":"mic ok","pen":"pen missing"},)"
      R"("net_info":{"detail":"","status":""},)"
      R"("user_action":"登录/退出房间/",)"
      R"("user_info":{"id":"123","ip":"127.0.0.1","name":"小明 电话：13800001111","os":")" +
      GetWindowsVersionName() + R"(","role":"student"},)" + R"("version":"3.6.2.15"})" + "\n";
  EXPECT_EQ(report.BuildProfileJson(), expected);
}

TEST_F(ImReportTest, OutsideAddressFromTheEchoService) {
  struct Case {
    std::string url;
    std::string ip;
  } cases[] = {
      {server().base_url() + "/ip", "127.0.0.1"},
      {server().base_url() + "/_test/ip/no_origin", ""},
      {server().base_url() + "/_test/ip/not_json", "ip get failed"},
      {server().base_url() + "/_test/ip/empty", "ip get failed"},
      {server().base_url() + "/_test/ip/long", "ip get failed"},  // cut at 1023 bytes, no longer JSON
      {"http://127.0.0.1:" + std::to_string(http_test::ClosedPort()) + "/ip", "ip get failed"},
      // The stand-in speaks no TLS: a secure address to it cannot be used.
      {"https://127.0.0.1:" + std::to_string(server().port()) + "/ip", "ip get failed"},
  };
  // One object serves all the cases, so an address found earlier must not survive: the second case
  // expects an empty string right after the first gave 127.0.0.1.
  ImReport report;
  for (const auto& c : cases) {
    report.SetIpEchoUrl(c.url);
    EXPECT_EQ(report.GetOutsideIp(), c.ip) << c.url;
  }
}

TEST_F(ImReportTest, AcceptedReportCarriesTheProfileAndSessionAndHidesThePhoneInTheLog) {
  LogLines log("im_report.cpp");
  ImReport report;
  Fill(report);
  // Replaces the session set by Fill. The CR LF must be dropped, leaving one cookie value,
  // "abcX-Injected: 1", and no second header.
  report.SetBaseUrl(server().base_url(), "abc\r\nX-Injected: 1");
  // The old count is also the index of the report about to arrive.
  size_t before = Reports().size();
  Plan("ok");
  report.SendReport();

  Json::Value reports = Reports();
  ASSERT_EQ(reports.size(), before + 1);
  const Json::Value& sent = reports[static_cast<Json::ArrayIndex>(before)];
  EXPECT_EQ(sent["body"].asString(), report.BuildProfileJson());
  EXPECT_EQ(http_test::HeaderValues(sent, "Content-Type"),
            std::vector<std::string>{"application/json;charset=UTF-8"});
  EXPECT_EQ(http_test::HeaderValues(sent, "Cookie"), std::vector<std::string>{"tavrin_session=abcX-Injected: 1"});
  EXPECT_TRUE(http_test::HeaderValues(sent, "X-Injected").empty());
  EXPECT_EQ(http_test::HeaderValues(sent, "Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(server().port())});

  EXPECT_EQ(log.Starting("report success!").size(), 1u);
  auto logged = log.Starting("请求数据 : ");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].second.find("13800001111"), std::string::npos);
  EXPECT_NE(logged[0].second.find("小明 电话：***"), std::string::npos);
  // This searches every captured line, so no profile value in Fill may contain "abc".
  EXPECT_EQ(log.All().find("abc"), std::string::npos) << "the session value reached the log";
}

TEST_F(ImReportTest, TwoTimeoutsThenSuccess) {
  LogLines log("im_report.cpp");
  ImReport report;
  Fill(report);
  size_t before = Reports().size();
  Plan("stall,stall,ok");
  report.SendReport();
  // Stalled posts are listed by the server as well: two that time out and one accepted make three.
  EXPECT_EQ(Reports().size(), before + 3);
  auto failed = log.Starting("Report failed ");
  ASSERT_EQ(failed.size(), 2u) << log.All();
  for (const auto& line : failed) {
    EXPECT_EQ(line.first, google::GLOG_ERROR);
    EXPECT_EQ(line.second, "Report failed timeout!!!!");
  }
  EXPECT_EQ(log.Starting("report success!").size(), 1u);
  // The request is logged once per attempt, not once per report.
  EXPECT_EQ(log.Starting("请求数据 : ").size(), 3u);
}

// A refusal is a readable answer and ends the sending, even on a second attempt. An unreadable
// reply is tried again up to three posts in all, so the "ok" in fourth place is never reached.
TEST_F(ImReportTest, RefusalIsNotRetriedAndUnreadableRepliesAre) {
  struct Case {
    std::string plan;
    size_t posts;
    const char* line;
    size_t lines;
  } cases[] = {
      {"refuse", 1, "IM report error:busy-now", 1},
      {"not_json,not_json,not_json,ok", 3, "parse error:<html>busy</html>", 3},
      {"not_json,refuse", 2, "IM report error:busy-now", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    LogLines log("im_report.cpp");
    ImReport report;
    Fill(report);
    size_t before = Reports().size();
    Plan(c.plan, "busy-now");
    report.SendReport();
    EXPECT_EQ(Reports().size(), before + c.posts);
    auto lines = log.Starting(c.line);
    EXPECT_EQ(lines.size(), c.lines) << log.All();
    for (const auto& line : lines) EXPECT_EQ(line.first, google::GLOG_ERROR);
    EXPECT_TRUE(log.Starting("report success!").empty());
  }
  // Drops the replies left unused, such as that "ok", before another test posts.
  Plan("");
}

TEST_F(ImReportTest, StopThreadsEndsAReportInFlightAndRefusesNewOnes) {
  LogLines log("im_report.cpp");
  ImReport report;
  Fill(report);
  size_t before = Reports().size();
  Plan("stall,stall,stall");
  ASSERT_TRUE(report.StartReport());
  // The post must have reached the server first; otherwise the stop could come before any transfer
  // had begun.
  ASSERT_TRUE(WaitFor([&] { return Reports().size() > before; }));
  report.StopThreads();  // aborts the transfer instead of waiting out three of them
  // Two stalls are still planned, so an unchanged count shows that an aborted transfer is not
  // retried.
  EXPECT_EQ(Reports().size(), before + 1);
  // The abort is logged under a different text from a timeout, spelled as the code writes it.
  EXPECT_EQ(log.Starting("Report failed unkown").size(), 1u) << log.All();
  EXPECT_FALSE(report.StartReport());
  // A second stop, with no report running, must return as well.
  report.StopThreads();
  Plan("");
}

}  // namespace
