// The pre-class test of the first-generation classroom with the browser
// runtime running: the scripted teacher's commands open, drive, reload and
// close the test page of the stand-in, which records the host's calls and
// sends its own commands; a peer's 901s open the teacher's view, and the
// report is asked for, opened and announced.
#include <gtest/gtest.h>

#include "kestrin/tests/classroom_fixture.h"
#include "testing/pretest_page.h"
#include "testing/web_browser_fixture.h"
#include "windows/TempWebBrowser.h"

using web_test::Runtime;

namespace {

using namespace classroom_test;
using pretest_page::PreTest;
using pretest_page::StudentSent;

class ClassRoomPreTestTest : public ClassRoomTest {
 protected:
  static void SetUpTestSuite() {
    server_ = Runtime::server();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=classroom_activities"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    server_ = nullptr;
  }

  static std::string Page(const std::string& query) { return pretest_page::Page(*server_, query); }
  // What the test page with this id recorded: {"call", "arg"} in order.
  std::vector<Json::Value> PageCalls(const std::string& id) { return pretest_page::PageCalls(*server_, id); }
  bool WaitPageCalls(const std::string& id, size_t n) {
    return PumpUntil([&] { return PageCalls(id).size() >= n; }, std::chrono::seconds(30));
  }
  // The classroom messages of this type the student sent, in order.
  std::vector<std::string> Sent(int type) { return kavmo_test::SentMessages(*server_, type); }
  bool WaitSent(int type, size_t n) {
    return PumpUntil([&] { return Sent(type).size() >= n; }, std::chrono::seconds(30));
  }
  static std::string Command(int type, Json::Value body) {
    Json::Value message;
    message["MsgType"] = type;
    message["body"] = std::move(body);
    Json::Value line;
    line["message"] = message;
    return Json::FastWriter().write(line);
  }
};

TEST_F(ClassRoomPreTestTest, TheTeachersCommandsOpenDriveReloadAndCloseTheTestPage) {
  const std::string first = Page("id=t1&steps=begin&role=1");
  const std::string transfer = "a\"b\\c\rd\ne\xE2\x80\xA8" "f</script>";
  Json::Value other = PreTest(1, "url", first);
  other["action"] = "Other";
  Json::Value odd = PreTest(1, "url", first);
  odd["cmd"] = "1";
  Json::Value no_action = odd;
  no_action.removeMember("action");
  // Another action, bodies without a number cmd or an action, and a local
  // page change nothing. The test opens; once it sent 101 and its page
  // began (102), the teacher ends it by force and hands over a text.
  const std::string scenario = Command(900, other) + Command(900, odd) + Command(900, no_action) +
                               Command(900, Json::Value("PreTest")) + Command(900, PreTest(1, "url", "file:///etc/hosts")) +
                               Command(900, PreTest(3)) + Command(900, PreTest(1, "url", first)) +
                               "{\"await\":901}\n{\"await\":901}\n" + Command(900, PreTest(3)) +
                               Command(900, PreTest(200, "transfer", transfer));
  const size_t views = Events("before_test.view").size();
  Open(7, 1, L"课堂摄像头", scenario);
  ASSERT_TRUE(Until([&] { return room_->test_browser() != nullptr; }));
  TempWebBrowser* browser = room_->test_browser();
  HWND hwnd = browser->GetHWND();
  EXPECT_TRUE(IsWindowVisible(hwnd));
  RECT rc{}, owner{};
  GetWindowRect(hwnd, &rc);
  GetWindowRect(GetWindow(hwnd, GW_OWNER), &owner);
  EXPECT_EQ(rc.right - rc.left, 800);
  EXPECT_EQ(rc.bottom - rc.top, 580);
  EXPECT_LE(std::abs((rc.left + rc.right) - (owner.left + owner.right)), 1);
  EXPECT_LE(std::abs((rc.top + rc.bottom) - (owner.top + owner.bottom)), 1);

  ASSERT_TRUE(WaitPageCalls("t1", 3));
  std::vector<Json::Value> calls = PageCalls("t1");
  EXPECT_EQ(calls[0]["call"].asString(), "load");
  EXPECT_EQ(calls[0]["arg"].asString(), "?id=t1&steps=begin&role=1");
  EXPECT_EQ(calls[1]["call"].asString(), "forceEnd");
  EXPECT_EQ(calls[2]["call"].asString(), "transfer");
  EXPECT_EQ(calls[2]["arg"].asString(), transfer) << "the text arrives as it was sent";
  std::vector<std::string> sent = Sent(901);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], StudentSent(101));
  EXPECT_EQ(sent[1], StudentSent(102));
  ASSERT_TRUE(WaitEvents("before_test.view", views + 1));
  EXPECT_EQ(Events("before_test.view").size(), views + 1) << "the other action, the bad bodies and the file page did nothing";
  const Json::Value view = Events("before_test.view").back();
  EXPECT_EQ(view["event_args"]["uid"].asString(), std::to_string(kStudent));
  EXPECT_EQ(view["event_args"]["course_id"].asString(), kCourse);
  ASSERT_TRUE(kit_test::WaitPainted(hwnd));
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd, kit_test::ScreenshotPath("classroom_pre_test")));

  // The same command while it is open reloads it; the page's own commands
  // reach the teacher.
  const std::string second = Page("id=t1&steps=transfer,end&transfer=%E7%AD%94B&role=1");
  Act(Command(900, PreTest(1, "url", second)));
  ASSERT_TRUE(WaitSent(901, 6));
  sent = Sent(901);
  EXPECT_EQ(sent[2], StudentSent(101));
  EXPECT_EQ(sent[3], "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":200,\"transfer\":\"答B\"}}\n");
  EXPECT_EQ(sent[4], StudentSent(103));
  EXPECT_EQ(sent[5], StudentSent(104));
  EXPECT_EQ(room_->test_browser(), browser);
  ASSERT_TRUE(Until([&] { return browser->m_nTestState == TempWebBrowser::kTestEnded; }));

  // A user who joins hears where the test stands.
  Act(R"({"action":"join","uid":7788,"nick":"旁听"})");
  ASSERT_TRUE(WaitSent(901, 7));
  EXPECT_EQ(Sent(901)[6], "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":104,\"url\":\"" + second + "\"}}\n");

  // The report loads without showing the window again; 5 closes only a
  // shown window, 2 any.
  browser->ShowWindow(false, false);
  Act(Command(900, PreTest(4, "url", Page("id=t1&report=1"))));
  Act(Command(900, PreTest(5)));
  ASSERT_TRUE(WaitPageCalls("t1", 5));
  EXPECT_EQ(PageCalls("t1")[4]["arg"].asString(), "?id=t1&report=1");
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_EQ(room_->test_browser(), browser);
  Act(Command(900, PreTest(2)));
  ASSERT_TRUE(Until([&] { return room_->test_browser() == nullptr; }));
  ASSERT_TRUE(Until([&] { return !IsWindow(hwnd); }));
}

TEST_F(ClassRoomPreTestTest, APeersProgressOpensTheTeachersViewAndTheReportIsAskedFor) {
  Open();
  report_test::LogLines log("classroom_activities.cpp");
  auto peer = [&](const Json::Value& body) {
    Json::Value message;
    message["MsgType"] = 901;
    message["body"] = body;
    TeacherSays(message);
  };
  peer(PreTest(102, "url", ""));
  ASSERT_TRUE(Until([&] { return !log.Starting("学前测现场恢复URL为空 cmd: ").empty(); }));
  EXPECT_EQ(log.Starting("学前测现场恢复URL为空 cmd: ")[0].second, "学前测现场恢复URL为空 cmd: 102");
  EXPECT_EQ(room_->test_browser(), nullptr);
  EXPECT_EQ(room_->pre_test_state(), 102);

  // Only the first role=1 becomes role=2.
  peer(PreTest(101, "url", Page("id=t2&role=1&back=role=1")));
  ASSERT_TRUE(WaitPageCalls("t2", 1));
  EXPECT_EQ(PageCalls("t2")[0]["arg"].asString(), "?id=t2&role=2&back=role=1");
  // A peer's transfer reaches the page too.
  Json::Value transfer = PreTest(200, "transfer", "x'y");
  peer(transfer);
  ASSERT_TRUE(WaitPageCalls("t2", 2));
  EXPECT_EQ(PageCalls("t2")[1]["arg"].asString(), "x'y");

  // The report: announced to the student with role=1 and shown with
  // role=2; once shown, a later reply only shows it.
  const size_t clicks = Events("before_test.report.click").size();
  room_->OnViewReportClick();
  ASSERT_TRUE(WaitPageCalls("report", 1));
  EXPECT_EQ(PageCalls("report")[0]["arg"].asString(), "?id=report&role=2");
  ASSERT_TRUE(WaitSent(900, 1));
  EXPECT_EQ(Sent(900)[0], "{\"MsgType\":900,\"body\":{\"action\":\"PreTest\",\"cmd\":4,\"url\":\"" +
                              Page("id=report&role=1") + "\"}}\n");
  ASSERT_TRUE(WaitEvents("before_test.report.click", clicks + 1));
  EXPECT_EQ(Events("before_test.report.click").back()["event_args"]["course_id"].asString(), kCourse);
  peer(PreTest(104));
  ASSERT_TRUE(WaitPageCalls("report", 2));
  EXPECT_EQ(room_->pre_test_state(), 0);
  EXPECT_EQ(Sent(900).size(), 1u);

  // 103 marks the course as tested.
  peer(PreTest(103));
  ASSERT_TRUE(Until([&] { return ReadConfigIniString(GetConfigIniPath(), "TestCourse", "id") == kCourse; }));

  // A reply that is no JSON, and one with a failing code: the toast only.
  for (const char* mode : {"mode=not_json", "mode=reply"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(server_->Post(std::string("/_test/business/fail?path=/getTestPaperReportUrl&count=1&") + mode,
                            R"({"statusCode":3,"msg":"no paper"})"),
              200);
    room_->toast()->m_PaintManager.FindControl(L"tip")->SetText(L"");
    room_->OnViewReportClick();
    ASSERT_TRUE(Until([&] { return ToastText() == L"获取测试报告URL失败"; }));
  }
  EXPECT_EQ(Sent(900).size(), 1u);
  EXPECT_EQ(PageCalls("report").size(), 2u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
