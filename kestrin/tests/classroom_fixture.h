// The first-generation lesson window as the main window opens it, for the
// classroom's tests: the class records from a version-1 connect reply of
// the stand-in, the process's zone in the scripted teacher's room, and
// helpers that play the teacher and answer the window's boxes.
#pragma once

#include <gtest/gtest.h>

#include "classroom/classroom.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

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
#include "NetworkSpace.h"
#include "windows/MediaInteractPlugin.h"
#include "windows/PraiseWnd.h"
#include "windows/QAPictureWnd.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_recorder_bar.h"
#include "windows/ui_toast_wnd.h"
#include "zone/zone_wrapper_instance.h"

using testing_support::PumpUntil;

namespace classroom_test {

using testing_support::PumpUntil;


constexpr int kStudent = 100234;
constexpr int kTeacher = 5001;
const char kCourse[] = "course-78";

// `inner` is `w` x `h` and centred on `outer` (to the pixel of the halving).
inline void ExpectCentredOn(HWND inner, RECT outer, int w, int h) {
  RECT rc{};
  GetWindowRect(inner, &rc);
  EXPECT_EQ(rc.right - rc.left, w);
  EXPECT_EQ(rc.bottom - rc.top, h);
  EXPECT_EQ(rc.left, outer.left + (outer.right - outer.left - w) / 2);
  EXPECT_EQ(rc.top, outer.top + (outer.bottom - outer.top - h) / 2);
}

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
    // The technical-help chat page needs the browser runtime: without it
    // no address comes, and no popup is made.
    if (!with_chat_page_) server_->Post("/_test/business/fail?path=/qimo/getChatUrl&mode=refuse", "");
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
    if (message == 6028) ++reloads_;
    if (message != WM_HTTP_RESPONSE) return DefWindowProcW(hwnd, message, wparam, lparam);
    auto* result = reinterpret_cast<HttpRequestResult*>(lparam);
    if (result->request_id == RSP_FLAG_REPORT_LOG) delete reinterpret_cast<CourseLogReport*>(result->user_value);
    delete result;
    return 0;
  }

  void TearDown() override {
    Close();
    EndZone();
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

  // As the main window opens it; `scenario` (lines after the teacher's)
  // plays once the student is in.
  void Open(int grade = 7, int student_type = 1, const std::wstring& camera = L"课堂摄像头",
            const std::string& scenario = "") {
    Connect(grade, student_type, 0);
    Enter(camera, scenario);
  }
  // The rest of Open, on the class records as they stand.
  void Enter(const std::wstring& camera = L"课堂摄像头", const std::string& scenario = "") {
    MakeZone("{\"action\":\"teacher\",\"uid\":5001,\"nick\":\"王老师\"}\n" + scenario);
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
  // The process's zone goes, as at the program's end.
  void EndZone() {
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
  }

  // What the zone's sink posts for a user coming and going.
  void UserAdds(int uid) { g_zone_wrapper.zone_event->on_user_add_notify(uid, uid == kTeacher ? 0 : 1, "", 0); }
  void UserLeaves(int uid) { g_zone_wrapper.zone_event->on_user_del_notify(uid); }
  void TeacherSays(const Json::Value& message) {
    const std::string text = Json::FastWriter().write(message);
    g_zone_wrapper.zone_event->on_message_notify(kTeacher, 0, 0, text.data(), static_cast<int>(text.size()));
  }
  // The teacher (or, with "from", another user) plays one scenario line.
  void Act(const std::string& line) {
    ASSERT_EQ(server_->Post("/_test/zone/act?uid=" + std::to_string(kStudent), line), 200) << line;
  }
  std::wstring ToastText() { return kit_test::Text(room_->toast(), L"tip"); }
  // A popup of w x h centred on the classroom window.
  void ExpectCentred(HWND popup, int w, int h) {
    RECT win{};
    GetWindowRect(hwnd_, &win);
    ExpectCentredOn(popup, win, w, h);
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

  // Set by suites that run the browser runtime.
  bool with_chat_page_ = false;
  static inline testing_support::DevServer* server_ = nullptr;
  // Reloads the classroom asked of the main window (6028).
  static inline int reloads_ = 0;
  std::unique_ptr<testing_support::TempDataRoot> root_;
  std::string trace_;
  Kavmo::IZoneFrame* frame_ = nullptr;
  ClassRoom* room_ = nullptr;
  HWND hwnd_ = nullptr;
  HWND main_ = nullptr;
};


// Answers each message box that comes up (in whatever loop runs) with a
// click on `button`, keeping what each said as "content|tip".
class BoxAnswerer {
 public:
  explicit BoxAnswerer(const wchar_t* button = L"btnOK") : button_(button), watch_([this] { Step(); }) {
    current_ = this;
  }
  ~BoxAnswerer() { current_ = nullptr; }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  std::vector<std::wstring> contents;
  // Runs while the first box is still up, from a timer of its own (so the
  // boxes it opens are answered too); the first box is answered after it.
  std::function<void()> on_first_box;

 private:
  static BOOL CALLBACK Collect(HWND hwnd, LPARAM out) {
    wchar_t name[32] = {};
    GetClassNameW(hwnd, name, 32);
    if (std::wstring(name) == L"msg_box" && IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
    return TRUE;
  }
  static void CALLBACK RunHeld(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    KillTimer(hwnd, id);
    if (!current_) return;
    std::function<void()> action = current_->on_first_box;
    action();
    if (current_) current_->held_done_ = true;
  }
  void Step() {
    std::vector<HWND> boxes;
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&boxes));
    for (HWND box : boxes) {
      DuiLib::WindowImplBase* wnd = kit_test::KitWindow(box);
      if (!wnd || answered_.count(box)) continue;
      if (seen_.insert(box).second) {
        contents.push_back(kit_test::Text(wnd, L"content") + L"|" + kit_test::Text(wnd, L"tip"));
        if (contents.size() == 1 && on_first_box) {
          held_ = box;
          SetTimer(watch_.hwnd(), 4242, 10, &RunHeld);
        }
      }
      if (box == held_ && !held_done_) continue;
      // A box with one button (a notice) is answered with it.
      if (!kit_test::PostClick(wnd, button_) && !kit_test::PostClick(wnd, L"btnOK")) continue;
      answered_.insert(box);
    }
  }
  static inline BoxAnswerer* current_ = nullptr;
  const wchar_t* button_;
  std::set<HWND> seen_, answered_;
  HWND held_ = nullptr;
  bool held_done_ = false;
  kit_test::Watcher watch_;
};

struct MainWindowSpy : ClassRoom::Delegate {
  HWND closed = nullptr;
  std::vector<std::string> pdfs;
  void OnClassroomClosed(HWND classroom) override { closed = classroom; }
  void OnShowMainWindow() override {}
  void OnUploadPdf(const std::string& path, const std::string&) override { pdfs.push_back(path); }
};

}  // namespace classroom_test
