// The main window against the stand-in: its rules, the course-table page
// behind the loading and failure pages, the page's bridge calls as
// commands, the host's messages to the page, timers and requests, the
// cache clean-up, and the close paths; headless and on a real X server
// with a minimal tray.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "classroom/PenManager.h"
#include "common/path_util.h"
#include "http-helper/HttpBusiness.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/window_png.h"
#include "testing/x11_tray.h"
#include "utils/config_ini.h"
#include "testing/web_browser_fixture.h"
#include "windows/CrystalWebViewWnd.h"
#include "windows/WebCommandParams.h"
#include "windows/ui_main.h"
#include "windows/ui_toast_wnd.h"
#include "windows/ui_traymenu.h"
#include "WindowRegistry.h"
#include "testing/closed_port.h"
#include "testing/ws_client.h"
#include "testing/report_test_support.h"

// Xlib last: its Status macro would rename the drawing layer's type.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace DuiLib;

// Static accessors that let the tests read the main window's members and drive its cache workers
// directly. Tab gives -1 while there is no layout and Side gives null while the side window is not
// made; the other getters hand back the raw member, so Toast and Feedback can be null until first
// use and callers that poll must check.
class ui_mainTestAccess {
 public:
  static TitleBar* Bar(ui_main* m) { return m->m_pTitleBar; }
  static ToolsBar* Tools(ui_main* m) { return m->m_pToolsBar; }
  static WebView* View(ui_main* m) { return m->m_pWebView; }
  static int Tab(ui_main* m) { return m->m_pMainLayout ? m->m_pMainLayout->GetCurSel() : -1; }
  static FeedbackWnd* Feedback(ui_main* m) { return m->m_pFeedbackWnd; }
  static ui_toast_wnd* Toast(ui_main* m) { return m->m_pToastWnd; }
  static HWND Side(ui_main* m) { return m->m_pSideWebWnd ? m->m_pSideWebWnd->GetHWND() : nullptr; }
  static bool TrayAdded(ui_main* m) { return m->m_bTrayAdded; }
  static void CacheSize(ui_main* m) { m->StartCacheSizeThread(); }
  static void Clean(ui_main* m) { m->StartCleanThread(); }
  static void Join(ui_main* m) { m->JoinWorkers(); }
};

namespace {

using Access = ui_mainTestAccess;

// What the main window did, shared between the UI thread and the test thread. lines, commands and
// freed are changed through signal.Update and read under its lock; questions and starts are plain
// vectors, so the tests read them inside ui_.Run. The record must outlive the window, whose
// destructor still writes freed.
struct Heard {
  cef_testing::Signal signal;
  std::vector<std::string> lines;  // the page's "page" log lines
  std::vector<std::wstring> questions;
  std::vector<std::string> starts;
  int disk_boxes = 0;
  bool freed = false;
  bool answer = true;
  // Page commands the window took (code, text, text3); swallowed ones are
  // freed here instead of being carried out.
  std::vector<std::string> commands;
  // Atomic because the test thread sets it while the window's message handler reads it. Set it
  // before the action whose commands are to be held back; a command handled earlier has already
  // been carried out.
  std::atomic<bool> swallow_commands{false};

  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(signal.lock());
    return CountLocked(prefix);
  }
  // Expects the caller to hold the signal's lock. Count takes that lock first; a predicate that
  // runs under the lock must use this one, since a std::mutex cannot be locked twice by one
  // thread. rfind with position 0 tests the start of the line alone, so "onWindowClosed" matches
  // whatever JSON follows it.
  int CountLocked(const std::string& prefix) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // times is a total since the window was opened, not a number of new lines: after one reload the
  // test waits for "ready" with 2. False means that the wait ran out.
  bool Wait(const std::string& prefix, int times = 1) {
    return signal.WaitFor([&] { return CountLocked(prefix) >= times; });
  }
  // Gives a copy of the earliest matching line, taken under the lock, or an empty string when none
  // matches.
  std::string Find(const std::string& prefix) {
    std::lock_guard<std::mutex> g(signal.lock());
    for (auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
};

// The real main window with its outside effects recorded. OnJsCall notes and then passes on to
// ui_main, HandleCustomMessage passes on unless commands are swallowed, and StartClass, AskYesNo
// and ShowLowDiskBox replace the base behaviour, so no lesson starts and no modal box blocks the
// UI thread.
class HeardMain : public ui_main {
 public:
  explicit HeardMain(Heard* heard) : heard_(heard) {}
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    // The size is checked before the arguments are read, and "page" as the first one separates the
    // page's own log lines from other log calls. Calls that do not match still reach ui_main
    // below.
    if (name == "log" && args && args->GetSize() >= 2 && args->GetString(0).ToString() == "page") {
      std::string line = args->GetString(1).ToString();
      heard_->signal.Update([&] { heard_->lines.push_back(line); });
    }
    ui_main::OnJsCall(name, args);
  }
  void StartClass(const std::string& id, const std::string& t2, const std::string& t3) override {
    heard_->starts.push_back(id + "|" + t2 + "|" + t3);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg == kWebCommandMessage) {
      // lParam carries a heap record that belongs to whoever handles the message. The line is
      // built before the record is passed on, because ui_main may have freed it by the time its
      // handler returns. Code 6 with text "5" and text3 "9" becomes "6|5|9"; text2 is not
      // recorded.
      auto* p = reinterpret_cast<WebCommandParams*>(lParam);
      std::string line = std::to_string(wParam) + "|" + (p ? p->text + "|" + p->text3 : std::string("null"));
      heard_->signal.Update([&] { heard_->commands.push_back(line); });
      if (heard_->swallow_commands) {
        // Nobody else sees a swallowed record, so it has to be deleted here or it would leak.
        delete p;
        return 0;
      }
    }
    return ui_main::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }

 protected:
  // Tells TearDown that the object is going. This body runs before the base destructor, so freed
  // means that destruction has begun on the thread that deletes the window.
  ~HeardMain() override {
    heard_->signal.Update([&] { heard_->freed = true; });
  }
  // Answers at once with the prepared answer, yes unless a test changes it, and that is why the
  // resume question in the start-up test leads on to StartClass.
  bool AskYesNo(const std::wstring& tip) override {
    heard_->questions.push_back(tip);
    return heard_->answer;
  }
  void ShowLowDiskBox() override { ++heard_->disk_boxes; }

 private:
  Heard* heard_;
};

std::string Url(const std::string& path) { return web_test::Runtime::server()->base_url() + path; }
// Pictures land beside the executable's folder in "screenshots", which main creates before the
// tests run.
std::string PngPath(const std::string& name) { return GetExeDirectory() + "/../screenshots/" + name + ".png"; }

// Reads the whole log afresh on each call, so a caller that polls sees lines the server has added
// since.
std::string RequestLog() {
  std::ifstream in(web_test::Runtime::server()->log_path());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Counts occurrences of the text, not log lines: one request counts twice if its path appears
// twice in the log. The tests therefore compare against a count taken earlier instead of assuming
// one per request.
int Requests(const std::string& what) {
  std::string log = RequestLog();
  int n = 0;
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
  return n;
}
// n is the total in the log, which is shared by all tests of the run. Take Requests before the
// action and pass that number plus the growth expected.
bool WaitRequests(const std::string& what, int n) {
  return testing_support::PumpUntil([&] { return Requests(what) >= n; }, std::chrono::seconds(20));
}

// Fills the process-wide session records, so it has to run before the window is opened. The values
// stay for later tests; a test that needs another course_status sets it after this call, as the
// close test does.
void SetUpSession(const std::string& page) {
  g_http_business.set_base_url(web_test::Runtime::server()->base_url());
  g_user_info.uid = 4242;
  g_user_info.phone_no = "13800000001";
  g_course_info.course_page = page;
  g_course_info.course_status = 1;
  g_course_info.course_id = "C20240001";
}

// Runs one recorded main window on its own UI thread. Open creates it there, WaitOnUi polls its
// state there, and TearDown destroys it there and waits until the object has gone.
class MainWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // main_ is null when nothing was opened or when the test has already seen the window freed.
    // The IsWindow check covers a window that is closed but whose object is still there.
    if (main_) {
      ui_.Run([&] {
        if (IsWindow(main_->GetHWND())) DestroyWindow(main_->GetHWND());
      });
      EXPECT_TRUE(heard_.signal.WaitFor([&] { return heard_.freed; }));
    }
  }
  HeardMain* Open(const std::string& page) {
    SetUpSession(Url(page));
    // The window is created inside Run because a window's messages go to the thread that created
    // it. The cast back holds because the object handed to OpenMainWindow is a HeardMain.
    ui_.Run([&] { main_ = static_cast<HeardMain*>(main_window::OpenMainWindow(new HeardMain(&heard_))); });
    return main_;
  }
  // Pumps the UI thread until `done` holds there.
  bool WaitOnUi(const std::function<bool()>& done, int seconds = 20) {
    // Each poll makes one trip to the UI thread, and between polls that thread can handle its
    // posted messages. done must return quickly and must not wait for something the UI thread
    // itself has to do, or the two would block each other.
    return testing_support::PumpUntil(
        [&] {
          bool ok = false;
          ui_.Run([&] { ok = done(); });
          return ok;
        },
        std::chrono::seconds(seconds));
  }
  // The view stays hidden behind the loading page until the page reports its load or the debug
  // button is clicked, so its visibility marks the end of loading.
  bool PageShown() {
    return WaitOnUi([&] { return IsWindowVisible(Access::View(main_)->GetHWND()) != FALSE; });
  }
  // Repaints the main window, the page view and both bars before it copies the screen area under
  // the main window. The bars are windows of their own, and updating the main window would not
  // bring them up to date; reading the screen puts all of them into one picture.
  bool Shot(const std::string& name) {
    bool ok = false;
    ui_.Run([&] {
      InvalidateRect(main_->GetHWND(), nullptr, FALSE);
      InvalidateRect(Access::View(main_)->GetHWND(), nullptr, FALSE);
      UpdateWindow(main_->GetHWND());
      UpdateWindow(Access::View(main_)->GetHWND());
      for (HWND bar : {Access::Bar(main_)->GetHWND(), Access::Tools(main_)->GetHWND()}) {
        InvalidateRect(bar, nullptr, FALSE);
        UpdateWindow(bar);
      }
      RECT r{};
      GetWindowRect(main_->GetHWND(), &r);
      testing_support::WindowPixels px;
      ok = testing_support::ReadScreenPixels(r, &px) && testing_support::WritePng(px, PngPath(name));
    });
    return ok;
  }

  // Members are destroyed in reverse order, so heard_ goes before the UI thread does. That is why
  // TearDown must see freed first: a window still closing would write into a record that no longer
  // exists.
  testing_support::UiThread ui_;
  Heard heard_;
  HeardMain* main_ = nullptr;
};

// ---- rules

TEST(MainWindowRules, SizeDiskIdleCacheAndTrayMenuPlace) {
  // The full size is 1000 by 664. A lower work area gives the height, and the width follows in
  // proportion, rounded down: 663 * 1000 / 664 is 998.49, so 998, and 600 * 1000 / 664 is 903.6,
  // so 903.
  struct SizeCase {
    int work;
    int cx, cy;
  } sizes[] = {{800, 1000, 664}, {664, 1000, 664}, {663, 998, 663}, {600, 903, 600}};
  for (auto& c : sizes) {
    SIZE s = main_window::SizeForWorkArea(c.work);
    EXPECT_EQ(s.cx, c.cx) << c.work;
    EXPECT_EQ(s.cy, c.cy) << c.work;
  }
  const uint64_t mib = 1048576;
  // The limit works in whole MiB: 51 MiB less one byte still counts as 50 and is low, while 51 MiB
  // exactly is not.
  struct DiskCase {
    uint64_t bytes;
    bool low;
  } disks[] = {{0, true}, {50 * mib, true}, {51 * mib - 1, true}, {51 * mib, false}, {8000 * mib, false}};
  for (auto& c : disks) EXPECT_EQ(main_window::IsDiskSpaceLow(c.bytes), c.low) << c.bytes;
  // The limit is 2,700,000 ms, or 45 minutes, tried one millisecond to either side. In the wrapped
  // case the unsigned difference 100 - (0xFFFFFFFF - 2700000) comes to 2,700,101, so idle time
  // stays right when the tick count starts again from 0.
  EXPECT_FALSE(main_window::IsIdleTooLong(5000 + 2699999, 5000));
  EXPECT_TRUE(main_window::IsIdleTooLong(5000 + 2700001, 5000));
  // Across the tick count's wrap.
  EXPECT_TRUE(main_window::IsIdleTooLong(100, 0xFFFFFFFFu - 2700000));
  // Whole MiB again: one byte short of 501 MiB counts as 500 and is accepted, and 501 MiB is the
  // first size that is too large.
  EXPECT_FALSE(main_window::IsCacheTooLarge(500 * mib));
  EXPECT_FALSE(main_window::IsCacheTooLarge(501 * mib - 1));
  EXPECT_TRUE(main_window::IsCacheTooLarge(501 * mib));

  RECT work{0, 0, 1280, 760};
  // The menu's top left goes 60 above the cursor and is then held inside the work area. From y 500
  // it is 440. At (1270, 20) x is cut to 1280 - 105 = 1175 and y, at -40, is raised to 0. At y 790
  // the 730 is cut to 760 - 64 = 696.
  POINT p = main_window::TrayMenuPosition({600, 500}, {105, 64}, work);
  EXPECT_EQ(p.x, 600);
  EXPECT_EQ(p.y, 440);
  p = main_window::TrayMenuPosition({1270, 20}, {105, 64}, work);
  EXPECT_EQ(p.x, 1175);
  EXPECT_EQ(p.y, 0);
  p = main_window::TrayMenuPosition({10, 790}, {105, 64}, work);
  EXPECT_EQ(p.y, 696);
}

// ---- the page host

TEST_F(MainWindowTest, LoadingFailureRefreshDebugAndCourseTable) {
  // The file has to be there before the window opens, as the failure page is expected to show
  // debug_button below. It lies beside the executable and would outlast the test, so the last step
  // removes it.
  const std::string debug_file = GetExeDirectory() + "/debug.txt";
  { std::ofstream(debug_file) << "1"; }
  ASSERT_NE(Open("/www/course_table.html?noload"), nullptr);
  // With ?noload the page logs "ready" but does not report its load, so it is running while the
  // window still shows tab 0, the loading page.
  ASSERT_TRUE(heard_.Wait("ready"));
  ui_.Run([&] {
    EXPECT_EQ(Access::Tab(main_), 0);
    EXPECT_FALSE(IsWindowVisible(Access::View(main_)->GetHWND()));
    RECT r{};
    GetWindowRect(main_->GetHWND(), &r);
    EXPECT_EQ(r.right - r.left, 1000);
  });
  EXPECT_TRUE(Shot("main_loading"));
  // The watchdog's tick: the failure page.
  ui_.Run([&] { SendMessageW(main_->GetHWND(), WM_TIMER, ui_main::kTimerLoadWatchdog, 0); });
  ui_.Run([&] {
    EXPECT_EQ(Access::Tab(main_), 1);
    EXPECT_TRUE(kit_test::Visible(main_, L"debug_button"));
  });
  EXPECT_TRUE(Shot("main_load_failed"));
  // "重新加载": the loading page and the page once more.
  ui_.Run([&] { EXPECT_TRUE(kit_test::Click(main_, L"refresh_button")); });
  ui_.Run([&] { EXPECT_EQ(Access::Tab(main_), 0); });
  EXPECT_TRUE(heard_.Wait("ready", 2));
  // The debug button shows the page without its load report.
  ui_.Run([&] {
    // Refresh went back to the loading page, so the watchdog tick is sent once more to reach the
    // failure page, where the debug button is.
    SendMessageW(main_->GetHWND(), WM_TIMER, ui_main::kTimerLoadWatchdog, 0);
    EXPECT_TRUE(kit_test::Click(main_, L"debug_button"));
  });
  EXPECT_TRUE(PageShown());
  unlink(debug_file.c_str());
}

TEST_F(MainWindowTest, PageLoadReportShowsTheCourseTable) {
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  EXPECT_TRUE(PageShown());
  ui_.Run([&] {
    // Title bar on top, 40 high; tools bar at the bottom-left, 78 high.
    RECT m{}, t{}, b{};
    GetWindowRect(main_->GetHWND(), &m);
    GetWindowRect(Access::Bar(main_)->GetHWND(), &t);
    GetWindowRect(Access::Tools(main_)->GetHWND(), &b);
    EXPECT_EQ(t.left, m.left);
    EXPECT_EQ(t.top, m.top);
    EXPECT_EQ(t.right, m.right);
    EXPECT_EQ(t.bottom - t.top, 40);
    EXPECT_EQ(b.left, m.left);
    EXPECT_EQ(b.bottom, m.bottom);
    EXPECT_EQ(b.bottom - b.top, 78);
    EXPECT_TRUE(IsWindowVisible(Access::Bar(main_)->GetHWND()));
    EXPECT_FALSE(kit_test::Visible(Access::Bar(main_), L"btnMax"));
    EXPECT_FALSE(kit_test::Visible(Access::Bar(main_), L"btn_report"));
    EXPECT_TRUE(kit_test::Visible(Access::Bar(main_), L"btnMin"));
    EXPECT_FALSE(kit_test::Visible(Access::Tools(main_), L"btnImtc"));
    EXPECT_FALSE(kit_test::Visible(Access::Tools(main_), L"btnInforemind"));
    EXPECT_NE(PenManager::Instance()->GetEngine(), nullptr);
    // The course-table side window, hidden, beside the tools column.
    HWND side = Access::Side(main_);
    ASSERT_NE(side, nullptr);
    RECT s{};
    GetWindowRect(side, &s);
    EXPECT_EQ(s.left, m.left + 80);
    EXPECT_EQ(s.top, m.top);
    EXPECT_EQ(s.right, m.right);
    EXPECT_EQ(s.bottom, m.bottom);
    wchar_t title[32] = {};
    GetWindowTextW(side, title, 32);
    EXPECT_STREQ(title, L"课程表");
    EXPECT_FALSE(IsWindowVisible(side));
  });
  // The customer-service click: the chat page at the client's bottom-right.
  ui_.Run([&] { main_->OnImClick(); });
  HWND chat = nullptr;
  EXPECT_TRUE(WaitOnUi([&] {
    // chat is kept from the poll that succeeds, because the position check below uses the same
    // handle. It is null or hidden until the window has been put up.
    chat = FindWindowW(L"ui_web_wrapper", nullptr);
    return chat && IsWindowVisible(chat);
  }));
  ui_.Run([&] {
    RECT m{}, c{};
    GetWindowRect(main_->GetHWND(), &m);
    GetWindowRect(chat, &c);
    EXPECT_EQ(c.right - c.left, 320);
    EXPECT_EQ(c.bottom - c.top, 550);
    EXPECT_EQ(c.right, m.right);
    EXPECT_EQ(c.bottom, m.bottom);
    EXPECT_EQ(GetWindow(chat, GW_OWNER), main_->GetHWND());
  });
  // Wait for the page's own pixels before the picture.
  EXPECT_TRUE(WaitOnUi([&] {
    // A visible view can still be blank. Every seventh pixel in both directions, from row 60 down,
    // is compared with white and with the top-left pixel; one that differs from both shows that
    // the page has drawn something. The step keeps each poll on the UI thread short.
    testing_support::WindowPixels px;
    InvalidateRect(main_->GetHWND(), nullptr, FALSE);
      InvalidateRect(Access::View(main_)->GetHWND(), nullptr, FALSE);
      UpdateWindow(main_->GetHWND());
      UpdateWindow(Access::View(main_)->GetHWND());
    if (!testing_support::ReadWindowPixels(Access::View(main_)->GetHWND(), &px)) return false;
    for (int y = 60; y < px.height; y += 7)
      for (int x = 0; x < px.width; x += 7)
        if (px.At(x, y) != 0xFFFFFFFFu && px.At(x, y) != px.At(0, 0)) return true;
    return false;
  }));
  EXPECT_TRUE(Shot("main_course_table"));
}

// ---- bridge calls

struct Arg {
  // One bridge argument with its type. The type matters because a value of the wrong type is read
  // as empty text or 0, so the list must be filled with the setter that matches kind. A bool is
  // kept in number as 1 or 0.
  enum Kind { kText, kInt, kBool } kind;
  std::string text;
  int number;
};
Arg T(const char* s) { return {Arg::kText, s, 0}; }
Arg I(int n) { return {Arg::kInt, "", n}; }
Arg B(bool b) { return {Arg::kBool, "", b ? 1 : 0}; }

TEST_F(MainWindowTest, BridgeCallsPostTheirCommands) {
  // The course table without its own "H5_ONLOAD", which would come
  // between the cases whenever the page has loaded.
  ASSERT_NE(Open("/www/course_table.html?noload"), nullptr);
  // One call and the record it should post. With code -1 the other fields are not looked at. Watch
  // the order for "correct": its second argument goes to text3 and its third to text2, so ("hw",
  // "h7", "x") gives text "hw", text2 "x" and text3 "h7". The number of arguments counts too:
  // "timetables" with two posts nothing.
  struct Case {
    std::string name;
    std::vector<Arg> args;
    int code;  // -1: nothing posted
    std::string text, text2, text3;
    int width, height, popup, option;
  } cases[] = {
      {"openUrlBrowser", {T("u")}, 0, "u", "", "", 0, 0, 0, 0},
      {"openUrl", {T("a"), T("b")}, -1, "", "", "", 0, 0, 0, 0},
      {"openUrl", {}, -1, "", "", "", 0, 0, 0, 0},
      {"newDialog2", {T("d2"), I(640), I(480)}, 7, "d2", "", "", 640, 480, 0, 0},
      {"newDialog3", {T("d3")}, 11, "d3", "", "", 0, 0, 0, 0},
      {"newDialog", {T("d"), I(1), I(2)}, 5, "d", "", "", 1, 2, 0, 0},
      {"newDialog", {T("d"), I(1), I(2), T("n")}, 5, "d", "", "n", 1, 2, 0, 0},
      {"newDialog", {T("d"), I(1), I(2), T("n"), I(3)}, 5, "d", "", "n", 1, 2, 0, 3},
      {"timetables", {T("t")}, 10, "t", "", "", 0, 0, 0, 0},
      {"timetables", {T("t"), T("u")}, -1, "", "", "", 0, 0, 0, 0},
      {"closeDialog", {T("c")}, 1, "c", "", "", 0, 0, 0, 0},
      {"closeDialog", {}, -1, "", "", "", 0, 0, 0, 0},
      {"startClass", {T("1001")}, 2, "1001", "", "", 0, 0, 0, 0},
      {"startClass", {T("1001"), T("k"), T("3")}, 2, "1001", "k", "3", 0, 0, 0, 0},
      {"startClass", {}, -1, "", "", "", 0, 0, 0, 0},
      {"startReplay", {T("r")}, 3, "r", "", "", 0, 0, 0, 0},
      {"correct", {T("hw"), T("h7")}, 6, "hw", "", "h7", 0, 0, 0, 0},
      {"correct", {T("hw"), T("h7"), T("x")}, 6, "hw", "x", "h7", 0, 0, 0, 0},
      {"reload", {}, 4, "", "", "", 0, 0, 0, 0},
      {"alert", {T("a")}, -1, "", "", "", 0, 0, 0, 0},
      {"log", {T("x"), T("y")}, -1, "", "", "", 0, 0, 0, 0},
      {"newPopupBrowser", {T("p"), I(9), I(8), B(true), T("w")}, 9, "p", "", "w", 9, 8, 1, 0},
      {"newPopupBrowser", {T("p"), I(9), I(8)}, 9, "p", "", "", 9, 8, 0, 0},
      {"sendMessage", {T("H5_ONLOAD")}, 14, "", "", "", 0, 0, 0, 0},
      {"sendMessage", {T("OTHER")}, -1, "", "", "", 0, 0, 0, 0},
      {"commonDialog", {T("cd"), I(3), I(4)}, 12, "cd", "", "", 3, 4, 0, 0},
      {"comment", {T("1003"), T("c3")}, 13, "1003", "", "c3", 0, 0, 0, 0},
      // Mistyped arguments read as empty text or 0.
      {"newDialog2", {I(5), T("wide"), B(true)}, 7, "", "", "", 0, 0, 0, 0},
      {"unknownCall", {T("x")}, -1, "", "", "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " with " + std::to_string(c.args.size()));
    CefRefPtr<CefListValue> list = CefListValue::Create();
    for (size_t i = 0; i < c.args.size(); ++i) {
      const Arg& a = c.args[i];
      if (a.kind == Arg::kText) list->SetString(i, a.text);
      if (a.kind == Arg::kInt) list->SetInt(i, a.number);
      if (a.kind == Arg::kBool) list->SetBool(i, a.number != 0);
    }
    // Called and read on the UI thread, before its loop can take the post.
    ui_.Run([&] {
      main_->OnJsCall(c.name, list);
      MSG msg;
      // The filter lets through the command message alone, and PM_REMOVE takes it off the queue so
      // that the window does not carry it out.
      bool posted = PeekMessageW(&msg, main_->GetHWND(), ui_main::kWebCommandMessage, ui_main::kWebCommandMessage,
                                 PM_REMOVE) != FALSE;
      // A failed ASSERT leaves this lambda, not the test, so the remaining cases still run.
      ASSERT_EQ(posted, c.code >= 0);
      if (!posted) return;
      // Taking the message off the queue also takes over its record; the unique_ptr frees it even
      // when an expectation fails.
      std::unique_ptr<WebCommandParams> p(reinterpret_cast<WebCommandParams*>(msg.lParam));
      EXPECT_EQ(static_cast<int>(msg.wParam), c.code);
      EXPECT_EQ(p->text, c.text);
      EXPECT_EQ(p->text2, c.text2);
      EXPECT_EQ(p->text3, c.text3);
      EXPECT_EQ(p->width, c.width);
      EXPECT_EQ(p->height, c.height);
      EXPECT_EQ(p->popup, c.popup);
      EXPECT_EQ(p->dialog_option, c.option);
      // A second look at the queue: one call must post one command and no more.
      EXPECT_FALSE(PeekMessageW(&msg, main_->GetHWND(), ui_main::kWebCommandMessage, ui_main::kWebCommandMessage,
                                PM_NOREMOVE));
    });
  }
  // The page's own calls, every one of them, reach the window's handler.
  heard_.swallow_commands = true;
  ASSERT_TRUE(heard_.Wait("ready"));
  // The page must have logged "ready" before its function is called, and swallowing is switched on
  // first so that the commands of callEach open no windows.
  Access::View(main_)->ExecuteJavaScript("callEach()");
  EXPECT_TRUE(heard_.Wait("called each"));
}

// ---- pushes and page commands

TEST_F(MainWindowTest, PushesPostReplayAndHomeworkCommandsOnly) {
  ASSERT_NE(Open("/www/course_table.html?noload"), nullptr);
  // course_id wins over courseId when both are given, and numbers are read as their text, so 5
  // gives "5". A missing id still posts the command with empty text, whereas an object or an array
  // as an id drops the whole push.
  struct Case {
    std::string push;
    int code;  // -1: nothing posted
    std::string text, text3;
  } cases[] = {
      {"{}", -1, "", ""},
      {"not json", -1, "", ""},
      {"[1,2]", -1, "", ""},
      {"\"replay\"", -1, "", ""},
      {R"({"type":"replay","courseId":"123"})", 3, "123", ""},
      {R"({"type":"replay","courseId":"123","course_id":"456"})", 3, "456", ""},
      {R"({"type":"replay"})", 3, "", ""},
      {R"({"type":"correct","course_id":"5","hw_id":"9"})", 6, "5", "9"},
      {R"({"type":"correct","course_id":5,"hw_id":9})", 6, "5", "9"},
      {R"({"type":"other","course_id":"5"})", -1, "", ""},
      {R"({"type":5})", -1, "", ""},
      {R"({"type":"replay","course_id":{"a":1}})", -1, "", ""},
      {R"({"type":"correct","course_id":"5","hw_id":[9]})", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push);
    ui_.Run([&] {
      main_->OnPushMessage(c.push);
      MSG msg;
      bool posted = PeekMessageW(&msg, main_->GetHWND(), ui_main::kWebCommandMessage, ui_main::kWebCommandMessage,
                                 PM_REMOVE) != FALSE;
      ASSERT_EQ(posted, c.code >= 0);
      if (!posted) return;
      std::unique_ptr<WebCommandParams> p(reinterpret_cast<WebCommandParams*>(msg.lParam));
      EXPECT_EQ(static_cast<int>(msg.wParam), c.code);
      EXPECT_EQ(p->text, c.text);
      EXPECT_EQ(p->text3, c.text3);
      EXPECT_EQ(p->text2, "");
    });
  }
}

TEST_F(MainWindowTest, APushThroughTheServerReachesTheWindowAsAPostedCommand) {
  const int port = testing_support::ClosedPort();
  // Set before the window opens, so that the push server comes up on the port this test knows.
  setenv("KESTRIN_PUSH_PORT", std::to_string(port).c_str(), 1);
  ASSERT_NE(Open("/www/course_table.html?noload"), nullptr);
  // The two commands would otherwise open a replay and a homework window; here it is enough that
  // they arrive.
  heard_.swallow_commands = true;
  testing_support::WsClient client;
  // The connection is tried again until it succeeds, since the server may not be listening yet.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return client.Connect(port); }, std::chrono::seconds(10)));
  ASSERT_TRUE(client.SendText(R"({"type":"correct","course_id":"5","hw_id":"9"})"));
  // A plain word among the JSON pushes: it is answered with "ready" on the same connection and
  // must not turn up among the commands, which are compared as a whole below.
  ASSERT_TRUE(client.SendText("startsendpen"));
  std::string ready;
  ASSERT_TRUE(client.ReadText(&ready));
  EXPECT_EQ(ready, "ready");
  ASSERT_TRUE(client.SendText(R"({"type":"replay","courseId":"77"})"));
  ASSERT_TRUE(heard_.signal.WaitFor([&] { return heard_.commands.size() >= 2; }));
  // The window's thread may still be writing to commands, so the comparison is made under the
  // lock.
  std::lock_guard<std::mutex> g(heard_.signal.lock());
  EXPECT_EQ(heard_.commands, (std::vector<std::string>{"6|5|9", "3|77|"}));
}

TEST_F(MainWindowTest, WindowCommandsOpenPlaceNameAndReuseTheirWindows) {
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  ASSERT_TRUE(PageShown());
  const std::string base = Url("/www/webview/next.html");
  // The record is allocated here and passes to the window with the post, so it must not be used or
  // freed afterwards. The post is made on the UI thread, as the window's own bridge calls are in
  // the tests above.
  auto post = [&](int code, const std::string& url, int width, int height, int option = 0, int popup = 0) {
    auto* p = new WebCommandParams();
    p->text = url;
    p->width = width;
    p->height = height;
    p->dialog_option = option;
    p->popup = popup;
    ui_.Run([&] { PostWebCommand(main_->GetHWND(), ui_main::kWebCommandMessage, code, p); });
  };
  // Finds a window by its full address, query included, which is why each address in this test
  // differs. It gives null, with a failed expectation, if the window does not show in time.
  auto opened = [&](const std::string& url) {
    HWND found = nullptr;
    EXPECT_TRUE(WaitOnUi([&] {
      found = WindowRegistry::GetInstance()->FindOpen(url);
      return found && IsWindowVisible(found);
    })) << url;
    return found;
  };
  RECT m{}, work{};
  ui_.Run([&] {
    GetWindowRect(main_->GetHWND(), &m);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  });

  // "newDialog2" 999 wide: 40 below the main window's top, centred over it.
  const std::string d2 = base + "?window_name=two";
  post(7, d2, 999, 500);
  HWND two = opened(d2);
  ASSERT_NE(two, nullptr);
  ui_.Run([&] {
    RECT r{};
    GetWindowRect(two, &r);
    // Integer division, as in the code under test: over a main window 1000 wide, (1000 - 999) / 2
    // is 0 and the left edges meet.
    EXPECT_EQ(r.left, m.left + ((m.right - m.left) - 999) / 2);
    EXPECT_EQ(r.top, m.top + 40);
    EXPECT_EQ(r.right - r.left, 999);
    EXPECT_EQ(GetWindow(two, GW_OWNER), nullptr);
  });
  // The same address again brings that window forward: no second one.
  post(7, d2, 999, 500);
  ui_.Run([&] {});
  EXPECT_TRUE(WaitOnUi([&] { return WindowRegistry::GetInstance()->FindOpen(d2) == two; }));

  // "newDialog" 1000 wide: centred on the screen; owned unless option 4.
  const std::string d1 = base + "?window_name=one&x=1";
  post(5, d1, 1000, 600);
  HWND one = opened(d1);
  ASSERT_NE(one, nullptr);
  ui_.Run([&] {
    RECT r{};
    GetWindowRect(one, &r);
    EXPECT_EQ(r.left, work.left + ((work.right - work.left) - 1000) / 2);
    EXPECT_EQ(r.top, work.top + ((work.bottom - work.top) - 600) / 2);
    EXPECT_EQ(GetWindow(one, GW_OWNER), main_->GetHWND());
  });
  const std::string d4 = base + "?window_name=four";
  post(5, d4, 640, 480, ui_webViewWrapper::kKindResizable);
  HWND four = opened(d4);
  ASSERT_NE(four, nullptr);
  ui_.Run([&] { EXPECT_EQ(GetWindow(four, GW_OWNER), nullptr); });

  // "newPopupBrowser" maximised; "commonDialog" named "common_dialog".
  const std::string pop = base + "?window_name=pop";
  post(9, pop, 800, 600, 0, 1);
  HWND popup = opened(pop);
  ASSERT_NE(popup, nullptr);
  // Polled because a window can be visible before it has been maximised.
  EXPECT_TRUE(WaitOnUi([&] { return IsZoomed(popup) != FALSE; }));
  const std::string common = base + "?no_name";
  post(12, common, 300, 200);
  HWND dialog = opened(common);
  ASSERT_NE(dialog, nullptr);

  // Each close reaches the page with the window's name.
  for (HWND w : {two, one, four, popup, dialog}) ui_.Run([&] { PostMessageW(w, WM_CLOSE, 0, 0); });
  // The names come from window_name in the addresses, up to the next "&": "?window_name=one&x=1"
  // gives "one". The commonDialog address has no such field, and its window reports the fixed name
  // instead.
  for (const char* name : {"two", "one", "four", "pop", "common_dialog"})
    EXPECT_TRUE(heard_.Wait(std::string("onWindowClosed {\"window_name\":\"") + name + "\"}")) << name;
}

TEST_F(MainWindowTest, SideWindowsOverTheStripRightOfTheToolsBar) {
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  ASSERT_TRUE(PageShown());
  auto post = [&](int code, const std::string& url) {
    auto* p = new WebCommandParams();
    p->text = url;
    ui_.Run([&] { PostWebCommand(main_->GetHWND(), ui_main::kWebCommandMessage, code, p); });
  };
  post(10, Url("/www/webview/next.html"));
  HWND side = nullptr;
  // The side window already exists, hidden, once the main window is open; command 10 shows this
  // same handle, so it can be read before the wait.
  ui_.Run([&] { side = Access::Side(main_); });
  ASSERT_TRUE(WaitOnUi([&] { return IsWindowVisible(side) != FALSE; }));
  ui_.Run([&] {
    RECT m{}, s{};
    GetWindowRect(main_->GetHWND(), &m);
    GetWindowRect(side, &s);
    EXPECT_EQ(s.left, m.left + 80);
    EXPECT_EQ(s.top, m.top);
    EXPECT_EQ(s.right, m.right);
    EXPECT_EQ(s.bottom, m.bottom);
  });
  // The second side window is made once and used again.
  post(11, Url("/www/webview/next.html?first"));
  post(11, Url("/www/webview/next.html?second"));
  EXPECT_TRUE(WaitOnUi([&] {
    HWND second = FindWindowW(L"crystal_web_view_wnd", L"newDialog3");
    return second && IsWindowVisible(second);
  }));
  // Walks all top-level windows with this class and title, each search starting after the last one
  // found, so a second window made for "?second" would be counted.
  ui_.Run([&] {
    int count = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"crystal_web_view_wnd", L"newDialog3"); w;
         w = FindWindowExW(nullptr, w, L"crystal_web_view_wnd", L"newDialog3"))
      ++count;
    EXPECT_EQ(count, 1);
  });
}

TEST_F(MainWindowTest, SystemBrowserNotesHomeworkAndCommandsThatDoNothing) {
  // A recording xdg-open first on the path stands for the system browser.
  char folder[] = "/tmp/kestrin-xdg-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string bin = folder;
  const std::string log = bin + "/opened.txt";
  {
    std::ofstream script(bin + "/xdg-open");
    // Writes each argument in brackets on a line of its own. An address split at its space, or
    // changed by a shell on the way, would show up as a different log.
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> " << log << "; done\n";
  }
  chmod((bin + "/xdg-open").c_str(), 0755);
  const std::string path = getenv("PATH");
  // Set before the command that starts the browser, since the child process looks xdg-open up
  // along this PATH. The old value is put back once the log has been read.
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  ASSERT_NE(Open("/www/course_table.html?noload"), nullptr);
  auto post = [&](int code, const std::string& text, const std::string& text3 = std::string()) {
    auto* p = new WebCommandParams();
    p->text = text;
    p->text3 = text3;
    ui_.Run([&] { PostWebCommand(main_->GetHWND(), ui_main::kWebCommandMessage, code, p); });
  };
  // The two addresses that must not be opened are posted first and so are handled before the https
  // one. Once its line is in the log, the log must hold nothing else.
  post(0, "file:///etc/passwd");
  post(0, "javascript:alert(1)");
  post(0, "https://example.com/a b?x=\"1\"");
  auto read_log = [&] {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !read_log().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(read_log(), "[https://example.com/a b?x=\"1\"]\n");
  setenv("PATH", path.c_str(), 1);
  std::filesystem::remove_all(bin);

  // Notes: asked for at the service, or the open notes window brought forward.
  const int asked = Requests("/getStudentNotesInfo");
  post(13, "C77");
  EXPECT_TRUE(WaitRequests("/getStudentNotesInfo", asked + 1));
  // The number of times one notes request shows up in the log, measured from the first. The final
  // check uses it as the unit: two requests must add exactly twice this number.
  const int per_request = Requests("/getStudentNotesInfo") - asked;
  // The reply opens the notes window; the test's own stands in for it.
  EXPECT_TRUE(WaitOnUi([&] { return FindWindowW(L"notation_window", nullptr) != nullptr; }));
  HWND open = nullptr;
  ui_.Run([&] {
    // The window that the service's reply opened is removed first, so that the next command meets
    // the side window registered below under the same name.
    DestroyWindow(FindWindowW(L"notation_window", nullptr));
    open = Access::Side(main_);
    // The hidden side window is entered under both names; a command that finds an open window
    // shows it, and its visibility is then the proof. Both names are taken out again below, before
    // the last notes command.
    WindowRegistry::GetInstance()->RegisterWindow(open, ui_main::kNotesWindow);
    WindowRegistry::GetInstance()->RegisterWindow(open, ui_main::kHomeworkWindow);
  });
  post(13, "C77");
  EXPECT_TRUE(WaitOnUi([&] { return IsWindowVisible(open) != FALSE; }));
  ui_.Run([&] { ShowWindow(open, SW_HIDE); });
  post(6, "C77", "H1");
  EXPECT_TRUE(WaitOnUi([&] { return IsWindowVisible(open) != FALSE; }));
  // Codes that do nothing: their records are freed all the same.
  for (int code : {4, 8, 15, 99}) post(code, "x");
  ui_.Run([&] {
    WindowRegistry::GetInstance()->UnregisterWindow(ui_main::kNotesWindow);
    WindowRegistry::GetInstance()->UnregisterWindow(ui_main::kHomeworkWindow);
  });
  // Only the first and this last notes command went to the service.
  post(13, "C77");
  // The wait ends at two requests or more; the equality after it catches any further request that
  // was logged by then.
  EXPECT_TRUE(WaitRequests("/getStudentNotesInfo", asked + 2 * per_request));
  EXPECT_EQ(Requests("/getStudentNotesInfo"), asked + 2 * per_request);
}

TEST_F(MainWindowTest, HomeworkOpensTheMarkingWindowOnceOrToastsItsFailure) {
  testing_support::DevServer* server = web_test::Runtime::server();
  ASSERT_TRUE(BiReporter::GetInstance().Start(server->base_url() + "/event?n=homework"));
  ASSERT_NE(Open("/www/course_table.html?noload"), nullptr);
  auto post = [&](const std::string& course, const std::string& homework) {
    auto* p = new WebCommandParams();
    p->text = course;
    p->text3 = homework;
    ui_.Run([&] { PostWebCommand(main_->GetHWND(), ui_main::kWebCommandMessage, 6, p); });
  };
  // A homework that cannot be loaded: the toast, no window.
  ASSERT_EQ(server->Post("/_test/business/fail?path=/homework/getContent&mode=reply", "{\"success\":false}"), 200);
  post("C1", "7001");
  // The toast is made on first use, so it can still be null here, and its text is compared as well
  // because other messages may use the same toast.
  EXPECT_TRUE(WaitOnUi([&] {
    ui_toast_wnd* toast = Access::Toast(main_);
    return toast && IsWindowVisible(toast->GetHWND()) && kit_test::Text(toast, L"tip") == L"作业信息获取失败!";
  }));
  ui_.Run([&] { EXPECT_FALSE(WindowRegistry::GetInstance()->IsWindowOpen(ui_main::kHomeworkWindow)); });
  // An empty body takes the planned failure away, so the same homework can load for the second
  // half of the test.
  ASSERT_EQ(server->Post("/_test/business/fail?path=/homework/getContent", ""), 200);

  // Events from earlier tests may already be there, so the wait below asks for more than this
  // number.
  const size_t views = report_test::UsageEvents(*server, "correct_homework_pv").size();
  post("C1", "7001");
  HWND mark = nullptr;
  ASSERT_TRUE(WaitOnUi([&] {
    mark = WindowRegistry::GetInstance()->FindOpen(ui_main::kHomeworkWindow);
    return mark && IsWindowVisible(mark);
  }));
  // Made as "mark"; the window puts its own title up.
  ui_.Run([&] { EXPECT_EQ(GetWindow(mark, GW_OWNER), nullptr); });
  ASSERT_TRUE(report_test::WaitFor([&] { return report_test::UsageEvents(*server, "correct_homework_pv").size() > views; }));
  // The event names the session's course, set in SetUpSession, and not the "C1" the command
  // carried.
  EXPECT_EQ(report_test::UsageEvents(*server, "correct_homework_pv").back()["event_args"]["cid"].asString(), "C20240001");
  // A second command brings the same window forward.
  post("C1", "7001");
  ui_.Run([&] {});
  ui_.Run([&] { EXPECT_EQ(WindowRegistry::GetInstance()->FindOpen(ui_main::kHomeworkWindow), mark); });
  ui_.Run([&] { DestroyWindow(mark); });
}

TEST_F(MainWindowTest, ClosedNotesAndHomeworkWindowsTellThePage) {
  ASSERT_NE(Open("/www/course_table.html?noload"), nullptr);
  ASSERT_TRUE(heard_.Wait("ready"));
  ui_.Run([&] {
    // The address is passed on for "notation" but left out for "mark". The extra values arrive as
    // param0 and param1, and the second holds a closing script tag, both quotes and U+2028, a
    // character older JavaScript treats as a line end inside a string, so each must reach the page
    // unchanged.
    main_->OnWindowClosed("notation", "https://s.test/n?a=1");
    main_->OnWindowClosed("mark", "ignored");
    main_->OnWindowClosedWithParams("w", {"a", "</script>\"'\xE2\x80\xA8"});
  });
  EXPECT_TRUE(heard_.Wait(R"(onWindowClosed {"url":"https://s.test/n?a=1","window_name":"notation"})"));
  EXPECT_TRUE(heard_.Wait(R"(onWindowClosed {"window_name":"mark"})"));
  EXPECT_TRUE(heard_.Wait("onWindowClosed {\"window_name\":\"w\",\"param0\":\"a\",\"param1\":\"</script>\\\"'\xE2\x80\xA8\"}"));
}

TEST_F(MainWindowTest, ScriptLoadErrorsReloadFourTimesAndTheHostTalksToThePage) {
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  ASSERT_TRUE(heard_.Wait("ready"));
  // Six error reports, each sent after the load it belongs to. The waits ask for 1, 2, 3, 4, 5 and
  // 5 loads: the first four reports reload the page, and the last two come after the fifth load
  // and must not.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(heard_.Wait("ready", std::min(i, 4) + 1));
    Access::View(main_)->ExecuteJavaScript("jvs.sendMessage('SEND_SCRIPT_LOAD_ERROR')");
  }
  EXPECT_TRUE(heard_.Wait("ready", 5));
  // 6028 reloads once more: a sixth load shows the fifth and sixth reports
  // changed nothing.
  ui_.Run([&] { PostMessageW(main_->GetHWND(), ui_main::kReloadMessage, 0, 0); });
  EXPECT_TRUE(heard_.Wait("ready", 6));
  EXPECT_EQ(heard_.Count("ready"), 6);

  ui_.Run([&] { PostMessageW(main_->GetHWND(), ui_main::kRefreshMessage, 0, 0); });
  EXPECT_TRUE(heard_.Wait("send_refresh []"));

  // A closed popup's name reaches the page as a message and as a script
  // value that cannot break out of its string.
  const std::string name = "notes\"});r('escaped')//</script>";
  // The name tries to end the string and the call it stands in. If it ran as script, a line
  // starting with "escaped" could appear, so the count of 0 is taken only after both proper
  // messages have arrived.
  ui_.Run([&] { main_->OnBrowserWindowClosed(name); });
  EXPECT_TRUE(heard_.Wait("onWindowClosed"));
  EXPECT_TRUE(heard_.Wait("send_message"));
  EXPECT_EQ(heard_.Find("onWindowClosed"), "onWindowClosed {\"window_name\":\"notes\\\"});r('escaped')//</script>\"}");
  EXPECT_EQ(heard_.Count("escaped"), 0);
  ui_.Run([&] { main_->OnWrapperWindowClosed("framed"); });
  EXPECT_TRUE(heard_.Wait("onWindowClosed {\"window_name\":\"framed\"}"));

  // 6029: a toast of the text, which the window frees.
  ui_.Run([&] {
    std::string text = "网络已恢复";
    // One byte more than the text, for the closing zero, since the window gets only a pointer. The
    // array passes to the window with the post.
    char* heap = new char[text.size() + 1];
    std::copy(text.c_str(), text.c_str() + text.size() + 1, heap);
    PostMessageW(main_->GetHWND(), ui_main::kToastMessage, 0, reinterpret_cast<LPARAM>(heap));
  });
  EXPECT_TRUE(WaitOnUi([&] { return Access::Toast(main_) && IsWindowVisible(Access::Toast(main_)->GetHWND()); }));

  // The feedback window is made once; hidden, it loses its text; 1131
  // while it shows puts up the sent toast and hides it.
  FeedbackWnd* first = nullptr;
  ui_.Run([&] {
    // The order is the test: asked for again while showing, the window keeps its text; asked for
    // again after being hidden, it comes back empty. The commit comes before the "sent" message,
    // which is sent and not posted so that its effect can be checked on the next line.
    main_->OnReport();
    first = Access::Feedback(main_);
    ASSERT_NE(first, nullptr);
    first->SetFeedbackText(L"很好");
    main_->OnReport();
    EXPECT_EQ(Access::Feedback(main_), first);
    EXPECT_EQ(first->GetFeedbackText(), L"很好");
    first->ShowWindow(false);
    main_->OnReport();
    EXPECT_EQ(first->GetFeedbackText(), L"");
    first->SetFeedbackText(L"建议");
    main_->OnFeedbackCommit();
    SendMessageW(main_->GetHWND(), ui_main::kFeedbackSentMessage, 0, 0);
    EXPECT_FALSE(IsWindowVisible(first->GetHWND()));
    EXPECT_NE(FindWindowW(L"ui_feedback_success_toast", nullptr), nullptr);
  });
  EXPECT_TRUE(WaitRequests("business /feedback", 1));
  std::string log = RequestLog();
  EXPECT_NE(log.find("\"app_id\":\"4\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"suggestion\":\"建议\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"cur_version\":\""), std::string::npos) << log;
}

TEST_F(MainWindowTest, StartUpRequestsTimersAndEveryReplyFreed) {
  // "1" is not the session's uid 4242, so the device request goes out; with the uid stored here it
  // would be held back.
  WriteConfigIniString(GetConfigIniPath(), "System", "device_check", "1");
  // Counts taken before the window opens, because it sends its version and device requests on its
  // own while starting.
  int versions = Requests("business /checkVersion");
  int devices = Requests("business /checkDevice");
  int notices = Requests("business /getNoticeInfo");
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  EXPECT_TRUE(WaitRequests("business /checkVersion", versions + 1));
  EXPECT_TRUE(WaitRequests("business /checkDevice", devices + 1));
  // Timer 2000 asks for the notice; 2001 asks whether to resume the lesson.
  ui_.Run([&] {
    // The timer messages are sent by hand, so the test does not wait for the real intervals and
    // both handlers have finished when Run returns.
    SendMessageW(main_->GetHWND(), WM_TIMER, ui_main::kTimerNotice, 0);
    SendMessageW(main_->GetHWND(), WM_TIMER, ui_main::kTimerStartup, 0);
  });
  EXPECT_TRUE(WaitRequests("business /getNoticeInfo", notices + 1));
  ui_.Run([&] {
    ASSERT_EQ(heard_.questions.size(), 1u);
    EXPECT_EQ(heard_.questions[0], L"您有课还在进行中，是否继续？");
    ASSERT_EQ(heard_.starts.size(), 1u);
    EXPECT_EQ(heard_.starts[0], "C20240001|0|0");
  });
  // The replies of those requests arrive and are freed (the sanitizer
  // sees any that is not).
  EXPECT_TRUE(WaitOnUi([&] {
    // PM_NOREMOVE leaves a reply where it is; taking it off the queue would leave its record for
    // the test to free instead of the window.
    MSG msg;
    return !PeekMessageW(&msg, main_->GetHWND(), WM_HTTP_RESPONSE, WM_HTTP_RESPONSE, PM_NOREMOVE);
  }));
  // The uid in device_check stops the device request.
  WriteConfigIniString(GetConfigIniPath(), "System", "device_check", "4242");
}

TEST_F(MainWindowTest, CacheSizeOverSparseFilesAndTheCleanUp) {
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  const std::string root = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/"));
  // Makes a file of the given length without writing its content: ftruncate only sets the size, so
  // hundreds of MiB take almost no disk space. The folder is created each time because the
  // clean-up removes it.
  auto sparse = [&](const std::string& folder, uint64_t bytes) {
    CreateDirectories(root + folder);
    int fd = open((root + folder + "/big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    close(fd);
  };
  const uint64_t mib = 1048576;
  // 300 + 200 is 500 MiB, which is still accepted; the 1 MiB added to "dump" later makes 501, the
  // first size that asks for a clean-up.
  sparse("replay", 300 * mib);
  sparse("update", 200 * mib);
  ui_.Run([&] {
    // Start, join and peek stay within one Run. The worker has ended by the time of the peek, and
    // the UI loop has had no chance to take a message it posted.
    Access::CacheSize(main_);
    Access::Join(main_);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, main_->GetHWND(), ui_main::kStartCleanMessage, ui_main::kStartCleanMessage,
                              PM_NOREMOVE));
  });
  EXPECT_TRUE(DirectoryExists(root + "replay"));
  sparse("dump", 1 * mib);
  // A replay that plays keeps its folder.
  HWND player = nullptr;
  ui_.Run([&] {
    // A bare window with the class name and title of a playing replay, which is enough for the
    // clean-up to leave the replay folder alone.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ui_player";
    RegisterClassW(&wc);
    player = CreateWindowExW(0, L"ui_player", L"录像回放", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Access::CacheSize(main_);
    Access::Join(main_);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, main_->GetHWND(), ui_main::kStartCleanMessage, ui_main::kStartCleanMessage,
                             PM_REMOVE));
    // The request was removed from the queue just above, so the clean-up started here is the one
    // being checked, and the join makes its result final before the folders are looked at.
    Access::Clean(main_);
    Access::Join(main_);
  });
  EXPECT_TRUE(DirectoryExists(root + "replay"));
  EXPECT_FALSE(DirectoryExists(root + "update"));
  EXPECT_FALSE(DirectoryExists(root + "dump"));
  // The folders the program itself lives on stay.
  EXPECT_TRUE(DirectoryExists(root + "config"));
  ui_.Run([&] {
    DestroyWindow(player);
    Access::Clean(main_);
    Access::Join(main_);
  });
  EXPECT_FALSE(DirectoryExists(root + "replay"));
}


// The tray menu: at the cursor, 60 pixels up, inside the work area; its
// first entry brings the window forward, the second closes it.
TEST_F(MainWindowTest, TrayMenuShowsOrQuits) {
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  // The quit entry has to come last, as it closes the window that the first round still needs.
  for (const wchar_t* entry : {L"btnShowMain", L"btnQuit"}) {
    ui_.Run([&] {
      SetCursorPos(700, 500);
      // Posts what the tray would send for a right click on the icon. The cursor is placed first,
      // in the same Run, because the menu is opened at the cursor's position.
      PostMessageW(main_->GetHWND(), ui_main::kTrayMessage, ui_main::kTrayIconId, WM_RBUTTONUP);
    });
    HWND menu = nullptr;
    ASSERT_TRUE(WaitOnUi([&] {
      menu = FindWindowW(L"traymenu", nullptr);
      return menu && IsWindowVisible(menu);
    }));
    ui_.Run([&] {
      RECT r{};
      GetWindowRect(menu, &r);
      EXPECT_EQ(r.left, 700);
      EXPECT_EQ(r.top, 440);
      // The kit keeps its CWindowWnd pointer in the window's user data. It must be read back as
      // exactly that type before the dynamic_cast can find the derived class.
      auto* kit = dynamic_cast<WindowImplBase*>(reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(menu, GWLP_USERDATA)));
      ASSERT_NE(kit, nullptr);
      EXPECT_TRUE(kit_test::PostClick(kit, entry));
    });
    // The next round looks for the menu by class name, so this one has to be gone or the old
    // handle could be found again.
    EXPECT_TRUE(WaitOnUi([&] { return !IsWindow(menu); }));
  }
  // "退出" closes the window once its page has gone.
  EXPECT_TRUE(heard_.signal.WaitFor([&] { return heard_.freed; }));
  // The object has been deleted; clearing the pointer keeps TearDown from calling into it.
  main_ = nullptr;
}

// ---- closing

// The close button of a client without a tray ends the program whatever
// the close action; the system close command does nothing.
TEST(MainWindowClose, CloseButtonEndsTheLoopAndSystemCloseDoesNothing) {
  // Uses no fixture, because the program's real message loop has to run and return on a thread of
  // its own. SetUpSession sets course_status to 1, so the 0 must follow it.
  SetUpSession(Url("/www/course_table.html"));
  g_course_info.course_status = 0;
  WriteConfigIniString(GetConfigIniPath(), "System", "action", "0");
  HWND main_hwnd = nullptr, bar = nullptr;
  std::atomic<bool> ended{false};
  std::mutex lock;
  std::condition_variable made;
  std::thread program([&] {
    // Opened on the thread that then runs the loop, since that thread receives the window's
    // messages. The handles are handed over under the lock before the loop starts.
    ui_main* wnd = main_window::OpenMainWindow();
    {
      std::lock_guard<std::mutex> g(lock);
      main_hwnd = wnd->GetHWND();
      bar = ui_mainTestAccess::Bar(wnd)->GetHWND();
      EXPECT_FALSE(ui_mainTestAccess::TrayAdded(wnd));
    }
    made.notify_all();
    CPaintManagerUI::MessageLoop();
    ended = true;
  });
  {
    std::unique_lock<std::mutex> g(lock);
    // The predicate lets the wait end at once if the window was made before this thread got here,
    // and ignores a wake-up without a window.
    made.wait(g, [&] { return main_hwnd != nullptr; });
  }
  PostMessageW(main_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  // Nothing happening can only be shown by waiting: the call must run its full half second with
  // the window still there.
  EXPECT_FALSE(testing_support::PumpUntil([&] { return !IsWindow(main_hwnd); }, std::chrono::milliseconds(500)));
  // The close button is the title bar's last 40 pixels, once it is laid out.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return IsWindowVisible(bar) != FALSE; }));
  RECT r{};
  GetClientRect(bar, &r);
  // In a bar 1000 wide this is x 976, inside the last 40 pixels, and y 20 is the middle of the
  // 40-high bar.
  LPARAM at = MAKELPARAM(r.right - 4 - 20, 20);
  PostMessageW(bar, WM_MOUSEMOVE, 0, at);
  PostMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(bar, WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return ended.load(); }, std::chrono::seconds(20)));
  // If the click did not end the loop, the window is closed directly so that join cannot hang the
  // whole run.
  if (!ended) PostMessageW(main_hwnd, WM_CLOSE, 0, 0);
  program.join();
  EXPECT_FALSE(IsWindow(main_hwnd));
}

// ---- on a real X server with a tray

class MainWindowX11Test : public MainWindowTest {
 protected:
  void SetUp() override {
    // The display is chosen before any window is made, and the tray must exist before Open for the
    // icon to dock. peer_ is a separate connection, so the test sees and drives the windows as
    // another X client would.
    ASSERT_EQ(win32_SelectDisplayBackend("x11"), WIN32_DISPLAY_X11);
    peer_ = XOpenDisplay(nullptr);
    ASSERT_NE(peer_, nullptr);
    tray_ = std::make_unique<testing_support::MinimalTray>(DisplayString(peer_));
    mover_ = std::make_unique<testing_support::MinimalMover>(DisplayString(peer_));
  }
  void TearDown() override {
    // The window goes first, while its tray and mover still run; the helpers go next, then the
    // connection. The headless display comes back last for the tests that follow.
    MainWindowTest::TearDown();
    mover_.reset();
    tray_.reset();
    if (peer_) XCloseDisplay(peer_);
    win32_SelectDisplayBackend("headless");
  }
  // Performs a real drag with faked pointer input, in screen coordinates. The mover must have
  // taken up the move before the motion is sent, or the motion would not belong to the drag.
  void Drag(POINT from, POINT to) {
    XTestFakeMotionEvent(peer_, -1, from.x, from.y, 0);
    XTestFakeButtonEvent(peer_, 1, True, 0);
    XFlush(peer_);
    EXPECT_TRUE(mover_->WaitMoving());
    // One motion: the bar's move and the main window's answer cannot cross
    // a later step of the drag.
    XTestFakeMotionEvent(peer_, -1, to.x, to.y, 20);
    XFlush(peer_);
    XTestFakeButtonEvent(peer_, 1, False, 20);
    XFlush(peer_);
    // The window reaches its place with the motion, before the mover has
    // seen the release and let the pointer go.
    EXPECT_TRUE(mover_->WaitStill());
  }
  void ClickTray(unsigned button) {
    // at(0) throws when no icon is docked, so wait for the tray to report one first. X numbers the
    // buttons from 1, the left one.
    unsigned long icon = tray_->Icons().at(0);
    int x = 0, y = 0;
    ASSERT_TRUE(tray_->IconCentre(icon, &x, &y));
    XTestFakeMotionEvent(peer_, -1, x, y, 0);
    XTestFakeButtonEvent(peer_, button, True, 0);
    XTestFakeButtonEvent(peer_, button, False, 0);
    XFlush(peer_);
  }

  Display* peer_ = nullptr;
  std::unique_ptr<testing_support::MinimalTray> tray_;
  std::unique_ptr<testing_support::MinimalMover> mover_;
};

TEST_F(MainWindowX11Test, TitleBarDragAndCloseButtonMinimisesToTheTray) {
  WriteConfigIniString(GetConfigIniPath(), "System", "action", "0");
  ASSERT_NE(Open("/www/course_table.html"), nullptr);
  ASSERT_TRUE(tray_->WaitDocked(1));
  ui_.Run([&] { EXPECT_TRUE(Access::TrayAdded(main_)); });
  RECT start{};
  ui_.Run([&] { GetWindowRect(main_->GetHWND(), &start); });
  // The title bar is on the screen, at the main window's corner, above it.
  std::vector<long> seen(5);
  ASSERT_TRUE(WaitOnUi([&] {
    ::Window bar = win32_GetX11Window(Access::Bar(main_)->GetHWND());
    if (!bar || !IsWindowVisible(Access::Bar(main_)->GetHWND())) return false;
    XWindowAttributes a{};
    ::Window child = 0;
    int x = 0, y = 0;
    // Until the window is mapped its position and stacking mean nothing, so the poll goes on.
    if (!XGetWindowAttributes(peer_, bar, &a) || a.map_state != IsViewable) return false;
    // The attributes give a position relative to the parent window; translating the bar's origin
    // to the root gives the place on the screen that start is compared with.
    XTranslateCoordinates(peer_, bar, DefaultRootWindow(peer_), 0, 0, &x, &y, &child);
    ::Window root_ret = 0, under = 0;
    int rx, ry, wx, wy;
    unsigned mask;
    // With the pointer put over the bar, XQueryPointer names the topmost child of the root at that
    // spot. It is the bar only if the bar lies above the main window and not behind it.
    XWarpPointer(peer_, 0, DefaultRootWindow(peer_), 0, 0, 0, 0, start.left + 200, start.top + 20);
    XQueryPointer(peer_, DefaultRootWindow(peer_), &root_ret, &under, &rx, &ry, &wx, &wy, &mask);
    // Kept outside the lambda so that a failed wait can print the last values it saw.
    seen = {static_cast<long>(x), static_cast<long>(y), static_cast<long>(under), static_cast<long>(bar),
            static_cast<long>(win32_GetX11Window(main_->GetHWND()))};
    return x == start.left && y == start.top && under == bar;
  })) << seen[0] << "," << seen[1] << " under " << seen[2] << " bar " << seen[3] << " main " << seen[4] << " start "
      << start.left << "," << start.top;
  // A drag of the title bar from its left part moves all three windows.
  std::vector<LONG> last(6);
  // From (200, 20) to (120, 60) inside the window is 80 to the left and 40 down, the shift
  // expected of the main window; both bars must then sit at its edges again.
  Drag({start.left + 200, start.top + 20}, {start.left + 120, start.top + 60});
  EXPECT_TRUE(WaitOnUi([&] {
    RECT m{}, t{}, b{};
    GetWindowRect(main_->GetHWND(), &m);
    GetWindowRect(Access::Bar(main_)->GetHWND(), &t);
    GetWindowRect(Access::Tools(main_)->GetHWND(), &b);
    last = {m.left, m.top, t.left, t.top, b.left, b.bottom};
    return m.left == start.left - 80 && m.top == start.top + 40 && t.left == m.left && t.top == m.top &&
           b.left == m.left && b.bottom == m.bottom;
  })) << start.left << "," << start.top << " -> main " << last[0] << "," << last[1] << " bar " << last[2] << ","
      << last[3] << " tools " << last[4] << "," << last[5];

  // Close action 0 with a tray: the close button minimises; a left click
  // on the icon restores.
  ui_.Run([&] { EXPECT_TRUE(kit_test::PostClick(Access::Bar(main_), L"btnClose")); });
  EXPECT_TRUE(WaitOnUi([&] { return IsIconic(main_->GetHWND()) != FALSE; }));
  ClickTray(1);
  EXPECT_TRUE(WaitOnUi([&] { return !IsIconic(main_->GetHWND()) && IsWindowVisible(main_->GetHWND()); }));

}

}  // namespace

// The push port and the screenshots folder are set up before any test opens a window. GoogleTest
// takes ownership of the Runtime environment and sets it up before the first test, so the server
// it provides is for use inside tests and not here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Not the push server's own port: other tests may hold it meanwhile.
  setenv("KESTRIN_PUSH_PORT", std::to_string(testing_support::ClosedPort()).c_str(), 1);
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  return RUN_ALL_TESTS();
}
