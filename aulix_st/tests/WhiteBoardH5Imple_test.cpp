// The HTML5 courseware page in the real browser runtime over the stand-in's
// player page, served from http://localhost:PORT (an origin the service
// list does not name, as a courseware host's), with a kit window in the
// classroom window's place: the address with the student's role, the
// player's start and page turns both ways, steps and events, the ink and
// the shapes scrolled with the player (screenshots), the load watch, a
// refused address, refresh, and the page's end after its browser's.
#include "whiteboard/WhiteBoardH5Imple.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "testing/closed_port.h"
#include "testing/report_test_support.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_png.h"
#include "whiteboard_support.h"

using web_test::Runtime;

namespace {

using report_test::LogLines;
using whiteboard_test::Courseware;
using whiteboard_test::Heard;
using whiteboard_test::OwnerWnd;
using whiteboard_test::PumpKitUntil;
using whiteboard_test::Recorder;

int g_refused_port = 0;
std::atomic<int> g_pages_alive{0};
// Tab ids are new across the program: the stand-in keeps every test's
// events.
int g_last_tab = 0;
// What the pages handled on the UI thread, in order: a bridge call's cmd,
// or the record's name.
std::vector<std::string> g_handled;

class Page : public WhiteBoardH5Imple {
 public:
  Page(int tab_id, HWND parent) : WhiteBoardH5Imple(tab_id, parent, TabInfo{3, "slides", 2, "", {}}) {
    ++g_pages_alive;
  }
  void OnUIMessage(UIMessage* message) override {
    std::string cmd;
    json_read::Text(message->params, "cmd", &cmd);
    g_handled.push_back(message->name == "sendMessage" ? cmd : message->name);
    WhiteBoardH5Imple::OnUIMessage(message);  // may delete the page
  }

 protected:
  ~Page() override { --g_pages_alive; }
};

int Handled(const std::string& what) {
  int n = 0;
  for (const std::string& h : g_handled) n += h == what;
  return n;
}

std::string LocalUrl(const std::string& path) {
  return "http://localhost:" + std::to_string(Runtime::server()->port()) + path;
}

bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

// Pixels of `colour` in a box around a point.
int Count(const testing_support::WindowPixels& shot, int x0, int y0, int x1, int y1, uint32_t colour,
          int tolerance) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) n += Near(shot.At(x, y), colour, tolerance);
  return n;
}

class H5Page : public ::testing::Test {
 protected:
  static constexpr uint32_t kInk = 0xFF0000;     // colour index 1
  static constexpr uint32_t kShape = 0x009911;   // the shape's outline
  static constexpr uint32_t kBar = 0x2F6FB0;     // the player's title bar
  static constexpr uint32_t kPaper = 0xF4F1E8;   // the player's background

  void SetUp() override {
    g_handled.clear();
    aulix_test::UseLibrarySkin();
    ASSERT_TRUE(BiReporter::GetInstance()->Start(Runtime::server()->base_url() + "/event", 100253, 1));
    ASSERT_NE(owner_.Create(nullptr, L"classroom", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 725), nullptr);
  }
  void TearDown() override {
    for (Page* page : open_) page->Close();
    EXPECT_TRUE(PumpKitUntil([] { return g_pages_alive == 0; })) << "a page never deleted itself";
    if (IsWindow(owner_.GetHWND())) DestroyWindow(owner_.GetHWND());
    whiteboard_test::Drain();
    BiReporter::GetInstance()->Stop();
  }

  // A page on the stand-in's player, laid over the owner's client area and
  // shown, as the classroom window makes one. `id` names the player's
  // calls at the stand-in.
  Page* Open(const Json::Value& courseware, DWORD watch_ms = WhiteBoardH5Imple::kLoadWatchMs) {
    tab_ = ++g_last_tab;
    auto* page = new Page(tab_, owner_.GetHWND());
    page->delegate = &recorder_;
    page->SetCourseId("C53");
    page->set_load_watch_ms(watch_ms);
    page->SetCoursewareInfo(courseware);
    page->Move(0, 0, 1000, 725);
    page->Show();
    open_.push_back(page);
    return page;
  }
  Page* OpenPlayer(const std::string& query, DWORD watch_ms = WhiteBoardH5Imple::kLoadWatchMs) {
    const int ready = Handled("PLAYER_READY");
    Page* page = Open(Courseware({LocalUrl("/classroom/player.html?" + query)}), watch_ms);
    EXPECT_TRUE(PumpKitUntil([&] { return Handled("PLAYER_READY") > ready; })) << "the player did not load";
    return page;
  }
  void Close(Page* page) {
    open_.erase(std::remove(open_.begin(), open_.end(), page), open_.end());
    page->Close();
  }
  static void Script(Page* page, const std::string& code) { page->web_view()->ExecuteJavaScript(code); }
  // The player says `cmd` with `param` to its host.
  static void Say(Page* page, const std::string& cmd, const std::string& param) {
    Script(page, "player.send('" + cmd + "'," + JsonStringLiteral(param) + ")");
  }
  // Returns once every call the player made before it is handled.
  void Settle(Page* page) {
    Script(page, "jvs.sendMessage('MARK')");
    ++marks_;
    ASSERT_TRUE(PumpKitUntil([&] { return Handled("MARK") == marks_; }));
  }
  // The calls the player with this id heard, each as its argument list.
  static std::vector<Json::Value> Calls(const std::string& id) {
    std::vector<Json::Value> calls;
    const Json::Value reply = report_test::GetJson(*Runtime::server(), "/_test/player/scripts?id=" + id);
    for (const Json::Value& text : reply["scripts"]) {
      Json::Value args;
      EXPECT_TRUE(json_read::Parse(text.asString(), &args)) << text;
      calls.push_back(args);
    }
    return calls;
  }
  static bool WaitCalls(const std::string& id, size_t n) {
    return PumpKitUntil([&] { return Calls(id).size() >= n; });
  }
  // The classroom events of one tab that reached the stand-in, by name.
  std::vector<std::string> Events(int tab_id) {
    std::vector<std::string> names;
    const Json::Value reply = report_test::GetJson(*Runtime::server(), "/_test/analytics/events");
    for (const Json::Value& e : reply["events"]) {
      Json::Value body;
      if (!json_read::Parse(e["body"].asString(), &body)) continue;
      if (body["event_args"]["tab_id"].asString() != std::to_string(tab_id)) continue;
      names.push_back(body["event_name"].asString());
    }
    return names;
  }
  int EventCount(const std::string& name) {
    int n = 0;
    const Json::Value reply = report_test::GetJson(*Runtime::server(), "/_test/analytics/events");
    for (const Json::Value& e : reply["events"])
      n += e["body"].asString().find("\"pc.1v1.fdstudent." + name + "\"") != std::string::npos;
    return n;
  }
  testing_support::WindowPixels Screen() {
    RECT area{};
    GetWindowRect(owner_.GetHWND(), &area);
    testing_support::WindowPixels shot;
    EXPECT_TRUE(testing_support::ReadScreenPixels(area, &shot));
    return shot;
  }
  // Waits until the screen shows what `shows` looks for; `shot` is the
  // last screen read. Reads are spaced: one costs more than a message.
  bool WaitScreen(const std::function<bool(const testing_support::WindowPixels&)>& shows,
                  testing_support::WindowPixels* shot) {
    auto next = std::chrono::steady_clock::now();
    bool seen = false;  // the loop asks again after a yes
    return PumpKitUntil([&] {
      if (seen) return true;
      if (std::chrono::steady_clock::now() < next) return false;
      *shot = Screen();
      next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      seen = shows(*shot);
      return seen;
    });
  }
  void Save(const testing_support::WindowPixels& shot, const std::string& name) {
    const std::string path = aulix_test::ShotPath(name);
    ASSERT_TRUE(testing_support::WritePng(shot, path));
    std::printf("screenshot: %s\n", path.c_str());
  }

  OwnerWnd owner_;
  Recorder recorder_;
  std::vector<Page*> open_;
  int tab_ = 0;
  int marks_ = 0;
};

TEST_F(H5Page, PlayerAddressGetsTheStudentRole) {
  const std::string base = LocalUrl("/classroom/player.html");
  Json::Value single(Json::objectValue);
  single["url"] = base + "?id=single";
  struct Case {
    Json::Value courseware;
    std::string loaded;
  } cases[] = {
      {Courseware({base + "?id=7", base + "?id=8"}), base + "?id=7&role=STUDENT"},
      {Courseware({base}), base + "?role=STUDENT"},
      // The main program hands over one object, not a list.
      {single, base + "?id=single&role=STUDENT"},
  };
  for (const Case& c : cases) {
    const int ready = Handled("PLAYER_READY");
    Page* page = Open(c.courseware);
    ASSERT_TRUE(PumpKitUntil([&] { return Handled("PLAYER_READY") > ready; })) << c.loaded;
    EXPECT_EQ(page->web_view()->GetUrl(), c.loaded);
    EXPECT_EQ(page->player_address(), c.loaded);
    EXPECT_EQ(page->GetCoursewareInfo(), Courseware({c.loaded}));
    // Once per page: a second value loads nothing.
    page->SetCoursewareInfo(Courseware({base + "?id=again"}));
    EXPECT_EQ(page->player_address(), c.loaded);
    Close(page);
  }
}

TEST_F(H5Page, CoursewareOfAnyOtherShapeLoadsNothing) {
  LogLines log("WhiteBoardH5Imple.cpp");
  Json::Value not_text(Json::arrayValue);
  not_text.append(Json::Value(Json::objectValue));
  not_text[0]["url"] = 5;
  Json::Value no_url(Json::arrayValue);
  no_url.append(Json::Value(Json::objectValue));
  no_url[0]["name"] = "x";
  const Json::Value cases[] = {Json::Value(), Json::Value(Json::arrayValue), Json::Value("player.html"),
                               not_text, no_url, Courseware({""})};
  for (const Json::Value& c : cases) {
    Page* page = Open(c);
    EXPECT_EQ(page->web_view(), nullptr) << c;
    EXPECT_EQ(page->canvas(), nullptr) << c;
    EXPECT_EQ(page->player_address(), "") << c;
    EXPECT_EQ(page->load_state(), 2) << c;
    // Without a browser the page goes at once.
    const int alive = g_pages_alive;
    Close(page);
    EXPECT_EQ(g_pages_alive, alive - 1);
  }
  EXPECT_EQ(log.Starting("unmarshal h5 courseware fail").size(), 6u) << log.All();
}

TEST_F(H5Page, PlayerStartOnAFreshPage) {
  struct Case {
    int total, active, page;
  } cases[] = {{12, 1, 0}, {12, 3, 2}};
  for (const Case& c : cases) {
    recorder_.Clear();
    Page* page = OpenPlayer("id=start" + std::to_string(c.active));
    EXPECT_EQ(page->load_state(), 2);
    EXPECT_EQ(page->GetCurrentPage(), -1);
    EXPECT_EQ(page->GetPageCount(), -1);
    recorder_.Clear();
    Script(page, "player.init(" + std::to_string(c.total) + "," + std::to_string(c.active) + ")");
    Settle(page);
    EXPECT_EQ(page->load_state(), 0);
    ASSERT_EQ(recorder_.Count("status"), 1u);
    EXPECT_EQ(recorder_.Named("status")[0].values, (std::vector<double>{double(tab_), 0}));
    ASSERT_EQ(recorder_.Count("page"), 1u);
    EXPECT_EQ(recorder_.Named("page")[0].values, (std::vector<double>{double(tab_), double(c.page), 12, 0}));
    EXPECT_EQ(page->writing_area()->current_page(), c.page);
    // The canvas shows the same page: a shape goes onto it.
    page->ApplyGraphicsChange(
        0, R"({"shape":0,"uuid":"s1","color":4278229265,"width":4,"left":100,"top":100,"right":900,"bottom":900})");
    int shown_on = -1;
    for (const Json::Value& p : page->GetGraphics())
      if (p["graphics"].size() == 1) shown_on = p["page_id"].asInt();
    EXPECT_EQ(shown_on, c.page) << page->GetGraphics();
    const int tab = tab_;
    ASSERT_TRUE(PumpKitUntil([&] { return Events(tab).size() >= 2; }));
    EXPECT_EQ(Events(tab), (std::vector<std::string>{"pc.1v1.fdstudent.v2_log_load_courseware_start",
                                                     "pc.1v1.fdstudent.v2_log_load_courseware_success"}));
    Close(page);
  }
}

TEST_F(H5Page, StartThatDoesNotParseChangesNothing) {
  LogLines log("WhiteBoardH5Imple.cpp");
  Page* page = OpenPlayer("id=badstart");
  recorder_.Clear();
  Say(page, "SEND_PLAYER_INIT", "{\"totalPage\": 12,");
  Say(page, "SEND_PLAYER_SOMETHING", "{}");
  Script(page, "jvs.log('x', 'y')");
  Settle(page);
  EXPECT_EQ(page->load_state(), 2);
  EXPECT_EQ(page->GetPageCount(), -1);
  EXPECT_TRUE(recorder_.heard.empty());
  EXPECT_EQ(log.Starting("parse cmd error,{\"totalPage\": 12,").size(), 1u) << log.All();
}

// Page and step requests of the owner reach the player with a new trace
// each, also before the player has started; a teacher's event text
// arrives as it was.
TEST_F(H5Page, RequestsToThePlayerBeforeAndAfterItsStart) {
  Page* page = OpenPlayer("id=ask");
  page->GotoPage(4, 2);
  ASSERT_TRUE(WaitCalls("ask", 1));
  recorder_.Clear();
  Script(page, "player.init(12, 1)");
  ASSERT_TRUE(WaitCalls("ask", 2));
  Settle(page);
  // The start repeats the request; the owner hears page 4 at once, then
  // the player's own answer to the request.
  std::vector<Heard> pages = recorder_.Named("page");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].values[1], 4);
  EXPECT_EQ(pages[0].values[2], 12);
  EXPECT_EQ(pages[1].values, (std::vector<double>{double(tab_), 4, 12, 0}));
  EXPECT_EQ(page->writing_area()->current_page(), 4);

  page->NextStep();
  page->NextStep();
  page->PrevStep();
  const std::string event = "it's \"a\"\\b\n</script>\xE2\x80\xA8 end";
  page->SendPlayerEvent(event);
  ASSERT_TRUE(WaitCalls("ask", 6));
  Settle(page);
  EXPECT_EQ(page->current_step(), 1);
  EXPECT_EQ(recorder_.Named("page").back().values, (std::vector<double>{double(tab_), 4, 12, 1}));

  const std::vector<Json::Value> calls = Calls("ask");
  ASSERT_EQ(calls.size(), 6u);
  const std::regex trace(R"(\{"trace_id":"[0-9a-f]{8}","trace_index":0\})");
  std::set<std::string> traces;
  const struct {
    std::string action;
    int page, step;
  } asked[] = {{"goto", 5, 2}, {"goto", 5, 0}, {"nextstep", 0, 0}, {"nextstep", 0, 0}, {"prestep", 0, 0}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Json::Value& call = calls[i];
    EXPECT_EQ(call[0], "HANDLE_CHANGE_PAGE");
    EXPECT_TRUE(std::regex_match(call[1].asString(), trace)) << call[1];
    traces.insert(call[1].asString());
    EXPECT_EQ(call[2], asked[i].action);
    if (asked[i].action == "goto") {
      ASSERT_EQ(call.size(), 5u);
      EXPECT_EQ(call[3], asked[i].page);
      EXPECT_EQ(call[4], asked[i].step);
    } else {
      EXPECT_EQ(call.size(), 3u);
    }
  }
  EXPECT_EQ(traces.size(), 5u);
  ASSERT_EQ(calls[5].size(), 2u);
  EXPECT_EQ(calls[5][0], "HANDLE_PLAYER_EVENT");
  EXPECT_EQ(calls[5][1], event);
}

TEST_F(H5Page, PageAndStepMessages) {
  LogLines log("WhiteBoardH5Imple.cpp");
  Page* page = OpenPlayer("id=turns&init=12,1");
  Settle(page);
  struct Case {
    const char* cmd;
    std::string param;
    int page, count, step;  // afterwards
    bool heard;             // the owner hears a page change
    const char* logged;     // a line the page logs, or null
  } cases[] = {
      {"SEND_PLAYER_STEP", R"({"activeStep":3})", 0, 12, 3, true, nullptr},
      {"SEND_PLAYER_PAGE", R"({"activePage":3,"totalPage":12})", 2, 12, 0, true, nullptr},
      {"SEND_PLAYER_PAGE", R"({"activePage":4,"totalPage":20,"activeStep":5})", 3, 20, 0, true, nullptr},
      {"SEND_PLAYER_PAGE", R"({"activePage":"6","totalPage":"12"})", 5, 12, 0, true, nullptr},
      {"SEND_PLAYER_PAGE", R"({"totalPage":12})", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", R"({"activePage":2})", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", R"({"activePage":null,"totalPage":12})", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", R"({"activePage":true,"totalPage":12})", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", R"({"activePage":2.5,"totalPage":12})", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", R"({"activePage":[2],"totalPage":12})", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", R"({"activePage":9999999999,"totalPage":12})", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", R"([3, 12])", 5, 12, 0, false, "format error "},
      {"SEND_PLAYER_PAGE", "page 3", 5, 12, 0, false, "parse cmd error,page 3"},
      {"SEND_PLAYER_STEP", R"({"totalPage":30,"activePage":8,"activeStep":2})", 7, 30, 2, true, nullptr},
      {"SEND_PLAYER_STEP", R"({"activeStep":null,"activePage":{}})", 7, 30, 2, true, nullptr},
      {"SEND_PLAYER_STEP", "{", 7, 30, 2, false, nullptr},
      {"SEND_PLAYER_NONE", R"({"activePage":1,"totalPage":1})", 7, 30, 2, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.param);
    recorder_.Clear();
    const size_t logged = c.logged ? log.Starting(c.logged).size() : 0;
    Say(page, c.cmd, c.param);
    Settle(page);
    EXPECT_EQ(page->GetCurrentPage(), c.page);
    EXPECT_EQ(page->GetPageCount(), c.count);
    EXPECT_EQ(page->current_step(), c.step);
    ASSERT_EQ(recorder_.Count("page"), c.heard ? 1u : 0u);
    if (c.heard) {
      EXPECT_EQ(recorder_.Named("page")[0].values,
                (std::vector<double>{double(tab_), double(c.page), double(c.count), double(c.step)}));
    }
    if (c.logged) {
      EXPECT_EQ(log.Starting(c.logged).size(), logged + 1) << log.All();
    }
    // A page turn resets the scroll and tells the owner; nothing else does.
    const bool turned = std::string(c.cmd) == "SEND_PLAYER_PAGE" && c.heard;
    EXPECT_EQ(recorder_.Count("scroll"), turned ? 1u : 0u);
    if (turned) {
      EXPECT_EQ(page->writing_area()->current_page(), c.page);
      EXPECT_EQ(recorder_.Named("scroll")[0].values[0], 0);
    }
  }
}

// "scroll,320,1" at a width of 1000 moves the writing area by 200 pixels
// and the canvas by 1600 units, with the player's own content.
TEST_F(H5Page, ScrollEventsMoveTheInkAndTheShapesWithThePlayer) {
  Page* page = OpenPlayer("id=scroll&init=12,1");
  Settle(page);
  ASSERT_EQ(page->GetCurrentPage(), 0);
  // A line of the teacher's red ink at board y 2400 (pixel row 300) and a
  // green rectangle from board y 3400 (row 425).
  for (int x = 1000; x < 3000; x += 250) {
    const PenSegment ink = PenSegment::Make(0, tab_, PenSegment::kInk, PenSegment::kTeacher, 1, x, 2400, x + 250, 2400);
    page->DrawPenSegment(&ink);
  }
  page->ApplyGraphicsChange(
      0, R"({"shape":0,"uuid":"s1","color":4278229265,"width":4,"left":4600,"top":3400,"right":7000,"bottom":5000})");
  auto shows = [&](const testing_support::WindowPixels& s, int row) {
    return Count(s, 150, row - 4, 350, row + 4, kInk, 90) > 50 && Count(s, 600, row + 121, 880, row + 129, kShape, 60) > 50;
  };
  testing_support::WindowPixels shot;
  ASSERT_TRUE(WaitScreen([&](const testing_support::WindowPixels& s) {
    return shows(s, 300) && Count(s, 20, 10, 980, 50, kBar, 8) > 5000;
  }, &shot)) << "the page, the ink and the shape did not all show" << (Save(shot, "h5_page.failed.png"), "");
  Save(shot, "h5_page.png");

  recorder_.Clear();
  Script(page, "player.scroll(320)");
  Settle(page);
  EXPECT_EQ(recorder_.Named("event").at(0).text, "scroll,320,1");
  ASSERT_EQ(recorder_.Count("scroll"), 1u);
  EXPECT_EQ(recorder_.Named("scroll")[0].values[0], 1600);
  EXPECT_EQ(recorder_.Named("scroll")[0].text, "scroll,320,1");
  EXPECT_EQ(page->scroll_pixels(), 200);
  EXPECT_EQ(page->writing_area()->scroll_offset(), 200);
  EXPECT_EQ(page->canvas_scroll(), 1600);
  // The player's bar has gone up out of sight, ink and shape with it.
  ASSERT_TRUE(WaitScreen([&](const testing_support::WindowPixels& s) {
    return shows(s, 100) && !shows(s, 300) && Count(s, 20, 10, 980, 50, kBar, 8) == 0;
  }, &shot)) << "the layers did not all scroll" << (Save(shot, "h5_page_scrolled.failed.png"), "");
  Save(shot, "h5_page_scrolled.png");

  // Events that are no scroll of the player's.
  struct Case {
    std::string text;
    int pixels, canvas;  // afterwards
    bool scrolled;
  } cases[] = {
      {"scroll,320,0", 200, 1600, false},
      {"scroll,1", 200, 1600, false},
      {"scrolled,320,1", 200, 1600, false},
      {"scroll,320,1,", 200, 1600, false},
      {"page,scroll,320,1", 200, 1600, false},
      {"scroll,x,480,1", 300, 2400, true},
      {"scroll,-160,1", -100, -800, true},
      {"scroll,abc,1", 0, 0, true},
      {"scroll,99999999999,1", 1342177279, INT_MAX, true},
      {"scroll,320,1", 200, 1600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    recorder_.Clear();
    Say(page, "SEND_PLAYER_EVENT", c.text);
    Settle(page);
    ASSERT_EQ(recorder_.Count("event"), 1u);
    EXPECT_EQ(recorder_.Named("event")[0].text, c.text);
    EXPECT_EQ(recorder_.Count("scroll"), c.scrolled ? 1u : 0u);
    EXPECT_EQ(page->scroll_pixels(), c.pixels);
    EXPECT_EQ(page->writing_area()->scroll_offset(), c.pixels);
    EXPECT_EQ(page->canvas_scroll(), c.canvas);
  }

  // Sync off: the event still reaches the owner, nothing scrolls.
  page->EnableScrollSync(false);
  recorder_.Clear();
  Say(page, "SEND_PLAYER_EVENT", "scroll,640,1");
  Settle(page);
  EXPECT_EQ(recorder_.Count("event"), 1u);
  EXPECT_EQ(recorder_.Count("scroll"), 0u);
  EXPECT_EQ(page->scroll_pixels(), 200);
  page->EnableScrollSync(true);

  // The scroll follows the width, not the height.
  recorder_.Clear();
  page->Move(0, 0, 1000, 600);
  EXPECT_EQ(recorder_.Count("scroll"), 0u);
  page->Move(0, 0, 800, 725);
  ASSERT_EQ(recorder_.Count("scroll"), 1u);
  EXPECT_EQ(recorder_.Named("scroll")[0].values[0], 1600);
  EXPECT_EQ(recorder_.Named("scroll")[0].text, "scroll,320,1");
  EXPECT_EQ(page->scroll_pixels(), 160);

  // A page turn starts at the top, also for a later resize.
  recorder_.Clear();
  Say(page, "SEND_PLAYER_PAGE", R"({"activePage":2,"totalPage":12})");
  Settle(page);
  EXPECT_EQ(page->scroll_pixels(), 0);
  EXPECT_EQ(page->canvas_scroll(), 0);
  page->Move(0, 0, 1000, 725);
  EXPECT_EQ(page->scroll_pixels(), 0);
  EXPECT_EQ(recorder_.Count("scroll"), 2u);
}

TEST_F(H5Page, LoadWatchReportsAPlayerThatNeverStarts) {
  Page* page = OpenPlayer("id=watch", 200);
  ASSERT_TRUE(PumpKitUntil([&] { return recorder_.Count("status") == 1; }));
  EXPECT_EQ(recorder_.Named("status")[0].values, (std::vector<double>{double(tab_), 1}));
  EXPECT_EQ(page->load_state(), 1);
  // A player that starts later still counts as loaded.
  Script(page, "player.init(3, 1)");
  Settle(page);
  EXPECT_EQ(page->load_state(), 0);
  ASSERT_EQ(recorder_.Count("status"), 2u);
  EXPECT_EQ(recorder_.Named("status")[1].values, (std::vector<double>{double(tab_), 0}));
}

// Timers of every queue run one after another on the layer's one timer
// thread: a callback that holds it keeps the page's watch back until the
// player has started.
class TimerThreadHold {
 public:
  TimerThreadHold() {
    queue_ = CreateTimerQueue();
    CreateTimerQueueTimer(&timer_, queue_, &Hold, this, 0, 0, WT_EXECUTEDEFAULT);
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return holding_; });
  }
  ~TimerThreadHold() {
    Release();
    DeleteTimerQueueEx(queue_, INVALID_HANDLE_VALUE);
  }
  bool holding() {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  static void CALLBACK Hold(PVOID self, BOOLEAN) {
    auto* hold = static_cast<TimerThreadHold*>(self);
    std::unique_lock<std::mutex> lock(hold->mutex_);
    hold->holding_ = true;
    hold->cv_.notify_all();
    hold->cv_.wait_for(lock, std::chrono::seconds(60), [&] { return hold->released_; });
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool holding_ = false;
  bool released_ = false;
  HANDLE queue_ = nullptr;
  HANDLE timer_ = nullptr;
};

TEST_F(H5Page, LoadWatchReportsAStartedPlayerAgain) {
  TimerThreadHold hold;
  ASSERT_TRUE(hold.holding());
  Page* page = OpenPlayer("id=watched", 50);
  Script(page, "player.init(3, 1)");
  Settle(page);
  ASSERT_EQ(recorder_.Count("status"), 1u);
  hold.Release();
  ASSERT_TRUE(PumpKitUntil([&] { return recorder_.Count("status") == 2; }));
  for (const Heard& h : recorder_.Named("status")) EXPECT_EQ(h.values, (std::vector<double>{double(tab_), 0}));
  EXPECT_EQ(page->load_state(), 0);
}

TEST_F(H5Page, RefusedAddressShowsTheFailurePageOverTheBoard) {
  const int failures = EventCount("v2_error_load_courseware_fail");
  Page* page = Open(Courseware({"http://127.0.0.1:" + std::to_string(g_refused_port) + "/classroom/player.html"}));
  ASSERT_TRUE(PumpKitUntil([&] { return page->load_state() == 1; }));
  ASSERT_TRUE(PumpKitUntil([&] { return EventCount("v2_error_load_courseware_fail") == failures + 1; }));
  ASSERT_NE(page->load_failed_window(), nullptr);
  EXPECT_FALSE(IsWindowVisible(page->load_failed_window()));
  page->Hide();
  page->Show();
  EXPECT_TRUE(IsWindowVisible(page->load_failed_window()));
  RECT r{};
  GetWindowRect(page->load_failed_window(), &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1000);
  EXPECT_EQ(r.bottom, 725);
  UpdateWindow(page->load_failed_window());
  Save(Screen(), "h5_page_load_failed.png");
  page->Hide();
  EXPECT_FALSE(IsWindowVisible(page->load_failed_window()));
  page->SetDisplayMode(1);
  EXPECT_TRUE(IsWindowVisible(page->load_failed_window()));
  page->SetDisplayMode(0);
  EXPECT_FALSE(IsWindowVisible(page->load_failed_window()));
  EXPECT_EQ(page->load_state(), 0);
}

TEST_F(H5Page, RefreshIsDoneOnceTheReloadedPlayerHasLoaded) {
  Page* page = OpenPlayer("id=refresh");
  for (int i = 1; i <= 2; ++i) {
    page->Refresh();
    ASSERT_TRUE(PumpKitUntil([&] { return recorder_.Count("refresh") == static_cast<size_t>(i); }));
    EXPECT_EQ(Handled("PLAYER_READY"), i + 1);
  }
  // Nothing to reload: done at once.
  Page* empty = Open(Json::Value());
  recorder_.Clear();
  empty->Refresh();
  EXPECT_EQ(recorder_.Count("refresh"), 1u);
}

TEST_F(H5Page, ClosedPageGoesOnceItsBrowserHasClosed) {
  struct Case {
    const char* name;
    bool wait_for_player;
  } cases[] = {{"loaded", true}, {"still making its browser", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page* page = c.wait_for_player ? OpenPlayer("id=close") : Open(Courseware({LocalUrl("/classroom/player.html")}));
    if (c.wait_for_player) Script(page, "player.init(2, 1)");
    const int alive = g_pages_alive;
    Close(page);
    ASSERT_TRUE(PumpKitUntil([&] { return g_pages_alive == alive - 1; }));
  }
  // Records of the player's last calls found no page and were freed.
  whiteboard_test::Drain();
}

TEST_F(H5Page, PageWaitingForItsBrowserGoesWithItsOwner) {
  Page* page = OpenPlayer("id=owner");
  const int alive = g_pages_alive;
  Close(page);
  DestroyWindow(owner_.GetHWND());
  EXPECT_TRUE(PumpKitUntil([&] { return g_pages_alive == alive - 1; }));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_refused_port = testing_support::ClosedPort();
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
