// The HTML5 whiteboard through a lesson, under Xvfb, in a window that plays
// the classroom, with the stand-in's player page (its host messages come
// back as log lines), its zone server and scripted teacher, its business
// and analytics endpoints: the student's pen (the real pen engine over the
// robot pen's virtual pen) and mouse writing, the ink kept per page and
// handed to the page, the teacher's signalling and ink, the lesson's end,
// the text tool and the screenshot.
#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "BiReporter.h"
#include "classroom/class_tmp_data.h"
#include "common/json_writer.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/pen_engine_support.h"
#include "kestrin/tests/whiteboard_html_support.h"
#include "pens/RobotVirtualPen.h"
#include "testing/picture_file.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"

using namespace whiteboard_test;

namespace {

constexpr int kGuest = 7106;

std::string Hex(const InkCommand& c) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
  for (size_t i = 0; i < sizeof c; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

InkCommand FromHex(const std::string& hex) {
  InkCommand c;
  auto* bytes = reinterpret_cast<unsigned char*>(&c);
  for (size_t i = 0; i < sizeof c && i * 2 + 1 < hex.size(); ++i)
    bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
  return c;
}

// One record of the page's point array, keys in the page's order.
std::string PointJson(const InkCommand& c, int page_num) {
  char text[192];
  std::snprintf(text, sizeof text,
                "{\"color\":%d,\"penStatus\":%d,\"role\":%d,\"x1\":%d,\"y1\":%d,\"x2\":%d,\"y2\":%d,\"pageNum\":%d}",
                c.color(), c.penStatus() == 0 ? 4 : c.penStatus(), c.role(), c.x1, c.y1, c.x2, c.y2, page_num);
  return text;
}

// A lesson: the board over the classroom window, the player showing its
// pages, the student in a zone room of its own, the pen engine heard by
// the classroom window, the analytics reporter running.
class HtmlLesson : public WhiteboardHtml {
 protected:
  static void SetUpTestSuite() {
    WhiteboardHtml::SetUpTestSuite();
    engine_ = pen_test::StartEngine(false);
    ASSERT_TRUE(BiReporter::GetInstance().Start(Runtime::server()->base_url() + "/event?n=whiteboard_html"));
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    pen_test::StopEngine(engine_);
    WhiteboardHtml::TearDownTestSuite();
  }
  void TearDown() override {
    if (listening_) engine_->RemoveDelegate(room_);
    listening_ = false;
    if (joined_) ui_.Run([&] { g_zone_wrapper.zone_frame->LeaveZone(); });
    WhiteboardHtml::TearDown();
    pen_test::PlugPen(engine_, false);
  }

  // `scenario`: the teacher's lines for the room ("" for no teacher).
  void Enter(const std::string& room, int pages, int active, const std::string& scenario = "") {
    room_name_ = Unique(room);
    ASSERT_EQ(Runtime::server()->Post("/_test/zone/scenario", scenario), 200);
    Open();
    ui_.Run([&] { board_->SetTmpData(&cache_); });
    ASSERT_TRUE(PageLoaded());
    Script("player.init(" + std::to_string(pages) + ", " + std::to_string(active) + ")");
    ASSERT_TRUE(WaitPageCalls(1));
    ui_.Run([&] { g_zone_wrapper.zone_frame->JoinZone(kStudent, room_name_.c_str(), kCourse, "", "", 0, 1); });
    joined_ = true;
    ASSERT_TRUE(WaitOnUi([&] { return room_->connected; }));
  }
  // The zone server keeps what every room received: each lesson has a room
  // of its own, also when the tests run again.
  static std::string Unique(const std::string& room) {
    static int lessons = 0;
    return room + "-" + std::to_string(++lessons);
  }
  void Listen() {
    ASSERT_TRUE(pen_test::PlugPen(engine_, true));
    engine_->AddDelegate(room_, false);
    listening_ = true;
  }
  // The player says all its actions are loaded.
  void PlayerAllLoaded() {
    PageCall("SEND_PLAYER_FINISHIADD", R"({"isAllAction":1})");
    ASSERT_TRUE(WaitPageCalls(1));
  }
  // The teacher (or, with "from", another user) plays one scenario line.
  void Act(const std::string& line) {
    ASSERT_EQ(Runtime::server()->Post("/_test/zone/act?uid=" + std::to_string(kStudent), line), 200) << line;
  }
  // What the zone server received in this lesson's room, of one type.
  std::vector<Json::Value> Zone(const std::string& type) {
    std::string body;
    Runtime::server()->Get("/_test/zone/received", &body);
    std::vector<Json::Value> out;
    for (const Json::Value& e : ParseOrNull(body))
      if (e["room"].asString() == room_name_ && e["type"].asString() == type) out.push_back(e);
    return out;
  }
  std::vector<std::string> ZoneInk() {
    std::vector<std::string> out;
    for (const Json::Value& e : Zone("ink")) out.push_back(e["data"].asString());
    return out;
  }
  bool WaitZoneInk(size_t count) {
    return PumpUntil([&] { return ZoneInk().size() >= count; }, std::chrono::seconds(20));
  }
  // Classroom messages the student sent, parsed, of one MsgType.
  std::vector<Json::Value> Sent(int type) {
    std::vector<Json::Value> out;
    for (const Json::Value& e : Zone("message")) {
      Json::Value m = ParseOrNull(e["data"].asString());
      if (m["MsgType"].asInt() == type) {
        m["_receiver"] = e["receiver"];
        out.push_back(m);
      }
    }
    return out;
  }
  bool WaitSent(int type, size_t count) {
    return PumpUntil([&] { return Sent(type).size() >= count; }, std::chrono::seconds(20));
  }
  // Every message to the page from the `from`th on, parsed.
  std::vector<Json::Value> PageMessages(size_t from = 0) {
    std::vector<Json::Value> out;
    const std::vector<std::string> all = Messages();
    for (size_t i = from; i < all.size(); ++i) out.push_back(ParseOrNull(all[i]));
    return out;
  }
  // The point-array records the page got with `flag`, joined in order.
  std::vector<std::string> PagePoints(int flag, size_t from = 0) {
    std::vector<std::string> out;
    for (const Json::Value& m : PageMessages(from)) {
      if (m[0].asString() != "HANDLE_POINT_ARRAY" || m[2].asInt() != flag) continue;
      for (const Json::Value& p : ParseOrNull(m[1].asString())) out.push_back(WriteJsonCompact(p, false));
    }
    return out;
  }
  // The point array as the page's writer orders keys: compare through JSON.
  static std::vector<std::string> Canonical(const std::vector<std::string>& points) {
    std::vector<std::string> out;
    for (const std::string& p : points) out.push_back(WriteJsonCompact(ParseOrNull(p), false));
    return out;
  }
  std::vector<InkCommand> PageInk(int ppt_index) {
    std::vector<InkCommand> out;
    ui_.Run([&] {
      auto it = board_->page_ink().find(ppt_index);
      if (it != board_->page_ink().end()) out = it->second;
    });
    return out;
  }
  static std::vector<std::string> Hexes(const std::vector<InkCommand>& records) {
    std::vector<std::string> out;
    for (const InkCommand& c : records) out.push_back(Hex(c));
    return out;
  }
  // A student record as the board builds it on ppt index `page`.
  static InkCommand Student(int page, int status, int x1, int y1, int x2, int y2) {
    return InkCommand::Make(page, status, InkCommand::kStudent, 2, static_cast<uint16_t>(x1),
                            static_cast<uint16_t>(y1), static_cast<uint16_t>(x2), static_cast<uint16_t>(y2));
  }
  // Teacher ink through the zone: one segment arrives alone (1138), several
  // queued (1224).
  void TeacherInk(const std::vector<InkCommand>& segments) {
    std::string line = R"({"action":"ink","segments":[)";
    for (size_t i = 0; i < segments.size(); ++i) line += (i ? ",\"" : "\"") + Hex(segments[i]) + "\"";
    Act(line + "]}");
  }
  std::vector<Json::Value> Business(const std::string& path) {
    std::vector<Json::Value> out;
    for (const Json::Value& r : http_test::ReceivedRequests(*Runtime::server()))
      if (r["path"].asString() == path) out.push_back(ParseOrNull(r["body"].asString()));
    return out;
  }
  bool WaitBusiness(const std::string& path, size_t count) {
    return PumpUntil([&] { return Business(path).size() >= count; }, std::chrono::seconds(20));
  }
  std::vector<Json::Value> Usage(const std::string& name) { return report_test::UsageEvents(*Runtime::server(), name); }
  bool WaitUsage(const std::string& name, size_t count) {
    return PumpUntil([&] { return Usage(name).size() >= count; }, std::chrono::seconds(20));
  }

  static Stylor::Stylor* engine_;
  class_tmp_data cache_{kCourse};
  std::string room_name_;
  bool listening_ = false;
  bool joined_ = false;
};

Stylor::Stylor* HtmlLesson::engine_ = nullptr;

// The paper point of a pen point: the pen area fitted into the view, then
// the view's rule.
void PenPaper(const PaperMapper& m, int x, int y, int* px, int* py) {
  const float vx = static_cast<float>((x - 3450.0) * m.pen_fit + m.view_centre_x);
  const float vy = static_cast<float>((y - 2400.0) * m.pen_fit + m.view_centre_y);
  float fx, fy;
  m.ViewToPaper(vx, vy, &fx, &fy);
  *px = static_cast<int>(std::max(0.0f, fx));
  *py = static_cast<int>(std::max(0.0f, fy));
}

// ---- the student's pen and mouse

TEST_F(HtmlLesson, PenStrokesAndHoversReachTheZoneAndAreKeptForTheShownPage) {
  Enter("room-72-pen", 3, 2);
  Listen();
  const size_t before = Messages().size();
  // Raw units are twice the board's.
  RobotVirtualPen_Down(2000, 2000);
  RobotVirtualPen_Move(4000, 3000);
  RobotVirtualPen_Move(6000, 4000);
  RobotVirtualPen_Move(9000, 6000);
  RobotVirtualPen_Up(9000, 6000);
  RobotVirtualPen_Hover(12000, 8000);
  RobotVirtualPen_Hover(14000, 2000);
  ASSERT_TRUE(RobotVirtualPen_WaitIdle(10000));
  ASSERT_TRUE(WaitOnUi([&] { return room_->pen_points.size() >= 8; }));

  struct Point {
    int kind, x, y;
  };
  const std::vector<Point> heard = {{0, 0, 0},       {2, 2000, 1500}, {2, 3000, 2000}, {2, 4500, 3000},
                                    {1, 0, 0},       {3, 4500, 3000}, {3, 6000, 4000}, {3, 7000, 1000}};
  PaperMapper mapper;
  ui_.Run([&] {
    ASSERT_EQ(room_->pen_points.size(), heard.size());
    for (size_t i = 0; i < heard.size(); ++i) {
      EXPECT_EQ(room_->pen_points[i].kind, heard[i].kind) << i;
      if (heard[i].kind >= 2) {
        EXPECT_EQ(room_->pen_points[i].x, heard[i].x) << i;
        EXPECT_EQ(room_->pen_points[i].y, heard[i].y) << i;
      }
    }
    mapper = board_->GetWritingArea()->GetPaperMapper();
  });
  auto paper = [&](int i, int* x, int* y) { PenPaper(mapper, heard[i].x, heard[i].y, x, y); };
  int p[8][2];
  for (int i : {1, 2, 3, 5, 6, 7}) paper(i, &p[i][0], &p[i][1]);
  // Page id 1 shows ppt index 1. The first move only starts the stroke;
  // every hover starts where the pen was lifted.
  const std::vector<InkCommand> segments = {Student(1, 1, p[1][0], p[1][1], p[2][0], p[2][1]),
                                            Student(1, 1, p[2][0], p[2][1], p[3][0], p[3][1])};
  const std::vector<InkCommand> hovers = {Student(1, 2, p[5][0], p[5][1], p[6][0], p[6][1]),
                                          Student(1, 2, p[5][0], p[5][1], p[7][0], p[7][1])};
  EXPECT_EQ(segments[0].status_bits, 0x40);
  EXPECT_EQ(hovers[0].status_bits, 0x80);
  EXPECT_EQ(segments[0].role_color, 0x22);
  ASSERT_TRUE(WaitZoneInk(4));
  EXPECT_EQ(ZoneInk(), Hexes({segments[0], segments[1], hovers[0], hovers[1]}));
  // Drawn here: hovers are not kept, the pen's marker shows.
  EXPECT_EQ(Hexes(PageInk(1)), Hexes(segments));
  ui_.Run([&] { EXPECT_TRUE(board_->GetWritingArea()->pen_positions().count(InkCommand::kStudent)); });
  // The page gets the kept records with the writing area's next repaint.
  ASSERT_TRUE(PumpUntil([&] { return PagePoints(0, before).size() >= 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(PagePoints(0, before), Canonical({PointJson(segments[0], 2), PointJson(segments[1], 2)}));

  // Points of kinds the pen does not have, and points while pen input is
  // off, change nothing.
  ui_.Run([&] {
    PostPenPoint(room_->GetHWND(), 7, 100, 100);
    board_->EnablePenInput(false);
    for (int kind : {0, 2, 2, 2}) PostPenPoint(room_->GetHWND(), kind, 5000, 5000 - kind);
  });
  ui_.RunAfterPosted([&] { board_->EnablePenInput(true); });
  EXPECT_EQ(PageInk(1).size(), 2u);
}

TEST_F(HtmlLesson, WithThePageDrawingThePenTheRecordsAreItsToDraw) {
  g_classroom_info.courseware.play_url = Url("/player/index.html?course=") + kCourse + "&pen=true";
  Enter("room-72-pagepen", 3, 1);
  ui_.Run([&] { EXPECT_FALSE(board_->draw_locally()); });
  const size_t before = Messages().size();
  // The pen listener's points.
  ui_.Run([&] {
    for (auto [kind, x, y] : std::vector<std::tuple<int, int, int>>{
             {0, 0, 0}, {2, 1000, 1000}, {2, 2000, 1500}, {1, 0, 0}, {3, 3000, 3000}, {3, 3500, 2500}})
      PostPenPoint(room_->GetHWND(), kind, x, y);
  });
  PaperMapper mapper;
  ui_.RunAfterPosted([&] { mapper = board_->GetWritingArea()->GetPaperMapper(); });
  int a[2], b[2], c[2], d[2];
  PenPaper(mapper, 1000, 1000, &a[0], &a[1]);
  PenPaper(mapper, 2000, 1500, &b[0], &b[1]);
  PenPaper(mapper, 3000, 3000, &c[0], &c[1]);
  PenPaper(mapper, 3500, 2500, &d[0], &d[1]);
  const InkCommand segment = Student(0, 1, a[0], a[1], b[0], b[1]);
  const InkCommand hover = Student(0, 2, c[0], c[1], d[0], d[1]);
  // Kept, hover too; the writing area only counts a change and draws no
  // marker; its repaint hands them to the page.
  EXPECT_EQ(Hexes(PageInk(0)), Hexes({segment, hover}));
  ui_.Run([&] { EXPECT_TRUE(board_->GetWritingArea()->pen_positions().empty()); });
  ASSERT_TRUE(PumpUntil([&] { return PagePoints(0, before).size() >= 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(PagePoints(0, before), Canonical({PointJson(segment, 1), PointJson(hover, 1)}));
  ASSERT_TRUE(WaitZoneInk(2));

  // The teacher's position record on a ppt index no page shows: kept and
  // given to the page ("penStatus" 4, "pageNum" 0), then sent back as the
  // student's.
  const InkCommand position = InkCommand::Make(7, 0, InkCommand::kTeacher, 1, 300, 400, 0, 0);
  InkCommand mine = position;
  mine.set_role(InkCommand::kStudent);
  TeacherInk({position});
  ASSERT_TRUE(WaitZoneInk(3));
  EXPECT_EQ(ZoneInk().back(), Hex(mine));
  EXPECT_EQ(Hexes(PageInk(7)), Hexes({position, mine}));
  ASSERT_TRUE(PumpUntil([&] { return PagePoints(0, before).size() >= 4; }, std::chrono::seconds(20)));
  const std::vector<std::string> points = PagePoints(0, before);
  EXPECT_EQ(points[2], Canonical({R"({"color":1,"penStatus":4,"role":0,"x1":300,"y1":400,"x2":0,"y2":0,"pageNum":0})"})[0]);
  EXPECT_EQ(points[3], Canonical({PointJson(mine, 0)})[0]);

  // A position record with a second point is sent, not kept.
  const InkCommand pointed = Student(0, 0, 100, 100, 5, 0);
  ui_.Run([&] { board_->AddInk(pointed, true); });
  ASSERT_TRUE(WaitZoneInk(4));
  EXPECT_EQ(ZoneInk().back(), Hex(pointed));
  EXPECT_EQ(PageInk(0).size(), 2u);

  // The page shown again gets its whole ink with the restore flag.
  const size_t restored = Messages().size();
  PageCall("SEND_PLAYER_PAGE", R"({"activePage":1})");
  ASSERT_TRUE(PumpUntil([&] { return PagePoints(1, restored).size() >= 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(PagePoints(1, restored), Canonical({PointJson(segment, 1), PointJson(hover, 1)}));
  EXPECT_EQ(PageMessages(restored).back()[2].asInt(), 1);
}

TEST_F(HtmlLesson, TheMouseWritesInMouseModeAndReachesThePageOtherwise) {
  Enter("room-72-mouse", 3, 1);
  HWND area = nullptr;
  ui_.Run([&] { area = board_->GetWritingArea()->GetHWND(); });
  // Mode 1: the page gets the mouse where it lies under the pointer.
  ui_.Run([&] {
    SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 150));
    SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(200, 150));
  });
  ASSERT_TRUE(board_->WaitLogged("mouse", 2));
  int off_x = 0, off_y = 0;
  ui_.Run([&] {
    off_x = board_->GetWritingArea()->mouse_offset_x;
    off_y = board_->GetWritingArea()->mouse_offset_y;
  });
  Json::Value down = ParseOrNull(board_->Logged("mouse")[0]);
  EXPECT_EQ(down["type"].asString(), "mousedown");
  EXPECT_EQ(down["x"].asInt(), 200 - off_x);
  EXPECT_EQ(down["y"].asInt(), 150 - off_y);
  EXPECT_TRUE(PageInk(0).empty());

  // Mode 2: drags write, free moves hover from where they start; each
  // record lies under the pointer, at level 0 and two levels up.
  auto stroke = [&](int dx) {
    const int ys[] = {100, 140, 200};
    ui_.Run([&] {
      SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(dx + 100, 100));
      win32_SetKeyState(VK_LBUTTON, true);
      for (int y : ys) SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(dx + 120, y));
      win32_SetKeyState(VK_LBUTTON, false);
      SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(dx + 120, 200));
      for (int x : {300, 360, 420}) SendMessageW(area, WM_MOUSEMOVE, 0, MAKELPARAM(dx + x, 300));
    });
  };
  auto check = [&](const std::vector<InkCommand>& got, int dx) {
    ASSERT_EQ(got.size(), 4u);
    const POINT want[][2] = {{{dx + 120, 100}, {dx + 120, 140}},
                             {{dx + 120, 140}, {dx + 120, 200}},
                             {{dx + 300, 300}, {dx + 360, 300}},
                             {{dx + 300, 300}, {dx + 420, 300}}};
    PaperMapper m;
    ui_.Run([&] { m = board_->GetWritingArea()->GetPaperMapper(); });
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].penStatus(), i < 2 ? 1 : 2);
      EXPECT_EQ(got[i].role(), InkCommand::kStudent);
      float x1, y1, x2, y2;
      m.PaperToView(got[i].x1, got[i].y1, &x1, &y1);
      m.PaperToView(got[i].x2, got[i].y2, &x2, &y2);
      EXPECT_NEAR(x1, want[i][0].x, 1.0);
      EXPECT_NEAR(y1, want[i][0].y, 1.0);
      EXPECT_NEAR(x2, want[i][1].x, 1.0);
      EXPECT_NEAR(y2, want[i][1].y, 1.0);
    }
  };
  ui_.Run([&] { board_->SetMode(2); });
  stroke(0);
  ASSERT_TRUE(WaitZoneInk(4));
  std::vector<InkCommand> sent;
  for (const std::string& h : ZoneInk()) sent.push_back(FromHex(h));
  check(sent, 0);
  EXPECT_EQ(PageInk(0).size(), 2u);  // hovers are not kept

  // Two levels up, the paper moved: the page follows it.
  ui_.Run([&] {
    SuperClassView* a = board_->GetWritingArea();
    a->Zoom(true);
    a->Zoom(true);
    board_->SetMode(1);
    a->set_enable_move(true);
    SendMessageW(area, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(500, 400));
    SendMessageW(area, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(440, 330));
    SendMessageW(area, WM_LBUTTONUP, 0, MAKELPARAM(440, 330));
    a->set_enable_move(false);
    board_->SetMode(2);
    EXPECT_LT(a->mouse_offset_x, -10);
    EXPECT_LT(a->mouse_offset_y, -10);
  });
  stroke(200);
  ASSERT_TRUE(WaitZoneInk(8));
  sent.clear();
  for (const std::string& h : ZoneInk()) sent.push_back(FromHex(h));
  check(std::vector<InkCommand>(sent.begin() + 4, sent.end()), 200);

  // The teacher forbids mouse writing: nothing more.
  ui_.Run([&] { board_->EnableMouseDraw(false); });
  stroke(0);
  ui_.Run([&] { board_->EnableMouseDraw(true); });
  EXPECT_EQ(PageInk(0).size(), 4u);

  // Tool callbacks: a reset picks the arrow option, a change drops the
  // text option.
  ui_.Run([&] {
    room_->Option(L"optArrowSelect")->Selected(false);
    room_->Option(L"optTextSelect")->Selected(true);
    board_->OnToolChanged();
    board_->OnToolReset();
    EXPECT_TRUE(room_->Option(L"optArrowSelect")->IsSelected());
    EXPECT_FALSE(room_->Option(L"optTextSelect")->IsSelected());
  });
}

// ---- the teacher

TEST_F(HtmlLesson, TheTeachersJoinsAskForTheBoardOnceAndOnlyTheTeacherIsObeyed) {
  const std::string teacher = "{\"action\":\"teacher\",\"uid\":" + std::to_string(kTeacher) + ",\"nick\":\"T\"}\n";
  ASSERT_EQ(Runtime::server()->Post("/_test/zone/scenario", teacher), 200);
  room_name_ = Unique("room-72-join");
  Open();
  ASSERT_TRUE(PageLoaded());
  Script("player.init(3, 1)");
  ASSERT_TRUE(WaitPageCalls(1));
  PlayerAllLoaded();
  ui_.Run([&] { g_zone_wrapper.zone_frame->JoinZone(kStudent, room_name_.c_str(), kCourse, "", "", 0, 1); });
  joined_ = true;
  // The teacher comes with the room; the player is ready: 803 to the
  // teacher.
  ASSERT_TRUE(WaitSent(803, 1));
  Json::Value sync = Sent(803)[0];
  EXPECT_EQ(sync["fromid"].asInt(), kStudent);
  EXPECT_EQ(sync["toid"].asInt(), kTeacher);
  EXPECT_EQ(sync["_receiver"].asInt(), kTeacher);

  // Back again, and a second user who comes, speaks and goes: nothing.
  const size_t before = Messages().size();
  Act(R"({"action":"leave"})");
  Act(R"({"action":"join"})");
  Act("{\"action\":\"join\",\"uid\":" + std::to_string(kGuest) + ",\"nick\":\"G\"}");
  Act("{\"from\":" + std::to_string(kGuest) +
      R"(,"message":{"MsgType":201,"idx":1,"pageid":1,"url":"","rot":0,"action":"goto","stepid":0}})");
  Act("{\"action\":\"leave\",\"uid\":" + std::to_string(kGuest) + "}");
  ASSERT_TRUE(WaitOnUi([&] { return room_->exits.size() >= 2; }));
  ui_.Run([&] {
    EXPECT_EQ(room_->joins, (std::vector<int>{kTeacher, kTeacher, kGuest}));
    ASSERT_EQ(room_->dropped.size(), 1u);
    EXPECT_NE(room_->dropped[0].find("\"goto\""), std::string::npos);
    EXPECT_TRUE(board_->teacher_present());
  });
  // What the board sent after the joins is in the log behind a page event
  // sent now.
  PageCall("SEND_PLAYER_EVENT", "after-joins");
  ASSERT_TRUE(WaitSent(203, 1));
  EXPECT_EQ(Sent(803).size(), 1u);
  // The teacher's exit is the page's; the guest's is nobody's.
  ASSERT_TRUE(WaitMessages(before + 1));
  EXPECT_EQ(PageMessages(before), (std::vector<Json::Value>{ParseOrNull(R"(["HANDLE_PLAYER_EVENT","teacher,exit"])")}));

  // The state cache loaded: the board asks again while the teacher is here.
  ui_.Run([&] { board_->RequestSync(); });
  ASSERT_TRUE(WaitSent(803, 2));
}

TEST_F(HtmlLesson, TheTeachersPageActionsAndPlayerEventsBecomeTracedPageCalls) {
  Enter("room-72-pages", 3, 1, "{\"action\":\"teacher\",\"uid\":" + std::to_string(kTeacher) + "}\n");
  ASSERT_TRUE(WaitOnUi([&] { return !room_->joins.empty(); }));
  struct Case {
    std::string message;  // the MsgType 201 fields, or the whole message
    std::string page;     // what the page gets, "" for nothing
    std::string traced;   // the tracker's params, "" for no trace
    int trace_index;
  } cases[] = {
      {R"("idx":2,"pageid":2,"url":"","rot":0,"action":"goto","stepid":1,"trace_id":"t-1","trace_index":3)",
       R"(["HANDLE_CHANGE_PAGE","{\"trace_id\":\"t-1\",\"trace_index\":5}","goto",3,1])", "'goto',3, 1", 4},
      {R"("idx":2,"pageid":2,"url":"","rot":0,"action":"nextstep")",
       R"(["HANDLE_CHANGE_PAGE","{\"trace_id\":\"\",\"trace_index\":2}","nextstep"])", "'nextstep'", 1},
      {R"("idx":2,"pageid":2,"url":"","rot":0,"action":"prestep","trace_id":"t-2","trace_index":0)",
       R"(["HANDLE_CHANGE_PAGE","{\"trace_id\":\"t-2\",\"trace_index\":2}","prestep"])", "'prestep'", 1},
      {R"("idx":1,"pageid":1,"url":"","rot":0,"action":"clone","trace_id":"t-3","trace_index":6)",
       R"(["HANDLE_COPY_SLIDE","{\"trace_id\":\"t-3\",\"trace_index\":7}",2])", "2", 7},
      {R"("idx":0,"pageid":0,"url":"http://x/a'b\".png","rot":90,"action":"newblank","index":4)",
       R"(["HANDLE_NEW_SLIDE","{\"trace_id\":\"\",\"trace_index\":1}",1,"http://x/a'b\".png",90])",
       R"(1,"http://x/a'b\".png",90)", 1},
      {R"("idx":0,"pageid":0,"url":"","rot":0,"action":"newblank")",
       R"(["HANDLE_NEW_SLIDE","{\"trace_id\":\"\",\"trace_index\":1}",1])", "1", 1},
      // Ignored: no action, no url, an action the page has no call for,
      // mistyped fields.
      {R"("idx":0,"pageid":0,"url":"","rot":0)", "", "", 0},
      {R"("idx":0,"pageid":0,"rot":0,"action":"goto")", "", "", 0},
      {R"("idx":0,"pageid":0,"url":"","rot":0,"action":"rotate")", "", "", 0},
      {R"("idx":0,"pageid":"0","url":"","rot":0,"action":"goto")", "", "", 0},
      {R"("idx":0,"pageid":0,"url":"","rot":0,"action":"goto","trace_id":5,"trace_index":1)", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const size_t before = Messages().size();
    const size_t traced = Tracked(901).size();
    Act("{\"message\":{\"MsgType\":201," + c.message + "}}");
    // A player event behind it: once the page has that, it has had the
    // action's call, if any.
    Act(R"({"message":{"MsgType":202,"message":"mark"}})");
    ASSERT_TRUE(WaitOnUi([&] {
      auto all = Messages();
      return all.size() > before && all.back() == R"(["HANDLE_PLAYER_EVENT","mark"])";
    }));
    std::vector<Json::Value> got = PageMessages(before);
    got.pop_back();
    // The player turns for the goto and says so; that is its own business.
    if (c.page.empty()) {
      EXPECT_TRUE(got.empty()) << WriteJsonCompact(got[0], false);
      continue;
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], ParseOrNull(c.page));
    ASSERT_TRUE(WaitTracked(901, traced + 1));
    Json::Value trace = ParseOrNull(Tracked(901)[traced]["text"].asString());
    EXPECT_EQ(trace["params"].asString(), c.traced);
    EXPECT_EQ(trace["trace_index"].asInt(), c.trace_index);
    EXPECT_EQ(trace["course_id"].asString(), kCourse);
  }

  // Player events of both kinds reach the page as their text, whatever it
  // holds; a message that is no text, or no JSON at all, is dropped.
  const size_t before = Messages().size();
  Act(R"({"message":{"MsgType":203,"message":"a'b\"</script>\u2028"}})");
  Act(R"({"message":{"MsgType":202,"message":7}})");
  Act(R"({"message":"not JSON"})");
  Act(R"({"message":{"message":"no type"}})");
  Act(R"({"message":{"MsgType":"202","message":"typed as text"}})");
  Act(R"({"message":{"MsgType":804}})");
  Act(R"({"message":{"MsgType":111,"pen_state":1}})");
  Act(R"({"message":{"MsgType":202,"message":"last"}})");
  ASSERT_TRUE(WaitMessages(before + 2));
  EXPECT_EQ(PageMessages(before), (std::vector<Json::Value>{ParseOrNull(R"(["HANDLE_PLAYER_EVENT","a'b\"</script>\u2028"])"),
                                                            ParseOrNull(R"(["HANDLE_PLAYER_EVENT","last"])")}));
}

TEST_F(HtmlLesson, TheTeachersArrowsEraseAreasAndInk) {
  Enter("room-72-marks", 3, 1, "{\"action\":\"teacher\",\"uid\":" + std::to_string(kTeacher) + "}\n");
  ASSERT_TRUE(WaitOnUi([&] { return !room_->joins.empty(); }));
  // The arrow: drawn as the teacher's, kept in the state cache.
  Act(R"({"message":{"MsgType":101,"idx":0,"pageid":0,"x1":100,"x2":400,"y1":80,"y2":300,"clr":-65536}})");
  Act(R"({"message":{"MsgType":806,"idx":0,"pageid":0,"x1":3000,"x2":4500,"y1":2500,"y2":3500,"clr":-16776961}})");
  // Mistyped: nothing.
  Act(R"({"message":{"MsgType":101,"idx":1,"pageid":1,"x1":"100","x2":400,"y1":80,"y2":300,"clr":0}})");
  Act(R"({"message":{"MsgType":806,"idx":"x","pageid":1,"x1":1,"x2":2,"y1":3,"y2":4,"clr":0}})");
  ASSERT_TRUE(WaitBusiness("/setTmpData", 1));
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_TRUE(WaitOnUi([&] { return board_->GetWritingArea()->EraseAreaOf(0, &x1, &y1, &x2, &y2); }));
  EXPECT_EQ(x1, 3000);
  EXPECT_EQ(y2, 3500);
  ui_.Run([&] {
    SuperClassView::Arrow arrow;
    ASSERT_TRUE(board_->GetWritingArea()->ArrowOf(0, true, &arrow));
    EXPECT_EQ(arrow.x1, 100);
    EXPECT_EQ(arrow.y1, 80);
    EXPECT_EQ(arrow.x2, 400);
    EXPECT_EQ(arrow.y2, 300);
    EXPECT_EQ(static_cast<uint32_t>(arrow.color), 0xFFFF0000u);
    EXPECT_FALSE(board_->GetWritingArea()->ArrowOf(1, true, &arrow));
    EXPECT_FALSE(board_->GetWritingArea()->EraseAreaOf(1, &x1, &y1, &x2, &y2));
  });
  std::vector<Json::Value> stored = Business("/setTmpData");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["key"].asString(), std::string(kCourse) + "_Arrows");
  Json::Value arrows = ParseOrNull(Base64DecodeString(stored[0]["value"].asString()));
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0]["pageid"].asInt(), 0);
  EXPECT_EQ(arrows[0]["x2"].asInt(), 400);
  EXPECT_EQ(static_cast<uint32_t>(arrows[0]["clr"].asInt()), 0xFFFF0000u);

  // What the screen shows of the board: the page, the teacher's (yellow)
  // arrow and the erase area over it.
  testing_support::WindowPixels shot;
  const bool drawn = WaitOnUi([&] {
    RECT board{52, 40, 52 + 1000, 40 + 725};
    if (!testing_support::ReadScreenPixels(board, &shot)) return false;
    // The arrow's middle.
    float px, py;
    SuperClassView::PageToPixel(shot.width, shot.height, 250, 190, &px, &py);
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const uint32_t c = shot.At(static_cast<int>(px) + dx, static_cast<int>(py) + dy);
        if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 150 && (c & 0xFF) < 100) return true;
      }
    return false;
  });
  testing_support::WritePng(shot, ScreenshotPath("whiteboard_html_teacher_arrow"));
  EXPECT_TRUE(drawn);

  // The cache's arrows come back as the student's own.
  ui_.Run([&] {
    board_->GetWritingArea()->ClearInk();
    board_->RestoreArrows();
    SuperClassView::Arrow arrow;
    ASSERT_TRUE(board_->GetWritingArea()->ArrowOf(0, false, &arrow));
    EXPECT_EQ(arrow.x2, 400);
    EXPECT_FALSE(board_->GetWritingArea()->ArrowOf(0, true, &arrow));
  });

  // A teacher's erase (alone: 1138) is kept and mirrored as the student's,
  // on the record's own page.
  const InkCommand erase = InkCommand::Make(2, 3, InkCommand::kTeacher, 1, 100, 200, 900, 1000);
  InkCommand teachers_copy = erase;
  teachers_copy.set_role(InkCommand::kStudent);
  const InkCommand mirrored = Student(2, 3, 100, 200, 900, 1000);
  TeacherInk({erase});
  ASSERT_TRUE(WaitZoneInk(1));
  EXPECT_EQ(ZoneInk(), (std::vector<std::string>{Hex(mirrored)}));
  ASSERT_TRUE(WaitOnUi([&] { return board_->page_ink().count(2) && board_->page_ink().at(2).size() == 3; }));
  EXPECT_EQ(Hexes(PageInk(2)), Hexes({erase, mirrored, teachers_copy}));

  // Several segments come queued (1224): fetched, kept, and the shown
  // page's ink goes to the page with the restore flag.
  const size_t before = Messages().size();
  const InkCommand s1 = InkCommand::Make(0, 1, InkCommand::kTeacher, 1, 10, 20, 30, 40);
  const InkCommand s2 = InkCommand::Make(0, 2, InkCommand::kTeacher, 1, 30, 40, 50, 60);
  const InkCommand s3 = InkCommand::Make(1, 1, InkCommand::kTeacher, 1, 50, 60, 70, 80);
  TeacherInk({s1, s2, s3});
  ASSERT_TRUE(PumpUntil([&] { return !PagePoints(1, before).empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(PagePoints(1, before), Canonical({PointJson(s1, 1)}));
  EXPECT_EQ(Hexes(PageInk(0)), Hexes({s1}));  // hovers are not kept
  EXPECT_EQ(Hexes(PageInk(1)), Hexes({s3}));
  // A fetch that finds nothing queued changes nothing.
  const size_t fetched = Messages().size();
  ui_.Run([&] {
    EXPECT_EQ(board_->sent_ink_count(), 1);
    EXPECT_EQ(board_->RestoreInkFromZone(nullptr), 0);
    board_->SetTextTool(false);
  });
  ASSERT_TRUE(WaitMessages(fetched + 1));
  EXPECT_EQ(PageMessages(fetched),
            (std::vector<Json::Value>{ParseOrNull(R"(["HANDLE_PLAYER_EVENT","insert,widget,text,end"])")}));
  EXPECT_EQ(Hexes(PageInk(0)), Hexes({s1}));
}

// ---- the lesson's end and the text tool

TEST_F(HtmlLesson, TheEndReportsWrittenPagesAndTheLastPageIsShownAndStored) {
  Enter("room-72-end", 5, 1, "{\"action\":\"teacher\",\"uid\":" + std::to_string(kTeacher) + "}\n");
  ASSERT_TRUE(WaitOnUi([&] { return !room_->joins.empty(); }));
  // Ink on pages 0 and 2.
  TeacherInk({InkCommand::Make(0, 1, InkCommand::kTeacher, 1, 10, 20, 30, 40)});
  TeacherInk({InkCommand::Make(2, 1, InkCommand::kTeacher, 1, 10, 20, 30, 40)});
  ASSERT_TRUE(WaitOnUi([&] { return board_->page_ink().size() == 2; }));
  ui_.Run([&] { board_->OnEndClass(); });
  ASSERT_TRUE(WaitBusiness("/setWritePage", 1));
  Json::Value report = Business("/setWritePage")[0];
  EXPECT_EQ(report["course_id"].asString(), kCourse);
  EXPECT_EQ(report["write_page"].asInt(), 2);

  const size_t before = Messages().size();
  ui_.Run([&] {
    board_->SetSpare1(7);
    board_->ShowLastPage();
    EXPECT_EQ(board_->cur_page_id(), 4);
  });
  ASSERT_TRUE(WaitSent(201, 1));
  Json::Value shown = Sent(201)[0];
  EXPECT_EQ(shown["action"].asString(), "goto");
  EXPECT_EQ(shown["trace_id"].asString(), "110");
  EXPECT_EQ(shown["pageid"].asInt(), 4);
  EXPECT_EQ(shown["idx"].asInt(), 4);
  EXPECT_EQ(shown["stepid"].asInt(), 0);
  EXPECT_EQ(shown["url"].asString(), "");
  ASSERT_TRUE(WaitBusiness("/setTmpData", 1));
  Json::Value stored = Business("/setTmpData").back();
  EXPECT_EQ(stored["key"].asString(), std::string(kCourse) + "_ClassState");
  Json::Value state = ParseOrNull(Base64DecodeString(stored["value"].asString()));
  EXPECT_EQ(state["idx"].asInt(), 4);
  EXPECT_EQ(state["pageid"].asInt(), 4);
  EXPECT_EQ(state["stepid"].asInt(), 7);
  EXPECT_EQ(state["ts"].asInt(), 0);
  ui_.Run([&] {
    EXPECT_EQ(cache_.GetClassState().stepid, 7);
    EXPECT_EQ(cache_.GetClassState().ts, 0);
  });
  // The page itself is not told: the next message it has is a later one.
  ui_.Run([&] { board_->SetTextTool(true); });
  ASSERT_TRUE(WaitMessages(before + 1));
  EXPECT_EQ(PageMessages(before),
            (std::vector<Json::Value>{ParseOrNull(R"(["HANDLE_PLAYER_EVENT","insert,widget,text,begin"])")}));
}

TEST_F(HtmlLesson, ABoardWithoutPagesHasNoLastPage) {
  Enter("room-72-nopages", 0, 1);
  ui_.Run([&] {
    board_->ShowLastPage();
    EXPECT_EQ(board_->cur_page_id(), 0);
    EXPECT_EQ(cache_.GetClassState().pageid, -1);
  });
  // A page event sent now is the first message the zone has.
  PageCall("SEND_PLAYER_EVENT", "after");
  ASSERT_TRUE(WaitSent(203, 1));
  EXPECT_TRUE(Sent(201).empty());
}

TEST(HtmlTextStyle, ColourAndSizeCodes) {
  struct Case {
    int color, size;
    const char *color_value, *size_value, *text;
  } cases[] = {
      {1, 0, "1", "0", R"({"where":1,"type":"text","param":{"size":"small", "color":"red"}})"},
      {3, 2, "2", "2", R"({"where":1,"type":"text","param":{"size":"big", "color":"green"}})"},
      {4, 48, "3", "1", R"({"where":1,"type":"text","param":{"size":"middle", "color":"orange"}})"},
      {2, 1, "0", "1", R"({"where":1,"type":"text","param":{"size":"middle", "color":"black"}})"},
      {0, -1, "0", "1", R"({"where":1,"type":"text","param":{"size":"middle", "color":"black"}})"},
  };
  for (const Case& c : cases) {
    std::string color, size;
    EXPECT_EQ(WhiteBoardHtmlImpl::TextStyle(c.color, c.size, &color, &size), c.text);
    EXPECT_EQ(color, c.color_value);
    EXPECT_EQ(size, c.size_value);
  }
}

TEST_F(HtmlLesson, TheTextToolTellsThePageItsStyleOnceThePlayerIsReady) {
  Enter("room-72-text", 3, 1);
  const size_t clicks = Usage("entry_room.text_write.click").size();
  const size_t before = Messages().size();
  // Not ready: kept, not sent.
  ui_.Run([&] {
    board_->SetTextSize(0);
    EXPECT_EQ(board_->text_size(), 0);
  });
  PlayerAllLoaded();
  ui_.Run([&] { board_->SetTextColor(2); });
  ASSERT_TRUE(WaitMessages(before + 1));
  EXPECT_EQ(PageMessages(before),
            (std::vector<Json::Value>{ParseOrNull(
                R"(["HANDLE_NEW_WIDGET",{"where":1,"type":"text","param":{"size":"small","color":"black"}}])")}));
  ASSERT_TRUE(WaitUsage("entry_room.text_write.click", clicks + 1));
  Json::Value click = Usage("entry_room.text_write.click").back();
  EXPECT_EQ(Usage("entry_room.text_write.click").size(), clicks + 1);
  EXPECT_EQ(click["event_args"]["cid"].asString(), kCourse);
  EXPECT_EQ(click["event_args"]["tid"].asString(), std::to_string(kTeacher));
  EXPECT_EQ(click["event_args"]["color"].asString(), "0");
  EXPECT_EQ(click["event_args"]["size"].asString(), "0");

  ui_.Run([&] {
    board_->SetTextTool(true);
    board_->SetTextTool(false);
  });
  ASSERT_TRUE(WaitMessages(before + 3));
  std::vector<Json::Value> got = PageMessages(before + 1);
  EXPECT_EQ(got, (std::vector<Json::Value>{ParseOrNull(R"(["HANDLE_PLAYER_EVENT","insert,widget,text,begin"])"),
                                           ParseOrNull(R"(["HANDLE_PLAYER_EVENT","insert,widget,text,end"])")}));
}

// ---- the screenshot

TEST_F(HtmlLesson, TheScreenshotIsAJpegOfThePageOnTheDesktopOrInTheCaptureFolder) {
  Enter("room-72-shot", 3, 2);
  // The test's own home (set for it by the build, so no thread races a
  // change of the environment): its desktop first, then none.
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  if (home.find("test-data") == std::string::npos) GTEST_SKIP() << "HOME is not the test's own: " << home;
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home + "/Desktop");
  const std::string capture = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/capture/")));
  const size_t clicks = Usage("screenshot_click").size();

  auto files = [](const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.path().filename().string().rfind("brindo_capture_", 0) == 0) out.push_back(e.path().string());
    return out;
  };
  // The page has been drawn into the classroom window.
  testing_support::WindowPixels room;
  ASSERT_TRUE(WaitOnUi([&] {
    if (!testing_support::ReadWindowPixels(room_->GetHWND(), &room)) return false;
    // Page (240, 160): the page's background, off its grid and marks.
    return testing_support::NearColour(room.At(52 + 300, 40 + 200) | 0xFF000000u, 0xFFF4F7FB, 8);
  }));
  auto shoot = [&](const std::string& folder) {
    ui_.Run([&] {
      board_->Screenshot();
      ASSERT_TRUE(testing_support::ReadWindowPixels(room_->GetHWND(), &room));
    });
    std::vector<std::string> made = files(folder);
    ASSERT_EQ(made.size(), 1u) << folder;
    const std::string name = std::filesystem::path(made[0]).filename().string();
    EXPECT_EQ(name.size(), std::string("brindo_capture_20261217183000123.jpg").size()) << name;
    EXPECT_EQ(testing_support::FileHead(made[0], 3), "\xFF\xD8\xFF");
    testing_support::PictureFile jpeg = testing_support::ReadPictureFile(made[0]);
    ASSERT_EQ(jpeg.width, 1000);
    ASSERT_EQ(jpeg.height, 725);
    // The window's pixels under the page, within JPEG's loss.
    long long diff = 0;
    for (int y = 0; y < jpeg.height; y += 5)
      for (int x = 0; x < jpeg.width; x += 5) {
        const uint32_t a = jpeg.At(x, y), b = room.At(52 + x, 40 + y);
        for (int shift : {0, 8, 16}) diff += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
      }
    EXPECT_LT(diff / (200.0 * 145 * 3), 3.0);
    // Kept as PNG to look at.
    testing_support::WindowPixels look;
    look.width = jpeg.width;
    look.height = jpeg.height;
    for (size_t i = 0; i < jpeg.rgba.size(); i += 4)
      look.bgra.insert(look.bgra.end(), {jpeg.rgba[i + 2], jpeg.rgba[i + 1], jpeg.rgba[i], 0xFF});
    testing_support::WritePng(look, ScreenshotPath("whiteboard_html_screenshot"));
    std::filesystem::remove(made[0]);
  };
  shoot(home + "/Desktop");
  EXPECT_TRUE(files(capture).empty());
  std::filesystem::remove_all(home + "/Desktop");
  shoot(capture);

  std::filesystem::remove_all(home);
  ASSERT_TRUE(WaitUsage("screenshot_click", clicks + 2));
  EXPECT_EQ(Usage("screenshot_click").back()["event_args"]["cid"].asString(), kCourse);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
