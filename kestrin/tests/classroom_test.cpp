// The first-generation lesson window played as the main window plays it:
// the class records from a version-1 connect reply of the stand-in, the
// window made, set up and entered in the scripted teacher's room, its
// layout, toast, notice box, shake, focus mode and clocks, and what its end
// undoes.
#include "classroom/classroom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "BiReporter.h"
#include "Configure.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "classroom/chat_wnd.h"
#include "capture/virtual_camera.h"
#include "chat/CRichEditUIPlus.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "common/zone/ZoneEvent.h"
#include "controls/ui_camera_preview.h"
#include "controls/ui_rightVideo.h"
#include "controls/ui_video_panel.h"
#include "http-helper/HttpBusiness.h"
#include "record_db.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/program_process.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "utils/config_ini.h"
#include "windows/PraiseWnd.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_recorder_bar.h"
#include "windows/ui_toast_wnd.h"
#include "zone/zone_wrapper_instance.h"

using testing_support::PumpUntil;

namespace {

constexpr int kStudent = 100234;
constexpr int kTeacher = 5001;
const char kCourse[] = "course-78";

class ClassRoomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=classroom"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    root_ = std::make_unique<testing_support::TempDataRoot>();
    trace_ = root_->path() + "/quietor_calls.txt";
    setenv("QUIETOR_CALL_LOG", trace_.c_str(), 1);
    g_http_business.set_base_url(server_->base_url());
    server_->Post("/_test/business/clear", "");
    kavmo_test::UseServer(*server_);
    g_course_info.course_id = kCourse;
    g_user_info.uid = kStudent;
    g_user_info.nick_name = "小明";
    capture::VirtualCameraSpec spec;
    spec.name = "课堂摄像头";
    spec.unique_id = "virtual:classroom";
    spec.formats = {{capture::PixelFormat::kRGB24, 320, 240, 30}};
    capture::SourceList cameras{std::make_shared<capture::VirtualCamera>(spec)};
    capture::SetSourceProvider([cameras] { return cameras; });
    g_zone_wrapper.optivo_util = Kavmo::create_optivo_util(nullptr);
    // The main window takes the course-log answers.
    WNDCLASSW wc{};
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = L"classroom_test_main";
    RegisterClassW(&wc);
    main_ = CreateWindowExW(0, L"classroom_test_main", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ClassInfoStore::GetInstance().window = main_;
  }
  static LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_HTTP_RESPONSE) return DefWindowProcW(hwnd, message, wparam, lparam);
    auto* result = reinterpret_cast<HttpRequestResult*>(lparam);
    if (result->request_id == RSP_FLAG_REPORT_LOG) delete reinterpret_cast<CourseLogReport*>(result->user_value);
    delete result;
    return 0;
  }

  void TearDown() override {
    Close();
    if (frame_) {
      delete g_zone_wrapper.publisher;
      g_zone_wrapper.publisher = nullptr;
      g_zone_wrapper.zone_frame = nullptr;
      frame_->Stop();
      Kavmo::destroy_zone_frame();
      frame_ = nullptr;
    }
    delete g_zone_wrapper.zone_event;
    g_zone_wrapper.zone_event = nullptr;
    g_zone_wrapper.optivo_util.reset();
    capture::SetSourceProvider(nullptr);
    ClassInfoStore::GetInstance().window = nullptr;
    FreeQueuedRecords(main_, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                      [](const MSG& queued) { MainProc(queued.hwnd, queued.message, queued.wParam, queued.lParam); });
    DestroyWindow(main_);
    // What the window left in the process for the next lesson.
    RunWindowRegistryTeardown();
    unsetenv("QUIETOR_CALL_LOG");
    g_course_info.course_id.clear();
    root_.reset();
  }

  // The records of a version-1 connect reply with these members changed.
  void Connect(int grade, int student_type, int courseware_type) {
    Json::Value data;
    data["rtc_info"] = "rtc-78";
    data["roomid"] = 7801;
    data["tid"] = kTeacher;
    data["uid"] = kStudent;
    data["course_grade"] = grade;
    data["student_type"] = student_type;
    data["courseware_type"] = courseware_type;
    data["rest_start_time"] = 0;
    data["rest_end_time"] = 0;
    data["rest_time"] = 0;
    Json::Value reply;
    reply["success"] = true;
    reply["code"] = 0;
    reply["msg"] = "";
    reply["time_stamp"] = 1760000000;
    reply["data"] = data;
    ASSERT_EQ(server_->Post("/_test/business/fail?path=/connectClassRoom&mode=reply&count=1",
                            Json::FastWriter().write(reply)),
              200);
    g_classroom_info.Reset();
    std::string message, text;
    ASSERT_TRUE(g_http_business.req_connect_classroom(kCourse, message, g_classroom_info, text)) << message;
    ASSERT_EQ(g_classroom_info.course_grade, grade);
  }

  // The process's zone as start-up makes it, in a room of the scripted
  // teacher.
  void MakeZone(const std::string& scenario = "{\"action\":\"teacher\",\"uid\":5001,\"nick\":\"王老师\"}\n") {
    ASSERT_EQ(server_->Post("/_test/zone/scenario", scenario), 200);
    g_zone_wrapper.zone_event = new ZoneEvent();
    frame_ = Kavmo::create_zone_frame();
    ASSERT_EQ(frame_->Init(g_zone_wrapper.zone_event, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
    g_zone_wrapper.zone_frame = frame_;
    g_zone_wrapper.media_record = Kavmo::get_media_record();
    g_zone_wrapper.publisher = new MessagePubliser(frame_, g_zone_wrapper.media_record);
  }

  // As the main window opens it.
  void Open(int grade = 7, int student_type = 1, const std::wstring& camera = L"课堂摄像头") {
    Connect(grade, student_type, 0);
    MakeZone();
    room_ = new ClassRoom(g_classroom_info.roomid, g_classroom_info.course_grade, "", "", camera, kCourse);
    ASSERT_NE(room_->CreateAndShow(), nullptr);
    hwnd_ = room_->GetHWND();
    ASSERT_TRUE(PumpUntil([&] { return room_->window_inited(); }));
  }
  void Close() {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    room_ = nullptr;
  }

  // What the zone's sink posts for a user coming and going.
  void UserAdds(int uid) { g_zone_wrapper.zone_event->on_user_add_notify(uid, uid == kTeacher ? 0 : 1, "", 0); }
  void UserLeaves(int uid) { g_zone_wrapper.zone_event->on_user_del_notify(uid); }
  void TeacherSays(const Json::Value& message) {
    const std::string text = Json::FastWriter().write(message);
    g_zone_wrapper.zone_event->on_message_notify(kTeacher, 0, 0, text.data(), static_cast<int>(text.size()));
  }
  // Waits for what the window did with the posts.
  bool Until(const std::function<bool()>& done) { return PumpUntil(done); }
  void Tick(UINT_PTR timer) { SendMessageW(hwnd_, WM_TIMER, timer, 0); }
  std::wstring Time() { return kit_test::Text(room_, L"lbTime"); }

  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const Json::Value& r : http_test::ReceivedRequests(*server_)) out.push_back(r["path"].asString());
    return out;
  }
  size_t Count(const std::string& path) {
    const std::vector<std::string> paths = Paths();
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), path));
  }
  bool WaitCount(const std::string& path, size_t n) {
    return report_test::WaitFor([&] { return Count(path) >= n; });
  }
  std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }
  bool WaitEvents(const std::string& name, size_t n) {
    return report_test::WaitFor([&] { return Events(name).size() >= n; });
  }
  // Waits until the library's trace since the last look reads `expected`.
  bool CallsAre(const std::string& expected) {
    std::string seen;
    const bool ok = PumpUntil([&] {
      seen += Calls();
      return seen == expected;
    });
    EXPECT_EQ(seen, expected);
    return ok;
  }
  // The trace since the last look.
  std::string Calls() {
    const std::string text = testing_support::ReadFileText(trace_);
    std::remove(trace_.c_str());
    return text;
  }

  static testing_support::DevServer* server_;
  std::unique_ptr<testing_support::TempDataRoot> root_;
  std::string trace_;
  Kavmo::IZoneFrame* frame_ = nullptr;
  ClassRoom* room_ = nullptr;
  HWND hwnd_ = nullptr;
  HWND main_ = nullptr;
};

testing_support::DevServer* ClassRoomTest::server_ = nullptr;

TEST(ClassRoomLayout, PanelAndBoardFollowTheClientSize) {
  const struct {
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
    EXPECT_NEAR(static_cast<double>(room->class_start_time()), static_cast<double>(now - 1000), 5);
    EXPECT_EQ(ReadConfigIniString(ini, "ClassStartTime", "course_id"), kCourse);
    EXPECT_EQ(ReadConfigIniString(ini, "ClassStartTime", "start_time"), std::to_string(room->class_start_time()));
    // Type 0 is the picture board.
    ASSERT_NE(room->whiteboard(), nullptr);
    EXPECT_EQ(room->whiteboard()->GetTypeName(), "WhiteBoardPictureImpl");
  }
  {
    WriteConfigIniString(ini, "ClassStartTime", "start_time", "12345");
    std::unique_ptr<ClassRoom> room(new ClassRoom(7801, 7, "", "", L"", kCourse));
    EXPECT_EQ(room->class_start_time(), 12345) << "the same course keeps its start";
  }
  {
    WriteConfigIniString(ini, "ClassStartTime", "start_time", "12x45");
    std::unique_ptr<ClassRoom> room(new ClassRoom(7801, 7, "", "", L"", kCourse));
    EXPECT_NEAR(static_cast<double>(room->class_start_time()), static_cast<double>(now - 1000), 5)
        << "a damaged value gives a new start";
  }
  g_classroom_info.courseware.courseware_type = 1;
  {
    std::unique_ptr<ClassRoom> room(new ClassRoom(7801, 7, "", "", L"", kCourse));
    ASSERT_NE(room->whiteboard(), nullptr);
    EXPECT_EQ(room->whiteboard()->GetTypeName(), "WhiteBoardHtmlImpl");
  }
  ASSERT_TRUE(WaitEvents("inclass_pv", 4));
  const Json::Value event = Events("inclass_pv").front();
  EXPECT_EQ(event["event_args"]["cid"].asString(), kCourse);
  EXPECT_EQ(event["event_args"]["tid"].asString(), std::to_string(kTeacher));
  EXPECT_EQ(event["event_args"]["uid"].asString(), std::to_string(kStudent));
}

TEST_F(ClassRoomTest, SetUpAndEntryAskTheServiceAndJoinTheRoom) {
  const std::string ini = GetConfigIniPath();
  WriteConfigIniString(ini, "Record", "id", kCourse);
  WriteConfigIniString(ini, "Record", "time", "75");
  Open(7, 1);
  wchar_t name[64] = {};
  GetClassNameW(hwnd_, name, 64);
  EXPECT_EQ(std::wstring(name), L"Aulix");
  wchar_t title[64] = {};
  GetWindowTextW(hwnd_, title, 64);
  EXPECT_EQ(std::wstring(title), L"Zorbel1对1-学生端");
  EXPECT_EQ(g_zone_wrapper.zone_event->notify_window.load(), hwnd_);

  DuiLib::CControlUI* eraser = room_->m_PaintManager.FindControl(L"btnEraser");
  DuiLib::CControlUI* arrow = room_->m_PaintManager.FindControl(L"optArrowSelect");
  ASSERT_TRUE(eraser && arrow);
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
  for (const Json::Value& r : http_test::ReceivedRequests(*server_)) {
    if (r["path"].asString() != "/reportLog") continue;
    Json::Value body;
    ASSERT_TRUE(json_read::Parse(r["body"].asString(), &body));
    EXPECT_EQ(body["code"].asInt(), 1) << r["body"].asString();
    EXPECT_EQ(body["course_id"].asString(), kCourse);
  }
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
  EXPECT_GE(room_->recorder_bar()->ElapsedSeconds(), 75);
  EXPECT_NE(room_->recess_wnd(), nullptr) << "a lesson without a break keeps its break window";
  // The server clock runs from the connect reply's time.
  ASSERT_TRUE(Until([&] { return room_->current_server_time() > 1760000000; }));

  // The own camera in the panel's lower view; the teacher's view waits.
  ui_video_panel* panel = room_->right_video()->video_panel();
  ASSERT_TRUE(PumpUntil([&] { return panel->bottom_view()->picture_shown() > 0; }));
  EXPECT_FALSE(IsWindowVisible(panel->top_view()->GetHWND()));
}

TEST_F(ClassRoomTest, AnUnknownCameraLeavesTheOwnVideoEmpty) {
  Open(7, 1, L"没有这台摄像头");
  ASSERT_TRUE(WaitCount("/reportLog", 1));
  ui_video_panel* panel = room_->right_video()->video_panel();
  EXPECT_EQ(panel->bottom_view()->picture_shown(), 0);
}

TEST_F(ClassRoomTest, YoungerGradesAndBeanlessStudentsHideTheirCounters) {
  Open(6, 2);
  ASSERT_TRUE(WaitCount("/getBeanOnCourse", 1));
  ASSERT_TRUE(WaitCount("/qimo/getChatUrl", 1));
  EXPECT_FALSE(room_->praise_wnd()->PraiseShown());
  EXPECT_FALSE(room_->praise_wnd()->BeansShown());
  EXPECT_EQ(Count("/getIncentive"), 0u);
}

TEST_F(ClassRoomTest, ClockCountsWhileTheTeacherIsInAndTakesTheTeachersTime) {
  Open();
  UserAdds(kTeacher);
  ASSERT_TRUE(Until([&] { return room_->teacher_in_room(); }));
  EXPECT_TRUE(room_->m_PaintManager.FindControl(L"btnEraser")->IsEnabled());
  EXPECT_TRUE(room_->chat_wnd()->input()->IsEnabled());

  const struct {
    int before;
    const wchar_t* shown;
  } ticks[] = {{3599, L"01:00:00"}, {359999, L"100:00:00"}, {0, L"00:00:01"}};
  for (const auto& t : ticks) {
    Json::Value set;
    set["MsgType"] = 109;
    set["time"] = t.before;
    TeacherSays(set);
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
  ASSERT_TRUE(Until([&] { return room_->current_server_time() == 1770000000; }));
  EXPECT_EQ(room_->class_seconds(), 125);
  EXPECT_EQ(Time(), L"00:00:01");
  Tick(kTimerLessonClock);
  EXPECT_EQ(Time(), L"00:02:06");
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
  Tick(kTimerLessonClock);
  EXPECT_EQ(room_->class_seconds(), 11);
}

TEST_F(ClassRoomTest, FocusModeBindsOnceAndTellsTheStudent) {
  Open();
  EXPECT_EQ(Calls(), "");
  char window[32];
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
  ASSERT_TRUE(Until([&] { return !room_->m_PaintManager.FindControl(L"btnMin")->IsEnabled(); }));
  EXPECT_EQ(Calls(), "SetHookAllMsg 1\nSetEnable 1\n");
  ASSERT_TRUE(WaitEvents("focus_mode.notice.view", 1));
  EXPECT_EQ(Events("focus_mode.notice.view")[0]["event_args"]["status"].asString(), "1");
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(room_->toast()->GetHWND()); }));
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

TEST_F(ClassRoomTest, ToastSitsAboveTheBoardAndTheCpuNoticeComesAbove70) {
  Open();
  room_->ShowToast(L"提示");
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(room_->toast()->GetHWND()); }));
  // Centred over the board (its place until a writing area is there), its
  // bottom 6 pixels above the board's.
  RECT toast{}, board = room_->m_PaintManager.FindControl(L"screenArea")->GetPos();
  GetWindowRect(room_->toast()->GetHWND(), &toast);
  POINT board_br{board.right, board.bottom}, board_tl{board.left, board.top};
  ClientToScreen(hwnd_, &board_br);
  ClientToScreen(hwnd_, &board_tl);
  EXPECT_NEAR((toast.left + toast.right) / 2, (board_tl.x + board_br.x) / 2, 1);
  EXPECT_EQ(toast.bottom, board_br.y - 6);

  room_->cpu_metric().Stop();
  room_->cpu_metric().cpu_percent = 70;
  Tick(kTimerCpuCheck);
  room_->cpu_metric().cpu_percent = 71;
  Tick(kTimerCpuCheck);
  ASSERT_TRUE(WaitEvents("cpu_occupation_notice.view", 1));
  const std::vector<Json::Value> events = Events("cpu_occupation_notice.view");
  ASSERT_EQ(events.size(), 1u) << "70 gives nothing";
  EXPECT_EQ(events[0]["event_args"]["ratio"].asString(), "71");
  EXPECT_EQ(events[0]["event_args"]["type"].asString(), "0");
  EXPECT_EQ(events[0]["event_args"]["uid"].asString(), std::to_string(kStudent));
}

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
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);

  EXPECT_EQ(room_->ShowMsgBox(3, L"ignored", L"老师意外退出了"), 1);
  ASSERT_NE(room_->notice_box(), nullptr);
  HWND box = room_->notice_box()->GetHWND();
  EXPECT_FALSE(IsWindowVisible(room_->right_video()->video_panel()->GetHWND()));
  DestroyWindow(box);
  EXPECT_EQ(room_->notice_box(), nullptr);
}

TEST_F(ClassRoomTest, CloseCommandActsAsTheCloseButton) {
  Open();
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
  hwnd_ = nullptr;
  room_ = nullptr;
  EXPECT_EQ(main.closed, hwnd);
  ASSERT_TRUE(WaitCount("/reportLog", 2));
  EXPECT_EQ(g_zone_wrapper.zone_event->notify_window.load(), nullptr);
}

TEST_F(ClassRoomTest, ACloseMessageEndsTheWindowLikeTheButton) {
  Open();
  HWND hwnd = hwnd_;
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
  ASSERT_TRUE(testing_support::SaveWindowPng(hwnd_, kit_test::ScreenshotPath("classroom.png")));
}

}  // namespace
