// The audio replay window against the stand-in's replay package: what it
// downloads and when, its toasts, CDN fallback and failures, the pages and
// ink following the paced audio clock through ticks, seeks, play at the end
// and a speed pick, tip markers, layout, pictures and the close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/kit_window_support.h"
#include "replay/ui_player.h"
#include "testing/closed_port.h"
#include "testing/devserver_fixture.h"
#include "testing/report_test_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "whiteboard/SuperClassView.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

class ui_playerTestAccess {
 public:
  static void Tick(ui_player* p) { p->Tick(); }
  static int NextPenIndex(ui_player* p) {
    std::lock_guard<std::mutex> lock(p->m_indexLock);
    return p->m_nextPenIndex;
  }
  static SuperClassView* View(ui_player* p) { return p->m_pView; }
  static PlyerSliderBar* Bar(ui_player* p) { return p->m_pSliderBar; }
  static TopRightCornerWnd* Corner(ui_player* p) { return p->m_pCorner; }
  static bool AudioReady(ui_player* p) { return p->m_bAudioReady; }
  static int Duration(ui_player* p) { return p->m_duration; }
  static int Position(ui_player* p) { return p->ReadPosition(); }
  static int CurrentSecond(ui_player* p) { return p->m_currentSecond; }
  static int PlayState(ui_player* p) { return p->m_playState; }
  static const std::vector<CControlUI*>& Markers(ui_player* p) { return p->m_tipMarkers; }
  static std::vector<OrderRecord> Orders(ui_player* p) {
    std::lock_guard<std::mutex> lock(p->m_dataLock);
    return p->m_orders;
  }
  static void StopRender(ui_player* p) { p->StopRenderThread(); }
  static bool Rendering(ui_player* p) { return p->m_renderThread.joinable(); }
  static int RenderedPage(ui_player* p) {
    std::lock_guard<std::mutex> lock(p->m_dataLock);
    return p->m_pageNumber;
  }
};

namespace {

using Access = ui_playerTestAccess;
constexpr char kCourse[] = "C20240001";

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

size_t InkCount(SuperClassView* view) {
  size_t n = 0;
  for (const auto& page : view->GetPaperInk())
    for (const auto& role : page.second) n += role.second.size();
  return n;
}

std::string ScreenshotPath(const std::string& name) {
  std::string folder = GetExeDirectory() + "/../screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name + ".png";
}

// Pixels of the window for which `match(r, g, b)` holds, one in four.
template <class Match>
int Pixels(HWND hwnd, Match match) {
  testing_support::WindowPixels px;
  if (!testing_support::ReadWindowPixels(hwnd, &px)) return 0;
  int n = 0;
  for (int y = 0; y < px.height; y += 2)
    for (int x = 0; x < px.width; x += 2) {
      const uint32_t c = px.At(x, y);
      n += match(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF));
    }
  return n;
}
// The view is an opaque child: its surface's alpha (0 where the page was
// blitted) is not what a screen shows.
bool SaveOpaquePng(HWND hwnd, const std::string& path) {
  testing_support::WindowPixels px;
  if (!testing_support::ReadWindowPixels(hwnd, &px)) return false;
  for (size_t i = 3; i < px.bgra.size(); i += 4) px.bgra[i] = 0xFF;
  return testing_support::WritePng(px, path);
}

// A costly condition looked at every 100 ms only, so that the pump keeps
// up with the messages that come meanwhile.
std::function<bool()> Seldom(std::function<bool()> check) {
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  return [check, last] {
    const auto now = std::chrono::steady_clock::now();
    if (now - *last < std::chrono::milliseconds(100)) return false;
    *last = now;
    return check();
  };
}

// The two page pictures' grounds and the recorded ink.
bool IsYellowPage(int r, int g, int b) { return r > 240 && g > 220 && g < 240 && b > 100 && b < 140; }
bool IsGreenPage(int r, int g, int b) { return r > 130 && r < 175 && g > 200 && b > 130 && b < 175; }
bool IsRedInk(int r, int g, int b) { return r > 200 && g < 80 && b < 80; }
bool IsBlackInk(int r, int g, int b) { return r < 120 && g < 120 && b < 120; }

PenRecord Pen(uint32_t time, int page, uint16_t x) {
  PenRecord r;
  r.time = time;
  r.command = InkCommand::Make(page, InkCommand::kLine, InkCommand::kTeacher, 1, x, 1000, x + 300, 1200);
  return r;
}

OrderRecord Order(int idx, int time, std::string pic_path = "") {
  OrderRecord o;
  o.idx = idx;
  o.time = time;
  o.pic_path = std::move(pic_path);
  return o;
}

class PlayerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testing_support::DevServer();
    cdn_ = new testing_support::DevServer();
    SetHttpBaseUrl(server_->base_url());
    // Samples go nowhere, paced on the clock.
    setenv("SONVAR_ALSA_DEVICE", "null", 1);
    AudioPlayer::Initialize();
    BiReporter::GetInstance().Start(server_->base_url() + "/event?n=replay");
  }
  static void TearDownTestSuite() {
    BiReporter::GetInstance().Stop();
    AudioPlayer::Finalize();
    delete cdn_;
    delete server_;
    cdn_ = server_ = nullptr;
  }
  void SetUp() override {
    g_course_info.cdn_list.clear();
    server_->Post("/_test/business/clear", "");
  }
  void TearDown() override {
    if (player_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    Pump();
    player_ = nullptr;
  }

  static std::string Url(const std::string& name) {
    return server_->base_url() + "/files/replay/" + kCourse + "/" + name;
  }
  static long long Hits(const testing_support::DevServer& server, const std::string& name) {
    std::string body;
    server.Get("/_test/files/hits?path=/files/replay/" + std::string(kCourse) + "/" + name, &body);
    return std::atoll(body.c_str());
  }
  static std::string Folder() { return NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/replay/"))) + "/" + kCourse + "/"; }

  void Open(const std::string& audio, const std::string& note, const std::string& cover,
            const std::string& course = kCourse) {
    player_ = new ui_player(course, audio, note, cover);
    hwnd_ = player_->Create(nullptr, L"", UI_WNDSTYLE_FRAME, 0);
    ASSERT_NE(hwnd_, nullptr);
    player_->CenterWindow();
    ShowWindow(hwnd_, SW_SHOW);
  }
  void OpenPackage() { Open(Url("lesson.mp3"), Url("note.zip"), Url("cover.png")); }
  bool Until(const std::function<bool()>& done, int seconds = 30) {
    return testing_support::PumpUntil(done, std::chrono::seconds(seconds));
  }
  bool UntilAudioReady() {
    return Until([&] { return Access::AudioReady(player_) && Access::Duration(player_) > 0; });
  }
  bool UntilPicturesFetched() {
    return Until([&] {
      return FileExists(Folder() + "images/p1.png") && FileExists(Folder() + "images/p2.png") &&
             Access::Orders(player_).size() == 4;
    });
  }
  std::wstring ToastText() {
    HWND toast = nullptr;
    for (HWND h : testing_support::OwnedWindows(hwnd_, L"ui_toast_wnd"))
      if (kit_test::WindowSize(h).cx != 88) toast = h;
    auto* wnd = testing_support::KitWindow<ui_toast_wnd>(toast);
    return wnd ? kit_test::Text(wnd, L"tip") : L"";
  }

  static testing_support::DevServer* server_;
  static testing_support::DevServer* cdn_;
  ui_player* player_ = nullptr;
  HWND hwnd_ = nullptr;
};
testing_support::DevServer* PlayerWindowTest::server_ = nullptr;
testing_support::DevServer* PlayerWindowTest::cdn_ = nullptr;

TEST_F(PlayerWindowTest, DownloadsThePackageOpensTheAudioAndRecordsWhatIsDone) {
  std::filesystem::remove_all(Folder());
  report_test::LogLines log("ui_player.cpp");
  const long long before_pictures = Hits(*server_, "p1.png");
  OpenPackage();
  wchar_t cls[64] = {0}, title[64] = {0};
  GetClassNameW(hwnd_, cls, 64);
  GetWindowTextW(hwnd_, title, 64);
  EXPECT_STREQ(cls, L"ui_player");
  EXPECT_STREQ(title, L"录像回放");
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cx, 978);
  EXPECT_EQ(kit_test::WindowSize(hwnd_).cy, 720);
  EXPECT_FALSE(player_->m_PaintManager.FindControl(L"sliderPlay")->IsEnabled());

  ASSERT_TRUE(UntilAudioReady());
  EXPECT_EQ(Access::Duration(player_), 20);
  EXPECT_TRUE(player_->m_PaintManager.FindControl(L"sliderPlay")->IsEnabled());
  EXPECT_TRUE(IsWindowVisible(Access::View(player_)->GetHWND()));
  ASSERT_TRUE(UntilPicturesFetched());
  // Each page picture once, though two events name each.
  EXPECT_EQ(Hits(*server_, "p1.png") - before_pictures, 1);
  std::vector<OrderRecord> orders = Access::Orders(player_);
  EXPECT_EQ(orders[0].pic_path, Folder() + "images/p1.png");
  EXPECT_EQ(orders[3].pic_path, Folder() + "images/p2.png");

  std::vector<std::string> toasts;
  for (const auto& line : log.Starting("toast: ")) toasts.push_back(line.second.substr(7));
  EXPECT_EQ(toasts.front(), "开始下载音频及课件资源");
  for (const char* text : {"下载NOTE压缩包成功", "下载音频资源成功", "下载课件封面成功"})
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), text), toasts.end()) << text;
  // The audio is asked for only once the note package is in.
  std::ifstream requests(server_->log_path());
  std::string line, order;
  while (std::getline(requests, line)) {
    if (line.find("/note.zip") != std::string::npos) order += "N";
    if (line.find("/lesson.mp3") != std::string::npos) order += "A";
  }
  EXPECT_EQ(order.substr(order.size() - 2), "NA");
  EXPECT_TRUE(report_test::WaitFor([&] {
    Json::Value received = report_test::GetJson(*server_, "/_test/business/received")["requests"];
    for (const auto& r : received)
      if (r["path"].asString() == "/createPlayBack") return true;
    return false;
  }));
  std::ifstream record(Folder() + "hlp.xml");
  std::string hlp((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  for (const char* name : {"note.zip", "lesson.mp3", "cover.png", "p1.png", "p2.png"})
    EXPECT_NE(hlp.find(name), std::string::npos) << name;

  // Layout: the view and the corner strip.
  RECT client{};
  GetClientRect(hwnd_, &client);
  RECT view{};
  GetWindowRect(Access::View(player_)->GetHWND(), &view);
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  EXPECT_EQ(view.left - origin.x, 1);
  EXPECT_EQ(view.top - origin.y, 46);
  EXPECT_EQ(view.right - view.left, client.right - 2);
  EXPECT_EQ(view.bottom - view.top, client.bottom - 86);
  RECT corner = testing_support::WindowRect(Access::Corner(player_)->GetHWND());
  EXPECT_EQ(corner.left - origin.x, client.right - 130);
  EXPECT_EQ(corner.top - origin.y, 10);

  // Tip markers over the thin slider, at the share of the lesson.
  const auto& markers = Access::Markers(player_);
  ASSERT_EQ(markers.size(), 2u);
  player_->m_PaintManager.UpdateLayout();
  const int w = client.right;
  const int row_left = player_->m_PaintManager.FindControl(L"slider_bar")->GetPos().left;
  EXPECT_EQ(markers[0]->GetPos().left - row_left, static_cast<int>(w * (3000.0f / 20000.0f)) - 5);
  EXPECT_EQ(markers[1]->GetPos().left - row_left, static_cast<int>(w * (9000.0f / 20000.0f)) - 5);
  EXPECT_EQ(markers[0]->GetTag(), 4u);
  EXPECT_EQ(markers[1]->GetToolTip().str(), L"\"讲\" <b>&");

  // Pictures at known positions: the first page with the teacher's stroke,
  // then the second page with the student's.
  SuperClassView* v = Access::View(player_);
  // Paused as soon as the render thread has the page, before it is shown:
  // each page lasts one second past its seek (the lesson turns back to the
  // first page at 12 s), and a slow paint of it must not let the replay
  // play on into the next.
  auto seek_and_pause = [&](int second, int page) {
    player_->Seek(second);
    const bool turned = report_test::WaitFor([&] { return Access::RenderedPage(player_) == page; });
    player_->Pause();
    return turned;
  };
  ASSERT_TRUE(seek_and_pause(5, 0));
  ASSERT_TRUE(Until([&] { return v->current_page() == 0 && InkCount(v) >= 20; }));
  EXPECT_LE(InkCount(v), 21u);  // the seek's 20, and its last once more from a tick
  Pump();
  // The page picture fades in: wait for it and the ink before the picture.
  EXPECT_TRUE(Until(Seldom([&] {
    return Pixels(v->GetHWND(), IsYellowPage) > 5000 && Pixels(v->GetHWND(), IsRedInk) > 40;
  })));
  ASSERT_TRUE(SaveOpaquePng(v->GetHWND(), ScreenshotPath("ui_player_page1_5s")));
  ASSERT_TRUE(seek_and_pause(11, 1));
  ASSERT_TRUE(Until([&] { return v->current_page() == 1; }));
  Pump();
  EXPECT_TRUE(Until(Seldom([&] {
    return Pixels(v->GetHWND(), IsGreenPage) > 5000 && Pixels(v->GetHWND(), IsBlackInk) > 40;
  })));
  ASSERT_TRUE(SaveOpaquePng(v->GetHWND(), ScreenshotPath("ui_player_page2_11s")));

  // A speed pick goes on from the same second, with its toast.
  const int at = Access::Position(player_);
  player_->SetSpeed1_5();
  EXPECT_EQ(Access::PlayState(player_), 1);
  EXPECT_GE(Access::Position(player_), at / 1000 * 1000);
  std::vector<HWND> speed;
  for (HWND h : testing_support::OwnedWindows(hwnd_, L"ui_toast_wnd"))
    if (kit_test::WindowSize(h).cx == 88 && kit_test::WindowSize(h).cy == 48) speed.push_back(h);
  ASSERT_EQ(speed.size(), 1u);
  EXPECT_EQ(kit_test::Text(testing_support::KitWindow<ui_toast_wnd>(speed[0]), L"tip"), L"1.5x    ");
  ASSERT_TRUE(Until([&] { return Access::Position(player_) >= at / 1000 * 1000 + 500; }));

  // Closing stops the downloads, then the player, then the render thread.
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(Until([&] { return !IsWindow(hwnd_); }));
  player_ = nullptr;
  std::vector<std::string> steps;
  for (const char* step : {"stop begin", "m_downloader  stop", "ffplayer   stop", "render engine   stop"})
    steps.push_back(log.Starting(step).empty() ? "" : step);
  EXPECT_EQ(steps, (std::vector<std::string>{"stop begin", "m_downloader  stop", "ffplayer   stop",
                                               "render engine   stop"}));

  // Opened again: nothing recorded done is fetched, the cover shows at once.
  const long long note_hits = Hits(*server_, "note.zip"), audio_hits = Hits(*server_, "lesson.mp3");
  const long long cover_hits = Hits(*server_, "cover.png"), picture_hits = Hits(*server_, "p2.png");
  std::filesystem::remove(Folder() + "lesson.mp3");
  OpenPackage();
  EXPECT_NE(Access::View(player_)->picture(), nullptr);
  ASSERT_TRUE(UntilAudioReady());
  ASSERT_TRUE(UntilPicturesFetched());
  EXPECT_EQ(Hits(*server_, "note.zip"), note_hits);
  EXPECT_EQ(Hits(*server_, "cover.png"), cover_hits);
  EXPECT_EQ(Hits(*server_, "p2.png"), picture_hits);
  // The deleted audio comes again.
  EXPECT_EQ(Hits(*server_, "lesson.mp3"), audio_hits + 1);
}

TEST_F(PlayerWindowTest, ProgressFallbackAndFailures) {
  report_test::LogLines log("ui_player.cpp");
  const std::string course = "C_fail";
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/files/replay/" +
                           kCourse + "/";
  // The audio from a dead host, found on the second stand-in.
  g_course_info.cdn_list = {cdn_->base_url() + "/files/replay/" + kCourse + "/"};
  const long long cdn_audio = Hits(*cdn_, "lesson.mp3");
  Open(dead + "lesson.mp3", Url("note.zip"), Url("cover.png"), course);
  ASSERT_TRUE(UntilAudioReady());
  EXPECT_EQ(Hits(*cdn_, "lesson.mp3"), cdn_audio + 1);
  EXPECT_FALSE(log.Starting("try new url:" + cdn_->base_url()).empty());

  // Progress texts; a total of 0 shows nothing.
  struct Progress {
    int total, received, task;
    std::wstring text;
  } progress[] = {
      {1024, 512, ui_player::kAudioTask, L"正在下载音频资源...50%"},
      {0, 0, ui_player::kAudioTask, L"正在下载音频资源...50%"},
      {3, 1, ui_player::kNoteTask, L"正在下载压缩包...33%"},
      {10, 10, ui_player::kCoverTask, L"正在下载课件封面..."},
      {10, 5, 0, L"正在下载课件封面..."},
  };
  for (const Progress& p : progress) {
    player_->OnDownloadProgress(p.total, p.received, p.task, "", "");
    Pump();
    EXPECT_EQ(ToastText(), p.text);
  }
  DestroyWindow(hwnd_);
  Pump();

  // No candidate left: the usage event and the failure toasts.
  g_course_info.cdn_list.clear();
  struct Failure {
    std::string audio, note;
    const char* toast;
  } failures[] = {
      {dead + "lesson.mp3", Url("note.zip"), "下载音频资源失败"},
      {Url("lesson.mp3"), dead + "note.zip", "下载NOTE压缩包失败"},
      // Not audio at all: the open fails and the controls stay off.
      {Url("p1.png"), Url("note.zip"), "播放声音文件失败，请检查声音输出设备。"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.toast);
    const size_t events = report_test::UsageEvents(*server_, "no_internet_pv").size();
    std::filesystem::remove_all(NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/replay/"))) + "/" + course);
    Open(f.audio, f.note, Url("cover.png"), course);
    ASSERT_TRUE(Until([&] { return !log.Starting(std::string("toast: ") + f.toast).empty(); }));
    EXPECT_FALSE(Access::AudioReady(player_));
    EXPECT_FALSE(player_->m_PaintManager.FindControl(L"sliderPlay")->IsEnabled());
    if (f.toast != std::string("播放声音文件失败，请检查声音输出设备。")) {
      EXPECT_TRUE(report_test::WaitFor(
          [&] { return report_test::UsageEvents(*server_, "no_internet_pv").size() == events + 1; }));
    }
    DestroyWindow(hwnd_);
    Pump();
  }

  // A damaged note package: no pages are fetched.
  Open(Url("lesson.mp3"), Url("damaged.zip"), Url("cover.png"), "C_damaged");
  ASSERT_TRUE(Until([&] { return !log.Starting("parse file error").empty(); }));
  EXPECT_TRUE(Access::Orders(player_).empty());
  EXPECT_FALSE(DirectoryExists(NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/replay/"))) +
                               "/C_damaged/images"));
  DestroyWindow(hwnd_);
  Pump();

  // A course id that is no plain folder name fetches nothing.
  const long long notes = Hits(*server_, "note.zip");
  const std::string outside = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/"))) + "/C1";
  std::filesystem::remove_all(outside);
  Open(Url("lesson.mp3"), Url("note.zip"), Url("cover.png"), "../C1");
  Pump();
  EXPECT_EQ(Hits(*server_, "note.zip"), notes);
  EXPECT_FALSE(std::filesystem::exists(outside));
}

// Pages and ink against positions, through the window's own tick and seek,
// with lists handed over as the parser would.
TEST_F(PlayerWindowTest, PagesAndInkFollowThePosition) {
  Open("", "", "", "C_timing");
  SuperClassView* view = Access::View(player_);
  MoveWindow(view->GetHWND(), 1, 46, 900, 600, TRUE);
  ShowWindow(view->GetHWND(), SW_SHOW);
  Pump();
  std::vector<OrderRecord> orders = {Order(4, 1000), Order(5, 2000), Order(6, 3000)};
  std::vector<PenRecord> pens = {Pen(100, 4, 100), Pen(200, 4, 500), Pen(300, 4, 900)};
  std::vector<TipRecord> tips;
  player_->OnParseFinished(true, orders, pens, tips);
  Pump();

  // Records at 100, 200, 300 and a tick at 250.
  player_->OnPosition(250);
  Access::Tick(player_);
  Pump();
  EXPECT_EQ(Access::NextPenIndex(player_), 2);
  EXPECT_EQ(InkCount(view), 2u);

  // Before the first event its page, from the last event's time the last;
  // at an event's own time the page before it still shows.
  struct PageCase {
    int position;
    int page;
  } pages[] = {{0, 4}, {999, 4}, {1500, 4}, {2000, 4}, {2001, 5}, {2999, 5}, {3000, 6}, {90000, 6}};
  for (const PageCase& c : pages) {
    SCOPED_TRACE(c.position);
    player_->OnPosition(c.position);
    Access::Tick(player_);
    Pump();
    EXPECT_EQ(view->current_page(), c.page);
  }
  std::vector<PenRecord> none;

  // Seeks over a longer list: back clears and redraws, forward only adds.
  // A tick of the restarted render thread may hand out the record at the
  // seek's index once more: counts are read before it is drawn.
  std::vector<PenRecord> lesson;
  for (int i = 0; i < 12; ++i) lesson.push_back(Pen(i * 1000 + 500, 4, static_cast<uint16_t>(200 + i * 400)));
  player_->OnParseFinished(true, orders, lesson, tips);
  Pump();
  player_->Seek(0);
  Access::StopRender(player_);
  EXPECT_EQ(InkCount(view), 1u);  // cleared; record 0
  EXPECT_EQ(Access::NextPenIndex(player_), 0);
  player_->Seek(10);
  Access::StopRender(player_);
  EXPECT_EQ(InkCount(view), 1u + 10u);  // records 0 .. 9 added (9.5 s <= 10 s <= 10.5 s)
  player_->Seek(2);
  Access::StopRender(player_);
  EXPECT_EQ(InkCount(view), 2u);  // cleared, then records 0 .. 1
  const int next = Access::NextPenIndex(player_);
  ASSERT_TRUE(next == 1 || next == 2) << next;
  player_->Seek(6);
  Access::StopRender(player_);
  EXPECT_EQ(InkCount(view), 2u + static_cast<size_t>(5 - next + 1));  // records next .. 5
  EXPECT_GE(Access::NextPenIndex(player_), 5);

  // Without pen records a seek neither clears nor draws.
  player_->OnParseFinished(true, orders, none, tips);
  const size_t kept = InkCount(view);
  player_->Seek(1);
  Access::StopRender(player_);
  EXPECT_EQ(InkCount(view), kept);
}

TEST_F(PlayerWindowTest, PlayAtTheEndStartsOverShowingPause) {
  Open(Url("lesson.mp3"), Url("note.zip"), Url("cover.png"));
  ASSERT_TRUE(UntilAudioReady());
  PlyerSliderBar* bar = Access::Bar(player_);
  ShowWindow(bar->GetHWND(), SW_SHOW);
  MoveWindow(bar->GetHWND(), 0, 0, 690, 40, TRUE);
  // What the opening audio still has to tell arrives first, then the end.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < settle) Pump();
  player_->OnPosition(Access::Duration(player_) * 1000);
  Pump();
  ASSERT_EQ(Access::CurrentSecond(player_), Access::Duration(player_));
  ASSERT_FALSE(bar->IsStartSelected());
  ASSERT_TRUE(kit_test::Click(bar, L"start"));
  EXPECT_TRUE(bar->IsStartSelected());
  EXPECT_EQ(Access::PlayState(player_), 1);
  EXPECT_TRUE(Access::Rendering(player_));
  // Started over: the click's seek has set the position back (read at
  // once; a loaded machine may still take seconds before this look).
  EXPECT_LT(Access::Position(player_), Access::Duration(player_) * 1000 / 2);
  // A tip marker's click seeks to its tag.
  ASSERT_TRUE(Until([&] { return Access::Markers(player_).size() == 2; }));
  CControlUI* marker = Access::Markers(player_)[1];
  TNotifyUI click;
  click.sType = L"click";
  click.pSender = marker;
  player_->Notify(click);
  EXPECT_EQ(static_cast<CSliderUI*>(player_->m_PaintManager.FindControl(L"sliderPlay"))->GetValue(), 10);
  EXPECT_TRUE(Until([&] { return Access::Position(player_) >= 10000; }));
}

TEST_F(PlayerWindowTest, NoMarkersWithoutADuration) {
  Open("", "", "", "C_markers");
  std::vector<OrderRecord> orders = {Order(0, 0)};
  std::vector<PenRecord> pens;
  std::vector<TipRecord> tips = {{"a", 0}, {"b", 5000}};
  player_->OnParseFinished(true, orders, pens, tips);
  Pump();
  player_->OnDuration(0);
  Pump();
  EXPECT_TRUE(Access::Markers(player_).empty());
  player_->OnDuration(10);
  Pump();
  ASSERT_EQ(Access::Markers(player_).size(), 2u);
  EXPECT_EQ(Access::Markers(player_)[0]->GetTag(), 1u);
}

}  // namespace
