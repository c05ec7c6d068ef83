// The classroom window's test fixture: the library made with CreateAulix as
// the main program makes it, a lesson entered from the stand-in's second-
// generation room, the window joined to the stand-in's zone server, its
// logs, the main window's delegate and answers to its message boxes.
#pragma once

#include "classroom/ClassRoom1V1Impl.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <win32/com.h>
#include <win32/ole.h>
#include <win32/profile.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <vector>
#include "common/Aulix.h"
#include "HttpClientTvr.h"
#include "capture/virtual_camera.h"
#include "platform/outside/capture/tests/capture_test_support.h"
#include "classroom/MainContent.h"
#include "common/chat/RichEditHelper.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/zone/MessagePubliser.h"
#include "common/zone/ZoneWrapper.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/ui_loop.h"
#include "testing/window_lookup.h"
#include "testing/window_png.h"
#include "controls/CameraControlUI.h"
#include "windows/PraiseWnd.h"
#include "windows/RightPanelWnd.h"
#include "windows/RiskWarningWnd.h"

namespace classroom_test {

using report_test::WaitFor;
using testing_support::PumpUntilOn;

constexpr int kStudent = 100234;
constexpr int kTeacher = 5001;
constexpr int kGuest = 7001;
const char kCourse[] = "C20240001";

// Every line the classroom window's own files log.
class ClassroomLog : public google::LogSink {
 public:
  ClassroomLog() { google::AddLogSink(this); }
  ~ClassroomLog() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char* base_filename, int, const google::LogMessageTime&,
            const char* message, size_t message_len) override {
    const std::string file = base_filename;
    if (file.rfind("ClassRoom1V1Impl", 0) != 0 && file != "WhiteboardManager.cpp" && file != "ZoneWrapper.cpp") return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message, message_len);
  }
  size_t Count(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_) n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  bool Wait(const std::string& prefix, size_t n = 1) {
    return WaitFor([&] { return Count(prefix) >= n; }, std::chrono::seconds(20));
  }
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The main window's side of the library.
class Lesson : public Aulix::Delegate {
 public:
  void OnClassroomClosed() override {
    ++closed;
    room_forgotten = MainContent::GetInstance()->room() == nullptr;
    // The main program may ask again from here; there is nothing to show.
    if (aulix) aulix->ShowClassroom();
  }
  void OnShowMainWindow() override {}
  int OnReportLog(const std::string& course_id, int code, int tick_count) override {
    std::lock_guard<std::mutex> lock(mutex);
    codes.push_back(code);
    courses.push_back(course_id);
    ticks.push_back(tick_count);
    return 0;
  }
  std::vector<int> Codes() {
    std::lock_guard<std::mutex> lock(mutex);
    return codes;
  }

  Aulix* aulix = nullptr;
  std::atomic<int> closed{0};
  std::atomic<bool> room_forgotten{false};
  std::mutex mutex;
  std::vector<int> codes;
  std::vector<std::string> courses;
  std::vector<int> ticks;
};

// Answers the classroom's message boxes from inside their modal loops: a
// timer of the UI thread notes every box that shows and clicks the next
// answer the test queued.
class Boxes {
 public:
  void Start(testing_support::UiThread& ui) {
    current_ = this;
    ui.Run([] { SetTimer(nullptr, 0, 30, &Boxes::Tick); });
  }
  void Answer(const wchar_t* button) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(button);
  }
  std::vector<std::wstring> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  size_t Visible() { return visible_.load(); }
  bool WaitSeen(size_t n) {
    return WaitFor([&] { return Seen().size() >= n; }, std::chrono::seconds(20));
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current_) current_->Look();
  }
  // Only the newest box is answered: an older one waits under it.
  void Look() {
    size_t visible = 0;
    HWND newest = nullptr;
    size_t newest_order = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (HWND h = FindWindowExW(nullptr, nullptr, L"msg_box", nullptr); h;
         h = FindWindowExW(nullptr, h, L"msg_box", nullptr)) {
      if (!IsWindowVisible(h)) continue;
      auto* box = testing_support::KitWindow<DuiLib::WindowImplBase>(h);
      if (!box) continue;
      ++visible;
      if (!order_.count(h)) {
        order_[h] = seen_.size() + 1;
        DuiLib::CControlUI* content = box->m_PaintManager.FindControl(L"content");
        seen_.push_back(content ? content->GetText().str() : L"");
      }
      if (order_[h] > newest_order) {
        newest_order = order_[h];
        newest = h;
      }
    }
    visible_ = visible;
    if (!newest || answers_.empty()) return;
    auto* box = testing_support::KitWindow<DuiLib::WindowImplBase>(newest);
    box->m_PaintManager.UpdateLayout();
    if (DuiLib::CControlUI* button = box->m_PaintManager.FindControl(answers_.front().c_str())) {
      RECT r = button->GetPos();
      const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      PostMessageW(newest, WM_MOUSEMOVE, 0, at);
      PostMessageW(newest, WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(newest, WM_LBUTTONUP, 0, at);
    }
    answers_.pop_front();
    // A box takes its click before the next look.
    order_[newest] = 0;
  }

  static inline Boxes* current_ = nullptr;
  std::mutex mutex_;
  std::deque<std::wstring> answers_;
  std::vector<std::wstring> seen_;
  std::map<HWND, size_t> order_;  // when each box was first seen; 0 once answered
  std::atomic<size_t> visible_{0};
};

class ClassroomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As the main program does at start-up, for the right panel's chat box.
    OleInitialize(nullptr);
    ASSERT_TRUE(RegisterOleControl(IMAGEOLE_LIBRARY));
    server_ = new testing_support::DevServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    kavmo_test::UseServer(*server_);
    // Heartbeats slow enough that a pong 350 ms late still answers its ping.
    Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
    settings.heartbeat_ms = 500;
    Kavmo::SetSdkSettings(settings);
    ASSERT_EQ(server_->Post("/_test/zone/refuse_join?count=0", ""), 200);
    ASSERT_EQ(server_->Post("/_test/business/clear", ""), 200);
    // A resumed lesson whose saved tab list holds no tab: the window asks
    // the teacher, not the service, and a test starts with an empty strip.
    ASSERT_EQ(SaveTmpData("TabList", "{}"), 200);
    ASSERT_EQ(server_->Post("/_test/zone/scenario", "{\"action\":\"teacher\",\"uid\":5001,\"nick\":\"王老师\"}\n"), 200);
    capture::SourceList cameras{capture_test::Camera("课堂摄像头", {{capture::PixelFormat::kRGB24, 320, 240, 30}})};
    capture::SetSourceProvider([cameras] { return cameras; });
    boxes_.Start(ui_);
  }

  void TearDown() override {
    if (hwnd_) {
      ui_.Run([&] {
        if (IsWindow(hwnd_)) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      });
      EXPECT_TRUE(PumpUntilOn(ui_, [&] { return !IsWindow(hwnd_); }));
    }
    ui_.Run([&] {
      DestroyAulix(lesson_.aulix);
      lesson_.aulix = nullptr;
    });
    if (zone_.zone_frame) {
      zone_.Stop();
      // The main program keeps its sinks for the process; these go with
      // the test's zone object.
      delete zone_.zone_event;
      delete zone_.endpoint_event;
    }
    capture::SetSourceProvider(nullptr);
  }

  // Stores `text` at the stand-in as the course's saved record `type`.
  int SaveTmpData(const std::string& type, const std::string& text) {
    Json::Value body;
    body["key"] = std::string(kCourse) + "_" + type;
    body["value"] = Base64EncodeString(text);
    return server_->Post("/setTmpData", Json::FastWriter().write(body));
  }

  // The process's zone object as the main program makes it at start-up.
  void MakeZone() {
    zone_.Init(2);
    ASSERT_NE(zone_.zone_frame, nullptr);
  }

  // The stand-in's connect reply, changed by `edit`.
  std::string RoomReply(const std::function<void(Json::Value&)>& edit = nullptr) {
    std::string body;
    EXPECT_EQ(server_->Post("/connectClassRoomV2", "{\"course_id\":\"C20240001\"}", &body), 200);
    Json::Value reply;
    EXPECT_TRUE(json_read::Parse(body, &reply)) << body;
    if (edit) edit(reply);
    return Json::FastWriter().write(reply);
  }

  ClassroomEnterParams Params(const std::string& room_info, bool with_zone) {
    ClassroomEnterParams p;
    p.nick_name = "小明";
    p.room_info = room_info;
    p.camera_name = "课堂摄像头";
    p.course_id = kCourse;
    p.session_id = "session-63";
    p.api_base_url = server_->base_url();
    p.bi_url = server_->base_url() + "/event";
    p.zone = with_zone ? &zone_ : nullptr;
    return p;
  }

  // Creates the library and enters the lesson; waits for the start.
  void Enter(const ClassroomEnterParams& params) {
    ui_.Run([&] {
      if (!lesson_.aulix) lesson_.aulix = CreateAulix(&lesson_);
      lesson_.aulix->EnterClassroom(params);
      room_ = static_cast<ClassRoom1V1Impl*>(MainContent::GetInstance()->room());
      hwnd_ = room_ ? room_->GetHwnd() : nullptr;
    });
    ASSERT_NE(hwnd_, nullptr);
  }
  void Open(const std::function<void(Json::Value&)>& edit = nullptr, bool with_zone = true) {
    if (with_zone) MakeZone();
    Enter(Params(RoomReply(edit), with_zone));
    ASSERT_TRUE(PumpUntilOn(ui_, [&] { return !IsWindow(hwnd_) || room_->started(); }));
  }
  // Waits for the window to go and checks what every close leaves.
  void ExpectClosed(int times = 1) {
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hwnd_); }, std::chrono::seconds(20)));
    EXPECT_EQ(lesson_.closed.load(), times);
    EXPECT_TRUE(lesson_.room_forgotten.load());
    ASSERT_FALSE(lesson_.Codes().empty());
    EXPECT_EQ(lesson_.Codes().back(), 2);
    hwnd_ = nullptr;
    room_ = nullptr;
  }

  // The connect reply's edit for a lesson around a planned break from
  // `start` to `end` of `length` seconds, the server's clock at `now`.
  static std::function<void(Json::Value&)> WithBreak(int64_t now, int64_t start, int64_t end, int64_t length) {
    return [=](Json::Value& r) {
      r["time_stamp"] = static_cast<Json::Int64>(now);
      r["data"]["start_time"] = static_cast<Json::Int64>(start - 1800);
      r["data"]["end_time"] = static_cast<Json::Int64>(start + 1800);
      r["data"]["rest_start_time"] = static_cast<Json::Int64>(start);
      r["data"]["rest_end_time"] = static_cast<Json::Int64>(end);
      r["data"]["rest_time"] = static_cast<Json::Int64>(length);
    };
  }

  void Act(const std::string& line) {
    ASSERT_EQ(server_->Post("/_test/zone/act?uid=" + std::to_string(kStudent), line), 200) << line;
  }
  Json::Value Received(const std::function<bool(const Json::Value&)>& match) {
    return kavmo_test::WaitReceived(*server_, match, 20000);
  }
  size_t CountReceived(const std::function<bool(const Json::Value&)>& match) {
    std::string body;
    server_->Get("/_test/zone/received", &body);
    size_t n = 0;
    for (const Json::Value& e : kavmo_test::ParseJson(body)) n += match(e);
    return n;
  }
  std::vector<Json::Value> Requests(const std::string& path) {
    std::vector<Json::Value> found;
    const Json::Value all = report_test::GetJson(*server_, "/_test/business/received");
    for (const Json::Value& r : all["requests"]) {
      Json::Value body;
      if (r["path"].asString() == path && json_read::Parse(r["body"].asString(), &body)) found.push_back(body);
    }
    return found;
  }
  bool WaitRequest(const std::string& path) {
    return WaitFor([&] { return !Requests(path).empty(); });
  }
  bool WaitEvent(const std::string& name) {
    return WaitFor([&] { return !report_test::UsageEvents(*server_, name).empty(); });
  }
  // Clicks a named control of the classroom window.
  void Click(const wchar_t* name) {
    ui_.Run([&] {
      room_->m_PaintManager.UpdateLayout();
      DuiLib::CControlUI* control = room_->m_PaintManager.FindControl(name);
      ASSERT_NE(control, nullptr);
      RECT r = control->GetPos();
      const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      PostMessageW(hwnd_, WM_MOUSEMOVE, 0, at);
      PostMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(hwnd_, WM_LBUTTONUP, 0, at);
    });
  }
  // Which of the praise window's praise, trophy and beans rows show, as
  // "1" or "0" each.
  std::string CountersShown() {
    std::string shown;
    for (const wchar_t* label : {L"LabelPraiseNum", L"LabelTrophyNum", L"LabelBeansNum"}) {
      DuiLib::CControlUI* control = room_->praise()->m_PaintManager.FindControl(label);
      shown += control && control->GetParent()->IsVisible() ? "1" : "0";
    }
    return shown;
  }
  template <class T>
  T OnUi(const std::function<T()>& read) {
    T value{};
    ui_.Run([&] { value = read(); });
    return value;
  }

  static inline testing_support::DevServer* server_ = nullptr;
  testing_support::TempDataRoot root_;
  ClassroomLog log_;
  testing_support::UiThread ui_;
  Boxes boxes_;
  Lesson lesson_;
  ZoneWrapper zone_;
  ClassRoom1V1Impl* room_ = nullptr;
  HWND hwnd_ = nullptr;
};

}  // namespace classroom_test
