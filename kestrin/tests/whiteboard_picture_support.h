// The picture whiteboard's test set-up, shared by its test programs: a
// window that plays the classroom around the board (downloads, pen points,
// zone records, business replies, the courseware maker's end), and the
// fixture that makes both over the stand-in's business replies, analytics,
// tracker, courseware pictures and zone server with a scripted teacher.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "classroom/class_tmp_data.h"
#include "common/JsonRead.h"
#include "common/digest.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/zone/zone_message.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/picture_file.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "whiteboard/WhiteBoardPictureImpl.h"
#include "whiteboard/ui_view_picture.h"
#include "windows/ui_toast_wnd2.h"
#include "zone/zone_wrapper_instance.h"

namespace whiteboard_picture_test {

using namespace DuiLib;
using testing_support::PumpUntil;

constexpr int kStudent = 7373;
constexpr int kTeacher = 7301;
constexpr int kRoom = 73;

inline std::string ImagesFolder() { return NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))); }

// Waits on what the stand-in says, asking it every quarter second.
inline bool WaitServer(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return true;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const auto b = static_cast<const unsigned char*>(data)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline Json::Value Object(const std::string& text) {
  Json::Value v;
  json_read::Parse(text, &v);
  return v;
}

// The board, with the pen's tick counts at hand.
class Board : public WhiteBoardPictureImpl {
 public:
  using WhiteBoardPictureImpl::WhiteBoardPictureImpl;
  void BackdatePenDown(DWORD ms) { m_pen_down_tick -= ms; }
};

// Plays the classroom window: owns the board, hands it the download and
// pen messages, hands the teacher's page messages to their handlers, and
// frees what it does not hand on.
class Classroom : public WindowImplBase, public WhiteBoard::Delegate {
 public:
  // Posted before the board makes its PDF: the modal run's first message.
  static constexpr UINT kPdfWatch = WM_APP + 75;
  Board* board = nullptr;
  std::vector<int> handled;  // MsgType of each teacher message handed on, -1 for no JSON
  int dropped = 0;           // messages of other users
  int ink_records = 0, ink_batches = 0;
  std::vector<std::string> downloads;  // "<wParam> <task>"
  bool connected = false;
  // Business replies go to the board only when asked for.
  bool take_replies = false;
  int courseware_made = 0;
  // The progress window as this window saw it while it ran.
  RECT pdf_window{};
  bool pdf_window_seen = false;
  bool pdf_window_modal = false;

  std::vector<std::string> qr_codes;  // the paths the board handed over

  void OnCloseQrCode() override {}
  void OnQrCodeReady(std::string local_path) override { qr_codes.push_back(local_path); }

  CLabelUI* Label(const wchar_t* name) { return static_cast<CLabelUI*>(m_PaintManager.FindControl(name)); }
  int Downloads(const std::string& what) const {
    return static_cast<int>(std::count(downloads.begin(), downloads.end(), what));
  }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"whiteboard_picture_classroom"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"1104,805\"><VerticalLayout bkcolor=\"#FF2B3A4E\"><HorizontalLayout height=\"40\">"
           L"<Label name=\"label_current_page\" width=\"60\" textcolor=\"#FFFFFFFF\" />"
           L"<Label name=\"lbAll\" width=\"60\" textcolor=\"#FFFFFFFF\" />"
           L"<Option name=\"optArrowSelect\" width=\"40\" />"
           L"</HorizontalLayout><Control /></VerticalLayout></Window>";
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_WHITEBOARD_DOWNLOAD: {
        auto* record = reinterpret_cast<DownloadEventRecord*>(lParam);
        downloads.push_back(std::to_string(wParam) + " " + std::to_string(record->task_id));
        if (board) return board->HandleWindowMessage(message, static_cast<int>(wParam), lParam);
        delete record;
        return 0;
      }
      case WM_PEN_SEGMENT:
        if (board) return board->HandleWindowMessage(message, static_cast<int>(wParam), lParam);
        delete reinterpret_cast<PenPointRecord*>(lParam);
        return 0;
      case WM_HTTP_RESPONSE:
        if (board && take_replies) board->OnHttpResponse(static_cast<int>(wParam), reinterpret_cast<HttpRequestResult*>(lParam));
        delete reinterpret_cast<HttpRequestResult*>(lParam);
        return 0;
      case WM_COURSEWARE_MADE:
        ++courseware_made;
        return 0;
      case kPdfWatch: {
        HWND pdf = FindWindowW(L"ui_make_pdf", nullptr);
        if (pdf && IsWindowVisible(pdf) && GetWindow(pdf, GW_OWNER) == m_hWnd) {
          GetWindowRect(pdf, &pdf_window);
          pdf_window_modal = !IsWindowEnabled(m_hWnd);
          pdf_window_seen = true;
        }
        return 0;
      }
      case W_ZONE_MESSAGE: {
        // The classroom obeys the teacher alone.
        void* record = reinterpret_cast<void*>(wParam);
        if (board && ZoneMessageSender(record) == kTeacher) {
          const Json::Value msg = Object(ZoneMessageText(record));
          handled.push_back(msg.isObject() ? msg["MsgType"].asInt() : -1);
          board->HandleZoneMessage(record, 0);
        } else {
          ++dropped;
        }
        std::free(record);
        return 0;
      }
      case W_ZONE_1138:
        if (board) {
          ++ink_records;
          board->QueueInk(reinterpret_cast<InkCommand*>(wParam));
        } else {
          std::free(reinterpret_cast<void*>(wParam));
        }
        return 0;
      case W_ZONE_DATA:
        ++ink_batches;
        if (board) board->RestoreInkFromZone(nullptr);
        return 0;
      case W_ZONE_USR_ADD: {
        int uid = 0;
        std::memcpy(&uid, reinterpret_cast<const char*>(wParam) + 4, sizeof uid);
        if (board) board->OnTeacherJoin(uid);
        std::free(reinterpret_cast<void*>(wParam));
        return 0;
      }
      case W_ZONE_CONNECTED:
        connected = true;
        std::free(reinterpret_cast<void*>(wParam));
        return 0;
      case W_NETWORK_BAD:
        std::free(reinterpret_cast<void*>(wParam));
        return 0;
      default:
        return WindowImplBase::HandleMessage(message, wParam, lParam);
    }
  }

};

class WhiteboardPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    SetHttpBaseUrl(server_->base_url());
    ASSERT_TRUE(BiReporter::GetInstance().Start(server_->base_url() + "/event?n=whiteboard_picture"));
    kavmo_test::UseServer(*server_);
    g_zone_wrapper.Init(0);
    g_user_info.uid = kStudent;
    g_classroom_info.uid = kStudent;
    g_classroom_info.tid = kTeacher;
    g_classroom_info.roomid = kRoom;
    g_classroom_info.courseware.cw_id = 730;
  }
  static void TearDownTestSuite() {
    g_zone_wrapper.Stop();
    BiReporter::GetInstance().Stop();
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    course_ = std::string("C73") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(ImagesFolder() + "/" + course_);
    g_course_info.cdn_list = {Url("/files/picture/cdn1/"), Url("/files/picture/cdn2/")};
  }
  void TearDown() override { Close(); }

  static std::string Url(const std::string& path) { return server_->base_url() + path; }
  std::string Folder() const { return ImagesFolder() + "/" + course_ + "/"; }

  // The classroom window, the board made and placed as the classroom does
  // it (left 52, top 40).
  void Open() {
    ui_.Run([&] {
      room_ = new Classroom();
      room_->Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 1104, 805);
      MoveWindow(room_->GetHWND(), 0, 0, 1104, 805, TRUE);
      g_zone_wrapper.zone_event->notify_window = room_->GetHWND();
      room_->take_replies = take_replies_;
      board_ = new Board(course_);
      room_->board = board_;
      board_->SetDelegate(room_);
      board_->SetPenColor(2);
      board_->SetLayout(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        room_->Label(L"label_current_page"), room_->Label(L"lbAll"),
                        room_->m_PaintManager.FindControl(L"optArrowSelect"), nullptr, nullptr, nullptr);
      board_->SetTmpData(&tmp_data_);
      board_->SetParentWnd(room_->GetHWND());
      board_->Move(52, 40, 52 + 1000, 40 + 725);
    });
  }
  // As the classroom closes: the downloads stop, what they posted is
  // handled, then the board goes.
  void Close() {
    ui_.Run([&] {
      if (g_zone_wrapper.zone_event) g_zone_wrapper.zone_event->notify_window = nullptr;
      if (g_zone_wrapper.zone_frame) g_zone_wrapper.zone_frame->LeaveZone();
      if (board_) board_->StopDownloads();
    });
    ui_.RunAfterPosted([&] {
      if (room_) room_->board = nullptr;
      delete board_;
      board_ = nullptr;
      if (room_) DestroyWindow(room_->GetHWND());
      delete room_;
      room_ = nullptr;
    });
  }
  // Joins the room, where the scripted teacher plays `scenario` (JSON
  // lines of the stand-in's data, its ${BASE} being the stand-in).
  void Join(const std::string& scenario) {
    std::string lines = ReadAll(std::string(DEVSERVER_DATA_DIR) + "/zone/" + scenario);
    ASSERT_FALSE(lines.empty()) << scenario;
    for (size_t at = lines.find("${BASE}"); at != std::string::npos; at = lines.find("${BASE}", at))
      lines.replace(at, 7, server_->base_url());
    ASSERT_EQ(server_->Post("/_test/zone/scenario", lines), 200);
    const std::string room = "room-" + course_;
    ui_.Run([&] { g_zone_wrapper.zone_frame->JoinZone(kStudent, room.c_str(), course_.c_str(), "", "", 0, 1); });
    ASSERT_TRUE(WaitOnUi([&] { return room_->connected; }));
  }

  bool WaitOnUi(const std::function<bool()>& done, int seconds = 30) {
    return testing_support::PumpUntilOn(ui_, done, std::chrono::seconds(seconds));
  }
  // A picture page added as a teacher's 802 says it.
  void AddPicture(const std::string& url, int pageid, int rot = 0, int sub_type = 0) {
    Json::Value msg;
    msg["MsgType"] = 802;
    msg["url"] = url;
    msg["idx"] = 0;
    msg["pageid"] = pageid;
    msg["rot"] = rot;
    msg["align"] = 0;
    msg["sub_type"] = sub_type;
    board_->AddPicturePage(msg);
  }
  std::vector<int> Order() {
    std::vector<int> out;
    for (const auto& entry : board_->pages().order()) out.push_back(entry.second);
    return out;
  }
  std::wstring LabelText(const wchar_t* name) { return room_->Label(name)->GetText().str(); }
  static long long Hits(const std::string& path) {
    std::string body;
    server_->Get("/_test/files/hits?path=" + path, &body);
    return std::atoll(body.c_str());
  }
  static std::vector<Json::Value> Tracked(int step) {
    std::vector<Json::Value> out;
    const Json::Value all = report_test::GetJson(*server_, "/_test/tracking/events");
    for (const Json::Value& e : all["events"])
      if (e["step"].asInt() == step) out.push_back(e);
    return out;
  }
  static std::vector<Json::Value> Events(const std::string& name) { return report_test::UsageEvents(*server_, name); }
  static bool WaitEvents(const std::string& name, size_t count) {
    return WaitServer([&] { return Events(name).size() >= count; });
  }
  // Ink records the student sent to the room, as hex.
  static std::vector<std::string> InkSent() {
    std::vector<std::string> out;
    std::string body;
    server_->Get("/_test/zone/received", &body);
    for (const Json::Value& e : kavmo_test::ParseJson(body))
      if (e["type"] == "ink" && e["uid"].asInt() == kStudent) out.push_back(e["data"].asString());
    return out;
  }

  // The student's classroom messages of that type the room got, with
  // their receiver (0 for the room).
  static std::vector<std::pair<int, Json::Value>> Sent(int type) {
    std::vector<std::pair<int, Json::Value>> out;
    std::string body;
    server_->Get("/_test/zone/received", &body);
    for (const Json::Value& e : kavmo_test::ParseJson(body)) {
      if (e["type"] != "message" || e["uid"].asInt() != kStudent) continue;
      const Json::Value msg = Object(e["data"].asString());
      if (msg["MsgType"].asInt() == type) out.push_back({e["receiver"].asInt(), msg});
    }
    return out;
  }
  static bool WaitSent(int type, size_t count) {
    return WaitServer([&] { return Sent(type).size() >= count; });
  }
  // A teacher's classroom message as the zone hands it over.
  void Teacher(const std::string& text) {
    void* record = NewZoneMessageRecord(kTeacher, 0, 0, text.data(), text.size());
    board_->HandleZoneMessage(record, 0);
    std::free(record);
  }
  // The lesson joined, with no teacher script.
  void JoinQuietly() {
    ASSERT_EQ(server_->Post("/_test/zone/scenario", ""), 200);
    const std::string room = "room-" + course_;
    ui_.Run([&] { g_zone_wrapper.zone_frame->JoinZone(kStudent, room.c_str(), course_.c_str(), "", "", 0, 1); });
    ASSERT_TRUE(WaitOnUi([&] { return room_->connected; }));
  }
  // n pages behind each other, of these kinds, with right option 1.
  void MakePages(const std::vector<int>& kinds) { MakePages(*board_, kinds); }
  static void MakePages(WhiteBoardPictureImpl& board, const std::vector<int>& kinds) {
    for (int kind : kinds) {
      board.NewBlankPage();
      CoursewarePoint* p = board.mutable_pages().Page(board.pages().PptIndexOf(board.cur_page_id()));
      p->kind = kind;
      p->answer_index = 1;
      p->test_id = 9000 + p->index;
      p->point_id = 500 + p->index;
    }
  }

  inline static testing_support::DevServer* server_ = nullptr;
  testing_support::UiThread ui_;
  std::string course_;
  class_tmp_data tmp_data_{"C73"};
  Classroom* room_ = nullptr;
  Board* board_ = nullptr;
  bool take_replies_ = false;
  report_test::LogLines log_{"WhiteBoardPictureImpl.cpp"};
};

}  // namespace whiteboard_picture_test
