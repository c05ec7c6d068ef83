// The HTML replay under Xvfb with the stand-in's replay page, package and
// audio: readiness in the page's own order, the replay actions and the page
// list, the play time and the pen points the page gets in both pen modes,
// page changes, seeks, markers, oversized page messages, a picture of the
// page under its overlay; and the replay entry against getCourseFile's
// replies, choosing the window.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "replay/ReplayEntry.h"
#include "replay/ui_player_html.h"
#include "sonvar.h"
#include "testing/closed_port.h"
#include "testing/ui_loop.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_lookup.h"
#include "testing/window_png.h"
#include "whiteboard/SuperClassView.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;
using web_test::Runtime;

class ui_player_htmlTestAccess {
 public:
  static WebView* View(ui_player_html* p) { return p->m_pWebView; }
  static SuperClassView* Overlay(ui_player_html* p) { return p->m_pView; }
  static bool AllReady(ui_player_html* p) { return p->m_bAllReady; }
  static bool Parsed(ui_player_html* p) { return p->m_bParsed; }
  static bool PlayerReady(ui_player_html* p) { return p->m_bPlayerReady; }
  static HWND Loading(ui_player_html* p) { return p->m_hLoading; }
  static int Duration(ui_player_html* p) { return p->m_duration; }
  static int ActivePage(ui_player_html* p) { return p->m_activePage; }
  static int NextPenIndex(ui_player_html* p) {
    std::lock_guard<std::mutex> lock(p->m_indexLock);
    return p->m_nextPenIndex;
  }
  static std::map<int, int> PageList(ui_player_html* p) {
    std::lock_guard<std::mutex> lock(p->m_dataLock);
    return p->m_pageList;
  }
  static std::vector<PenRecord> Pens(ui_player_html* p) {
    std::lock_guard<std::mutex> lock(p->m_dataLock);
    return p->m_pens;
  }
  static void SetOrders(ui_player_html* p, std::vector<OrderRecord> orders) {
    std::lock_guard<std::mutex> lock(p->m_dataLock);
    p->m_orders = std::move(orders);
    p->m_pageList.clear();
  }
  static void SendReplayActions(ui_player_html* p) { p->SendReplayActions(); }
  static const std::vector<CControlUI*>& Markers(ui_player_html* p) { return p->m_tipMarkers; }
  static void Pause(ui_player_html* p) { p->Pause(); }
  static PlyerSliderBar* Bar(ui_player_html* p) { return p->m_pSliderBar; }
  static int Position(ui_player_html* p) { return p->ReadPosition(); }
};

namespace {

using Access = ui_player_htmlTestAccess;

std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }
std::string ScreenshotPath(const std::string& name) {
  std::filesystem::create_directories(GetExeDirectory() + "/../screenshots");
  return GetExeDirectory() + "/../screenshots/" + name + ".png";
}

Json::Value Parsed(const std::string& text) {
  Json::Value v;
  json_read::Parse(text, &v);
  return v;
}

// What the page heard from its host, each call's arguments, in order.
std::vector<Json::Value> Calls(const std::string& id) {
  std::string body;
  Runtime::server()->Get("/_test/player/scripts?id=" + id, &body);
  std::vector<Json::Value> calls;
  const Json::Value reply = Parsed(body);
  for (const Json::Value& text : reply["scripts"]) calls.push_back(Parsed(text.asString()));
  return calls;
}
std::vector<Json::Value> CallsNamed(const std::string& id, const std::string& name) {
  std::vector<Json::Value> out;
  for (const Json::Value& c : Calls(id))
    if (c[0].asString() == name) out.push_back(c);
  return out;
}

std::string Point(int color, int status, int role, int x1, int y1, int x2, int y2, int page) {
  char text[192];
  std::snprintf(text, sizeof text,
                "{\"color\":%d,\"penStatus\":%d,\"role\":%d,\"x1\":%d,\"y1\":%d,\"x2\":%d,\"y2\":%d,\"pageNum\":%d}",
                color, status, role, x1, y1, x2, y2, page);
  return text;
}

class HtmlReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetHttpBaseUrl(Runtime::server()->base_url());
    setenv("SONVAR_ALSA_DEVICE", "null", 1);
    AudioPlayer::Initialize();
  }
  static void TearDownTestSuite() { AudioPlayer::Finalize(); }
  void TearDown() override {
    ui_.RunAfterPosted([&] {
      if (player_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
      player_ = nullptr;
    });
  }

  void Open(const std::string& id, const std::string& query = "") {
    id_ = id;
    ui_.Run([&] {
      player_ = new ui_player_html("C20240002", Url("/files/replay/C20240001/lesson.mp3"),
                                   Url("/files/replay/C20240002/note.zip"), "42",
                                   Url("/www/replay/player.html?id=" + id + query));
      hwnd_ = player_->Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
      player_->CenterWindow();
    });
    ASSERT_NE(hwnd_, nullptr);
  }
  bool OnUi(const std::function<bool()>& done, int seconds = 30) {
    return testing_support::PumpUntilOn(ui_, done, std::chrono::seconds(seconds));
  }
  bool Until(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  void Script(const std::string& code) {
    ui_.Run([&] { Access::View(player_)->ExecuteJavaScript(code); });
  }
  bool PageReady() {
    return Until([&] {
      for (const Json::Value& c : Calls(id_))
        if (c[0].asString() == "ready") return true;
      return false;
    });
  }
  bool SliderEnabled() {
    bool on = false;
    ui_.Run([&] { on = player_->m_PaintManager.FindControl(L"sliderPlay")->IsEnabled(); });
    return on;
  }
  // The points of every HANDLE_POINT_ARRAY call from the `from`-th on.
  std::vector<std::string> PointsSince(size_t from) {
    std::vector<std::string> points;
    std::vector<Json::Value> calls = CallsNamed(id_, "HANDLE_POINT_ARRAY");
    for (size_t i = from; i < calls.size(); ++i)
      for (const Json::Value& p : Parsed(calls[i][1].asString())) points.push_back(WriteJsonCompact(p, false));
    return points;
  }
  // The order of a point's members as the page gets them, for comparing.
  static std::string Normal(const std::string& point) { return WriteJsonCompact(Parsed(point), false); }
  // Readiness in the page's order: the parse and the audio first.
  void MakeReady(const std::string& init) {
    ASSERT_TRUE(PageReady());
    ASSERT_TRUE(OnUi([&] { return Access::Parsed(player_) && Access::PlayerReady(player_); }));
    EXPECT_FALSE(SliderEnabled());
    Script(init);
    Script("replay.begin()");
    ASSERT_TRUE(OnUi([&] { return Access::AllReady(player_); }));
    EXPECT_TRUE(SliderEnabled());
  }

  testing_support::UiThread ui_;
  ui_player_html* player_ = nullptr;
  HWND hwnd_ = nullptr;
  std::string id_;
};

TEST_F(HtmlReplay, ReadinessActionsTimerAndFilteredPoints) {
  Open("filtered");
  ASSERT_TRUE(PageReady());
  // The loading indicator goes at the first check, the audio's.
  ASSERT_TRUE(OnUi([&] { return Access::PlayerReady(player_); }));
  ui_.Run([&] { EXPECT_EQ(Access::Loading(player_), nullptr); });
  // Page messages before all are ready are not taken.
  Script("replay.page(3)");
  MakeReady("replay.init(5)");
  ui_.Run([&] { EXPECT_EQ(Access::ActivePage(player_), 0); });

  // newblank at page 2 of 5: a new page 5 after position 2.
  EXPECT_EQ(Access::PageList(player_), (std::map<int, int>{{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 3}, {5, 4}}));
  // The page records what it heard on its own time.
  std::vector<Json::Value> actions;
  ASSERT_TRUE(Until([&] {
    actions = CallsNamed(id_, "HANDLE_GET_REPLAY_ACTION");
    return !actions.empty();
  }));
  ASSERT_EQ(actions.size(), 1u);
  const Json::Value expected = Parsed(
      R"({"to":[{"action":"goto","event":"","message":"HANDLE_CHANGE_PAGE","page_id":1,"step_id":0,"time":0},)"
      R"({"action":"goto","event":"","message":"HANDLE_CHANGE_PAGE","page_id":2,"step_id":1,"time":2000},)"
      R"({"action":"goto","event":"","message":"HANDLE_CHANGE_PAGE","page_id":6,"step_id":0,"time":4000},)"
      R"({"action":"step","event":"{\"say\":\"</script>'\"}","message":"HANDLE_PLAYER_EVENT","page_id":6,)"
      R"("step_id":2,"time":5000}]})");
  EXPECT_EQ(actions[0][1], expected);
  // The pens by page, numbered as the page list numbers the pages: the
  // current list is page 1's (recorded page 0), the position without end
  // point left out.
  std::vector<PenRecord> pens = Access::Pens(player_);
  ASSERT_EQ(pens.size(), 4u);
  for (const PenRecord& r : pens) EXPECT_EQ(r.command.pageNum, 1);

  // A seek: its time with ",1", the points up to it without the hover.
  const size_t before = CallsNamed(id_, "HANDLE_POINT_ARRAY").size();
  ui_.Run([&] { player_->Seek(1); });
  ASSERT_TRUE(Until([&] { return PointsSince(before).size() >= 2; }));
  EXPECT_EQ(PointsSince(before), (std::vector<std::string>{Normal(Point(1, 1, 0, 1000, 1000, 2000, 1500, 1)),
                                                           Normal(Point(1, 3, 0, 2300, 1800, 2400, 1900, 1))}));
  std::vector<Json::Value> timers = CallsNamed(id_, "HANDLE_CHANGE_TIMER");
  ASSERT_FALSE(timers.empty());
  bool seek_timer = false;
  for (const Json::Value& t : timers) seek_timer |= t[1].asInt() == 1000 && t[2].asInt() == 1;
  EXPECT_TRUE(seek_timer);
  // The ticks tell the play time with ",0".
  ASSERT_TRUE(Until([&] {
    for (const Json::Value& t : CallsNamed(id_, "HANDLE_CHANGE_TIMER"))
      if (t[2].asInt() == 0 && t[1].asInt() > 1000) return true;
    return false;
  }));
  // Each role's last command is given to the overlay: the student's (a
  // hover, then positions) is its pointer; the teacher's last was an
  // erase, which places no pointer. No ink is kept there.
  ui_.Run([&] {
    const auto& pointers = Access::Overlay(player_)->pen_positions();
    EXPECT_EQ(pointers.count(1), 1u);
    EXPECT_EQ(pointers.count(0), 0u);
    EXPECT_TRUE(Access::Overlay(player_)->GetPaperInk().empty());
  });

  // Tip markers along the bar's track.
  ASSERT_TRUE(OnUi([&] { return Access::Markers(player_).size() == 1; }));
  ui_.Run([&] {
    RECT client{};
    GetClientRect(hwnd_, &client);
    player_->m_PaintManager.UpdateLayout();
    CControlUI* marker = Access::Markers(player_)[0];
    const int row = player_->m_PaintManager.FindControl(L"slider_bar")->GetPos().left;
    const int d = Access::Duration(player_);
    EXPECT_EQ(marker->GetPos().left - row,
              static_cast<int>(static_cast<float>(client.right - 202) * (6000.0f / (d * 1000.0f))) + 121 - 5);
    EXPECT_EQ(marker->GetTag(), 7u);
  });

  // Page changes: page 2 has a record, rebuilt to the position; a seek
  // past it queues it once.
  ui_.Run([&] { Access::Pause(player_); });
  Script("replay.page(2)");
  ASSERT_TRUE(OnUi([&] { return Access::ActivePage(player_) == 2; }));
  ASSERT_EQ(Access::Pens(player_).size(), 1u);
  const size_t at_page2 = CallsNamed(id_, "HANDLE_POINT_ARRAY").size();
  ui_.Run([&] { player_->Seek(10); });
  ASSERT_TRUE(Until([&] { return !PointsSince(at_page2).empty(); }));
  ui_.Run([&] { EXPECT_EQ(Access::NextPenIndex(player_), 1); });
  ASSERT_TRUE(Until([&] {
    for (const Json::Value& t : CallsNamed(id_, "HANDLE_CHANGE_TIMER"))
      if (t[2].asInt() == 0 && t[1].asInt() > 10300) return true;
    return false;
  }));
  EXPECT_EQ(PointsSince(at_page2), (std::vector<std::string>{Normal(Point(2, 1, 1, 3000, 3000, 4000, 3500, 2))}));
  // Page 4 has none: the list empties, the overlay keeps its ink.
  size_t kept = 0;
  ui_.Run([&] { kept = Access::Overlay(player_)->pen_positions().size(); });
  Script("replay.page(4)");
  ASSERT_TRUE(OnUi([&] { return Access::ActivePage(player_) == 4; }));
  EXPECT_TRUE(Access::Pens(player_).empty());
  ui_.Run([&] { EXPECT_EQ(Access::Overlay(player_)->pen_positions().size(), kept); });

  // 1024 bytes or more are dropped; a text that is no JSON keeps the state.
  Script("replay.send('SEND_PLAYER_PAGE', JSON.stringify({activePage: 1, pad: 'x'.repeat(1000)}))");
  Script("replay.send('SEND_PLAYER_INIT', 'not json')");
  Script("replay.page(3)");
  ASSERT_TRUE(OnUi([&] { return Access::ActivePage(player_) == 3; }));
  EXPECT_EQ(Access::PageList(player_).size(), 6u);

  // The page under its overlay and the control bar, as a screen shows
  // them: paused, with the mouse over the window, once the download toast
  // (its spinner gone with the last download) has hidden and nothing moves.
  ui_.Run([&] { Access::Pause(player_); });
  const RECT r = testing_support::WindowRect(hwnd_);
  HWND bar = nullptr, toast = nullptr;
  ui_.Run([&] {
    bar = testing_support::OwnedWindows(hwnd_, L"player_slider_bar").at(0);
    toast = testing_support::OwnedWindows(hwnd_, L"ui_toast_wnd").at(0);
    EXPECT_FALSE(testing_support::KitWindow<ui_toast_wnd>(toast)
                     ->m_PaintManager.FindControl(L"loadingLayout")
                     ->IsVisible());
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(300, 300));
  });
  ASSERT_TRUE(OnUi([&] { return IsWindowVisible(bar) && !IsWindowVisible(toast); }));
  const RECT placed = testing_support::WindowRect(bar);
  EXPECT_EQ(placed.left, r.left + 10);
  EXPECT_EQ(placed.top, r.bottom - 50);
  EXPECT_EQ(placed.right, r.right - 10);
  testing_support::WindowPixels shown, last;
  ASSERT_TRUE(Until([&] {
    last = std::move(shown);
    return testing_support::ReadScreenPixels(r, &shown) && shown.bgra == last.bgra;
  }));
  EXPECT_TRUE(testing_support::WritePng(shown, ScreenshotPath("ui_player_html")));
  // The bar's pause sign (the replay was playing when paused here: the
  // button still shows pause) is white on the bar's dark ground.
  int white = 0;
  for (int y = placed.top + 12; y < placed.top + 28; ++y)
    for (int x = placed.left + 17; x < placed.left + 30; ++x)
      white += (shown.At(x - r.left, y - r.top) & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(white, 20);
}

TEST_F(HtmlReplay, PenTrueSendsEveryPointAndDrawsThePointers) {
  Open("pens", "&pen=true");
  MakeReady("replay.init()");
  // Without totalPage the list holds only what newblank made of it.
  EXPECT_EQ(Access::PageList(player_), (std::map<int, int>{{0, 0}, {1, 1}, {2, 0}, {3, 0}}));
  const size_t before = CallsNamed(id_, "HANDLE_POINT_ARRAY").size();
  ui_.Run([&] {
    Access::Pause(player_);
    player_->Seek(2);
  });
  ASSERT_TRUE(Until([&] { return PointsSince(before).size() >= 4; }));
  EXPECT_EQ(PointsSince(before), (std::vector<std::string>{Normal(Point(1, 1, 0, 1000, 1000, 2000, 1500, 1)),
                                                           Normal(Point(2, 2, 1, 2100, 1600, 2200, 1700, 1)),
                                                           Normal(Point(1, 3, 0, 2300, 1800, 2400, 1900, 1)),
                                                           Normal(Point(2, 4, 1, 2500, 2000, 0, 0, 1))}));
  // The teacher's pointer is drawn on the overlay.
  ui_.Run([&] { EXPECT_FALSE(Access::Overlay(player_)->GetPaperInk().empty()); });

  // An INIT without totalPage and no page made: every action names page 1.
  OrderRecord a, b;
  a.action = b.action = "goto";
  a.idx = 0;
  b.idx = 7;
  b.time = 9000;
  Access::SetOrders(player_, {a, b});
  const size_t sent = CallsNamed(id_, "HANDLE_GET_REPLAY_ACTION").size();
  ui_.Run([&] { Access::SendReplayActions(player_); });
  ASSERT_TRUE(Until([&] { return CallsNamed(id_, "HANDLE_GET_REPLAY_ACTION").size() == sent + 1; }));
  for (const Json::Value& action : CallsNamed(id_, "HANDLE_GET_REPLAY_ACTION").back()[1]["to"])
    EXPECT_EQ(action["page_id"].asInt(), 1);
}

// The bar pauses at the last second; play then starts the page over at 0.
TEST_F(HtmlReplay, PlayAtTheEndStartsThePageOverFromZero) {
  Open("end");
  MakeReady("replay.init(2)");
  PlyerSliderBar* bar = nullptr;
  ui_.Run([&] {
    bar = Access::Bar(player_);
    // Not played yet: the audio tells no position of its own.
    player_->OnPosition(Access::Duration(player_) * 1000);
  });
  ASSERT_TRUE(OnUi([&] { return !bar->IsStartSelected(); }));
  auto restarted = [&] {
    for (const Json::Value& t : CallsNamed(id_, "HANDLE_CHANGE_TIMER"))
      if (t[1].asInt() == 0 && t[2].asInt() == 1) return true;
    return false;
  };
  EXPECT_FALSE(restarted());
  ui_.Run([&] { player_->Play(); });
  EXPECT_TRUE(Until(restarted));
  ui_.Run([&] { EXPECT_LT(Access::Position(player_), Access::Duration(player_) * 1000 / 2); });
}

TEST_F(HtmlReplay, AThirdPageMessageKindAndAPageThatNeverBegins) {
  Open("never");
  ASSERT_TRUE(PageReady());
  ASSERT_TRUE(OnUi([&] { return Access::Parsed(player_) && Access::PlayerReady(player_); }));
  Script("replay.init(3)");
  Script("replay.send('SEND_OTHER', '{}')");
  Script("replay.page(2)");
  // Nothing arrives that makes it ready: the slider stays off.
  ASSERT_TRUE(OnUi([&] { return Access::PageList(player_).size() == 3; }));
  EXPECT_FALSE(SliderEnabled());
  EXPECT_TRUE(CallsNamed(id_, "HANDLE_GET_REPLAY_ACTION").empty());
}

// --- The replay entry.

class ReplayEntry : public HtmlReplay {
 protected:
  void TearDown() override {
    Runtime::server()->Post("/_test/business/fail?path=/getCourseFile", "");
    SetHttpBaseUrl(Runtime::server()->base_url());
    ui_.RunAfterPosted([&] {
      for (HWND h : testing_support::OwnedWindows(nullptr, L"ui_player")) DestroyWindow(h);
    });
  }
};

TEST_F(ReplayEntry, RepliesChooseTheWindowOrTheMessage) {
  const std::string note = Url("/files/replay/C20240001/note.zip");
  const std::string audio = Url("/files/replay/C20240001/lesson.mp3");
  auto reply = [&](const std::string& data) { return R"({"success":true,"msg":"","data":)" + data + "}"; };
  auto courseware = [&](const std::string& members) {
    return reply(R"({"note":")" + note + R"(","audio":")" + audio + R"(","courseware":{)" + members + "}}");
  };
  const std::string page = R"("play_url":")" + Url("/www/replay/player.html?id=entry") + R"(")";
  struct Case {
    const char* what;
    std::string reply;  // empty: the service is down
    bool opens;
    std::string message;
    const char* window;  // "html", "audio" or ""
  } cases[] = {
      {"service down", "", false, "请求失败", ""},
      {"not JSON", "{oops", false, "请求失败", ""},
      {"success false", R"({"success":false,"msg":"课程不存在","data":{}})", false, "课程不存在", ""},
      {"success false, no msg", R"({"success":false,"data":{}})", false, "", ""},
      {"no note", reply(R"({"audio":")" + audio + R"("})"), false, "音频文件或课件资源不存在", ""},
      {"no audio", reply(R"({"note":")" + note + R"("})"), false, "音频文件或课件资源不存在", ""},
      {"type 4 with its page", courseware(R"("cover":"","dy_cw_id":42,"source_type":4,)" + page), true, "获取成功",
       "html"},
      {"type 4 without play_url", courseware(R"("cover":"x.png","dy_cw_id":42,"source_type":4)"), true, "获取成功",
       "audio"},
      {"type 2 with a page", courseware(R"("dy_cw_id":42,"source_type":2,)" + page), true, "获取成功", "audio"},
      {"type 4 as text", courseware(R"("dy_cw_id":42,"source_type":"4",)" + page), true, "获取成功", "audio"},
      {"no cover", reply(R"({"note":")" + note + R"(","audio":")" + audio + R"("})"), true, "获取成功", "audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.reply.empty()) {
      SetHttpBaseUrl("http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()));
    } else {
      SetHttpBaseUrl(Runtime::server()->base_url());
      ASSERT_EQ(Runtime::server()->Post("/_test/business/fail?path=/getCourseFile&mode=reply", c.reply), 200);
    }
    bool opened = false;
    std::string message = "unset";
    ui_.Run([&] { opened = OpenReplayWindow("C20240001", message); });
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(message, c.message);
    std::vector<HWND> windows;
    ui_.Run([&] { windows = testing_support::OwnedWindows(nullptr, L"ui_player"); });
    ASSERT_EQ(windows.size(), c.opens ? 1u : 0u);
    if (!c.opens) continue;
    ui_.Run([&] {
      HWND w = windows[0];
      const bool html = testing_support::KitWindow<ui_player_html>(w) != nullptr;
      EXPECT_EQ(html, std::string(c.window) == "html");
      EXPECT_EQ(GetParent(w), nullptr);
      wchar_t title[32] = {0};
      GetWindowTextW(w, title, 32);
      EXPECT_STREQ(title, L"录像回放");
      // Centred on the screen's work area.
      RECT r = testing_support::WindowRect(w), area{};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
      EXPECT_LE(std::abs((r.left + r.right) / 2 - (area.left + area.right) / 2), 2);
      EXPECT_LE(std::abs((r.top + r.bottom) / 2 - (area.top + area.bottom) / 2), 2);
      DestroyWindow(w);
    });
  }
  // The stand-in's own reply: the audio replay.
  Runtime::server()->Post("/_test/business/fail?path=/getCourseFile", "");
  std::string message;
  bool opened = false;
  ui_.Run([&] { opened = ReplayOpener("C20240001").OpenReplayWindow(message); });
  EXPECT_TRUE(opened);
  EXPECT_EQ(message, "获取成功");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
