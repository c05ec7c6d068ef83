// The HTML5 whiteboard's test set-up, shared by its test programs: the
// board hearing its player page's log lines, a window that plays the
// classroom around it (page calls, downloads, pen points, zone records),
// and the fixture that makes both over the stand-in under Xvfb.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/zone/zone_message.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/kit_window_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "stylor/Stylor.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "whiteboard/WhiteBoardHtmlImpl.h"
#include "zone/zone_wrapper_instance.h"

namespace whiteboard_test {

using namespace DuiLib;
using testing_support::PumpUntil;
using web_test::Runtime;
using kit_test::ScreenshotPath;

constexpr int kStudent = 7171;
constexpr int kTeacher = 7101;
constexpr int kRoom = 71;
const char kCourse[] = "C71";

inline std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }
inline std::string ImagesFolder() { return NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))); }

inline Json::Value ParseOrNull(const std::string& text) {
  Json::Value v;
  json_read::Parse(text, &v);
  return v;
}

// The board, also hearing its page's log lines: the player page tells each
// message of the host ("message"), each key ("key") and its loads ("ready").
class Board : public WhiteBoardHtmlImpl {
 public:
  using WhiteBoardHtmlImpl::WhiteBoardHtmlImpl;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    if (name == "log" && args->GetSize() >= 2) {
      std::string tag = args->GetString(0).ToString(), text = args->GetString(1).ToString();
      signal.Update([&] { lines.push_back({tag, text}); });
    }
    WhiteBoardHtmlImpl::OnJsCall(name, args);
  }
  std::vector<std::string> Logged(const std::string& tag) {
    std::lock_guard<std::mutex> g(signal.lock());
    return LoggedLocked(tag);
  }
  std::vector<std::string> LoggedLocked(const std::string& tag) {
    std::vector<std::string> out;
    for (auto& l : lines)
      if (l.first == tag) out.push_back(l.second);
    return out;
  }
  // Waits for `count` lines of `tag` in all.
  bool WaitLogged(const std::string& tag, size_t count) {
    return signal.WaitFor([&] { return LoggedLocked(tag).size() >= count; }, std::chrono::seconds(30));
  }

  cef_testing::Signal signal;
  std::vector<std::pair<std::string, std::string>> lines;
};

// Plays the classroom window: owns the board, hands it the page calls, the
// download events, the QR code's reply, the pen's points (its listener
// posts them unless the mouse writes), the teacher's signalling (another
// sender's is dropped), the zone's ink and its members, keeps the QR
// code's path, and frees what it does not hand on.
class Classroom : public WindowImplBase, public WhiteBoard::Delegate, public Stylor::Stylor::Delegate {
 public:
  Board* board = nullptr;
  std::vector<std::string> events;  // "ready <path>", "download <wParam> <task>"
  std::vector<std::pair<int, std::string>> page_calls;  // wParam, text
  std::vector<PenPointRecord> pen_points;  // as they came in
  std::vector<std::string> dropped;        // signalling of other senders
  std::vector<int> joins, exits;
  bool connected = false;
  // The classroom's writing mode: 2, the mouse writes, the pen is not heard.
  std::atomic<int> writing_mode{1};

  void OnCloseQrCode() override { events.push_back("close"); }
  void OnQrCodeReady(std::string local_path) override { events.push_back("ready " + local_path); }
  int Count(const std::string& event) const {
    int n = 0;
    for (const std::string& e : events) n += e == event;
    return n;
  }
  CLabelUI* Label(const wchar_t* name) { return static_cast<CLabelUI*>(m_PaintManager.FindControl(name)); }
  COptionUI* Option(const wchar_t* name) {
    return static_cast<COptionUI*>(m_PaintManager.FindControl(name)->GetInterface(L"Option"));
  }

  // --- The pen engine's listener, on the pen's thread: posts only.
  void OnPenDown() override { Post(PenPointRecord::kDown, 0, 0); }
  void OnPenUp() override { Post(PenPointRecord::kUp, 0, 0); }
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int) override { Post(PenPointRecord::kMove, x, y); }
  void OnPenHover(int x, int y) override { Post(PenPointRecord::kHover, x, y); }
  void OnDeviceConnected(std::string) override {}
  void OnDeviceDisconnected(std::string) override {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"whiteboard_html_classroom"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"1104,805\"><VerticalLayout bkcolor=\"#FF2B3A4E\"><HorizontalLayout height=\"40\">"
           L"<Label name=\"label_current_page\" width=\"60\" textcolor=\"#FFFFFFFF\" />"
           L"<Label name=\"lbAll\" width=\"60\" textcolor=\"#FFFFFFFF\" />"
           L"<Option name=\"optArrowSelect\" width=\"40\" /><Option name=\"optTextSelect\" width=\"40\" />"
           L"</HorizontalLayout><Control /></VerticalLayout></Window>";
  }
  void InitWindow() override { pen_window_ = m_hWnd; }
  void OnFinalMessage(HWND hwnd) override {
    pen_window_ = nullptr;
    WindowImplBase::OnFinalMessage(hwnd);
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_WHITEBOARD_BRIDGE:
        page_calls.push_back({static_cast<int>(wParam), lParam ? reinterpret_cast<const char*>(lParam) : "<none>"});
        if (board) return board->HandleWindowMessage(message, static_cast<int>(wParam), lParam);
        std::free(reinterpret_cast<void*>(lParam));
        return 0;
      case WM_WHITEBOARD_DOWNLOAD: {
        auto* record = reinterpret_cast<DownloadEventRecord*>(lParam);
        events.push_back("download " + std::to_string(wParam) + " " + std::to_string(record->task_id));
        if (board) return board->HandleWindowMessage(message, static_cast<int>(wParam), lParam);
        delete record;
        return 0;
      }
      case WM_PEN_SEGMENT: {
        auto* record = reinterpret_cast<PenPointRecord*>(lParam);
        pen_points.push_back(*record);
        if (board) return board->HandleWindowMessage(message, static_cast<int>(wParam), lParam);
        delete record;
        return 0;
      }
      case WM_HTTP_RESPONSE: {
        auto* result = reinterpret_cast<HttpRequestResult*>(lParam);
        if (board && wParam == RSP_FLAG_GET_QRCODE) board->OnHttpResponse(static_cast<int>(wParam), result);
        delete result;
        return 0;
      }
      case W_ZONE_CONNECTED:
        connected = true;
        std::free(reinterpret_cast<void*>(wParam));
        return 0;
      case W_ZONE_USR_ADD: {
        int uid = 0;
        std::memcpy(&uid, reinterpret_cast<const char*>(wParam) + 4, sizeof uid);
        std::free(reinterpret_cast<void*>(wParam));
        joins.push_back(uid);
        if (board) board->OnTeacherJoin(uid);
        return 0;
      }
      case W_ZONE_USR_DEL:
        exits.push_back(static_cast<int>(wParam));
        if (board) board->OnTeacherExit(static_cast<int>(wParam));
        return 0;
      case W_ZONE_MESSAGE: {
        void* record = reinterpret_cast<void*>(wParam);
        // Only the teacher is obeyed.
        if (ZoneMessageSender(record) != g_classroom_info.tid) {
          dropped.push_back(ZoneMessageText(record));
        } else if (board) {
          board->HandleZoneMessage(record, 0);
        }
        std::free(record);
        return 0;
      }
      case W_ZONE_1138:
        if (board) {
          board->QueueInk(reinterpret_cast<InkCommand*>(wParam));
        } else {
          std::free(reinterpret_cast<void*>(wParam));
        }
        return 0;
      case W_ZONE_DATA:
        if (board) board->RestoreInkFromZone(nullptr);
        return 0;
      case W_NETWORK_BAD:
        // The zone's other records; nothing here wants them.
        std::free(reinterpret_cast<void*>(wParam));
        return 0;
      default:
        return WindowImplBase::HandleMessage(message, wParam, lParam);
    }
  }

 private:
  void Post(int kind, int x, int y) {
    if (writing_mode != 2) PostPenPoint(pen_window_, kind, x, y);
  }
  std::atomic<HWND> pen_window_{nullptr};
};

// A board over a classroom window, as the classroom makes it.
class WhiteboardHtml : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetHttpBaseUrl(Runtime::server()->base_url());
    kavmo_test::UseServer(*Runtime::server());
    g_zone_wrapper.Init(0);
    g_user_info.uid = kStudent;
    g_classroom_info.uid = kStudent;
    g_classroom_info.tid = kTeacher;
    g_classroom_info.roomid = kRoom;
  }
  static void TearDownTestSuite() { g_zone_wrapper.Stop(); }

  void SetUp() override {
    Runtime::server()->Post("/_test/business/clear", "");
    g_classroom_info.courseware.play_url = Url("/player/index.html?course=") + kCourse;
  }
  void TearDown() override { Close(); }

  // The classroom window at (0, 0), the board made and placed as the
  // classroom does it (left 52, top 40).
  void Open(const std::string& course = kCourse) {
    ui_.Run([&] {
      room_ = new Classroom();
      room_->Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 1104, 805);
      MoveWindow(room_->GetHWND(), 0, 0, 1104, 805, TRUE);
      g_zone_wrapper.zone_event->notify_window = room_->GetHWND();
      board_ = new Board(course);
      room_->board = board_;
      board_->SetDelegate(room_);
      board_->SetPenColor(2);
      board_->SetLayout(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        room_->Label(L"label_current_page"), room_->Label(L"lbAll"),
                        room_->m_PaintManager.FindControl(L"optArrowSelect"), nullptr,
                        room_->m_PaintManager.FindControl(L"optTextSelect"), nullptr);
      board_->SetParentWnd(room_->GetHWND());
      board_->Move(52, 40, 52 + 1000, 40 + 725);
    });
  }
  void Close() {
    ui_.Run([&] {
      if (g_zone_wrapper.zone_event) g_zone_wrapper.zone_event->notify_window = nullptr;
    });
    // What the zone posted before is taken (and freed) first.
    ui_.RunAfterPosted([&] {
      if (room_) DestroyWindow(room_->GetHWND());
      delete board_;
      board_ = nullptr;
      delete room_;
      room_ = nullptr;
    });
  }

  bool WaitOnUi(const std::function<bool()>& done) {
    return testing_support::PumpUntilOn(ui_, done, std::chrono::seconds(30));
  }
  bool PageLoaded() { return board_->WaitLogged("ready", 1); }
  // Runs page script through the board's web view.
  void Script(const std::string& code) {
    ui_.Run([&] { board_->web_view()->ExecuteJavaScript(code); });
  }
  // The page makes a call of the player contract.
  void PageCall(const std::string& name, const std::string& text) {
    Script("player.send(" + JsonStringLiteral(name) + ", " + JsonStringLiteral(text) + ")");
  }
  // Waits until the classroom has handed `count` more page calls back.
  bool WaitPageCalls(size_t count) {
    const size_t before = handled_;
    bool ok = WaitOnUi([&] { return room_->page_calls.size() >= before + count; });
    ui_.Run([&] { handled_ = room_->page_calls.size(); });
    return ok;
  }
  // Makes the call, then a canvas call "mark" behind it; once the mark is
  // handed back, so is the call, when it was posted at all. The calls that
  // were handed back, the mark last.
  std::vector<std::pair<int, std::string>> CallThenMark(const std::string& name, const std::string& text) {
    const size_t before = handled_;
    PageCall(name, text);
    PageCall("SEND_PLAYER_CANVAS", "mark");
    std::vector<std::pair<int, std::string>> since;
    EXPECT_TRUE(WaitOnUi([&] {
      const auto& all = room_->page_calls;
      if (all.size() <= before || all.back() != std::make_pair(3, std::string("mark"))) return false;
      since.assign(all.begin() + static_cast<long>(before), all.end());
      return true;
    }));
    handled_ = before + since.size();
    return since;
  }
  std::vector<std::string> Messages() { return board_->Logged("message"); }
  // The host's messages the page got after the first `from`.
  bool WaitMessages(size_t count) { return board_->WaitLogged("message", count); }
  std::vector<int> Order() {
    std::vector<int> out;
    ui_.Run([&] {
      for (const auto& entry : board_->pages().order()) out.push_back(entry.second);
    });
    return out;
  }
  std::wstring LabelText(const wchar_t* name) {
    std::wstring text;
    ui_.Run([&] { text = room_->Label(name)->GetText().str(); });
    return text;
  }
  // The tracker's events of `step` so far.
  std::vector<Json::Value> Tracked(int step) {
    std::string body;
    Runtime::server()->Get("/_test/tracking/events", &body);
    std::vector<Json::Value> out;
    const Json::Value all = ParseOrNull(body);
    for (const Json::Value& e : all["events"])
      if (e["step"].asInt() == step) out.push_back(e);
    return out;
  }
  bool WaitTracked(int step, size_t count) {
    return PumpUntil([&] { return Tracked(step).size() >= count; }, std::chrono::seconds(20));
  }

  testing_support::UiThread ui_;
  Classroom* room_ = nullptr;
  Board* board_ = nullptr;
  size_t handled_ = 0;
};

}  // namespace whiteboard_test
