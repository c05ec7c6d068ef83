// The main window's lesson start against the stand-in: the start gate,
// the version reply, the connect request and the classroom it chooses,
// the failure box; its business replies; the classroom, settings-centre
// and device-test callbacks; the tray's leave question in a lesson.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "BiReporter.h"
#include "HttpDns.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "classroom/PenManager.h"
#include "common/Aulix.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kavmo/kavmo.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/record_db_test_support.h"
#include "record_db.h"
#include "testing/closed_port.h"
#include "testing/report_test_support.h"
#include "testing/web_browser_fixture.h"
#include "utils/config_ini.h"
#include "windows/NotifyWnd.h"
#include "windows/WebCommandParams.h"
#include "windows/ui_main.h"
#include "windows/ui_traymenu.h"
#include "zone/zone_wrapper_instance.h"

// Gives the tests a view of the main window's members. The classroom, settings and device-test
// handles are returned only while the matching object pointer is set, so null means that the main
// window has let go of the object, whatever the handle member still holds.
class ui_mainTestAccess {
 public:
  static ToolsBar* Tools(ui_main* m) { return m->m_pToolsBar; }
  static bool Pending(ui_main* m) { return m->m_bStartPending; }
  static HWND Classroom(ui_main* m) { return m->m_pClassView ? m->m_hFirstGenClassWnd : nullptr; }
  static bool InFirstGenClass(ui_main* m) { return m->m_bInFirstGenClass; }
  static HWND SettingCenter(ui_main* m) { return m->m_pSettingCenter ? m->m_hSettingCenter : nullptr; }
  static HWND SelfTest(ui_main* m) { return m->m_pSelfDeviceTest ? m->m_hSelfDeviceTest : nullptr; }
  static HWND ForceTest(ui_main* m) { return m->m_pForceDeviceTest ? m->m_hForceDeviceTest : nullptr; }
  static NotifyWnd* Notice(ui_main* m) { return m->m_pNotifyWnd; }
  static const PdfCacheList& PdfList(ui_main* m) { return m->m_pdfCacheList; }
  static void NotesCourse(ui_main* m, const std::string& id) { m->m_strNotesCourseId = id; }
  static HWND Bar(ui_main* m) { return m->m_pTitleBar->GetHWND(); }
};

namespace {

using Access = ui_mainTestAccess;
using report_test::LogLines;

// A first-generation classroom whose student answers its leave question.
class AnsweringClassRoom : public ClassRoom {
 public:
  using ClassRoom::ClassRoom;
  // Counts the question before answering it. With `*leave` false the base class isn't called, so
  // the room stays open; with true the real leave runs. Both pointers must be set before the first
  // call.
  bool LeaveRoom() override {
    ++*asked;
    return *leave ? ClassRoom::LeaveRoom() : false;
  }
  // Both pointers lead into the LessonMain that made the room, so a test can change the answer
  // while the room is open.
  int* asked = nullptr;
  bool* leave = nullptr;
};

// The main window with its modal windows answered by the test.
class LessonMain : public ui_main {
 public:
  // What RunDeviceCheck answers: 2 closes the check.
  UINT check_result = 2;
  int checks = 0;
  std::vector<std::string> updates;  // "version|forced"
  UINT update_result = 2;
  std::vector<std::wstring> failures;
  int closes = 0;
  bool answering_classroom = false;
  int leave_asked = 0;
  bool leave = false;

 protected:
  // The names are filled in whatever the answer is. They come back in the connect log line and in
  // the enter record, where the tests look for these exact texts.
  UINT RunDeviceCheck(main_window::ChosenDevices* devices) override {
    ++checks;
    devices->microphone = "内置麦克风";
    devices->speaker = "扬声器";
    devices->camera = L"课堂摄像头";
    return check_result;
  }
  UINT ShowUpdateWindow(const std::string& version, const std::string&, const std::string&, bool forced) override {
    updates.push_back(version + "|" + (forced ? "1" : "0"));
    return update_result;
  }
  void ShowStartFailure(const std::wstring& text) override { failures.push_back(text); }
  bool AskYesNo(const std::wstring&) override { return false; }
  void ShowLowDiskBox() override {}
  // A close of the window is only counted: the test goes on with it.
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) override {
    ++closes;
    // Marked as handled so that the message goes no further and the window survives. The fixture
    // ends the window with DestroyWindow, which doesn't pass through here.
    bHandled = TRUE;
    return 0;
  }
  ClassRoom* OpenFirstGenClassRoom(const std::string& course_id, const std::string& microphone,
                                   const std::string& speaker, const std::wstring& camera, int room_id,
                                   int course_grade) override {
    if (!answering_classroom)
      return ui_main::OpenFirstGenClassRoom(course_id, microphone, speaker, camera, room_id, course_grade);
    // The pointers, the delegate and the main window's handle are set before CreateAndShow, so the
    // room is fully connected by the time its window exists and can receive messages.
    auto* room = new AnsweringClassRoom(room_id, course_grade, microphone, speaker, camera, course_id);
    room->asked = &leave_asked;
    room->leave = &leave;
    room->delegate = this;
    room->main_hwnd = GetHWND();
    if (!room->CreateAndShow()) return nullptr;
    return room;
  }
};

// The classroom library's side of a second-generation lesson as the main
// program meets it (the library's own window is tested with the library).
struct LibrarySide {
  std::vector<std::string> calls;  // "create", "enter C-…", "show", "destroy"
  std::vector<ClassroomEnterParams> entered;
  Aulix::Delegate* delegate = nullptr;
  bool refuse = false;  // CreateAulix gives null
};
// CreateAulix and DestroyAulix are free functions with no test object at hand, so they record
// here. The state outlives a test, and a test that reads it has to reset it first.
LibrarySide g_library;

class RecordingAulix : public Aulix {
 public:
  void EnterClassroom(ClassroomEnterParams params) override {
    // The course id is read before the next line moves `params` away; in the other order it could
    // already be empty.
    g_library.calls.push_back("enter " + params.course_id);
    g_library.entered.push_back(std::move(params));
  }
  void ShowClassroom() override { g_library.calls.push_back("show"); }
};

testing_support::DevServer& Server() { return *web_test::Runtime::server(); }

class LessonStartTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the usage events and tracker states of earlier tests stay on
  // the server. Tests therefore take a count beforehand or look for their own course id.
  static void SetUpTestSuite() {
    ASSERT_TRUE(BiReporter::GetInstance().Start(Server().base_url() + "/event?n=lesson"));
    // The log uploader a closed lesson starts sends to the stand-in.
    setenv("DRELV_UPLOAD_URL", (Server().base_url() + "/sdkLogUpload").c_str(), 1);
    // Starts from the current settings so that just the tracking address changes.
    Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
    settings.track_url = Server().base_url() + "/tracking";
    Kavmo::SetSdkSettings(settings);
    Kavmo::CTrack::GetInstance()->Start();
  }
  static void TearDownTestSuite() {
    Kavmo::CTrack::GetInstance()->Stop();
    BiReporter::GetInstance().Stop();
  }

  void SetUp() override {
    // Several tests compare absolute request counts, such as exactly one /connectClassRoom, so
    // nothing may be left over from the test before.
    Server().Post("/_test/business/clear", "");
    g_http_business.set_base_url(Server().base_url());
    // Set again for each test because ConnectFailuresShowTheBoxAndTrack801Code1 lowers it to 2.
    g_http_business.set_timeout(30);
    g_user_info.uid = 100234;
    g_user_info.phone_no = "13800000001";
    g_user_info.nick_name = "小明";
    g_course_info.course_page = Server().base_url() + "/www/course_table.html?noload";
    g_course_info.course_status = 0;
    // The last accepted start is a global too. At 0, a first start at tick 50000 is well past the
    // 5000 ms gate.
    main_window::g_last_start_tick = 0;
    // The device flag is the student's own: no check-device request.
    WriteConfigIniString(GetConfigIniPath(), "System", "device_check", "100234");
    // The window is made on the UI thread because its messages are delivered to the thread that
    // created it. For the same reason the tests touch `main_` inside `ui_.Run`.
    ui_.Run([&] { main_ = static_cast<LessonMain*>(main_window::OpenMainWindow(new LessonMain())); });
    ASSERT_NE(main_, nullptr);
    hwnd_ = main_->GetHWND();
  }
  void TearDown() override {
    ui_.Run([&] {
      // `main_` isn't used once its window is gone, since the object may have gone with it.
      // Otherwise the classroom goes first, while the main window can still be asked for it.
      if (!IsWindow(hwnd_)) return;  // the test ended it
      if (HWND room = Access::Classroom(main_)) DestroyWindow(room);
      DestroyWindow(hwnd_);
    });
  }

  bool OnUi(const std::function<bool()>& done, int seconds = 30) {
    return testing_support::PumpUntilOn(ui_, done, std::chrono::seconds(seconds));
  }
  // A reply as the request runner posts it.
  void Reply(uint16_t id, const std::string& body, intptr_t user_value = 0) {
    auto* result = new HttpRequestResult();
    result->success = true;
    result->body = body;
    result->request_id = id;
    result->user_value = user_value;
    result->window = hwnd_;
    result->message = WM_HTTP_RESPONSE;
    // Sent and not posted, so the handler has finished when Reply returns and the caller can check
    // the outcome straight away.
    ui_.Run([&] { SendMessageW(hwnd_, WM_HTTP_RESPONSE, id, reinterpret_cast<LPARAM>(result)); });
  }
  void FailPath(const std::string& path, const std::string& mode, const std::string& body = "", int count = 1,
                const std::string& extra = "") {
    // ASSERT_EQ in a helper leaves just the helper. If the server refuses the order, the calling
    // test is marked as failed but runs on.
    ASSERT_EQ(Server().Post("/_test/business/fail?path=" + path + "&mode=" + mode + "&count=" +
                                std::to_string(count) + extra,
                            body),
              200);
  }
  size_t Requests(const std::string& path) {
    size_t n = 0;
    // The path must match exactly, so /connectClassRoomV2 isn't counted as /connectClassRoom. The
    // tests use the difference to tell whether the second, first-generation request was made.
    for (const Json::Value& r : http_test::ReceivedRequests(Server())) n += r["path"].asString() == path;
    return n;
  }
  std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(Server(), name); }
  bool WaitEvents(const std::string& name, size_t n) {
    return report_test::WaitFor([&] { return Events(name).size() >= n; });
  }
  // The tracker's 801 states of that course, as their codes.
  std::vector<int> Track801(const std::string& course_id) {
    // The codes are kept in the order received, and callers compare the whole list. A start that
    // reports success and failure, or the same code twice, therefore doesn't match {0} or {1}.
    std::vector<int> codes;
    const Json::Value all = report_test::GetJson(Server(), "/_test/tracking/events");
    for (const Json::Value& e : all["events"])
      if (e["step"].asInt() == 801 && e["course_id"].asString() == course_id) codes.push_back(e["code"].asInt());
    return codes;
  }
  bool SettingEnabled() {
    bool on = false;
    ui_.Run([&] { on = Access::Tools(main_)->SettingButton()->IsEnabled(); });
    return on;
  }
  // A start of the page's command 2, `after` ms past the last accepted one.
  void Start(const std::string& course_id, DWORD now) {
    // `now` is handed in as the tick, so the tests can step over the gate or stop short of it
    // without waiting. The call returns once the request has been taken in, while replies arrive
    // later.
    ui_.Run([&] { main_->OnStartRequest(course_id, "2", "", now); });
  }

  testing_support::UiThread ui_;
  LessonMain* main_ = nullptr;
  HWND hwnd_ = nullptr;
};

// ---- rules

TEST(LessonStartRules, GateVersionTextAndEnterRecord) {
  // The gate works on the unsigned difference now - last and opens at 5000 ms. With last
  // 0xFFFFFFFF and now 4999 the difference is 5000 and the start passes; with 4998 it is 4999 and
  // the start is dropped. A plain comparison of the two ticks would fail across the wrap.
  struct Gate {
    DWORD last, now;
    bool passes;
  } gates[] = {{0, 4999, false},          {0, 5000, true},           {1000, 5999, false},
               {0xFFFFF000u, 0xFFFFF000u + 4999u, false},         // across the wrap
               {0xFFFFF000u, 0xFFFFF000u + 5000u, true},          {0xFFFFFFFFu, 4999, true},
               {0xFFFFFFFFu, 4998, false}};
  for (const Gate& g : gates) EXPECT_EQ(main_window::PassesStartGate(g.now, g.last), g.passes) << g.last << " " << g.now;

  // Only a whole number under data.classroom_version counts. A missing field, a string, a
  // fraction, or an array where an object is expected gives 0. The number 3 is returned as it is;
  // turning it down is left to the connect step.
  struct Version {
    const char* reply;
    int version;
  } versions[] = {{R"({"data":{"classroom_version":2}})", 2},   {R"({"data":{"classroom_version":1}})", 1},
                  {R"({"data":{"classroom_version":3}})", 3},   {R"({"data":{}})", 0},
                  {R"({"success":true})", 0},                    {R"({"data":[1]})", 0},
                  {R"({"data":{"classroom_version":"2"}})", 0}, {R"({"data":{"classroom_version":2.5}})", 0},
                  {R"([2])", 0}};
  for (const Version& v : versions) {
    Json::Value root;
    // Each reply is valid JSON, so a 0 below comes from ClassroomVersionOf and not from a failed
    // parse.
    ASSERT_TRUE(json_read::Parse(v.reply, &root));
    EXPECT_EQ(main_window::ClassroomVersionOf(root), v.version) << v.reply;
  }
  EXPECT_EQ(main_window::StartFailureText("课程不存在", "400-800-1234"),
            L"开始上课失败，课程不存在；你也可以联系你的学习顾问或客服400-800-1234。");

  g_user_info.nick_name = "小明";
  SetSessionValue("sess-88");
  g_http_business.set_base_url("http://api.example:81");
  // The preferred host is the second in the list, so the check on `top_server` can tell it from
  // simply taking the first entry.
  g_preferred_host = "cdn2.example";
  g_course_info.cdn_list = {"cdn1.example", "cdn2.example"};
  g_course_info.memo_detail = "http://p/memo";
  g_course_info.trail_over_course_page = "http://p/trial";
  g_course_info.remark_page = "http://p/remark";
  g_course_info.add_courseware_in_class = "http://p/library";
  main_window::ChosenDevices devices{"麦克风 (USB)", "扬声器", L"摄像头 HD"};
  const std::string body = R"({"success":true,"data":{"classroom_version":2,"roomid":7}})";
  ClassroomEnterParams p = main_window::BuildEnterParams(body, "C-88", devices, HttpDns(L"", PD), PD);
  EXPECT_EQ(p.nick_name, "小明");
  // The whole reply is passed on as text and not rebuilt from the parsed fields.
  EXPECT_EQ(p.room_info, body);
  EXPECT_EQ(p.camera_name, "摄像头 HD");
  EXPECT_EQ(p.mic_name, "麦克风 (USB)");
  EXPECT_EQ(p.speaker_name, "扬声器");
  EXPECT_EQ(p.course_id, "C-88");
  EXPECT_EQ(p.session_id, "sess-88");
  EXPECT_EQ(p.api_base_url, "http://api.example:81");
  EXPECT_EQ(p.env_type, 2);
  EXPECT_EQ(p.top_server, "cdn2.example");
  EXPECT_EQ(p.cdn_list, (std::vector<std::string>{"cdn1.example", "cdn2.example"}));
  EXPECT_EQ(p.memo_detail, "http://p/memo");
  EXPECT_EQ(p.trail_over_course_page, "http://p/trial");
  EXPECT_EQ(p.remark_page, "http://p/remark");
  EXPECT_EQ(p.bi_url, Configure::Instance().GetBiUrl());
  EXPECT_EQ(p.add_courseware_in_class, "http://p/library");
  EXPECT_FALSE(p.fixed_host) << "no proxy";
  EXPECT_EQ(p.pen, PenManager::Instance()->GetEngine());
  EXPECT_EQ(p.zone, &g_zone_wrapper);
  // The fixed host only in production with a proxy.
  EXPECT_TRUE(main_window::BuildEnterParams(body, "C-88", devices, HttpDns(L"proxy.example", PD), PD).fixed_host);
  EXPECT_FALSE(main_window::BuildEnterParams(body, "C-88", devices, HttpDns(L"proxy.example", QA), QA).fixed_host);
  // These are globals, so they are cleared for the tests that follow. The nick name and the base
  // URL are set again by the fixture's SetUp.
  SetSessionValue("");
  g_preferred_host.clear();
}

// ---- the start

TEST_F(LessonStartTest, GateDropsNearStartsAndAPendingStartDropsTheNext) {
  LogLines log("ui_main_lesson.cpp");
  // Version replies wait: the first start stays pending.
  FailPath("/checkVersion", "stall", "", 3, "&ms=4000");
  ui_.Run([&] { main_->ShowNotice("明天 19:00 有课"); });
  HWND notice = Access::Notice(main_)->GetHWND();
  // This is 8192 ms before the 32-bit tick wraps. base + 4999 and base + 5000 still lie before the
  // wrap, and base + 10000 comes out as 1808.
  const DWORD base = 0xFFFFE000u;
  main_window::g_last_start_tick = base;
  Start("C-gate", base + 4999);
  EXPECT_EQ(log.Starting("becanse time too short ,ignor start").size(), 1u);
  EXPECT_TRUE(log.Starting("Start Class!!!").empty());
  Start("C-gate", base + 5000);  // past the wrap
  // An accepted start stores its own tick, and the next start is measured from there.
  EXPECT_EQ(main_window::g_last_start_tick, base + 5000);
  EXPECT_EQ(log.Starting("Device check!!!!!").size(), 1u);
  EXPECT_EQ(log.Starting("Under uploading CANECL IT!!!!").size(), 1u);
  ui_.Run([&] { EXPECT_TRUE(Access::Pending(main_)); });
  EXPECT_TRUE(OnUi([&] { return !IsWindow(notice); })) << "the start closes the notice";
  // 5000 ms after the accepted start, so the gate lets it through and the pending flag is what
  // stops it. The upload is therefore not cancelled a second time.
  Start("C-gate", base + 10000);
  EXPECT_EQ(log.Starting("Under device check!!!!!").size(), 1u);
  EXPECT_EQ(log.Starting("Under uploading CANECL IT!!!!").size(), 1u);
  // The stalled reply ends at its timeout: the check runs all the same, and
  // closing it shows the main window again; nothing is connected.
  ui_.Run([&] { ShowWindow(hwnd_, SW_HIDE); });
  ASSERT_TRUE(OnUi([&] { return main_->checks == 1; }));
  ui_.Run([&] {
    EXPECT_FALSE(Access::Pending(main_));
    EXPECT_TRUE(IsWindowVisible(hwnd_));
  });
  EXPECT_EQ(log.Starting("Close Device Check Reupload video!!!!").size(), 1u);
  // `check_result` is still 2 here, which closes the check, so the start ends before the connect
  // request.
  EXPECT_EQ(Requests("/connectClassRoomV2"), 0u);
}

TEST_F(LessonStartTest, VersionReplyGoesOnToTheCheckUnlessAnUpdateIsTaken) {
  // The skipped version matches one of the offers below, which must then open no update window
  // even though its reply says "new":1.
  WriteConfigIniString(GetConfigIniPath(), "SkipVersion", "version", "9.9.9.9");
  // A printf template: %s takes the version and %d the forced flag, both filled in by `offer`.
  const std::string update = R"({"success":true,"data":{"new":1,"last_version":"%s","update_info":"","app_url":"",)"
                             R"("forced_update":%d}})";
  auto offer = [&](const char* version, int forced) {
    char text[256];
    std::snprintf(text, sizeof text, update.c_str(), version, forced);
    return std::string(text);
  };
  // An optional update answered with 2 lets the start go on, and answered with 1 closes the main
  // window. A forced one closes it with either answer. Replies that are broken, refused, without
  // news, or that offer 3.6.2 or the skipped version open no window and don't hold up the lesson.
  struct Case {
    std::string body;
    UINT chosen;
    bool checks;   // with user value 1
    bool closes;
    std::string window;  // "" none
  } cases[] = {
      {"not json", 2, true, false, ""},
      {R"({"success":false,"data":{"new":1}})", 2, true, false, ""},
      {R"({"success":true,"data":{"new":0}})", 2, true, false, ""},
      {offer("3.6.2", 0), 2, true, false, ""},
      {offer("9.9.9.9", 0), 2, true, false, ""},
      {offer("4.0.0.1", 0), 2, true, false, "4.0.0.1|0"},
      {offer("4.0.0.1", 0), 1, false, true, "4.0.0.1|0"},
      {offer("4.0.0.2", 1), 2, false, true, "4.0.0.2|1"},
      {offer("4.0.0.2", 1), 1, false, true, "4.0.0.2|1"},
  };
  // User value 1 marks a version reply that belongs to a lesson start and leads on to the device
  // check. With 0 the update window and the close work the same, but no check follows.
  for (int user_value : {1, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.body + " user value " + std::to_string(user_value));
      ui_.Run([&] {
        main_->checks = 0;
        main_->closes = 0;
        main_->updates.clear();
        main_->update_result = c.chosen;
      });
      Reply(RSP_FLAG_CHECK_VERSION, c.body, user_value);
      // The close is posted.
      ui_.RunAfterPosted([&] {
        EXPECT_EQ(main_->checks, c.checks && user_value == 1 ? 1 : 0);
        EXPECT_EQ(main_->closes, c.closes ? 1 : 0);
        EXPECT_EQ(main_->updates, c.window.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.window});
      });
    }
  }
  // The entry lives in the ini file and would outlast this test, so it is emptied again.
  WriteConfigIniString(GetConfigIniPath(), "SkipVersion", "version", "");
}

TEST_F(LessonStartTest, ConnectFailuresShowTheBoxAndTrack801Code1) {
  const std::string phone = Configure::Instance().GetServicePhone();
  // Answer 1 accepts the device check, so each start goes on to the connect request.
  ui_.Run([&] { main_->check_result = 1; });
  // The first three replies report success but carry no version that can be used, so the box has
  // an empty reason. For the refused one it shows the server's own message.
  struct Case {
    std::string course, mode, body, message;
  } cases[] = {
      {"C-v3", "reply", R"({"success":true,"msg":"","data":{"classroom_version":3}})", ""},
      {"C-nodata", "reply", R"({"success":true,"msg":""})", ""},
      {"C-text", "reply", R"({"success":true,"msg":"","data":{"classroom_version":"1"}})", ""},
      {"C-refused", "reply", R"({"success":false,"msg":"课程不存在","data":{}})", "课程不存在"},
      {"C-notjson", "not_json", "", "接口返回异常内容"},
  };
  DWORD now = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.course);
    FailPath("/connectClassRoomV2", c.mode, c.body);
    ui_.Run([&] { main_->failures.clear(); });
    // Events pile up over the cases, so each case waits for one more than there were before it.
    const size_t failed = Events("v2_error_connect_classroom_fail").size();
    // Steps of 6000 ms keep each start clear of the 5000 ms gate: 106000, 112000 and so on up to
    // 130000.
    Start(c.course, now += 6000);
    ASSERT_TRUE(OnUi([&] { return !main_->failures.empty(); }));
    ui_.Run([&] {
      if (c.mode == "reply") {
        EXPECT_EQ(main_->failures[0], main_window::StartFailureText(c.message, phone));
      }
      EXPECT_TRUE(IsWindowVisible(hwnd_));
      EXPECT_EQ(Access::Classroom(main_), nullptr);
    });
    EXPECT_TRUE(SettingEnabled());
    EXPECT_TRUE(WaitEvents("v2_error_connect_classroom_fail", failed + 1));
    // Each case has its own course id, so its list holds just its own states: a single failure
    // code.
    EXPECT_TRUE(report_test::WaitFor([&] { return Track801(c.course) == std::vector<int>{1}; })) << c.course;
  }
  // The request itself: course id, empty media data, the course's log id.
  bool seen = false;
  for (const Json::Value& r : http_test::ReceivedRequests(Server())) {
    if (r["path"].asString() != "/connectClassRoomV2") continue;
    Json::Value body;
    ASSERT_TRUE(json_read::Parse(r["body"].asString(), &body));
    if (body["course_id"].asString() != "C-v3") continue;
    seen = true;
    EXPECT_EQ(body["rtc_sdk_data"].asString(), "");
    std::vector<std::string> ids = http_test::HeaderValues(r, "logid");
    ASSERT_EQ(ids.size(), 1u);
    // rfind from position 0 can match only at the very start, so this tests that the log id begins
    // with the course id.
    EXPECT_EQ(ids[0].rfind("C-v3", 0), 0u) << ids[0];
  }
  EXPECT_TRUE(seen);
  // A stalled connect ends at the client's timeout, with the box.
  g_http_business.set_timeout(2);
  // The server holds the reply for 6000 ms while the client waits 2 seconds, so the client is the
  // one to give up.
  FailPath("/connectClassRoomV2", "stall", "", 1, "&ms=6000");
  ui_.Run([&] { main_->failures.clear(); });
  Start("C-stall", now += 6000);
  EXPECT_TRUE(OnUi([&] { return main_->failures.size() == 1; }));
}

TEST_F(LessonStartTest, VersionOneOpensTheFirstGenerationClassroomUntilItCloses) {
  LogLines log("ui_main_lesson.cpp");
  ui_.Run([&] {
    main_->check_result = 1;
    // The settings centre is opened first so that the test can see the lesson hide it.
    main_->OnSettingClick();
  });
  FailPath("/connectClassRoomV2", "reply", R"({"success":true,"msg":"","data":{"classroom_version":1}})");
  Start("C-v1", 50000);
  HWND room = nullptr;
  ASSERT_TRUE(OnUi([&] { return (room = Access::Classroom(main_)) != nullptr; }));
  ui_.Run([&] {
    EXPECT_TRUE(Access::InFirstGenClass(main_));
    EXPECT_TRUE(main_->failures.empty());
    RECT r{};
    GetWindowRect(room, &r);
    EXPECT_EQ(r.right - r.left, 1100);
    EXPECT_EQ(r.bottom - r.top, 662);
    // With no owner the classroom is a window in its own right, so hiding or minimising the main
    // window doesn't take it along.
    EXPECT_EQ(GetWindow(room, GW_OWNER), nullptr);
    EXPECT_FALSE(IsWindowVisible(Access::SettingCenter(main_)));
    EXPECT_TRUE(IsWindowVisible(hwnd_)) << "the main window stays";
  });
  EXPECT_FALSE(SettingEnabled());
  // Version 1 needs a second request, to /connectClassRoom, after the V2 reply has named the
  // version. Version 2 goes without it.
  EXPECT_EQ(Requests("/connectClassRoom"), 1u);
  EXPECT_TRUE(report_test::WaitFor([&] { return Track801("C-v1") == std::vector<int>{0}; }));
  ASSERT_TRUE(WaitEvents("v2_log_connect_classroom_success", 1));
  EXPECT_EQ(Events("v2_log_connect_classroom_request").back()["event_args"]["course_id"].asString(), "C-v1");
  EXPECT_EQ(Events("entry_room_pv").back()["event_args"]["cid"].asString(), "C-v1");
  EXPECT_EQ(log.Starting("au_capture:内置麦克风, au_paly=扬声器, camera=课堂摄像头").size(), 1u);
  EXPECT_EQ(g_course_info.course_id, "C-v1");

  // A start during the lesson only shows its classroom.
  ui_.Run([&] { ShowWindow(room, SW_HIDE); });
  // 40000 ms after the first start, so the gate isn't what stops it. The V2 count staying at 1
  // shows that the open lesson is.
  Start("C-v1", 90000);
  ui_.Run([&] { EXPECT_TRUE(IsWindowVisible(room)); });
  EXPECT_EQ(Requests("/connectClassRoomV2"), 1u);

  // Another window's close changes nothing; the classroom's own is forgotten.
  ui_.Run([&] {
    // The main window is hidden first, so that its being visible at the end can only come from the
    // classroom's close. The title bar's handle stands for a window that isn't the classroom.
    ShowWindow(hwnd_, SW_HIDE);
    main_->OnClassroomClosed(Access::Bar(main_));
    EXPECT_EQ(Access::Classroom(main_), room);
    // Posted, so the room closes through its own message handling after this step has returned,
    // and then tells the main window itself.
    PostMessageW(room, WM_CLOSE, 0, 0);
  });
  ASSERT_TRUE(OnUi([&] { return !IsWindow(room); }));
  ui_.Run([&] {
    EXPECT_EQ(Access::Classroom(main_), nullptr);
    EXPECT_FALSE(Access::InFirstGenClass(main_));
    EXPECT_TRUE(IsWindowVisible(hwnd_));
  });
  EXPECT_TRUE(SettingEnabled());
  // One line for the title bar's handle and one for the room's own close, both made while there
  // was a classroom.
  EXPECT_EQ(log.Starting("Close Classroom Reupload video!!!!").size(), 2u);
  // Without a classroom the callback only logs.
  ui_.Run([&] { main_->OnClassroomClosed(room); });
  EXPECT_EQ(log.Starting("m_pClassView == NULL").size(), 1u);
}

TEST_F(LessonStartTest, VersionTwoEntersTheClassroomLibraryWithTheRecord) {
  // The library's record is global, so it is reset before the exact call lists below are compared.
  g_library = LibrarySide();
  OpenUserStateDb(record_db_test::ClassInfoFolder());
  // The table is emptied first because the test expects exactly one row afterwards.
  DeleteAllUserStates();
  ui_.Run([&] {
    main_->check_result = 1;
    main_->OnSettingClick();
  });
  const std::string body = R"({"success":true,"msg":"","data":{"classroom_version":2,"roomid":88}})";
  FailPath("/connectClassRoomV2", "reply", body);
  const size_t connects = Requests("/connectClassRoomV2");
  Start("C-v2", 50000);
  ASSERT_TRUE(OnUi([&] { return !g_library.entered.empty(); }));
  // Entering is enough to open the lesson; "show" is used only for a start while a lesson is
  // already running.
  EXPECT_EQ(g_library.calls, (std::vector<std::string>{"create", "enter C-v2"}));
  // The cast turns `main_` into its Delegate base, so the two pointers are compared as the same
  // type and at the same address.
  EXPECT_EQ(g_library.delegate, static_cast<Aulix::Delegate*>(main_));
  const ClassroomEnterParams& p = g_library.entered[0];
  EXPECT_EQ(p.room_info, body) << "the whole reply";
  EXPECT_EQ(p.nick_name, "小明");
  EXPECT_EQ(p.mic_name, "内置麦克风");
  EXPECT_EQ(p.speaker_name, "扬声器");
  EXPECT_EQ(p.camera_name, "课堂摄像头");
  EXPECT_EQ(p.api_base_url, Server().base_url());
  EXPECT_EQ(p.zone, &g_zone_wrapper);
  EXPECT_EQ(p.pen, PenManager::Instance()->GetEngine());
  ui_.Run([&] {
    EXPECT_TRUE(main_->failures.empty());
    EXPECT_FALSE(IsWindowVisible(Access::SettingCenter(main_)));
    EXPECT_TRUE(IsWindowVisible(hwnd_)) << "the main window stays";
  });
  EXPECT_FALSE(SettingEnabled());
  EXPECT_TRUE(report_test::WaitFor([&] {
    // The event is looked up by course id, since other tests of the suite may have logged
    // successes as well.
    for (const Json::Value& e : Events("v2_log_connect_classroom_success"))
      if (e["event_args"]["course_id"].asString() == "C-v2") return true;
    return false;
  }));
  EXPECT_EQ(Requests("/connectClassRoom"), 0u);
  // The student's state row, for the log uploader.
  std::vector<UserStateRecord> rows;
  ASSERT_EQ(FetchUserStates(rows), 1);
  EXPECT_EQ(rows[0].phone_no, "13800000001");
  EXPECT_EQ(rows[0].class_id, "C-v2");
  EXPECT_EQ(rows[0].user_name, "小明");
  EXPECT_EQ(rows[0].user_id, "100234");

  // A start during the lesson shows its classroom and asks nothing.
  Start("C-v2", 60000);
  EXPECT_EQ(g_library.calls.back(), "show");
  // Counted against `connects`: one request for the lesson itself and none for the second start,
  // although that one was 10000 ms later and so past the gate.
  EXPECT_EQ(Requests("/connectClassRoomV2"), connects + 1);

  // Closed: the object stays until the next lesson makes its own.
  ui_.Run([&] { main_->OnClassroomClosed(); });
  EXPECT_TRUE(SettingEnabled());
  EXPECT_EQ(g_library.calls.back(), "show") << "never destroyed in its own callback";
  FailPath("/connectClassRoomV2", "reply", body);
  Start("C-v2b", 70000);
  ASSERT_TRUE(OnUi([&] { return g_library.entered.size() == 2; }));
  // The old object is destroyed just before the new one is created, so there are never two at a
  // time.
  EXPECT_EQ(g_library.calls,
            (std::vector<std::string>{"create", "enter C-v2", "show", "destroy", "create", "enter C-v2b"}));

  // A library that makes no object: the failure box.
  ui_.Run([&] { main_->OnClassroomClosed(); });
  g_library.refuse = true;
  FailPath("/connectClassRoomV2", "reply", body);
  Start("C-v2c", 80000);
  ASSERT_TRUE(OnUi([&] { return main_->failures.size() == 1; }));
  EXPECT_TRUE(report_test::WaitFor([&] { return Track801("C-v2c") == std::vector<int>{1}; }));
  // The two are the objects of C-v2 and C-v2b, each let go when the next lesson began. The refused
  // C-v2c made no object, and DestroyAulix doesn't record a null.
  EXPECT_EQ(std::count(g_library.calls.begin(), g_library.calls.end(), "destroy"), 2);
  // A start after the refusal is a new lesson, not a show.
  g_library.refuse = false;
  FailPath("/connectClassRoomV2", "reply", body);
  Start("C-v2d", 90000);
  // The third entry is C-v2d, after C-v2 and C-v2b; C-v2c never got as far as entering.
  ASSERT_TRUE(OnUi([&] { return g_library.entered.size() == 3; }));
  // The finished object goes with the main window.
  ui_.Run([&] { main_->OnClassroomClosed(); });
  ui_.Run([&] { DestroyWindow(hwnd_); });
  // The third one is C-v2d's object. The main window is already gone here, so TearDown finds no
  // window and does nothing.
  EXPECT_EQ(std::count(g_library.calls.begin(), g_library.calls.end(), "destroy"), 3);
}

TEST_F(LessonStartTest, TrayQuitInALessonAsksTheLeaveQuestionAndARefusalStays) {
  ui_.Run([&] {
    main_->check_result = 1;
    main_->answering_classroom = true;
  });
  FailPath("/connectClassRoomV2", "reply", R"({"success":true,"msg":"","data":{"classroom_version":1}})");
  Start("C-tray", 50000);
  HWND room = nullptr;
  ASSERT_TRUE(OnUi([&] { return (room = Access::Classroom(main_)) != nullptr; }));
  // Goes the way of the user: a right click on the tray icon, the menu that opens, its quit
  // button. The menu must be gone at the end, or the next call could find the old one.
  auto quit = [&] {
    ui_.Run([&] { PostMessageW(hwnd_, ui_main::kTrayMessage, ui_main::kTrayIconId, WM_RBUTTONUP); });
    HWND menu = nullptr;
    ASSERT_TRUE(OnUi([&] { return (menu = FindWindowW(L"traymenu", nullptr)) && IsWindowVisible(menu); }));
    ui_.Run([&] { EXPECT_TRUE(kit_test::PostClick(kit_test::KitWindow(menu), L"btnQuit")); });
    ASSERT_TRUE(OnUi([&] { return !IsWindow(menu); }));
  };
  quit();
  ASSERT_TRUE(OnUi([&] { return main_->leave_asked == 1; }));
  ui_.Run([&] {
    EXPECT_EQ(main_->closes, 0) << "the student stays";
    EXPECT_TRUE(IsWindow(room));
    // Set on the UI thread, where the room reads it through its pointer when it is asked.
    main_->leave = true;
  });
  quit();
  // The first quit ended at the refusal and left `closes` at 0. This time the real LeaveRoom runs,
  // the room goes away and the main window is told to close.
  ASSERT_TRUE(OnUi([&] { return main_->closes == 1; }));
  ui_.Run([&] {
    EXPECT_EQ(main_->leave_asked, 2);
    EXPECT_FALSE(IsWindow(room));
    EXPECT_EQ(Access::Classroom(main_), nullptr);
  });
}

// ---- replies

TEST_F(LessonStartTest, NoticeFeedbackAndNullReplies) {
  LogLines log("ui_main_replies.cpp");
  Reply(RSP_FLAG_GET_NOTICE_INFO, R"({"success":true,"data":{"info":""}})");
  // An empty info is a valid reply that has nothing to show, so no window is made.
  ui_.Run([&] { EXPECT_EQ(Access::Notice(main_), nullptr); });
  Reply(RSP_FLAG_GET_NOTICE_INFO, "not json");
  EXPECT_EQ(log.Starting("parse error:not json").size(), 1u);
  Reply(RSP_FLAG_GET_NOTICE_INFO, R"({"success":true,"data":{"info":"明天 19:00 数学课"}})");
  Reply(RSP_FLAG_GET_NOTICE_INFO, R"({"success":true,"data":{"info":"另一条"}})");
  ui_.Run([&] {
    NotifyWnd* notice = Access::Notice(main_);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(IsWindowVisible(notice->GetHWND()));
    EXPECT_EQ(kit_test::Text(notice, L"tip"), L"明天 19:00 数学课") << "an open notice keeps its text";
  });
  // The stand-in's own notice reply carries an empty info.
  ui_.Run([&] { SendMessageW(hwnd_, WM_TIMER, ui_main::kTimerNotice, 0); });
  ASSERT_TRUE(report_test::WaitFor([&] { return Requests("/getNoticeInfo") >= 1; }));

  // All of this runs as one step on the UI thread. A message posted to the main window stays in
  // the queue meanwhile, where PeekMessageW can find it before the window's handler gets it.
  ui_.Run([&] {
    Reply(RSP_FLAG_FEEDBACK, R"({"success":true,"statusCode":0,"data":{}})");
    MSG msg;
    // PM_REMOVE takes the message out, so the check after the refused reply can't find this one
    // again.
    EXPECT_TRUE(PeekMessageW(&msg, hwnd_, ui_main::kFeedbackSentMessage, ui_main::kFeedbackSentMessage, PM_REMOVE));
    Reply(RSP_FLAG_FEEDBACK, R"({"success":false,"statusCode":3})");
    EXPECT_FALSE(PeekMessageW(&msg, hwnd_, ui_main::kFeedbackSentMessage, ui_main::kFeedbackSentMessage, PM_REMOVE));
    // A null lParam means a reply without a result; the handler has to log it and leave it unread.
    SendMessageW(hwnd_, WM_HTTP_RESPONSE, RSP_FLAG_FEEDBACK, 0);
  });
  EXPECT_EQ(log.Starting("RSP_FLAG_FEEDBACK filed,statusCode=3").size(), 1u);
  EXPECT_EQ(log.Starting("why get here???").size(), 1u);
}

TEST_F(LessonStartTest, NotesPdfUploadMarksAndDeletesOnlyAnAcceptedPdf) {
  const std::string folder = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/notation/"));
  auto entry = [&](const std::string& file) {
    // -1 means that the file isn't in the list, 0 listed but not uploaded, 1 uploaded.
    int state = -1;
    ui_.Run([&] {
      for (const PdfCacheEntry& e : Access::PdfList(main_).GetEntries())
        if (e.file == file) state = e.success;
    });
    return state;
  };
  // An empty mode leaves the server's normal reply in place, which accepts the file. The other two
  // must keep the PDF on disk and its entry at 0.
  struct Case {
    std::string name, mode;
    bool kept;
  } cases[] = {{"accepted.pdf", "", false}, {"refused.pdf", "refuse", true}, {"broken.pdf", "not_json", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = folder + c.name;
    std::ofstream(pdf) << "%PDF-1.4\n";
    if (!c.mode.empty()) FailPath("/uploadFile", c.mode);
    const size_t sent = Requests("/uploadFile");
    ui_.Run([&] { main_->OnUploadPdf(pdf, "C-pdf"); });
    EXPECT_EQ(entry(pdf), 0) << "listed as not uploaded";
    ASSERT_TRUE(report_test::WaitFor([&] { return Requests("/uploadFile") > sent; }));
    ASSERT_TRUE(OnUi([&] {
      MSG msg;
      // PM_NOREMOVE only looks, so the reply still reaches its handler. For a kept file there is
      // no visible change to wait for, so the empty queue has to do; for the accepted one the file
      // must also be gone.
      return !PeekMessageW(&msg, hwnd_, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE, PM_NOREMOVE) &&
             (c.kept || !FileExists(pdf));
    }));
    // Let the reply land for the refused ones too.
    ui_.RunAfterPosted([] {});
    EXPECT_EQ(FileExists(pdf), c.kept);
    EXPECT_EQ(entry(pdf), c.kept ? 0 : 1);
  }
}

TEST_F(LessonStartTest, DeviceCheckFlagOpensTheForcedTestOnceAndNotesOpenTheirWindow) {
  const std::string open = R"({"success":true,"statusCode":0,"msg":"ok","data":{"open_window_status":true}})";
  // Either condition alone isn't enough: the first reply has status 0 but a false flag, the second
  // a true flag but status 1.
  Reply(RSP_FLAG_CHECK_DEVICE, R"({"success":true,"statusCode":0,"data":{"open_window_status":false}})");
  Reply(RSP_FLAG_CHECK_DEVICE, R"({"success":true,"statusCode":1,"data":{"open_window_status":true}})");
  ui_.Run([&] { EXPECT_EQ(Access::ForceTest(main_), nullptr); });
  Reply(RSP_FLAG_CHECK_DEVICE, open);
  HWND force = nullptr;
  ui_.Run([&] {
    force = Access::ForceTest(main_);
    ASSERT_NE(force, nullptr);
    EXPECT_TRUE(IsWindowVisible(force));
    RECT m{}, f{};
    GetWindowRect(hwnd_, &m);
    GetWindowRect(force, &f);
    EXPECT_TRUE(EqualRect(&m, &f)) << "over the main window";
    EXPECT_EQ(GetWindow(force, GW_OWNER), Access::Tools(main_)->GetHWND());
  });
  Reply(RSP_FLAG_CHECK_DEVICE, open);
  ui_.Run([&] { EXPECT_EQ(Access::ForceTest(main_), force) << "made once"; });
  // Two events for one window: the view is reported for each reply that asks for the test, also
  // when it is already open.
  ASSERT_TRUE(WaitEvents("home_selfdebugging_view", 2));
  EXPECT_EQ(Events("home_selfdebugging_view")[0]["event_args"]["uid"].asString(), "100234");

  ui_.Run([&] { Access::NotesCourse(main_, "C-notes"); });
  // Even a refused reply opens the notes window. The course id was put in by hand above because no
  // notes request went out.
  Reply(RSP_FLAG_GET_STUDENT_NOTES_INFO, R"({"success":false})");
  ui_.Run([&] { EXPECT_TRUE(WindowRegistry::GetInstance()->IsWindowOpen(ui_main::kNotesWindow)); });
  ASSERT_TRUE(WaitEvents("correct_noties_pv", 1));
  EXPECT_EQ(Events("correct_noties_pv")[0]["event_args"]["course_id"].asString(), "C-notes");
  ui_.Run([&] {
    // TearDown destroys just the classroom and the main window, so the notes window is closed
    // here.
    if (HWND notes = FindWindowW(L"notation_window", nullptr)) DestroyWindow(notes);
  });
}

// ---- callbacks

TEST_F(LessonStartTest, SettingsCentreSelfTestAndClassroomLibraryCallbacks) {
  ui_.Run([&] {
    main_->OnSettingClick();
    main_->OnSettingClick();
  });
  HWND center = nullptr;
  ui_.Run([&] {
    center = Access::SettingCenter(main_);
    ASSERT_NE(center, nullptr);
    EXPECT_TRUE(IsWindowVisible(center));
    EXPECT_EQ(GetWindow(center, GW_OWNER), hwnd_);
    // The search goes on from `center` among the top-level windows, so it finds only another
    // window of the same class, not `center` itself.
    EXPECT_EQ(FindWindowExW(nullptr, center, L"ui_setting_center", nullptr), nullptr) << "one settings centre";
  });
  ASSERT_TRUE(WaitEvents("setting_center_click", 2));

  ui_.Run([&] {
    main_->OnSelfDeviceTest();
    main_->OnSelfDeviceTest();
  });
  HWND self = nullptr;
  ui_.Run([&] {
    self = Access::SelfTest(main_);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(FindWindowExW(nullptr, self, L"self_help_test", nullptr), nullptr) << "one self test";
    // The self test takes the place of the program's windows: the main window, title bar, tool bar
    // and settings centre are all hidden while it is open.
    for (HWND hidden : {hwnd_, Access::Bar(main_), Access::Tools(main_)->GetHWND(), center})
      EXPECT_FALSE(IsWindowVisible(hidden));
    DestroyWindow(self);
    // DestroyWindow returns after the window is gone, so the main window has already dropped the
    // test and shown the others again; no waiting is needed.
    EXPECT_EQ(Access::SelfTest(main_), nullptr);
    for (HWND shown : {hwnd_, Access::Bar(main_), Access::Tools(main_)->GetHWND(), center})
      EXPECT_TRUE(IsWindowVisible(shown));
  });

  // The classroom library's log goes to the service; its close enables the
  // settings button again.
  const size_t logs = Requests("/reportLog");
  int answer = -1;
  ui_.Run([&] { answer = main_->OnReportLog("C-lib", 2, 61); });
  EXPECT_EQ(answer, 0);
  ASSERT_TRUE(report_test::WaitFor([&] { return Requests("/reportLog") > logs; }));
  LogLines uploads("LogHelper.cpp");
  ui_.Run([&] {
    // No lesson was started here, so the button is disabled by hand to let the callback's effect
    // show.
    Access::Tools(main_)->SettingButton()->SetEnabled(false);
    main_->OnClassroomClosed();
  });
  EXPECT_TRUE(SettingEnabled());
  EXPECT_EQ(uploads.Starting("UploadLogsTask when class over").size(), 1u);
}

}  // namespace

// These definitions stand in for the library's own functions, so the main window's calls land in
// `g_library`. They are outside the unnamed namespace because the main program links to them by
// name. The call and the delegate are recorded even when the answer is null.
extern "C" Aulix* CreateAulix(Aulix::Delegate* delegate) {
  g_library.calls.push_back("create");
  g_library.delegate = delegate;
  return g_library.refuse ? nullptr : new RecordingAulix();
}

extern "C" void DestroyAulix(Aulix* aulix) {
  // A null is ignored and not recorded, so the "destroy" count equals the number of objects really
  // deleted.
  if (!aulix) return;
  g_library.calls.push_back("destroy");
  delete aulix;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Not the push server's own port: other tests may hold it meanwhile.
  setenv("KESTRIN_PUSH_PORT", std::to_string(testing_support::ClosedPort()).c_str(), 1);
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  // The port is set before this call because the environment's SetUp and the tests run inside it.
  return RUN_ALL_TESTS();
}
