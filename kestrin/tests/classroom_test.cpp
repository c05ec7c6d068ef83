// The first-generation lesson window played as the main window plays it:
// the class records from a version-1 connect reply of the stand-in, the
// window made, set up and entered in the scripted teacher's room, its
// layout, toast, notice box, shake, focus mode and clocks, and what its end
// undoes.
#include "kestrin/tests/classroom_fixture.h"

#include <gtest/gtest.h>

#include "testing/report_test_support.h"

namespace {

using namespace classroom_test;

// Pins LayoutFor at widths around its steps. In each row the panel, the board and 64 pixels add up
// to the width: 160 + 776 + 64 = 1000, 280 + 799 + 64 = 1143. The board height is 0.725 of its
// width, rounded down: 776 gives 562, 800 gives 580, 799 gives 579.
TEST(ClassRoomLayout, PanelAndBoardFollowTheClientSize) {
  const struct {
    // Expected values for a client area of w by h with a writing area. The rows at 1141, 1142 and
    // 1143 straddle the point where the panel reaches 280: up to there the board holds at 800 and
    // the panel takes the extra width, from there the panel holds and the board grows.
    int w, h, panel, board_w, board_h;
  } cases[] = {{1000, 644, 160, 776, 562}, {1100, 644, 236, 800, 580}, {1141, 644, 277, 800, 580},
               {1142, 644, 278, 800, 580}, {1143, 644, 280, 799, 579}, {1400, 900, 280, 1056, 765}};
  for (const auto& c : cases) {
    const ClassRoom::BoardLayout layout = ClassRoom::LayoutFor(c.w, c.h, true);
    EXPECT_EQ(layout.panel, c.panel) << c.w;
    EXPECT_EQ(layout.width, c.board_w) << c.w;
    EXPECT_EQ(layout.height, c.board_h) << c.w;
  }
  // Without a writing area the panel stays narrow.
  EXPECT_EQ(ClassRoom::LayoutFor(1300, 644, false).panel, 160);
}

// The blocks depend on their order: the first room writes its own course id to the ini file, and
// the next two overwrite only start_time, so they are judged as the same course. No window is made
// here; the constructor alone does all that is checked.
TEST_F(ClassRoomTest, ConstructionReportsAndKeepsTheStartTimeOfTheSameCourse) {
  Connect(7, 1, 0);
  MakeZone();
  const std::string ini = GetConfigIniPath();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  {
    // Another course's start is replaced by now - 1000.
    WriteConfigIniString(ini, "ClassStartTime", "course_id", "other");
    WriteConfigIniString(ini, "ClassStartTime", "start_time", "12345");
    std::unique_ptr<ClassRoom> room(new ClassRoom(7801, 7, "", "", L"", kCourse));
    // The start is taken from the clock inside the constructor, later than now was read, so five
    // seconds of slack are allowed.
    EXPECT_NEAR(static_cast<double>(room->class_start_time()), static_cast<double>(now - 1000), 5);
    EXPECT_EQ(ReadConfigIniString(ini, "ClassStartTime", "course_id"), kCourse);
    EXPECT_EQ(ReadConfigIniString(ini, "ClassStartTime", "start_time"), std::to_string(room->class_start_time()));
    // Type 0 is the picture board.
    ASSERT_NE(room->whiteboard(), nullptr);
    EXPECT_EQ(room->whiteboard()->GetTypeName(), "WhiteBoardPictureImpl");
  }
  {
    // course_id still holds kCourse from the room before, so this value belongs to the running
    // course and has to be taken over unchanged.
    WriteConfigIniString(ini, "ClassStartTime", "start_time", "12345");
    std::unique_ptr<ClassRoom> room(new ClassRoom(7801, 7, "", "", L"", kCourse));
    EXPECT_EQ(room->class_start_time(), 12345) << "the same course keeps its start";
  }
  {
    // Starts with digits on purpose: a lenient number parser would accept it as 12, while the room
    // must refuse the whole value and begin anew.
    WriteConfigIniString(ini, "ClassStartTime", "start_time", "12x45");
    std::unique_ptr<ClassRoom> room(new ClassRoom(7801, 7, "", "", L"", kCourse));
    EXPECT_NEAR(static_cast<double>(room->class_start_time()), static_cast<double>(now - 1000), 5)
        << "a damaged value gives a new start";
  }
  // Has to be set before the next room is made, because the constructor picks the whiteboard class
  // from it.
  g_classroom_info.courseware.courseware_type = 1;
  {
    std::unique_ptr<ClassRoom> room(new ClassRoom(7801, 7, "", "", L"", kCourse));
    ASSERT_NE(room->whiteboard(), nullptr);
    EXPECT_EQ(room->whiteboard()->GetTypeName(), "WhiteBoardHtmlImpl");
  }
  // One event per constructed room: three with the picture board and one with the HTML board make
  // four.
  ASSERT_TRUE(WaitEvents("inclass_pv", 4));
  const Json::Value event = Events("inclass_pv").front();
  EXPECT_EQ(event["event_args"]["cid"].asString(), kCourse);
  EXPECT_EQ(event["event_args"]["tid"].asString(), std::to_string(kTeacher));
  EXPECT_EQ(event["event_args"]["uid"].asString(), std::to_string(kStudent));
}

TEST_F(ClassRoomTest, SetUpAndEntryAskTheServiceAndJoinTheRoom) {
  const std::string ini = GetConfigIniPath();
  // Both values must be in the file before Open, since the recorder bar picks them up while the
  // room is being set up.
  WriteConfigIniString(ini, "Record", "id", kCourse);
  WriteConfigIniString(ini, "Record", "time", "75");
  Open(7, 1);
  wchar_t name[64] = {};
  GetClassNameW(hwnd_, name, 64);
  EXPECT_EQ(std::wstring(name), L"Aulix");
  wchar_t title[64] = {};
  GetWindowTextW(hwnd_, title, 64);
  EXPECT_EQ(std::wstring(title), L"Zorbel1对1-学生端");
  // Zone events are delivered through this handle, so it must name the new window while the lesson
  // runs; the closing tests check that it is null again afterwards.
  EXPECT_EQ(g_zone_wrapper.zone_event->notify_window.load(), hwnd_);

  DuiLib::CControlUI* eraser = room_->m_PaintManager.FindControl(L"btnEraser");
  DuiLib::CControlUI* arrow = room_->m_PaintManager.FindControl(L"optArrowSelect");
  ASSERT_TRUE(eraser && arrow);
  // The two tools wait for different things, the eraser for the room and the arrow for the
  // courseware, and each tooltip tells the student which.
  EXPECT_FALSE(eraser->IsEnabled());
  EXPECT_EQ(std::wstring(eraser->GetToolTip().GetData()), L"学生进入教室后即可使用");
  EXPECT_FALSE(arrow->IsEnabled());
  EXPECT_EQ(std::wstring(arrow->GetToolTip().GetData()), L"课件加载完毕后即可使用");
  EXPECT_EQ(Time(), L"00:00:00");

  ASSERT_TRUE(WaitCount("/getTmpData", 2));
  ASSERT_TRUE(WaitCount("/getBeanOnCourse", 1));
  ASSERT_TRUE(WaitCount("/qimo/getChatUrl", 1));
  ASSERT_TRUE(WaitCount("/getIncentive", 1));
  ASSERT_TRUE(WaitCount("/reportLog", 1));
  // Checks each report received so far. Nothing has been closed yet, so they all stem from the
  // entry and carry code 1.
  for (const Json::Value& r : http_test::ReceivedRequests(*server_)) {
    if (r["path"].asString() != "/reportLog") continue;
    Json::Value body;
    ASSERT_TRUE(json_read::Parse(r["body"].asString(), &body));
    EXPECT_EQ(body["code"].asInt(), 1) << r["body"].asString();
    EXPECT_EQ(body["course_id"].asString(), kCourse);
  }
  // WaitReceived gives a null value when no such message turns up, which is why the result is
  // asserted before its fields are read.
  const Json::Value join = kavmo_test::WaitReceived(*server_, [](const Json::Value& e) {
    return e["type"] == "join" && e["room"] == "7801";
  });
  ASSERT_FALSE(join.isNull());
  EXPECT_EQ(join["uid"].asInt(), kStudent);
  EXPECT_EQ(join["course"].asString(), kCourse);
  EXPECT_EQ(join["rtc_info"].asString(), "rtc-78");
  EXPECT_EQ(join["nick"].asString(), "小明");

  EXPECT_TRUE(room_->praise_wnd()->PraiseShown());
  EXPECT_TRUE(room_->praise_wnd()->BeansShown());
  // [Record] of this course resumes the summary where it stopped.
  ASSERT_NE(room_->recorder_bar(), nullptr);
  EXPECT_TRUE(IsWindowVisible(room_->recorder_bar()->GetHWND()));
  // At least 75 rather than exactly 75, because the bar goes on counting from the stored time
  // while the test runs.
  EXPECT_GE(room_->recorder_bar()->ElapsedSeconds(), 75);
  EXPECT_NE(room_->recess_wnd(), nullptr) << "a lesson without a break keeps its break window";
  // The server clock runs from the connect reply's time.
  ASSERT_TRUE(Until([&] { return room_->current_server_time() > 1760000000; }));

  // The own camera in the panel's lower view; the teacher's view waits.
  ui_video_panel* panel = room_->right_video()->video_panel();
  ASSERT_TRUE(PumpUntil([&] { return panel->bottom_view()->picture_shown() > 0; }));
  EXPECT_FALSE(IsWindowVisible(panel->top_view()->GetHWND()));
}

// The third argument of Open names a camera that does not exist; the lesson must still be entered.
TEST_F(ClassRoomTest, AnUnknownCameraLeavesTheOwnVideoEmpty) {
  Open(7, 1, L"没有这台摄像头");
  // The entry report is awaited first. Without it the count of zero pictures would hold merely
  // because nothing had started yet.
  ASSERT_TRUE(WaitCount("/reportLog", 1));
  ui_video_panel* panel = room_->right_video()->video_panel();
  EXPECT_EQ(panel->bottom_view()->picture_shown(), 0);
}

// Open(6, 2) differs from the Open(7, 1) of the entry test in both arguments, and both counters
// are hidden. The bean count is still requested; the incentive count is not.
TEST_F(ClassRoomTest, YoungerGradesAndBeanlessStudentsHideTheirCounters) {
  Open(6, 2);
  // These two requests show that the entry has got as far as asking the service, which gives the
  // zero count of /getIncentive below its meaning.
  ASSERT_TRUE(WaitCount("/getBeanOnCourse", 1));
  ASSERT_TRUE(WaitCount("/qimo/getChatUrl", 1));
  EXPECT_FALSE(room_->praise_wnd()->PraiseShown());
  EXPECT_FALSE(room_->praise_wnd()->BeansShown());
  EXPECT_EQ(Count("/getIncentive"), 0u);
}

// Message 109 sets the lesson seconds, and a tick of the lesson clock adds one and redraws the
// text. The server time is a second, separate clock with its own timer.
TEST_F(ClassRoomTest, ClockCountsWhileTheTeacherIsInAndTakesTheTeachersTime) {
  Open();
  UserAdds(kTeacher);
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  EXPECT_TRUE(room_->m_PaintManager.FindControl(L"btnEraser")->IsEnabled());
  EXPECT_TRUE(room_->chat_wnd()->input()->IsEnabled());

  const struct {
    int before;
    // Text expected after one tick: 3599 becomes 3600, a full hour, and 359999 becomes 360000,
    // which needs three digits for the hours. The row with 0 must stay last, because its 00:00:01
    // is the text still showing in the checks after the loop.
    const wchar_t* shown;
  } ticks[] = {{3599, L"01:00:00"}, {359999, L"100:00:00"}, {0, L"00:00:01"}};
  for (const auto& t : ticks) {
    Json::Value set;
    set["MsgType"] = 109;
    set["time"] = t.before;
    TeacherSays(set);
    // The message has to be handled before the tick; otherwise the tick would count on from the
    // old value.
    ASSERT_TRUE(Until([&] { return room_->class_seconds() == t.before; }));
    Tick(kTimerLessonClock);
    EXPECT_EQ(Time(), t.shown) << t.before;
  }
  // A 109 shows at the next tick; its server time replaces the clock, and
  // one without leaves it.
  Json::Value tick;
  tick["MsgType"] = 109;
  tick["time"] = 125;
  tick["server_time"] = Json::Int64(1770000000);
  TeacherSays(tick);
  // Seconds and server time come in the same message, so waiting for the one allows the other to
  // be checked at once.
  ASSERT_TRUE(Until([&] { return room_->current_server_time() == 1770000000; }));
  EXPECT_EQ(room_->class_seconds(), 125);
  // Still the text of the last loop row, although the seconds are already 125. The next tick makes
  // them 126 and shows 00:02:06.
  EXPECT_EQ(Time(), L"00:00:01");
  Tick(kTimerLessonClock);
  EXPECT_EQ(Time(), L"00:02:06");
  // The same message without the field: the seconds must change to 10 and the server time must
  // keep its last value rather than fall to zero.
  tick.removeMember("server_time");
  tick["time"] = 10;
  TeacherSays(tick);
  ASSERT_TRUE(Until([&] { return room_->class_seconds() == 10; }));
  EXPECT_EQ(room_->current_server_time(), 1770000000);
  Tick(kTimerServerClock);
  EXPECT_EQ(room_->current_server_time(), 1770000001);

  // The clock stops with the teacher and goes on from there.
  UserLeaves(kTeacher);
  ASSERT_TRUE(Until([&] { return !room_->teacher_in_room(); }));
  EXPECT_FALSE(room_->chat_wnd()->input()->IsEnabled());
  ASSERT_NE(room_->notice_box(), nullptr) << "the teacher's leaving is told";
  EXPECT_NE(kit_test::Text(room_->notice_box(), L"content").find(::Utf8ToWide(Configure::Instance().GetServicePhone())),
            std::wstring::npos);
  UserAdds(kTeacher);
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  EXPECT_EQ(room_->notice_box(), nullptr) << "and the notice goes when the teacher is back";
  // The seconds stood at 10 when the teacher left, so one tick after the return gives 11: neither
  // leaving nor coming back resets them.
  Tick(kTimerLessonClock);
  EXPECT_EQ(room_->class_seconds(), 11);
}

// Walks LockFlag through 2, 1 and 0 and compares the recorded calls. Each comparison expects just
// the calls since the one before, so a second InstallParentMode on flag 1 would show up as an
// extra line.
TEST_F(ClassRoomTest, FocusModeBindsOnceAndTellsTheStudent) {
  Open();
  // Opening a lesson alone must bind nothing; the binding waits for the teacher's first 813.
  EXPECT_EQ(Calls(), "");
  char window[32];
  // The recorded call holds the window handle as text, so the expected line is formatted the same
  // way, followed by the process id.
  std::snprintf(window, sizeof window, "%p", static_cast<void*>(hwnd_));
  const std::string install =
      std::string("InstallParentMode ") + window + " " + std::to_string(GetCurrentProcessId()) + "\n";
  Json::Value lock;
  lock["MsgType"] = 813;
  lock["LockFlag"] = 2;
  TeacherSays(lock);
  ASSERT_TRUE(CallsAre(install)) << "2 only binds";
  EXPECT_TRUE(room_->m_PaintManager.FindControl(L"btnMin")->IsEnabled());

  lock["LockFlag"] = 1;
  TeacherSays(lock);
  // Calls() is read once without waiting, so the disabled button is awaited first as the sign that
  // the message was handled.
  ASSERT_TRUE(Until([&] { return !room_->m_PaintManager.FindControl(L"btnMin")->IsEnabled(); }));
  EXPECT_EQ(Calls(), "SetHookAllMsg 1\nSetEnable 1\n");
  ASSERT_TRUE(WaitEvents("focus_mode.notice.view", 1));
  EXPECT_EQ(Events("focus_mode.notice.view")[0]["event_args"]["status"].asString(), "1");
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(room_->toast()->GetHWND()); }));
  // The message hook switched on with the lock is switched off again while SetEnable stays at 1;
  // the lock itself ends only with flag 0.
  EXPECT_TRUE(CallsAre("SetHookAllMsg 0\n"));

  lock["LockFlag"] = 0;
  TeacherSays(lock);
  ASSERT_TRUE(Until([&] { return room_->m_PaintManager.FindControl(L"btnMin")->IsEnabled(); }));
  EXPECT_EQ(Calls(), "SetEnable 0\n");
  ASSERT_TRUE(WaitEvents("focus_mode.notice.view", 2));
  EXPECT_EQ(Events("focus_mode.notice.view")[1]["event_args"]["status"].asString(), "0");

  Close();
  EXPECT_EQ(Calls(), "RemoveParentMode\n") << "the window's binding ends with it";
  EXPECT_EQ(g_zone_wrapper.zone_event->notify_window.load(), nullptr);
}

// Checks the toast's place in screen coordinates, then the CPU notice on both sides of its limit.
TEST_F(ClassRoomTest, ToastSitsAboveTheBoardAndTheCpuNoticeComesAbove70) {
  Open();
  room_->ShowToast(L"提示");
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(room_->toast()->GetHWND()); }));
  // Centred over the board (its place until a writing area is there), its
  // bottom 6 pixels above the board's.
  RECT toast{}, board = room_->m_PaintManager.FindControl(L"screenArea")->GetPos();
  GetWindowRect(room_->toast()->GetHWND(), &toast);
  POINT board_br{board.right, board.bottom}, board_tl{board.left, board.top};
  // The control's rectangle is relative to the client area while GetWindowRect answers in screen
  // coordinates, so both corners are converted before they are compared.
  ClientToScreen(hwnd_, &board_br);
  ClientToScreen(hwnd_, &board_tl);
  // One pixel of slack covers the integer halving of widths that are odd.
  EXPECT_NEAR((toast.left + toast.right) / 2, (board_tl.x + board_br.x) / 2, 1);
  EXPECT_EQ(toast.bottom, board_br.y - 6);

  // Sampling is stopped so that it cannot overwrite the values set by hand between the two ticks.
  room_->cpu_metric().Stop();
  room_->cpu_metric().cpu_percent = 70;
  Tick(kTimerCpuCheck);
  room_->cpu_metric().cpu_percent = 71;
  Tick(kTimerCpuCheck);
  ASSERT_TRUE(WaitEvents("cpu_occupation_notice.view", 1));
  const std::vector<Json::Value> events = Events("cpu_occupation_notice.view");
  // The 70 was checked first, so had it been reported there would be two events here and the first
  // would not carry 71.
  ASSERT_EQ(events.size(), 1u) << "70 gives nothing";
  EXPECT_EQ(events[0]["event_args"]["ratio"].asString(), "71");
  EXPECT_EQ(events[0]["event_args"]["type"].asString(), "0");
  EXPECT_EQ(events[0]["event_args"]["uid"].asString(), std::to_string(kStudent));
}

// Shake runs to its end before it returns, so its duration tells whether it happened: under 400 ms
// without the student, at least 40 * 20 = 800 ms with him. The gap between the limits leaves room
// for a slow machine.
TEST_F(ClassRoomTest, ShakeOnlyWithTheStudentInAndNoticeBoxClearedOnClose) {
  Open();
  RECT before{};
  GetWindowRect(hwnd_, &before);
  auto start = std::chrono::steady_clock::now();
  room_->Shake(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400))
      << "no shake before the student is in";
  UserAdds(kStudent);
  ASSERT_TRUE(Until([&] { return room_->student_in_room(); }));
  start = std::chrono::steady_clock::now();
  room_->Shake(false);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40 * 20));
  RECT after{};
  GetWindowRect(hwnd_, &after);
  // The window moves during the shake and must end exactly where it began, or repeated shakes
  // would make it drift.
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);

  EXPECT_EQ(room_->ShowMsgBox(3, L"ignored", L"老师意外退出了"), 1);
  ASSERT_NE(room_->notice_box(), nullptr);
  // The handle is fetched before the box is destroyed, because notice_box() is null afterwards.
  HWND box = room_->notice_box()->GetHWND();
  // The video panel is hidden while the notice box is up.
  EXPECT_FALSE(IsWindowVisible(room_->right_video()->video_panel()->GetHWND()));
  DestroyWindow(box);
  EXPECT_EQ(room_->notice_box(), nullptr);
}

// No teacher has entered, so the close goes through without a question, and nothing in this test
// would answer one.
TEST_F(ClassRoomTest, CloseCommandActsAsTheCloseButton) {
  Open();
  // A minimal main window that only remembers which classroom closed. It lives on the stack of the
  // test, so the classroom must be gone before the test returns.
  struct Main : ClassRoom::Delegate {
    HWND closed = nullptr;
    void OnClassroomClosed(HWND classroom) override { closed = classroom; }
    void OnShowMainWindow() override {}
    void OnUploadPdf(const std::string&, const std::string&) override {}
  } main;
  room_->delegate = &main;
  HWND hwnd = hwnd_;
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  // The window is gone, so the fixture's pointers to it and to its room are cleared and nothing
  // later uses them.
  hwnd_ = nullptr;
  room_ = nullptr;
  EXPECT_EQ(main.closed, hwnd);
  // The first report came from the entry, the second comes from the leaving.
  ASSERT_TRUE(WaitCount("/reportLog", 2));
  EXPECT_EQ(g_zone_wrapper.zone_event->notify_window.load(), nullptr);
}

TEST_F(ClassRoomTest, ACloseMessageEndsTheWindowLikeTheButton) {
  Open();
  HWND hwnd = hwnd_;
  // Posted rather than sent, so the window sees it only once PumpUntil runs the message loop.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  hwnd_ = nullptr;
  room_ = nullptr;
  ASSERT_TRUE(WaitCount("/reportLog", 2));
}

TEST_F(ClassRoomTest, ScreenshotAt1100By662) {
  Open();
  ASSERT_TRUE(kit_test::WaitPainted(hwnd_));
  const SIZE size = kit_test::WindowSize(hwnd_);
  EXPECT_EQ(size.cx, 1100);
  EXPECT_EQ(size.cy, 662);
  room_->m_PaintManager.UpdateLayout();
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, kit_test::ScreenshotPath("classroom")));
}


TEST_F(ClassRoomTest, TheScriptedTeachersArrivalsAndAGuestsMessages) {
  Open();
  ASSERT_FALSE(kavmo_test::WaitReceived(*server_, [](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  Act(R"({"action":"join"})");
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  DuiLib::CControlUI* eraser = room_->m_PaintManager.FindControl(L"btnEraser");
  EXPECT_TRUE(eraser->IsEnabled());
  EXPECT_EQ(std::wstring(eraser->GetToolTip().GetData()), L"橡皮檫");
  auto* arrow = static_cast<DuiLib::COptionUI*>(room_->m_PaintManager.FindControl(L"optArrowSelect"));
  EXPECT_TRUE(arrow->IsEnabled());
  EXPECT_TRUE(arrow->IsSelected());
  // The student's client announces itself to the teacher.
  const Json::Value version = kavmo_test::WaitReceived(*server_, [](const Json::Value& e) {
    return e["type"] == "message" && e["data"].asString().find("\"MsgType\":116") != std::string::npos;
  });
  ASSERT_FALSE(version.isNull());
  const std::string text = version["data"].asString();
  // Messages on this channel end with a line feed, which the JSON body itself does not need.
  EXPECT_EQ(text.back(), '\n');
  const Json::Value body = kavmo_test::ParseJson(text);
  EXPECT_EQ(body["client"]["appId"].asInt(), 110);
  EXPECT_TRUE(body["client"]["appVersion"].isInt());

  // A second user's classroom message is not obeyed; the teacher's is.
  Act(R"({"action":"join","uid":7788,"nick":"旁听"})");
  Act(R"({"message":{"MsgType":805},"from":7788})");
  Act(R"({"message":{"MsgType":819,"alertMsg":"老师马上到"}})");
  ASSERT_TRUE(Until([&] { return ToastText() == L"老师马上到"; }));
  Act(R"({"message":{"MsgType":805}})");
  ASSERT_TRUE(Until([&] { return ToastText() == L"老师正在做课程总结，请跟随老师一起回顾本堂课的内容"; }));
  ASSERT_TRUE(WaitEvents("inclass_delay_notice_view", 1));
  EXPECT_TRUE(room_->teacher_in_room()) << "the guest is no teacher";

  Act(R"({"action":"leave"})");
  ASSERT_TRUE(Until([&] { return room_->notice_box() != nullptr; }));
  EXPECT_FALSE(room_->teacher_in_room());
  EXPECT_FALSE(room_->m_PaintManager.FindControl(L"btnEraser")->IsEnabled());
  EXPECT_EQ(kit_test::Text(room_->notice_box(), L"content"),
            L"老师意外退出了，请稍等一下，你也可以联系你的学习顾问或客服" +
                ::Utf8ToWide(Configure::Instance().GetServicePhone()));
  ASSERT_TRUE(PumpUntil([&] { return kit_test::WaitPainted(room_->notice_box()->GetHWND()); }));
  ASSERT_TRUE(testing_support::SaveWindowPng(room_->notice_box()->GetHWND(), kit_test::ScreenshotPath("classroom_teacher_left")));
  // The return takes the notice away by itself; nobody presses a button on it.
  Act(R"({"action":"join"})");
  ASSERT_TRUE(Until([&] { return room_->notice_box() == nullptr; }));
}

// Two ways to lose the room: a dropped connection is repaired and shown only in the toast, while a
// kick is told in a box and closes the window.
TEST_F(ClassRoomTest, ADroppedConnectionReconnectsAndAKickClosesTheWindow) {
  Open();
  ASSERT_FALSE(kavmo_test::WaitReceived(*server_, [](const Json::Value& e) { return e["type"] == "join"; }).isNull());
  ASSERT_EQ(server_->Post("/_test/zone/drop?uid=" + std::to_string(kStudent), ""), 200);
  ASSERT_TRUE(Until([&] { return ToastText() == L"网络断开，正在重连"; }));
  EXPECT_TRUE(IsWindowVisible(room_->toast()->GetHWND()));
  ASSERT_TRUE(kit_test::WaitPainted(room_->toast()->GetHWND()));
  ASSERT_TRUE(testing_support::SaveWindowPng(room_->toast()->GetHWND(), kit_test::ScreenshotPath("classroom_connection_lost")));
  ASSERT_TRUE(Until([&] { return ToastText() == L"重连成功，网络已恢复。"; }));

  MainWindowSpy main;
  room_->delegate = &main;
  HWND hwnd = hwnd_;
  // Must exist before the kick, because it is what answers the box. It records each box as
  // content, a bar and the title.
  BoxAnswerer boxes;
  Act(R"({"action":"kick"})");
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  hwnd_ = nullptr;
  room_ = nullptr;
  EXPECT_EQ(boxes.contents, (std::vector<std::wstring>{L"您已退出房间。|提示"}));
  EXPECT_EQ(main.closed, hwnd);
  ASSERT_TRUE(WaitCount("/reportLog", 2));
}

TEST_F(ClassRoomTest, ALostRoomIsToldOnceAndCloses) {
  Open();
  HWND hwnd = hwnd_;
  BoxAnswerer boxes;
  // A second loss while the first is told changes nothing.
  boxes.on_first_box = [] { g_zone_wrapper.zone_event->on_disconnected_notify(); };
  g_zone_wrapper.zone_event->on_disconnected_notify();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  hwnd_ = nullptr;
  room_ = nullptr;
  EXPECT_EQ(boxes.contents, (std::vector<std::wstring>{L"服务断开连接，请退出重试。|提示"}));
}

// Sends the classroom messages one after another within one lesson, so the later checks build on
// the state left by the earlier ones.
TEST_F(ClassRoomTest, ClassroomMessagesReachTheirHandlers) {
  Open();
  UserAdds(kTeacher);
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));

  // 811: a preview only while the chat is hidden, then the chat.
  ASSERT_FALSE(IsWindowVisible(room_->chat_wnd()->GetHWND()));
  // Counted beforehand so that the waits below refer to the previews of this test alone: one for
  // the picture, one for the text.
  const size_t previews = Events("message_preview.view").size();
  Json::Value chat;
  chat["MsgType"] = 811;
  chat["msg"]["type"] = 1;
  chat["msg"]["role"] = 1;
  chat["msg"]["uid"] = kTeacher;
  chat["msg"]["msg"] = "http://127.0.0.1:1/p.png";
  TeacherSays(chat);
  ASSERT_TRUE(Until([&] { return kit_test::Text(room_->notice_toast(), L"tip") == L"收到一张图片"; }));
  ASSERT_TRUE(WaitEvents("message_preview.view", previews + 1));
  chat["msg"]["type"] = 0;
  chat["msg"]["msg"] = "请看第三题";
  TeacherSays(chat);
  ASSERT_TRUE(Until([&] { return kit_test::Text(room_->notice_toast(), L"tip") == L"请看第三题"; }));
  room_->chat_wnd()->ShowWindow(true, false);
  chat["msg"]["msg"] = "第二条";
  TeacherSays(chat);
  // Serves as an end mark: it is sent after the chat message, so once its toast shows, that
  // message has been handled and an unchanged preview text means that no preview came.
  Json::Value marker;
  marker["MsgType"] = 805;
  TeacherSays(marker);
  ASSERT_TRUE(Until([&] { return !ToastText().empty(); }));
  EXPECT_EQ(kit_test::Text(room_->notice_toast(), L"tip"), L"请看第三题") << "no preview with the chat open";
  EXPECT_TRUE(WaitEvents("message_preview.view", previews + 2));

  // 116: the feature table only with a client that says its version.
  Json::Value version;
  version["MsgType"] = 116;
  version["client"]["appId"] = 110;
  TeacherSays(version);
  version["client"]["appVersion"] = 99999999;
  TeacherSays(version);
  ASSERT_TRUE(Until([&] { return !room_->version_control().enabled_features().empty(); }));

  // 114: the teacher's network; 809/810 the question picture.
  Json::Value network;
  network["MsgType"] = 114;
  network["msg"]["appId"] = 110;
  network["msg"]["netType"] = 2;
  network["msg"]["sigStrong"] = 70;
  TeacherSays(network);
  ASSERT_TRUE(Until([&] { return NetworkSpace::Instance().FindMetric(1) != nullptr; }));
  // The message carried no version, so the metric holds four zeros in its place.
  EXPECT_EQ(NetworkSpace::Instance().FindMetric(1)->version, "0.0.0.0");
  EXPECT_EQ(NetworkSpace::Instance().FindMetric(1)->net_type, 2);
  Json::Value qr;
  qr["MsgType"] = 809;
  TeacherSays(qr);
  ASSERT_TRUE(Until([&] { return room_->qa_picture_wnd() && IsWindowVisible(room_->qa_picture_wnd()->GetHWND()); }));
  qr["MsgType"] = 810;
  TeacherSays(qr);
  // The picture window is hidden, not destroyed; its pointer is still used here.
  ASSERT_TRUE(Until([&] { return !IsWindowVisible(room_->qa_picture_wnd()->GetHWND()); }));

  // Not JSON, a MsgType that is no number, 818 and a forced exit of a course
  // of type 2 leave the lesson as it was.
  const std::string bad = "not json";
  // Handed over as raw bytes with their length, since TeacherSays takes a JSON value and could not
  // send text that is not JSON.
  g_zone_wrapper.zone_event->on_message_notify(kTeacher, 0, 0, bad.data(), static_cast<int>(bad.size()));
  Json::Value odd;
  // The same digits as the forced exit below but as a string, which must not be taken for the
  // number 820.
  odd["MsgType"] = "820";
  TeacherSays(odd);
  odd["MsgType"] = 818;
  TeacherSays(odd);
  // Must be set before the 820 is sent, because the course type decides whether that message ends
  // the lesson.
  g_classroom_info.courseware.course_type = 2;
  odd["MsgType"] = 820;
  TeacherSays(odd);
  odd["MsgType"] = 300;
  TeacherSays(odd);
  TeacherSays(marker);
  ASSERT_TRUE(Until([&] { return ToastText() == L"老师正在做课程总结，请跟随老师一起回顾本堂课的内容"; }));
  EXPECT_FALSE(room_->end_class_doing());
  EXPECT_TRUE(IsWindow(hwnd_));
}

// Sends a good probe, an unreadable one and a bad one. A single event of each kind shows that only
// the loss of 80 was reported.
TEST_F(ClassRoomTest, ABadNetworkProbeIsToldWithItsThreeEvents) {
  Open();
  g_zone_wrapper.zone_event->on_network_quality_notify(R"({"loss": 10, "rtt": 10})");
  g_zone_wrapper.zone_event->on_network_quality_notify("not a probe");
  g_zone_wrapper.zone_event->on_network_quality_notify(R"({"loss": 80, "rtt": 10})");
  ASSERT_TRUE(Until([&] { return ToastText() == L"当前网络不佳，可能影响上课"; }));
  for (const char* event : {"student_internet_interrupt_pv", "student_audio_interrupt_pv", "student_video_interrupt_pv"}) {
    ASSERT_TRUE(WaitEvents(event, 1)) << event;
    EXPECT_EQ(Events(event).size(), 1u) << event;
    EXPECT_EQ(Events(event)[0]["event_args"]["cid"].asString(), kCourse);
  }
}

// First lets the real requests of an entry fill the counters and arrows, then feeds replies
// straight to the window to see which ones it accepts.
TEST_F(ClassRoomTest, RepliesSetTheCountersAndRestoreTheStoredArrows) {
  const std::string arrows = R"([{"index":1,"pageid":11,"x1":0.1,"y1":0.2,"x2":0.3,"y2":0.4,"clr":2}])";
  // Stored before Open, because the room asks for its arrows on entry. The key is the course id
  // with the suffix _Arrows and the value is the arrow list in Base64.
  ASSERT_EQ(server_->Post("/setTmpData", std::string("{\"key\":\"") + kCourse + "_Arrows\",\"value\":\"" +
                                             Base64EncodeString(arrows) + "\"}"),
            200);
  // Prepares the answer to the next such request only (count=1), so it too has to come before
  // Open.
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/getIncentive&mode=reply&count=1",
                          R"({"success":true,"msg":"","data":{"trophies_num":3,"praise_num":5}})"),
            200);
  ASSERT_EQ(server_->Post("/_test/business/fail?path=/getBeanOnCourse&mode=reply&count=1",
                          R"({"statusCode":0,"msg":"","data":{"list":{"bean_on_course":2,"bean_on_course_max":10}}})"),
            200);
  Open();
  // The two counts come from separate replies that may arrive in either order, so both are
  // awaited.
  ASSERT_TRUE(Until([&] { return room_->praise_count() == 5 && room_->beans_max() == 10; }));
  EXPECT_EQ(room_->cup_count(), 3);
  EXPECT_EQ(room_->beans_sent(), 2);
  ASSERT_TRUE(Until([&] { return room_->tmp_data().GetArrows().size() == 1; }));
  EXPECT_EQ(room_->tmp_data().GetArrows().begin()->second.clr, 2);

  // Replies as the wrapper hands them over: those that are not good, keys
  // that do not match and ids of other windows change nothing (and every
  // result is freed: the sanitizer's leak check).
  auto reply = [&](uint16_t id, const std::string& body, const char* key = nullptr) {
    auto* result = new HttpRequestResult();
    result->request_id = id;
    result->body = body;
    if (key) result->user_value = reinterpret_cast<intptr_t>(strdup(key));
    SendMessageW(hwnd_, WM_HTTP_RESPONSE, id, reinterpret_cast<LPARAM>(result));
  };
  const std::string key = std::string(kCourse) + "_Arrows";
  const std::string answers = std::string(kCourse) + "_SelectAnswer";
  const std::string other_arrows =
      Base64EncodeString(R"([{"index":2,"pageid":12,"x1":0,"y1":0,"x2":1,"y2":1,"clr":3}])");
  // Lacks praise_num. A reply is taken whole or not at all, so the trophies must stay at 3 and not
  // become 9.
  reply(RSP_FLAG_GET_INCENTIVE, R"({"success":true,"msg":"","data":{"trophies_num":9}})");
  reply(RSP_FLAG_GET_INCENTIVE, R"({"success":false,"msg":"x","data":{"trophies_num":9,"praise_num":9}})");
  reply(RSP_FLAG_GET_INCENTIVE, R"({"success":true,"msg":"","data":null})");
  reply(RSP_FLAG_GET_BEANS, R"({"statusCode":7,"msg":"x"})");
  reply(RSP_FLAG_GET_BEANS, "not json");
  // The maximum is missing, so the sent count must stay at 2 as well.
  reply(RSP_FLAG_GET_BEANS, R"({"statusCode":0,"data":{"list":{"bean_on_course":5}}})");
  // The request was for the arrows but the body names the answers; the two keys disagree, so the
  // value is dropped.
  reply(RSP_FLAG_GET_TMP_DATA,
        R"({"success":true,"data":{"key":")" + answers + R"(","value":")" + other_arrows + R"("}})", key.c_str());
  // Here both keys agree, yet they do not belong to this course.
  reply(RSP_FLAG_GET_TMP_DATA, R"({"success":true,"data":{"key":"x_Arrows","value":")" + other_arrows + R"("}})",
        "x_Arrows");
  reply(RSP_FLAG_GET_TMP_DATA, "", "course-78");
  reply(0x430, "{}");
  EXPECT_EQ(room_->cup_count(), 3);
  EXPECT_EQ(room_->praise_count(), 5);
  EXPECT_EQ(room_->beans_sent(), 2);
  EXPECT_EQ(room_->beans_max(), 10);
  ASSERT_EQ(room_->tmp_data().GetArrows().size(), 1u);
  EXPECT_EQ(room_->tmp_data().GetArrows().begin()->second.clr, 2);
  // A matching key restores what it holds.
  reply(RSP_FLAG_GET_TMP_DATA, R"({"success":true,"data":{"key":")" + key + R"(","value":")" + other_arrows + R"("}})",
        key.c_str());
  // The new arrow (index 2, page 12) joins the stored one (index 1, page 11) instead of replacing
  // it, which makes two.
  EXPECT_EQ(room_->tmp_data().GetArrows().size(), 2u);
  reply(RSP_FLAG_GET_INCENTIVE, R"({"success":true,"msg":"","data":{"trophies_num":4,"praise_num":6}})");
  EXPECT_EQ(room_->cup_count(), 4);
  EXPECT_EQ(room_->praise_count(), 6);
}

// Presses the close button twice, first answering with cancel and then with the default button, to
// show that a cancel leaves the lesson fully usable.
TEST_F(ClassRoomTest, TheCloseButtonAsksWhileTheTeacherIsInAndAsksAgainAfterACancel) {
  Open();
  UserAdds(kTeacher);
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  const size_t clicks = Events("close_room_click").size();
  {
    // Presses the named button on each box that opens. The block ends its life before the second
    // answerer is made, so the two never compete for a box.
    BoxAnswerer cancel(L"btnCancle");
    // While the question is up the lesson is ending: the main window's
    // leave is refused.
    bool left = true;
    cancel.on_first_box = [&] { left = room_->LeaveRoom(); };
    room_->OnCloseClick();
    EXPECT_FALSE(left);
    // The question itself and, opened from within it, the notice that the room is already closing.
    ASSERT_EQ(cancel.contents.size(), 2u);
    EXPECT_NE(cancel.contents[0].find(L"老师正在上课，确定现在要离开吗？"), std::wstring::npos) << cancel.contents[0];
    EXPECT_EQ(cancel.contents[1], L"正在关闭教室，请确认没有弹框后在关闭|提示");
  }
  // Were this still set after the cancel, the next press would be refused like the LeaveRoom call
  // above.
  EXPECT_FALSE(room_->end_class_doing());
  EXPECT_TRUE(IsWindow(hwnd_));
  ASSERT_TRUE(WaitEvents("close_room_cancel_click", 1));

  MainWindowSpy main;
  room_->delegate = &main;
  HWND hwnd = hwnd_;
  BoxAnswerer ok;
  room_->OnCloseClick();
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  hwnd_ = nullptr;
  room_ = nullptr;
  EXPECT_EQ(ok.contents.size(), 1u) << "asked again";
  EXPECT_EQ(main.closed, hwnd);
  ASSERT_TRUE(WaitEvents("close_room_ok_click", 1));
  EXPECT_TRUE(WaitEvents("close_room_click", clicks + 2));
  // Two presses, two events: the refused LeaveRoom call does not count as a click.
  EXPECT_EQ(Events("close_room_click").size(), clicks + 2);
  EXPECT_FALSE(kavmo_test::WaitReceived(*server_, [](const Json::Value& e) { return e["type"] == "leave"; }).isNull());
}

}  // namespace
