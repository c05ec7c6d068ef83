// The HTML5 whiteboard in a window that plays the classroom, under Xvfb,
// with the stand-in's player page, its business replies, its files, its
// tracker and its zone server: the windows and their places, the player's
// page calls and the page list they build, the calls to the page with
// their traces, the upload QR code's download with its retries, and the
// page and the writing area lined up at two zoom levels as the screen
// shows them.
#include "kestrin/tests/whiteboard_html_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/zone/zone_message.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_png.h"
#include "testing/x11_frame.h"
#include "zone/zone_wrapper_instance.h"

// Last: Xlib's macros (None, Bool) break the names of the headers above.
#include <X11/Xlib.h>

using namespace whiteboard_test;

namespace {

static_assert(WM_WHITEBOARD_BRIDGE == 3624 && WM_WHITEBOARD_DOWNLOAD == 6025 && WM_PEN_SEGMENT == 6124,
              "the boards' message numbers");
static_assert(sizeof(PenPointRecord) == 12, "the pen record");
static_assert(std::has_virtual_destructor<WhiteBoard>::value && std::has_virtual_destructor<WhiteBoard::Delegate>::value,
              "owners delete through the interfaces");

// ---- the interface and the records, without windows

TEST_F(WhiteboardHtml, InterfaceRecordsAndBadDownloadAndReplyInput) {
  Board board(kCourse);
  WhiteBoard& wb = board;
  EXPECT_EQ(wb.GetTypeName(), "WhiteBoardHtmlImpl");
  EXPECT_EQ(wb.GetWritingArea(), nullptr);
  EXPECT_EQ(wb.GetHwnd(), nullptr);
  // Without a player the text tool tells nothing.
  wb.SetTextSize(24);
  wb.SetTextColor(3);
  wb.SetTextTool(true);

  // Every record handed over is freed, whatever is done with it (the
  // sanitizers tell a leak or a second free).
  wb.EnablePenInput(false);
  EXPECT_EQ(wb.HandleWindowMessage(WM_PEN_SEGMENT, 0, reinterpret_cast<LPARAM>(new PenPointRecord{1, 2, 2})), 0);
  wb.EnablePenInput(true);
  EXPECT_EQ(wb.HandleWindowMessage(WM_PEN_SEGMENT, 0, reinterpret_cast<LPARAM>(new PenPointRecord{1, 2, 9})), 0);
  char* text = static_cast<char*>(std::malloc(8));
  std::strcpy(text, "{}");
  EXPECT_EQ(wb.HandleWindowMessage(WM_WHITEBOARD_BRIDGE, 3, reinterpret_cast<LPARAM>(text)), 0);
  EXPECT_EQ(wb.HandleWindowMessage(WM_WHITEBOARD_BRIDGE, 2, 0), 0);
  EXPECT_EQ(wb.HandleWindowMessage(WM_USER + 1, 0, 0), 0);
  wb.QueueInk(static_cast<InkCommand*>(std::malloc(16)));

  // Download events: only ids from 10000 up retry here; others only log.
  struct Case {
    int wparam, task;
    std::map<int, int> tries;  // after the event
  } cases[] = {
      {0, 20001, {}}, {2, 20001, {}}, {1, 5, {}}, {1, -1, {}}, {1, 9999, {}}, {3, 10005, {}}, {1, 10005, {{10005, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.wparam) + " " + std::to_string(c.task));
    auto* record = new DownloadEventRecord{c.task, "http://127.0.0.1:1/x.png", "/nowhere/x.png"};
    EXPECT_EQ(wb.HandleWindowMessage(WM_WHITEBOARD_DOWNLOAD, c.wparam, reinterpret_cast<LPARAM>(record)), 0);
    EXPECT_EQ(board.qa_tries(), c.tries);
  }
  EXPECT_EQ(wb.OnDownloadEvent(1, nullptr), 0);

  // Replies that start nothing: none, another request's, not JSON, not a
  // success, no address.
  auto reply = [&](int id, const std::string& body) {
    HttpRequestResult result;
    result.body = body;
    return wb.OnHttpResponse(id, &result);
  };
  EXPECT_EQ(wb.OnHttpResponse(RSP_FLAG_GET_QRCODE, nullptr), 0);
  EXPECT_EQ(reply(RSP_FLAG_SET_TMP_DATA, R"({"success":true,"data":{"url":"http://127.0.0.1:1/q.png"}})"), 0);
  EXPECT_EQ(reply(RSP_FLAG_GET_QRCODE, "not JSON"), 0);
  EXPECT_EQ(reply(RSP_FLAG_GET_QRCODE, R"({"success":false,"msg":"忙"})"), 0);
  EXPECT_EQ(reply(RSP_FLAG_GET_QRCODE, R"({"success":"yes","data":{"url":"http://127.0.0.1:1/q.png"}})"), 0);
  EXPECT_EQ(reply(RSP_FLAG_GET_QRCODE, R"({"success":true,"data":{}})"), 0);
  EXPECT_TRUE(board.qr_path().empty());
  EXPECT_EQ(board.qa_tries().count(WhiteBoardHtmlImpl::kQrCodeTask), 0u);

  // A course id that is no plain name makes no folder and fetches nothing.
  for (const char* bad : {"", ".", "..", "../evil", "a/b", "a\\b"}) {
    SCOPED_TRACE(bad);
    Board other(bad);
    EXPECT_EQ(other.ImageFolder(), "");
    HttpRequestResult result;
    result.body = R"({"success":true,"data":{"url":"http://127.0.0.1:1/q.png"}})";
    other.OnHttpResponse(RSP_FLAG_GET_QRCODE, &result);
    EXPECT_TRUE(other.qr_path().empty());
    EXPECT_TRUE(other.qa_tries().empty());
  }
  EXPECT_FALSE(DirectoryExists(NormalizePath(ImagesFolder() + "/../evil")));
  EXPECT_EQ(board.ImageFolder(), ImagesFolder() + "/C71/");
  EXPECT_TRUE(DirectoryExists(ImagesFolder() + "/C71"));
}

// ---- windows, the player's calls, the calls to the page

TEST_F(WhiteboardHtml, WindowsOverTheClassroomAndThePlayersCalls) {
  Open();
  HWND room = nullptr, area = nullptr, view = nullptr, toast = nullptr;
  ui_.Run([&] {
    room = room_->GetHWND();
    area = board_->GetWritingArea()->GetHWND();
    view = board_->web_view()->GetHWND();
    toast = board_->loading_toast();
  });
  ASSERT_TRUE(area && view && toast);
  ui_.Run([&] {
    EXPECT_EQ(board_->GetHwnd(), area);
    // The area is a pop-up owned by the classroom, the page a child of it,
    // both at the board's rectangle; the toast is centred over them.
    EXPECT_EQ(GetParent(view), room);
    EXPECT_EQ(GetWindow(area, GW_OWNER), room);
    EXPECT_EQ(GetWindowLongW(area, GWL_STYLE) & WS_CHILD, 0);
    RECT a{}, v{}, t{};
    GetWindowRect(area, &a);
    GetWindowRect(view, &v);
    GetWindowRect(toast, &t);
    EXPECT_EQ(a.left, 52);
    EXPECT_EQ(a.top, 40);
    EXPECT_EQ(a.right - a.left, 1000);
    EXPECT_EQ(a.bottom - a.top, 725);
    EXPECT_TRUE(EqualRect(&a, &v));
    EXPECT_EQ(t.left, 52 + (1000 - 128) / 2);
    EXPECT_EQ(t.top, 40 + (725 - 128) / 2);
    EXPECT_EQ(t.right - t.left, 128);
    EXPECT_TRUE(IsWindowVisible(area) && IsWindowVisible(view) && IsWindowVisible(toast));
    EXPECT_TRUE(board_->draw_locally());
  });
  ASSERT_TRUE(PageLoaded());
  EXPECT_EQ(board_->Logged("ready")[0], std::string("?course=C71&uid=") + std::to_string(kStudent));
  ui_.Run([&] { EXPECT_EQ(board_->player_url(), Url("/player/index.html?course=C71&uid=7171")); });

  // Init: three pages, page id 1 on show, labels, toast gone, arrow on.
  Script("player.init(3, 2)");
  ASSERT_TRUE(WaitPageCalls(1));
  ui_.Run([&] {
    EXPECT_EQ(board_->pages().size(), 3);
    EXPECT_EQ(board_->cur_page_id(), 1);
    EXPECT_FALSE(IsWindow(toast));
    EXPECT_EQ(board_->loading_toast(), nullptr);
    EXPECT_TRUE(board_->GetWritingArea()->arrow_tool());
    EXPECT_FALSE(board_->GetWritingArea()->eraser_on());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(board_->pages().pages()[i].index, i);
  });
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(LabelText(L"label_current_page"), L"2");
  EXPECT_EQ(LabelText(L"lbAll"), L"3");

  // Page shown, and what leaves the state as it was.
  const std::string big_init = "{\"totalPage\":5,\"pad\":\"" + std::string(1024 - 24, 'x') + "\"}";
  ASSERT_EQ(big_init.size(), 1024u);
  std::string edge_init = big_init;
  edge_init.erase(edge_init.size() - 3, 1);  // 1023 bytes
  struct Call {
    const char* name;
    std::string text;
    bool posted;
    int pages, page_id;  // afterwards
    int area_page;       // the writing area's ink page
  } calls[] = {
      {"SEND_PLAYER_PAGE", R"({"activePage":3,"totalPage":3,"trace_id":"t","trace_index":1})", true, 3, 2, 2},
      {"SEND_PLAYER_PAGE", R"({"activePage":0})", true, 3, 2, 2},
      {"SEND_PLAYER_PAGE", R"({"activePage":9})", true, 3, 2, 2},
      {"SEND_PLAYER_PAGE", R"({"activePage":"1"})", true, 3, 2, 2},
      {"SEND_PLAYER_PAGE", "not JSON", true, 3, 2, 2},
      {"SEND_PLAYER_INIT", big_init, false, 3, 2, 2},
      {"SEND_PLAYER_INIT", R"({"totalPage":"4"})", true, 3, 2, 2},
      {"SEND_PLAYER_INIT", R"({"totalPage":-1})", true, 3, 2, 2},
      {"SEND_PLAYER_INIT", R"({"totalPage":10001})", true, 3, 2, 2},
      {"SEND_PLAYER_INIT", "[3]", true, 3, 2, 2},
      {"SEND_PLAYER_INIT", edge_init, true, 5, 2, 2},
      {"SEND_PLAYER_INIT", R"({"totalPage":3,"activePage":1})", true, 3, 0, 2},
      {"SEND_PLAYER_PAGE", R"({"activePage":1})", true, 3, 0, 0},
      {"SEND_PLAYER_CANVAS", "", false, 3, 0, 0},
      {"SEND_PLAYER_CANVAS", "[1,2]", true, 3, 0, 0},
      {"SEND_PLAYER_FINISHIADD", "", false, 3, 0, 0},
      {"NOT_A_PLAYER_CALL", "{}", false, 3, 0, 0},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(std::string(c.name) + " " + c.text.substr(0, 40));
    EXPECT_EQ(CallThenMark(c.name, c.text).size(), c.posted ? 2u : 1u);
    ui_.Run([&] {
      EXPECT_EQ(board_->pages().size(), c.pages);
      EXPECT_EQ(board_->cur_page_id(), c.page_id);
      EXPECT_EQ(board_->GetWritingArea()->current_page(), c.area_page);
    });
  }
  EXPECT_EQ(LabelText(L"label_current_page"), L"1");

  // Insertions behind page ids, one page list rule (the pages behind move
  // one page id up); readiness alone; what inserts nothing.
  struct Insert {
    std::string text;
    std::vector<int> order;  // ppt index by page id, afterwards
  } inserts[] = {
      {R"({"activePage":2,"actionType":"clone","isAllAction":0,"trace_id":"x","trace_index":2,"totalPage":4})",
       {0, 1, 3, 2}},
      {R"({"activePage":1,"actionType":"newblank"})", {0, 4, 1, 3, 2}},
      {R"({"activePage":5,"actionType":"newblank","picurl":"http://127.0.0.1:1/p.png","rotate":90})",
       {0, 4, 1, 3, 2, 5}},
      {R"({"activePage":0,"actionType":"newblank","picurl":""})", {6, 0, 4, 1, 3, 2, 5}},
      {R"({"activePage":3,"actionType":"clone","isAllAction":1})", {6, 0, 4, 1, 3, 2, 5}},
      {R"({"activePage":0,"actionType":"clone"})", {6, 0, 4, 1, 3, 2, 5}},
      {R"({"activePage":99,"actionType":"newblank"})", {6, 0, 4, 1, 3, 2, 5}},
      {R"({"activePage":2,"actionType":"rotate"})", {6, 0, 4, 1, 3, 2, 5}},
      {R"({"activePage":"2","actionType":"clone"})", {6, 0, 4, 1, 3, 2, 5}},
      {"not JSON", {6, 0, 4, 1, 3, 2, 5}},
  };
  for (const Insert& c : inserts) {
    SCOPED_TRACE(c.text);
    PageCall("SEND_PLAYER_FINISHIADD", c.text);
    ASSERT_TRUE(WaitPageCalls(1));
    EXPECT_EQ(Order(), c.order);
  }
  ui_.Run([&] {
    const auto& pages = board_->pages().pages();
    ASSERT_EQ(pages.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(pages[i].index, i);
    EXPECT_EQ(pages[3].copied, 1);
    EXPECT_EQ(pages[4].kind, 0);
    EXPECT_EQ(pages[5].kind, 7);
    EXPECT_EQ(pages[5].url, "http://127.0.0.1:1/p.png");
    EXPECT_EQ(pages[6].kind, 0);
    // Blank pages have their ink pages in the writing area.
    auto ink = board_->GetWritingArea()->GetPaperInk();
    EXPECT_TRUE(ink.count(4) && ink.count(6));
    EXPECT_TRUE(board_->player_ready());
  });
  EXPECT_EQ(LabelText(L"lbAll"), L"7");

  // Mouse mode switches the arrow off; the pen mode leaves it.
  ui_.Run([&] {
    board_->SetMode(1);
    EXPECT_TRUE(board_->GetWritingArea()->arrow_tool());
    const int changes = board_->GetWritingArea()->change_count();
    board_->SetMode(2);
    EXPECT_EQ(board_->mode(), 2);
    EXPECT_FALSE(board_->GetWritingArea()->arrow_tool());
    EXPECT_GT(board_->GetWritingArea()->change_count(), changes);
  });
}

TEST_F(WhiteboardHtml, CallsToThePageTracesEventsAndKeys) {
  ASSERT_EQ(Runtime::server()->Post("/_test/zone/scenario", ""), 200);
  Open();
  ui_.Run([&] { g_zone_wrapper.zone_frame->JoinZone(kStudent, "room-71", kCourse, "", "", 0, 1); });
  ASSERT_TRUE(WaitOnUi([&] { return room_->connected; }));
  ASSERT_TRUE(PageLoaded());
  Script("player.init(3, 1)");
  ASSERT_TRUE(WaitPageCalls(1));

  // Page numbers outside 1..3, the page on show and another user's exit
  // send nothing; the teacher's exit does.
  ui_.Run([&] {
    for (int n : {0, 4, -1, 1}) board_->GotoPage(n);
    board_->OnTeacherExit(kStudent);
    board_->OnTeacherExit(kTeacher);
  });
  ASSERT_TRUE(WaitMessages(1));
  EXPECT_EQ(Messages(), (std::vector<std::string>{R"(["HANDLE_PLAYER_EVENT","teacher,exit"])"}));

  // A page number: the canvas, then the page change; the player turns and
  // says so.
  ui_.Run([&] { board_->GotoPage(3); });
  ASSERT_TRUE(WaitMessages(3));
  EXPECT_EQ(Messages()[1], R"(["HANDLE_GET_CANVAS",""])");
  EXPECT_EQ(Messages()[2], R"(["HANDLE_CHANGE_PAGE","{\"trace_id\":\"\",\"trace_index\":1}","goto",3,0])");
  ASSERT_TRUE(WaitPageCalls(1));
  ui_.Run([&] { EXPECT_EQ(board_->cur_page_id(), 2); });
  EXPECT_EQ(LabelText(L"label_current_page"), L"3");

  // ChangePage: the page message carries the trace index + 1, the tracker
  // the index given; a trace id with a quote, a backslash and a line break
  // reaches both unchanged.
  const std::string hard = "it's a\\b\nc";
  const size_t traced = Tracked(901).size();
  ui_.Run([&] { board_->ChangePage(2, 0, 5, "goto", hard); });
  ASSERT_TRUE(WaitMessages(4));
  Json::Value args = ParseOrNull(Messages()[3]), trace;
  ASSERT_EQ(args.size(), 5u) << Messages()[3];
  EXPECT_EQ(args[0].asString(), "HANDLE_CHANGE_PAGE");
  ASSERT_TRUE(json_read::Parse(args[1].asString(), &trace));
  EXPECT_EQ(trace["trace_id"].asString(), hard);
  EXPECT_EQ(trace["trace_index"].asInt(), 6);
  EXPECT_EQ(args[2].asString(), "goto");
  EXPECT_EQ(args[3].asInt(), 3);
  EXPECT_EQ(args[4].asInt(), 0);
  // The player turns and says so.
  ASSERT_TRUE(WaitPageCalls(1));
  ui_.Run([&] { EXPECT_EQ(board_->cur_page_id(), 2); });
  ui_.Run([&] { board_->ChangePage(0, 0, 2, "nextstep", "n-1"); });
  ASSERT_TRUE(WaitMessages(5));
  EXPECT_EQ(Messages()[4], R"(["HANDLE_CHANGE_PAGE","{\"trace_id\":\"n-1\",\"trace_index\":3}","nextstep"])");
  ui_.Run([&] {
    EXPECT_EQ(board_->cur_page_id(), 2);
    EXPECT_EQ(board_->cur_step(), 0);
  });
  ASSERT_TRUE(WaitTracked(901, traced + 2));
  std::vector<Json::Value> traces = Tracked(901);
  Json::Value first = ParseOrNull(traces[traced]["text"].asString());
  EXPECT_EQ(traces[traced]["code"].asInt(), 0);
  EXPECT_EQ(first["trace_id"].asString(), hard);
  EXPECT_EQ(first["trace_index"].asInt(), 5);
  EXPECT_EQ(first["message"].asString(), "HANDLE_CHANGE_PAGE");
  EXPECT_EQ(first["params"].asString(), "'goto',3, 0");
  EXPECT_EQ(first["course_id"].asString(), kCourse);
  EXPECT_EQ(ParseOrNull(traces[traced + 1]["text"].asString())["params"].asString(), "'nextstep'");

  // Player events reach the teacher, each with its own text.
  PageCall("SEND_PLAYER_EVENT", "play,1");
  PageCall("SEND_PLAYER_EVENT", "pause,\"2\"");
  for (const char* text : {"play,1", "pause,\\\"2\\\""}) {
    SCOPED_TRACE(text);
    const std::string want = std::string("{\"MsgType\":203,\"message\":\"") + text + "\"}\n";
    EXPECT_FALSE(kavmo_test::WaitReceived(*Runtime::server(), [&](const Json::Value& e) {
                   return e["type"] == "message" && e["data"] == want;
                 }).isNull());
  }

  // Keys the host relays reach the page.
  ui_.Run([&] {
    board_->OnKeyRelay(WM_KEYDOWN, 'A', 0x001E0001);
    board_->OnKeyRelay(WM_KEYUP, 'A', static_cast<int>(0xC01E0001));
  });
  ASSERT_TRUE(board_->WaitLogged("key", 2));
  EXPECT_EQ(board_->Logged("key")[0], R"({"type":"keydown","keyCode":65})");
  EXPECT_EQ(board_->Logged("key")[1], R"({"type":"keyup","keyCode":65})");
  ui_.Run([&] { g_zone_wrapper.zone_frame->LeaveZone(); });
}

// ---- page and writing area as the screen shows them

struct Spot {
  bool found = false;
  double x = 0, y = 0;
  int count = 0;
};

bool Near(uint32_t rgb, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// The centre of the pixels `is` accepts within `radius` of (cx, cy).
Spot Centroid(const testing_support::ScreenFrame& f, int cx, int cy, int radius,
              const std::function<bool(uint32_t)>& is) {
  Spot s;
  double sx = 0, sy = 0;
  for (int y = std::max(0, cy - radius); y < std::min(f.height, cy + radius); ++y)
    for (int x = std::max(0, cx - radius); x < std::min(f.width, cx + radius); ++x)
      if (is(f.rgb[static_cast<size_t>(y) * f.width + x])) {
        sx += x;
        sy += y;
        ++s.count;
      }
  if (s.count > 0) {
    s.found = true;
    s.x = sx / s.count;
    s.y = sy / s.count;
  }
  return s;
}

TEST_F(WhiteboardHtml, PageAndWritingAreaStayLinedUpAtZoomLevelsZeroAndTwo) {
  ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
  Display* peer = XOpenDisplay(nullptr);
  ASSERT_NE(peer, nullptr);
  Open();
  ASSERT_TRUE(PageLoaded());
  Script("player.init(3, 1)");
  ASSERT_TRUE(WaitPageCalls(1));
  SuperClassView* area = nullptr;
  ui_.Run([&] { area = board_->GetWritingArea(); });
  ASSERT_TRUE(WaitOnUi([&] { return win32_GetX11Window(area->GetHWND()) && win32_GetX11Window(room_->GetHWND()); }));

  // The player's marks, in page units, and where the area puts them.
  const float marks[][2] = {{100, 100}, {400, 290}, {700, 480}};
  // The page's orange marks; the area's thin red ink, blended at its edges
  // with whatever lies under it.
  auto is_mark = [](uint32_t rgb) { return Near(rgb, 0xE0A020, 40); };
  auto is_ink = [](uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r > 100 && g < 90 && b < 90 && r > g + 60;
  };
  auto draw_crosses = [&] {
    area->ClearInk();
    for (const auto& m : marks) {
      const int x = static_cast<int>(m[0] * 8.625f), y = static_cast<int>(m[1] * 8.625f - 101.25f);
      area->DrawInkCommand(InkCommand::Make(0, InkCommand::kLine, InkCommand::kTeacher, 1, x - 50, y, x + 50, y));
      area->DrawInkCommand(InkCommand::Make(0, InkCommand::kLine, InkCommand::kTeacher, 1, x, y - 50, x, y + 50));
    }
    // The pen's marker goes to the last point: away from the marks.
    area->DrawInkCommand(InkCommand::Make(0, InkCommand::kLine, InkCommand::kTeacher, 1, 300, 4700, 320, 4700));
  };
  // Each mark the area shows: the page's mark and the area's cross have
  // one centre, where the paper mapping puts it.
  auto lined_up = [&](const std::string& name, int* checked, std::string* why) {
    ui_.Run([&] {
      for (HWND h : {room_->GetHWND(), board_->web_view()->GetHWND(), area->GetHWND()}) {
        InvalidateRect(h, nullptr, FALSE);
        UpdateWindow(h);
      }
      area->m_PaintManager.PaintNow();
    });
    testing_support::ScreenFrame frame;
    std::string error;
    if (!testing_support::ReadWholeFrame(peer, {"classroom", 0, false}, 20, &frame, &error)) {
      *why = error;
      return false;
    }
    testing_support::WindowPixels png;
    png.width = frame.width;
    png.height = frame.height;
    for (uint32_t rgb : frame.rgb)
      for (int shift : {0, 8, 16, 24}) png.bgra.push_back(shift == 24 ? 0xFF : static_cast<uint8_t>(rgb >> shift));
    testing_support::WritePng(png, ScreenshotPath(name));
    *checked = 0;
    for (const auto& m : marks) {
      float vx = 0, vy = 0;
      ui_.Run([&] { area->GetPaperMapper().PaperToView(m[0] * 8.625f, m[1] * 8.625f - 101.25f, &vx, &vy); });
      const int x = 52 + static_cast<int>(vx), y = 40 + static_cast<int>(vy);
      if (x < 52 + 30 || x > 52 + 1000 - 30 || y < 40 + 30 || y > 40 + 725 - 30) continue;
      const Spot mark = Centroid(frame, x, y, 30, is_mark), ink = Centroid(frame, x, y, 30, is_ink);
      std::ostringstream what;
      what << "mark at page (" << m[0] << ", " << m[1] << "), expected at (" << x << ", " << y << "): page "
           << mark.x << ", " << mark.y << " (" << mark.count << " px), ink " << ink.x << ", " << ink.y << " ("
           << ink.count << " px)";
      *why = what.str();
      if (mark.count < 40 || ink.count < 10) return false;
      if (std::abs(mark.x - ink.x) > 2 || std::abs(mark.y - ink.y) > 2) return false;
      if (std::abs(mark.x - x) > 3 || std::abs(mark.y - y) > 3) return false;
      ++*checked;
    }
    return true;
  };
  auto wait_lined_up = [&](const std::string& name, int want_checked) {
    int checked = 0;
    std::string why;
    bool ok = PumpUntil([&] { return lined_up(name, &checked, &why) && checked == want_checked; },
                        std::chrono::seconds(40));
    EXPECT_TRUE(ok) << name << ": " << why << ", " << checked << " marks checked";
  };

  ui_.Run(draw_crosses);
  wait_lined_up("whiteboard_html_zoom0", 3);

  // Two levels up: the page is laid out again at the paper's new size.
  std::string size;
  const size_t sizes = board_->Logged("size").size();
  ui_.Run([&] {
    area->Zoom(true);
    area->Zoom(true);
    EXPECT_EQ(area->GetPaperMapper().zoom_level, 2);
    const PaperMapper& mapper = area->GetPaperMapper();
    float x1, y1, x2, y2;
    mapper.PaperToView(mapper.paper_left, mapper.paper_top, &x1, &y1);
    mapper.PaperToView(mapper.paper_right, mapper.paper_bottom, &x2, &y2);
    size = std::to_string(static_cast<int>(x2) - static_cast<int>(x1)) + "x" +
           std::to_string(static_cast<int>(y2) - static_cast<int>(y1));
    EXPECT_EQ(area->mouse_offset_x, static_cast<int>(x1));
    EXPECT_EQ(area->mouse_offset_y, static_cast<int>(y1));
    draw_crosses();
  });
  EXPECT_TRUE(board_->signal.WaitFor(
      [&] {
        auto all = board_->LoggedLocked("size");
        return all.size() > sizes && all.back() == size;
      },
      std::chrono::seconds(30)))
      << size;
  wait_lined_up("whiteboard_html_zoom2", 2);

  Close();
  XCloseDisplay(peer);
  win32_ShutdownDisplayBackend();
}

// ---- the upload QR code

TEST_F(WhiteboardHtml, QrCodeIsAskedForAndDownloadedIntoTheCourseFolder) {
  const std::string picture = ImagesFolder() + "/C71/C71.jpg";
  std::filesystem::remove(picture);
  Open();
  ASSERT_TRUE(WaitOnUi([&] { return room_->Count("download 0 20001") == 1; }));
  ui_.Run([&] {
    ASSERT_FALSE(room_->events.empty());
    // The path came before the download ended.
    EXPECT_EQ(room_->events[0], "ready " + picture);
    EXPECT_EQ(board_->qr_path(), AnsiToWide(picture));
  });
  bool asked = false;
  for (const Json::Value& r : http_test::ReceivedRequests(*Runtime::server())) {
    if (r["path"].asString() != "/getUploadQRCode") continue;
    asked = true;
    EXPECT_EQ(ParseOrNull(r["body"].asString())["room_id"].asInt(), kRoom);
  }
  EXPECT_TRUE(asked);
  std::string served;
  ASSERT_EQ(Runtime::server()->Get("/www/qrcode.png", &served), 200);
  std::ifstream got(picture, std::ios::binary);
  std::stringstream bytes;
  bytes << got.rdbuf();
  EXPECT_FALSE(served.empty());
  EXPECT_EQ(bytes.str(), served);
}

TEST_F(WhiteboardHtml, AQrCodeThatCannotBeFetchedIsTriedTwiceThenReported) {
  const std::string failing = Url("/files/status/404");
  const std::string reply = R"({"success":true,"statusCode":0,"msg":"","data":{"url":")" + failing + "\"}}";
  ASSERT_EQ(Runtime::server()->Post("/_test/business/fail?path=/getUploadQRCode&mode=reply", reply), 200);
  const size_t reported = Tracked(802).size();
  Open();
  ASSERT_TRUE(WaitTracked(802, reported + 1));
  std::vector<Json::Value> events = Tracked(802);
  ASSERT_EQ(events.size(), reported + 1);
  EXPECT_EQ(events.back()["code"].asInt(), 1);
  EXPECT_EQ(events.back()["text"].asString(),
            R"({"failed_image_url":")" + failing + R"(","image_source":"QA","new_image_url":""})");
  // No task after the report: the downloader is stopped with the board.
  int failures = 0;
  ui_.Run([&] {
    failures = room_->Count("download 1 20001");
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(board_->qa_tries().at(WhiteBoardHtmlImpl::kQrCodeTask), 2);
    room_->board = nullptr;
    delete board_;
    board_ = nullptr;
  });
  std::string hits;
  Runtime::server()->Get("/_test/files/hits?path=/files/status/404", &hits);
  EXPECT_EQ(hits, "2");
  ui_.Run([&] { EXPECT_EQ(room_->Count("download 1 20001"), failures); });
  Runtime::server()->Post("/_test/business/fail?path=/getUploadQRCode", "");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
