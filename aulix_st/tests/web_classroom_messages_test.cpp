// The teacher's messages that open pages, with the browser runtime running:
// the lesson's end with the memorandum page, and the pre-class test on the
// stand-in's test page, which records the host's calls and sends its own
// commands through the bridge; the teacher side's commands and report.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "aulix_st/tests/classroom_window_fixture.h"
#include "testing/pretest_page.h"
#include "testing/web_browser_fixture.h"

using namespace classroom_test;
using pretest_page::PreTest;
using pretest_page::StudentSent;
using web_test::Runtime;

namespace {

// Each test works from its own thread while the classroom lives on ui_, so room_ and its windows
// are read through ui_.Run or OnUi. Results are judged from three records: the log, the messages
// the server got, and the calls its pages reported. All of them fill asynchronously, hence the
// waits before most checks.
class PageMessagesTest : public ClassroomTest {
 protected:
  // The server belongs to Runtime, which main registers; the suite only borrows the pointer, so
  // the teardown clears it without deleting anything.
  static void SetUpTestSuite() {
    OleInitialize(nullptr);
    ASSERT_TRUE(RegisterOleControl(IMAGEOLE_LIBRARY));
    server_ = Runtime::server();
  }
  static void TearDownTestSuite() { server_ = nullptr; }

  // The base class closes the classroom first; only then can the wait succeed. FindWindowExW with
  // no parent searches top-level windows of the whole desktop, so a browser window left by one
  // test would also be found by the next test's search.
  void TearDown() override {
    ClassroomTest::TearDown();
    // Every page's browser ends before the next test.
    EXPECT_TRUE(PumpUntilOn(ui_, [] { return FindWindowExW(nullptr, nullptr, L"web_browser", nullptr) == nullptr; }));
  }

  static std::string Page(const std::string& query) { return pretest_page::Page(*server_, query); }
  std::vector<Json::Value> PageCalls(const std::string& id) { return pretest_page::PageCalls(*server_, id); }
  // n is the total recorded for this id, not the number of new calls. The tests give their pages
  // different ids, such as s1, t2 and h5ev, so that their counts stay apart.
  bool WaitPageCalls(const std::string& id, size_t n) {
    return WaitFor([&] { return PageCalls(id).size() >= n; }, std::chrono::seconds(30));
  }
  std::vector<std::string> Sent(int type) { return kavmo_test::SentMessages(*server_, type); }
  // n counts all recorded messages of this type, earlier ones included. Callers therefore take
  // Sent(type).size() first and add what they expect, as in sent + 5.
  bool WaitSent(int type, size_t n) {
    return WaitFor([&] { return Sent(type).size() >= n; }, std::chrono::seconds(30));
  }
  static Json::Value Command(int type, const Json::Value& body) {
    Json::Value message;
    message["MsgType"] = type;
    message["body"] = body;
    return message;
  }
  // Sends one command and returns once the classroom has logged it and the empty call queued
  // behind it has run, so callers can check state straight away. A failed ASSERT here leaves only
  // this helper; the test itself goes on.
  void Teacher(const Json::Value& message) {
    const std::string prefix = "DoMsgHandleStCommonCmd";
    // Counted before Act, so that the line of an earlier command can't satisfy the wait below.
    const size_t before = log_.Count(prefix);
    Json::Value line;
    line["message"] = message;
    Act(Json::FastWriter().write(line));
    ASSERT_TRUE(log_.Wait(prefix, before + 1));
    ui_.RunAfterPosted([] {});
  }
  void OpenLesson() {
    MakeZone();
    ClassroomEnterParams params = Params(RoomReply(), true);
    // The address ends in a bare course_id; the classroom adds "=" and the course, as the logged
    // start url in the memorandum test shows. It has to be set before Enter takes the params.
    params.memo_detail = server_->base_url() + "/www/memo.html?course_id";
    Enter(params);
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->started(); }));
    ASSERT_TRUE(log_.Wait("老师进入"));
  }
};

TEST_F(PageMessagesTest, TheEndOpensTheMemorandumPageOnceAndClosesOnce) {
  OpenLesson();
  // Two ends are sent back to back, before the page has had time to open, to cover a repeated
  // message.
  Act("{\"message\":{\"MsgType\":108}}");
  Act("{\"message\":{\"MsgType\":108}}");
  HWND memo = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    memo = FindWindowExW(nullptr, nullptr, L"web_browser", nullptr);
    return memo && IsWindowVisible(memo);
  }));
  ASSERT_TRUE(log_.Wait("memorandum start url: " + server_->base_url() + "/www/memo.html?course_id=" + kCourse));
  const RECT rc = testing_support::WindowRect(memo);
  EXPECT_EQ(rc.right - rc.left, 460);
  EXPECT_EQ(rc.bottom - rc.top, 400);
  EXPECT_EQ(GetWindow(memo, GW_OWNER), hwnd_);
  // The lesson waits for the page; the second end changed nothing.
  EXPECT_TRUE(IsWindow(hwnd_));
  // Waiting for both receipts comes first: without it, a count of one start url could just mean
  // that the second end was still on its way.
  EXPECT_TRUE(log_.Wait("recv end class msg", 2));
  EXPECT_EQ(log_.Count("memorandum start url: "), 1u);
  // The stand-in's page loads in it.
  auto title = [&] {
    // The label is read on the window's own thread. A missing window or label gives an empty
    // string, so the wait below simply tries again.
    std::wstring text;
    ui_.Run([&] {
      auto* window = testing_support::KitWindow<DuiLib::WindowImplBase>(memo);
      DuiLib::CControlUI* label = window ? window->m_PaintManager.FindControl(L"lbTitle") : nullptr;
      if (label) text = label->GetText().str();
    });
    return text;
  };
  EXPECT_TRUE(WaitFor([&] { return title() == L"备忘详情"; }, std::chrono::seconds(20))) << WideToUtf8(title());
  // Its first paint, for the picture.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(testing_support::SaveWindowPng(memo, testing::TempDir() + "classroom_memo.png"));
  // Closing the memorandum page is what lets the classroom close, which ExpectClosed checks; the
  // count after it shows that closing didn't open the page again.
  ui_.Run([&] { PostMessageW(memo, WM_CLOSE, 0, 0); });
  ExpectClosed();
  EXPECT_EQ(log_.Count("memorandum start url: "), 1u);
}

TEST_F(PageMessagesTest, TheTeachersCommandsDriveTheStudentsTestPage) {
  OpenLesson();
  // Baselines for the server's records, so the later checks count only what this test adds.
  const size_t views = report_test::UsageEvents(*server_, "before_test.view").size();
  const size_t sent = Sent(901).size();
  // The steps tell the page what to send by itself once loaded. %E7%AD%94B is the UTF-8 percent
  // encoding of 答B, which must come back decoded in the 200 message.
  const std::string first = Page("id=s1&steps=begin,transfer,end&transfer=%E7%AD%94B&role=1");
  // Another action, and a page that is no web address, change nothing.
  Json::Value other = PreTest(1, "url", first);
  other["action"] = "Other";
  Teacher(Command(900, other));
  Teacher(Command(900, PreTest(1, "url", "file:///etc/hosts")));
  Teacher(Command(900, PreTest(3)));
  EXPECT_EQ(OnUi<WebBrowserForTest*>([&] { return room_->test_window(); }), nullptr);

  Teacher(Command(900, PreTest(1, "url", first)));
  EXPECT_EQ(OnUi<int>([&] { return room_->test_state(); }), 102);
  // ASSERT_NE returns from the lambda only, which is enough to protect the uses of window below
  // it.
  ui_.Run([&] {
    WebBrowserForTest* window = room_->test_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->window_name, "test_wnd");
    EXPECT_TRUE(IsWindowVisible(window->GetHWND()));
    const RECT rc = testing_support::WindowRect(window->GetHWND());
    EXPECT_EQ(rc.right - rc.left, 800);
    EXPECT_EQ(rc.bottom - rc.top, 624);
  });
  // One 101, then the page's begin, transfer and end.
  ASSERT_TRUE(WaitSent(901, sent + 5));
  // Cuts off the earlier messages: with sent = 2, elements 2 to 6 remain. The exact size of 5 also
  // catches a message sent twice, and the order of the five is part of the check.
  const std::vector<std::string> all = Sent(901);
  const std::vector<std::string> student(all.begin() + static_cast<long>(sent), all.end());
  ASSERT_EQ(student.size(), 5u);
  EXPECT_EQ(student[0], StudentSent(101));
  EXPECT_EQ(student[1], StudentSent(102));
  EXPECT_EQ(student[2], "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":200,\"transfer\":\"答B\"}}\n");
  EXPECT_EQ(student[3], StudentSent(103));
  EXPECT_EQ(student[4], StudentSent(104));
  ASSERT_TRUE(WaitFor([&] { return report_test::UsageEvents(*server_, "before_test.view").size() == views + 1; }));
  EXPECT_TRUE(WaitFor([&] { return !report_test::UsageEvents(*server_, "before_test.report.view").empty(); }));

  // The teacher's text reaches the page as it was sent; a forced end too.
  const std::string text = "a'b\"c\\d\ne\xE2\x80\xA8</script>";
  // The text holds both quotes, a backslash, a newline, U+2028 and a closing script tag:
  // characters that would break a script string or block if they were pasted in unescaped.
  Teacher(Command(900, PreTest(200, "transfer", text)));
  Teacher(Command(900, PreTest(3)));
  // Three calls, because the page's load counts as the first; the transfer and the forced end
  // follow in the order sent.
  ASSERT_TRUE(WaitPageCalls("s1", 3));
  ASSERT_TRUE(testing_support::SaveWindowPng(OnUi<HWND>([&] { return room_->test_window()->GetHWND(); }),
                                             testing::TempDir() + "classroom_test_window.png"));
  std::vector<Json::Value> calls = PageCalls("s1");
  EXPECT_EQ(calls[0]["call"].asString(), "load");
  EXPECT_EQ(calls[1]["call"].asString(), "transfer");
  EXPECT_EQ(calls[1]["arg"].asString(), text);
  EXPECT_EQ(calls[2]["call"].asString(), "forceEnd");

  // A member who joins hears where the test stands.
  const size_t before_join = Sent(901).size();
  Act(R"({"action":"join","uid":7001,"nick":"旁听"})");
  ASSERT_TRUE(WaitSent(901, before_join + 1));
  // The state is still 102 with the first url, although the page has already sent 103 and 104 and
  // the teacher has forced the end. Command 4 below is what brings it to 104.
  EXPECT_EQ(Sent(901).back(), "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":102,\"url\":\"" + first + "\"}}\n");

  // The report loads into the window as it is; 5 closes only a shown
  // window, 2 any.
  HWND window = OnUi<HWND>([&] { return room_->test_window()->GetHWND(); });
  // Hidden by hand, so that command 4 can show that it doesn't bring the window back and command 5
  // that it leaves a hidden window alive.
  ui_.Run([&] { ShowWindow(window, SW_HIDE); });
  Teacher(Command(900, PreTest(4, "url", Page("id=s1&report=1"))));
  EXPECT_EQ(OnUi<int>([&] { return room_->test_state(); }), 104);
  Teacher(Command(900, PreTest(5)));
  // The report uses the id s1 again, so its load is the fourth call, index 3, after load, transfer
  // and forceEnd.
  ASSERT_TRUE(WaitPageCalls("s1", 4));
  EXPECT_EQ(PageCalls("s1")[3]["arg"].asString(), "?id=s1&report=1");
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_NE(OnUi<WebBrowserForTest*>([&] { return room_->test_window(); }), nullptr);
  Teacher(Command(900, PreTest(2)));
  // The room drops its pointer and the window handle dies as two separate events, so each has its
  // own wait.
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return room_->test_window() == nullptr; }));
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(window); }));
  // The next command makes a new window.
  Teacher(Command(900, PreTest(1, "url", Page("id=s2&role=1"))));
  ASSERT_TRUE(WaitPageCalls("s2", 1));
  EXPECT_NE(OnUi<WebBrowserForTest*>([&] { return room_->test_window(); }), nullptr);
}

TEST_F(PageMessagesTest, TheTeacherSideReopensThePaperAndShowsTheReport) {
  OpenLesson();
  // Calls the handler directly on the UI thread instead of going through Act, so the log and the
  // state can be checked as soon as it returns.
  auto student = [&](const Json::Value& body) { ui_.Run([&] { room_->DoMsgHandleStCommonCmd(Command(901, body)); }); };
  // An empty url still moves the state to 102, but it is logged and opens no window.
  student(PreTest(102, "url", ""));
  EXPECT_EQ(log_.Count("学前测现场恢复URL为空 cmd: 102"), 1u);
  EXPECT_EQ(OnUi<WebBrowserForTest*>([&] { return room_->test_window(); }), nullptr);
  EXPECT_EQ(OnUi<int>([&] { return room_->test_state(); }), 102);

  // Only the first role=1 becomes role=2.
  student(PreTest(101, "url", Page("id=t2&role=1&back=role=1")));
  ASSERT_TRUE(WaitPageCalls("t2", 1));
  EXPECT_EQ(PageCalls("t2")[0]["arg"].asString(), "?id=t2&role=2&back=role=1");
  student(PreTest(200, "transfer", "x'y"));
  ASSERT_TRUE(WaitPageCalls("t2", 2));
  EXPECT_EQ(PageCalls("t2")[1]["arg"].asString(), "x'y");
  student(PreTest(103));
  EXPECT_EQ(OnUi<int>([&] { return room_->test_state(); }), 103);

  // 104 asks for the report; its reply opens it with role=2.
  const size_t asked = Requests("/getTestPaperReportUrl").size();
  const size_t reports = report_test::UsageEvents(*server_, "before_test.report.view").size();
  student(PreTest(104));
  ASSERT_TRUE(WaitFor([&] { return Requests("/getTestPaperReportUrl").size() == asked + 1; }));
  ASSERT_TRUE(WaitPageCalls("report", 1));
  EXPECT_EQ(PageCalls("report")[0]["arg"].asString(), "?id=report&role=2");
  EXPECT_TRUE(WaitFor([&] { return report_test::UsageEvents(*server_, "before_test.report.view").size() == reports + 1; }));
  const Json::Value event = report_test::UsageEvents(*server_, "before_test.report.view").back();
  EXPECT_NE(Json::FastWriter().write(event).find("5001"), std::string::npos) << Json::FastWriter().write(event);

  // Replies that are no JSON or fail: the toast only.
  const size_t toasts = log_.Count("ShowToast 获取测试报告URL失败");
  // One reply fails to parse, the other parses but carries a nonzero statusCode; both must end in
  // the same toast and leave the report page's single load as it was.
  for (const char* bad : {"not json", "{\"statusCode\":3,\"msg\":\"no paper\"}"})
    ui_.Run([&] { room_->OnTestReportUrlReply(bad); });
  EXPECT_EQ(log_.Count("ShowToast 获取测试报告URL失败"), toasts + 2);
  EXPECT_EQ(PageCalls("report").size(), 1u);
}

TEST_F(PageMessagesTest, PlayerEventsReachAnHtml5Page) {
  OpenLesson();
  // The board's load is heard here; the classroom hears the rest.
  struct Loads : WhiteBoard::Delegate {
    // Atomic because the delegate is called on the UI thread while the test thread polls it. Only
    // status 0 adds one; other values add nothing.
    std::atomic<int> loaded{0};
    void WhiteBoardStatusChanged(int, int status) override { loaded += status == 0; }
  } loads;
  WhiteBoard* page = nullptr;
  ui_.Run([&] {
    page = WhiteBoard::Create(TabInfo{3, "课件01", 2, "", {}}, 2, hwnd_);
    // Set before the courseware is given, so that the load can't be missed.
    page->delegate = &loads;
    page->SetCourseId(kCourse);
    Json::Value courseware(Json::arrayValue);
    courseware.append(Json::Value(Json::objectValue));
    courseware[0]["url"] = server_->base_url() + "/www/classroom/player.html?id=h5ev&init=12,1";
    page->SetCoursewareInfo(courseware);
    page->Move(0, 80, 800, 580);
    page->Show();
    // The board is registered and made current by hand, since no message opened it; the player
    // events sent below are expected on it.
    room_->whiteboard_manager().AddWhiteboard(2, page);
    room_->SetCurrentWhiteboard(page);
  });
  ASSERT_TRUE(PumpUntilOn(ui_, [&] { return loads.loaded > 0; }));
  // The second event names tab 9 while the board was made with tab 3, and the page must get it all
  // the same. Its quote has to survive the way into the page's script.
  for (const char* message : {"{\"MsgType\":1007,\"event\":\"e1\"}", "{\"MsgType\":1008,\"event\":\"e'2\",\"tab_id\":9}"})
    Act(std::string("{\"message\":") + message + "}");
  // This page reports each call as an array, name first and argument second, unlike the call and
  // arg fields of the test page. Other calls are left out and the order is kept.
  auto events = [&] {
    std::vector<std::string> out;
    for (const Json::Value& call : PageCalls("h5ev"))
      if (call[0] == "HANDLE_PLAYER_EVENT") out.push_back(call[1].asString());
    return out;
  };
  ASSERT_TRUE(WaitFor([&] { return events().size() >= 2; }));
  EXPECT_EQ(events(), (std::vector<std::string>{"e1", "e'2"}));
  // loads lives on this test's stack, so the board must stop pointing to it before the test
  // returns.
  ui_.Run([&] { page->delegate = room_; });
}

}  // namespace

// GoogleTest takes ownership of the environment, sets it up before the first suite and tears it
// down after the last. It must be added before RUN_ALL_TESTS, as the suite asks Runtime for its
// server.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
