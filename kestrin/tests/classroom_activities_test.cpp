// The teacher's rewards and the lesson break in the first-generation
// classroom, played by the scripted teacher and the stand-in: praise and
// cup with their sound, request, pop and fly-in into the counters, beans
// with their window, and the break countdown from the class record, the
// server clock and the teacher's break messages.
#include <gtest/gtest.h>
#include <win32/mmsystem.h>

#include <ctime>

#include "common/windows/ZorbelBeansWnd.h"
#include "controls/BeansAnimUI.h"
#include "kestrin/tests/classroom_fixture.h"
#include "testing/report_test_support.h"
#include "whiteboard/SuperClassView.h"
#include "windows/PraisePopWinow.h"
#include "windows/recess_window.h"

namespace {

using namespace classroom_test;

// The stand-in answers `path` once with `data` in a success envelope.
void AnswerOnce(testing_support::DevServer& server, const std::string& path, const std::string& data) {
  const std::string reply = R"({"success":true,"statusCode":0,"msg":"","data":)" + data + "}";
  ASSERT_EQ(server.Post("/_test/business/fail?path=" + path + "&mode=reply&count=1", reply), 200);
}

RECT RectOf(HWND hwnd) {
  RECT rc{0, 0, 0, 0};
  GetWindowRect(hwnd, &rc);
  return rc;
}

class ClassRoomActivitiesTest : public ClassRoomTest {
 protected:
  void SetUp() override {
    ClassRoomTest::SetUp();
    win32_RecordSoundCalls(true);
  }
  void TearDown() override {
    win32_RecordSoundCalls(false);
    ClassRoomTest::TearDown();
  }
  HWND WritingArea() { return room_->whiteboard()->GetWritingArea()->GetHWND(); }
  std::wstring Counter(const wchar_t* name) { return kit_test::Text(room_->praise_wnd(), name); }
  // The sounds played since the last look, under the program's sound/.
  std::vector<std::string> Sounds() {
    std::vector<std::string> names;
    for (const std::string& path : win32_TakeSoundCalls()) names.push_back(kit_test::SoundName(path));
    return names;
  }
  // The "/setIncentive" bodies sent so far.
  std::vector<Json::Value> Incentives() {
    std::vector<Json::Value> out;
    for (const Json::Value& r : http_test::ReceivedRequests(*server_)) {
      if (r["path"].asString() != "/setIncentive") continue;
      Json::Value body;
      EXPECT_TRUE(json_read::Parse(r["body"].asString(), &body));
      out.push_back(body);
    }
    return out;
  }
};

TEST_F(ClassRoomActivitiesTest, APraiseShowsItsPopForItsTicksThenFliesIntoTheCounterAndStopsAt99) {
  Connect(7, 1, 0);
  AnswerOnce(*server_, "/getIncentive", R"({"trophies_num":3,"praise_num":98})");
  Enter();
  ASSERT_TRUE(Until([&] { return room_->praise_count() == 98 && Counter(L"LabelPraiseNum") == L"98"; }));
  Sounds();

  // The 99th praise, tick by tick: the timer of the window is stopped so
  // that only these ticks move the pop.
  Act(R"({"message":{"MsgType":807}})");
  ASSERT_TRUE(Until([&] { return room_->praise_count() == 99; }));
  KillTimer(hwnd_, kTimerPraisePop);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"praise.wav"});
  while (room_->praise_pop_ticks() < 129) Tick(kTimerPraisePop);
  PraisePopWinow* pop = room_->praise_pop();
  ASSERT_NE(pop, nullptr);
  EXPECT_TRUE(IsWindowVisible(pop->GetHWND()));
  EXPECT_STREQ(pop->GetGif()->GetBkImage(), L"zan.gif");
  ExpectCentredOn(pop->GetHWND(), RectOf(WritingArea()), 520, 260);
  ASSERT_TRUE(kit_test::WaitPainted(pop->GetHWND()));
  ASSERT_TRUE(testing_support::SaveWindowPng(pop->GetHWND(), kit_test::ScreenshotPath("classroom_praise_pop")));
  // Nineteen steps of the fly-in, shrinking towards the counter window:
  // the last place is a tenth of the way short of it.
  HWND pop_hwnd = pop->GetHWND();
  const RECT start = RectOf(pop_hwnd), counter = RectOf(room_->praise_wnd()->GetHWND());
  for (int step = 0; step < 19; ++step) Tick(kTimerPraisePop);
  ASSERT_EQ(room_->praise_pop(), pop);
  const RECT late = RectOf(pop_hwnd);
  EXPECT_EQ(late.right - late.left, 520 - 18 * 26);
  EXPECT_EQ(late.bottom - late.top, 260 - 18 * 13);
  EXPECT_NEAR(late.left, counter.left + (start.left - counter.left) / 10, 2);
  EXPECT_NEAR(late.top, counter.top + (start.top - counter.top) / 10, 2);
  EXPECT_EQ(Counter(L"LabelPraiseNum"), L"98") << "the counter changes once the pop has arrived";
  Tick(kTimerPraisePop);
  EXPECT_EQ(room_->praise_pop(), nullptr);
  EXPECT_FALSE(IsWindow(pop_hwnd));
  EXPECT_EQ(room_->praise_pop_ticks(), 0);
  EXPECT_EQ(Counter(L"LabelPraiseNum"), L"99");

  // The 100th praise stays at 99, on the timer of the window this time.
  Act(R"({"message":{"MsgType":807}})");
  ASSERT_TRUE(Until([&] { return room_->praise_pop() != nullptr; }));
  ASSERT_TRUE(Until([&] { return room_->praise_pop() == nullptr; }));
  EXPECT_EQ(room_->praise_count(), 99);
  EXPECT_EQ(Counter(L"LabelPraiseNum"), L"99");
  ASSERT_TRUE(WaitCount("/setIncentive", 2));
  for (const Json::Value& body : Incentives()) {
    EXPECT_EQ(body["course_id"].asString(), kCourse);
    EXPECT_EQ(body["type"].asInt(), 1);
    EXPECT_EQ(body["num"].asInt(), 99);
  }
}

TEST_F(ClassRoomActivitiesTest, ACupShowsTheCupAndSetsTheTrophiesOnlyAfterItsFlight) {
  Open();
  ASSERT_TRUE(Until([&] { return Counter(L"LabelTrophyNum") == L"3"; }));
  Sounds();
  Act(R"({"message":{"MsgType":808}})");
  ASSERT_TRUE(Until([&] { return room_->praise_pop() != nullptr; }));
  EXPECT_STREQ(room_->praise_pop()->GetGif()->GetBkImage(), L"cup.gif");
  EXPECT_EQ(room_->cup_count(), 4);
  EXPECT_EQ(Counter(L"LabelTrophyNum"), L"3");
  EXPECT_EQ(Sounds(), std::vector<std::string>{"cup.wav"});
  ASSERT_TRUE(Until([&] { return room_->praise_pop() == nullptr; }));
  EXPECT_EQ(Counter(L"LabelTrophyNum"), L"4");
  EXPECT_EQ(Counter(L"LabelPraiseNum"), L"5");
  ASSERT_TRUE(WaitCount("/setIncentive", 1));
  const Json::Value body = Incentives().back();
  EXPECT_EQ(body["type"].asInt(), 2);
  EXPECT_EQ(body["num"].asInt(), 4);
}

TEST_F(ClassRoomActivitiesTest, BeansCountUpToTheLessonsMostAndPlayTheirAnimation) {
  Connect(7, 1, 0);
  AnswerOnce(*server_, "/getBeanOnCourse", R"({"list":{"bean_on_course":9,"bean_on_course_max":10}})");
  Enter();
  ASSERT_TRUE(Until([&] { return room_->beans_sent() == 9 && room_->beans_max() == 10; }));
  const size_t earned = Events("mine_currency_earn_view").size();
  // A count that is no number is only logged.
  Act(R"({"message":{"MsgType":821,"beans":"3"}})");
  Act(R"({"message":{"MsgType":821,"beans":3}})");
  ASSERT_TRUE(Until([&] { return room_->beans_wnd() != nullptr; }));
  EXPECT_EQ(room_->beans_sent(), 10);
  EXPECT_EQ(Counter(L"LabelBeansNum"), L"10");
  ZorbelBeansWnd* beans = room_->beans_wnd();
  EXPECT_TRUE(IsWindowVisible(beans->GetHWND()));
  ExpectCentredOn(beans->GetHWND(), RectOf(WritingArea()), 640, 480);
  EXPECT_STREQ(beans->GetGif()->GetBkImage(), L"zorbel_beans.gif");
  EXPECT_EQ(beans->GetGif()->GetBeans(), 3);
  ASSERT_TRUE(WaitEvents("mine_currency_earn_view", earned + 1));
  const Json::Value event = Events("mine_currency_earn_view").back();
  EXPECT_EQ(event["event_args"]["earn_type"].asString(), "600");
  EXPECT_EQ(event["event_args"]["course_id"].asString(), kCourse);

  Sounds();
  Act(R"({"message":{"MsgType":821,"beans":1}})");
  ASSERT_TRUE(Until([&] { return beans->GetGif()->GetBeans() == 1; }));
  EXPECT_EQ(room_->beans_wnd(), beans) << "one window for the lesson";
  EXPECT_STREQ(beans->GetGif()->GetBkImage(), L"zorbel_beans_one.gif");
  EXPECT_EQ(Sounds().front(), "one_bean.wav");
  EXPECT_EQ(room_->beans_sent(), 10);
  ASSERT_TRUE(WaitEvents("mine_currency_earn_view", earned + 2));
}

// The break: S = 1000, E = 1600, 600 s long.
class ClassRoomRecessTest : public ClassRoomActivitiesTest {
 protected:
  // The lesson entered at server time `now`; the window's clock is stopped
  // so that only Second() moves it.
  void EnterAt(int64_t now) {
    Connect(7, 1, 0);
    g_classroom_info.rest_start_time = 1000;
    g_classroom_info.rest_end_time = 1600;
    g_classroom_info.rest_time = 600;
    g_classroom_info.time_stamp = now;
    Enter();
    KillTimer(hwnd_, kTimerServerClock);
  }
  void SecondsTo(int64_t t) {
    while (room_->current_server_time() < t) Tick(kTimerServerClock);
  }
  int64_t Remaining() { return room_->recess_wnd()->remine_time_; }
  bool Shown() { return IsWindowVisible(room_->recess_wnd()->GetHWND()) && room_->in_recess(); }
  // Waits until the scripted teacher's messages before this marker are
  // handled (the marker takes their way).
  void Handled() {
    Act(R"({"message":{"MsgType":805}})");
    ASSERT_TRUE(Until([&] { return ToastText() == L"老师正在做课程总结，请跟随老师一起回顾本堂课的内容"; }));
    room_->toast()->ShowWindow(false, false);
    room_->toast()->m_PaintManager.FindControl(L"tip")->SetText(L"");
  }
  static std::wstring Announcement() {
    const time_t start = 1000;
    struct tm local {};
    localtime_r(&start, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M", &local);
    return ::Utf8ToWide(std::string(text) + " 课间休息");
  }
};

TEST_F(ClassRoomRecessTest, TheClassRecordAndTheServerClockStartAndEndTheBreak) {
  const struct {
    int64_t now;
    bool announced;
    int status;
    int64_t remaining;  // at once, 0 for none
    bool starts_at_s;
  } cases[] = {
      {850, true, 822, 0, true},
      {995, true, 823, 0, true},
      {1100, false, 824, 500, false},
      {1700, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    report_test::LogLines toasts("classroom.cpp");
    EnterAt(c.now);
    EXPECT_EQ(room_->recess_status(), c.status);
    EXPECT_EQ(toasts.Starting("ShowToast:" + ::WideToUtf8(Announcement())).size(), c.announced ? 1u : 0u);
    EXPECT_EQ(Shown(), c.remaining != 0);
    if (c.remaining) {
      EXPECT_EQ(Remaining(), c.remaining);
    }
    if (c.starts_at_s) {
      SecondsTo(999);
      EXPECT_FALSE(Shown());
      SecondsTo(1000);
      EXPECT_TRUE(Shown());
      EXPECT_EQ(Remaining(), 600);
      EXPECT_EQ(room_->recess_status(), 824);
    }
    if (c.now <= 1600) {
      SecondsTo(1599);
      EXPECT_TRUE(Shown());
      SecondsTo(1600);
      EXPECT_FALSE(Shown());
      EXPECT_FALSE(IsWindowVisible(room_->recess_wnd()->GetHWND()));
    } else {
      SecondsTo(c.now + 5);
      EXPECT_FALSE(Shown());
    }
    Close();
    EndZone();
  }
}

TEST_F(ClassRoomRecessTest, TheCountdownCoversTheClassroomBelowItsTitleOwnedByTheWritingArea) {
  EnterAt(1100);
  ASSERT_TRUE(Shown());
  HWND recess = room_->recess_wnd()->GetHWND();
  EXPECT_NE(GetWindowLongW(recess, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  // The writing area is a child: its top-level window owns the countdown.
  EXPECT_EQ(GetWindow(recess, GW_OWNER), GetAncestor(WritingArea(), GA_ROOT));
  const RECT room = RectOf(hwnd_), rc = RectOf(recess);
  EXPECT_EQ(rc.left, room.left);
  EXPECT_EQ(rc.top, room.top + 38);
  EXPECT_EQ(rc.right, room.right);
  EXPECT_EQ(rc.bottom, room.bottom);
  ASSERT_TRUE(kit_test::WaitPainted(recess));
  ASSERT_TRUE(testing_support::SaveWindowPng(recess, kit_test::ScreenshotPath("classroom_recess")));
}

TEST_F(ClassRoomRecessTest, TheTeachersBreakMessagesAndATimeJump) {
  EnterAt(850);
  report_test::LogLines log("classroom_activities.cpp");
  report_test::LogLines toasts("classroom.cpp");
  const std::string drift = "DoMsgRecessChange  current_server_time_ = ";
  const int64_t t = room_->current_server_time();
  // 822 twice: two announcements; the drift of 6 s is logged, 5 s not.
  Act(R"({"message":{"MsgType":822,"time":)" + std::to_string(t + 5) + "}}");
  Act(R"({"message":{"MsgType":822,"time":)" + std::to_string(t - 6) + "}}");
  Handled();
  EXPECT_EQ(toasts.Starting("ShowToast:" + ::WideToUtf8(Announcement())).size(), 2u);
  ASSERT_EQ(log.Starting(drift).size(), 1u);
  EXPECT_EQ(log.Starting(drift)[0].second, drift + std::to_string(t) + " time = " + std::to_string(t - 6));
  // 824 at 1030: 570 s; a second 824 is ignored, as is one without a time.
  Act(R"({"message":{"MsgType":824,"time":1030}})");
  ASSERT_TRUE(Until([&] { return Shown(); }));
  EXPECT_NEAR(static_cast<double>(Remaining()), 570, 1);
  Act(R"({"message":{"MsgType":824,"time":1300}})");
  Act(R"({"message":{"MsgType":825}})");
  Handled();
  EXPECT_TRUE(Shown());
  EXPECT_NEAR(static_cast<double>(Remaining()), 570, 2);
  // 825 ends it once; in state 825 another is ignored.
  Act(R"({"message":{"MsgType":825,"time":1040}})");
  ASSERT_TRUE(Until([&] { return !Shown(); }));
  EXPECT_EQ(room_->recess_status(), 825);
  room_->StartRecess(100);
  Act(R"({"message":{"MsgType":825,"time":1041}})");
  Handled();
  EXPECT_TRUE(Shown());
  room_->EndRecess();
}

TEST_F(ClassRoomRecessTest, AClockThatJumpsOverTheStartStillStartsTheBreak) {
  EnterAt(850);
  Act(R"({"message":{"MsgType":109,"time":300,"server_time":1200}})");
  ASSERT_TRUE(Until([&] { return room_->current_server_time() == 1200; }));
  EXPECT_FALSE(Shown());
  Tick(kTimerServerClock);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Remaining(), 399);
  // And one over the end ends it.
  Act(R"({"message":{"MsgType":109,"time":900,"server_time":1650}})");
  ASSERT_TRUE(Until([&] { return room_->current_server_time() == 1650; }));
  Tick(kTimerServerClock);
  EXPECT_FALSE(Shown());
}

}  // namespace
