// The framed web page window with real pages of the stand-in: its header
// in each layout kind, the replay page's loading animation, the page's
// bridge calls, the header buttons' usage events, and how it closes.
// Also the deregistration window's and the settings window's agreement
// links, which open one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/web_browser_fixture.h"
#include "web_window_support.h"
#include "controls/ui_setting_center.h"
#include "windows/LogoutWnd.h"
#include "windows/signin_hosts.h"
#include "windows/ui_webViewWrapper.h"

using namespace DuiLib;
using testing_support::PumpUntil;
using web_test::Runtime;
using web_window_test::KitWindowOf;
using web_window_test::PlainWindow;
using web_window_test::PngPath;
using web_window_test::RectInParent;
using web_window_test::ViewOf;

namespace {

// Opens framed windows on a UI thread, drives their pages with script and their headers with
// posted clicks, and checks titles, controls, pixels, events and how the windows end. Window work
// goes through ui.Run, while waiting is done on the test thread so the message loop can run on. A
// page's log calls pass through TestWrapper::OnJsCall into the Recorder, where the wrapper's
// destructor also counts its free. Recorded lines pile up during a test, so waiting for a repeated
// line needs a higher count. Windows left open are destroyed by the fixture.
constexpr DWORD kFramedPopup = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }

// What the test hears of the windows it opens: their pages' log lines and
// how often each was freed. Outlives the windows.
struct Recorder {
  // Changes to lines and frees go through Update; code that reads frees directly takes this
  // signal's lock, since windows are freed on the UI thread.
  cef_testing::Signal signal;
  std::vector<std::string> lines;  // "page" log lines
  std::map<HWND, int> frees;

  // Counts exact matches among the lines heard since the recorder was made, so a second window
  // that logs the same line needs times = 2.
  bool WaitLine(const std::string& line, int times = 1) {
    return signal.WaitFor([&] {
      int n = 0;
      for (auto& l : lines) n += l == line;
      return n >= times;
    });
  }
  int Frees(HWND hwnd) {
    std::lock_guard<std::mutex> g(signal.lock());
    // count() is asked first because frees[hwnd] would insert a zero for an unknown window, and
    // the closing test expects a count of 1 in each entry.
    return frees.count(hwnd) ? frees[hwnd] : 0;
  }
};

class TestWrapper : public ui_webViewWrapper {
 public:
  TestWrapper(Recorder* r, int kind, const std::string& url, const std::wstring& title)
      : ui_webViewWrapper(kind, ::Utf8ToWide(url), title), r_(r) {}
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    // Records log calls whose first argument is "page"; the size check comes first so that both
    // arguments exist before they are read.
    if (name == "log" && args->GetSize() >= 2 && args->GetString(0).ToString() == "page") {
      std::string line = args->GetString(1).ToString();
      r_->signal.Update([&] { r_->lines.push_back(line); });
    }
    ui_webViewWrapper::OnJsCall(name, args);
  }
  // The destructor counts under this handle, so whoever creates the window must set it right after
  // Create, before the window can go.
  HWND hwnd_for_test = nullptr;

 protected:
  ~TestWrapper() override {
    HWND h = hwnd_for_test;
    r_->signal.Update([&] { ++r_->frees[h]; });
  }

 private:
  Recorder* r_;
};

class WrapperTest : public ::testing::Test {
 protected:
  // Done in the destructor body, where the UI thread and the recorder still exist; members are
  // destroyed after it. Handles of windows closed earlier in the test are skipped by IsWindow.
  ~WrapperTest() override {
    ui.Run([&] {
      for (HWND h : opened)
        if (IsWindow(h)) DestroyWindow(h);
    });
  }

  // Opened as its creators do: at (0, 0) with the size, moved, centred, shown.
  HWND Open(int kind, const std::string& path, const std::wstring& title, int width = 800, int height = 600,
            const std::function<void(TestWrapper*)>& before = nullptr) {
    HWND hwnd = nullptr;
    ui.Run([&] {
      auto* wnd = new TestWrapper(&rec, kind, Url(path), title);
      // Runs before Create, so a name, a delegate or the auto-close mark is in place when the
      // window comes up.
      if (before) before(wnd);
      hwnd = wnd->Create(nullptr, L"", kFramedPopup, 0, 0, 0, width, height);
      wnd->hwnd_for_test = hwnd;
      MoveWindow(hwnd, 0, 0, width, height, TRUE);
      wnd->CenterWindow();
      wnd->ShowWindow(true, true);
    });
    opened.push_back(hwnd);
    return hwnd;
  }
  void Js(HWND hwnd, const std::string& code) {
    ui.Run([&] {
      // Without a view the script is dropped silently, so tests first wait for the page's ready
      // line or its painted background.
      if (WebView* v = ViewOf(hwnd)) v->ExecuteJavaScript(code);
    });
  }
  std::wstring WindowText(HWND hwnd) {
    wchar_t text[256] = L"";
    ui.Run([&] { GetWindowTextW(hwnd, text, 256); });
    return text;
  }
  bool Visible(HWND hwnd, const wchar_t* name) {
    bool v = false;
    ui.Run([&] { v = kit_test::Visible(KitWindowOf(hwnd), name); });
    return v;
  }
  std::wstring Text(HWND hwnd, const wchar_t* name) {
    std::wstring t;
    ui.Run([&] { t = kit_test::Text(KitWindowOf(hwnd), name); });
    return t;
  }
  bool Alive(HWND hwnd) {
    bool alive = false;
    ui.Run([&] { alive = IsWindow(hwnd); });
    return alive;
  }
  // The page has painted its background into the view's area.
  bool WaitPagePainted(HWND hwnd, int x, int y, uint32_t colour = 0xFFEEF3FB) {
    uint32_t seen = 0;
    int polls = 0;
    bool ok = PumpUntil(
        [&] {
          bool painted = false;
          ui.Run([&] {
            // A page's first frame now and then never reaches its view:
            // a small change of the page brings a new one.
            if (++polls % 50 == 0) {
              // Reached on polls 50, 100 and so on; ViewOf gives null while the window has no
              // view.
              if (WebView* v = ViewOf(hwnd)) v->ExecuteJavaScript("poke()");
            }
            UpdateWindow(hwnd);
            if (HWND view = FindWindowExW(hwnd, nullptr, L"web_view", nullptr)) UpdateWindow(view);
            testing_support::WindowPixels px;
            painted = testing_support::ReadWindowPixels(hwnd, &px) && (seen = px.At(x, y)) == colour;
          });
          return painted;
        },
        std::chrono::seconds(20));
    if (!ok) ADD_FAILURE() << std::hex << "pixel " << seen;
    return ok;
  }
  bool Save(HWND hwnd, const std::string& name) {
    bool ok = false;
    ui.Run([&] {
      UpdateWindow(hwnd);
      ok = testing_support::SaveWindowPng(hwnd, PngPath(name));
    });
    return ok;
  }
  bool WaitGone(HWND hwnd) {
    // Both conditions count: the handle is dead and the destructor ran exactly once. This works
    // for TestWrapper windows alone, as windows the program creates itself record no free and are
    // checked with Alive.
    return PumpUntil([&] { return !Alive(hwnd) && rec.Frees(hwnd) == 1; }, std::chrono::seconds(20));
  }

  testing_support::UiThread ui;
  Recorder rec;
  std::vector<HWND> opened;
};

// ---- the header of each kind

TEST_F(WrapperTest, HeaderOfEachKindAndThePageBelowIt) {
  // Of these kinds, 1 keeps the logo and a fixed centre title although the page reports a title of
  // its own, and 4 is the one with minimise and maximise buttons.
  struct Case {
    int kind;
    bool title_label;  // the page's title in the header
    bool min_max;
  } cases[] = {{0, true, false}, {1, false, false}, {2, true, false}, {4, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    HWND w = Open(c.kind, "/wrapper/page.html?title=%E8%AF%BE%E5%A0%82%E6%8A%A5%E5%91%8A", L"");
    // The creator's title is empty, so this text can come only from the page. It arrives later
    // than the window, hence the wait before the header is checked.
    ASSERT_TRUE(PumpUntil([&] { return WindowText(w) == L"课堂报告"; }, std::chrono::seconds(20)));
    EXPECT_EQ(Visible(w, L"lbTitle"), c.title_label);
    EXPECT_EQ(Visible(w, L"logo"), !c.title_label);
    if (c.title_label) {
      EXPECT_EQ(Text(w, L"lbTitle"), L"课堂报告");
    }
    if (c.kind == 1) {
      EXPECT_TRUE(Visible(w, L"title_center"));
      EXPECT_EQ(Text(w, L"title_center"), L"课后反馈");
    }
    EXPECT_EQ(Visible(w, L"btnMin"), c.min_max);
    EXPECT_EQ(Visible(w, L"btnMax"), c.min_max);
    EXPECT_FALSE(Visible(w, L"btnRestore"));
    EXPECT_TRUE(Visible(w, L"btnClose"));

    RECT client{}, view{};
    ui.Run([&] {
      GetClientRect(w, &client);
      view = RectInParent(FindWindowExW(w, nullptr, L"web_view", nullptr));
    });
    EXPECT_EQ(view.left, 0);
    // The header takes 46 rows and one row stays free at the bottom: with a client height of 600
    // the view runs from 46 to 599, 553 high.
    EXPECT_EQ(view.top, 46);
    EXPECT_EQ(view.right - view.left, client.right);
    EXPECT_EQ(view.bottom - view.top, client.bottom - 47);
    ASSERT_TRUE(WaitPagePainted(w, 400, 300));
    EXPECT_TRUE(Save(w, "wrapper_kind" + std::to_string(c.kind)));
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitGone(w));
  }
}

TEST_F(WrapperTest, TitlesThePageReports) {
  // "im" is the customer-service page.
  HWND im = Open(0, "/wrapper/page.html?title=im", L"");
  ASSERT_TRUE(PumpUntil([&] { return WindowText(im) == L"im"; }, std::chrono::seconds(20)));
  // The window text keeps the raw "im"; the header label shows the replacement.
  EXPECT_EQ(Text(im, L"lbTitle"), L"在线客服");
  EXPECT_FALSE(Visible(im, L"logo"));

  // The creator's title shows at once; a page that empties its title
  // brings the logo back.
  HWND cleared = Open(0, "/wrapper/page.html?title=first&clear=1", L"作业");
  EXPECT_EQ(WindowText(cleared), L"作业");
  EXPECT_TRUE(Visible(cleared, L"lbTitle"));
  EXPECT_EQ(Text(cleared, L"lbTitle"), L"作业");
  EXPECT_FALSE(Visible(cleared, L"logo"));
  ASSERT_TRUE(rec.WaitLine("cleared"));
  EXPECT_TRUE(PumpUntil([&] { return Visible(cleared, L"logo"); }));

  for (HWND h : {im, cleared}) {
    PostMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitGone(h));
  }

  // Without a title the logo stands in the header.
  HWND plain = Open(2, "/wrapper/page.html", L"");
  EXPECT_TRUE(Visible(plain, L"logo"));
  EXPECT_FALSE(Visible(plain, L"lbTitle"));
  ASSERT_TRUE(WaitPagePainted(plain, 400, 300));
  EXPECT_TRUE(Save(plain, "wrapper_logo"));
}

// ---- the replay page's loading animation

TEST_F(WrapperTest, ReplayPageShowsTheLoadingAnimationUntilItsHistoryIsLoaded) {
  struct Case {
    const char* path;
    bool toast;
  } cases[] = {
      {"/wrapper/player.html?is_history=true", true},
      {"/wrapper/player.html?is_history=false", false},
      {"/wrapper/page.html?is_history=true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HWND w = Open(0, c.path, L"回放", 900, 640);
    HWND toast = nullptr;
    RECT at{}, view{};
    ui.Run([&] {
      toast = FindWindowExW(w, nullptr, L"loading_toast", nullptr);
      if (toast) at = RectInParent(toast);
      view = RectInParent(FindWindowExW(w, nullptr, L"web_view", nullptr));
    });
    // Looked up straight after Open, so the toast must come with the window and not with the
    // loaded page. It needs both the player page and is_history=true.
    ASSERT_EQ(toast != nullptr, c.toast);
    if (!toast) continue;
    int vw = view.right - view.left, vh = view.bottom - view.top;
    // Centred in the view, then 36 lower: a view of 900 x 590 puts the toast at left (900 - 128) /
    // 2 = 386 and top (590 - 128) / 2 + 36 = 267.
    EXPECT_EQ(at.left, (vw - 128) / 2);
    EXPECT_EQ(at.top, (vh - 128) / 2 + 36);
    EXPECT_EQ(at.right - at.left, 128);
    EXPECT_EQ(at.bottom - at.top, 128);
    ASSERT_TRUE(rec.WaitLine("ready /wrapper/player.html"));
    // (40, 200) is near the left edge, clear of the centred toast, so it shows the page even while
    // the animation runs.
    ASSERT_TRUE(WaitPagePainted(w, 40, 200));
    EXPECT_TRUE(Save(w, "wrapper_replay_loading"));
    Js(w, "jvs.sendMessage('SEND_HISTORY_FINISH');");
    EXPECT_TRUE(PumpUntil([&] { return !Alive(toast); }));
    // Said again, it changes nothing.
    Js(w, "jvs.sendMessage('SEND_HISTORY_FINISH'); jvs.log('page', 'again');");
    // The log call follows the message in the same script, so its line shows that the repeated
    // message was sent before the window is checked.
    EXPECT_TRUE(rec.WaitLine("again"));
    EXPECT_TRUE(Alive(w));
  }
}

// ---- bridge calls

TEST_F(WrapperTest, PageOpensAFurtherWindowLogsABareSendMessageAndClosesItself) {
  report_test::LogLines log("ui_webViewWrapper.cpp");
  HWND w = Open(4, "/wrapper/page.html?title=host", L"", 900, 640);
  ASSERT_TRUE(rec.WaitLine("ready /wrapper/page.html"));

  // A page without a title first, so that the logo is what the header
  // shows however late the check runs; its title comes afterwards.
  Js(w, "jvs.newDialog(location.origin + '/wrapper/page.html?dialog', 500, 360);");
  HWND dialog = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    ui.Run([&] {
      HWND h = nullptr;
      // Walks the top-level windows of this class by passing the last one found back in; the owner
      // test picks the window opened from w.
      while ((h = FindWindowExW(nullptr, h, L"ui_web_wrapper", nullptr)))
        if (h != w && GetWindow(h, GW_OWNER) == w) dialog = h;
    });
    return dialog != nullptr;
  }));
  RECT owner{}, rc{};
  LONG style = 0;
  ui.Run([&] {
    GetWindowRect(w, &owner);
    GetWindowRect(dialog, &rc);
    style = GetWindowLongW(dialog, GWL_STYLE);
  });
  EXPECT_EQ(rc.right - rc.left, 500);
  EXPECT_EQ(rc.bottom - rc.top, 360);
  EXPECT_EQ((rc.left + rc.right) / 2, (owner.left + owner.right) / 2);
  EXPECT_EQ((rc.top + rc.bottom) / 2, (owner.top + owner.bottom) / 2);
  EXPECT_TRUE(style & WS_VISIBLE);
  // Kind 0 with an empty title: the logo, only the close button.
  ASSERT_TRUE(WaitPagePainted(dialog, 100, 200));
  EXPECT_TRUE(Visible(dialog, L"logo"));
  EXPECT_FALSE(Visible(dialog, L"btnMin"));
  Js(dialog, "document.title = 'commands';");
  EXPECT_TRUE(PumpUntil([&] { return WindowText(dialog) == L"commands"; }, std::chrono::seconds(20)));
  EXPECT_FALSE(Visible(dialog, L"logo"));

  // Two messages, one warning: the call without an argument is logged, 'OTHER' is not. The log
  // call at the end marks that the earlier calls were made.
  Js(w, "jvs.sendMessage(); jvs.sendMessage('OTHER'); jvs.log('page', 'sent');");
  ASSERT_TRUE(rec.WaitLine("sent"));
  auto errors = log.Starting("sendMessage args error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, google::GLOG_WARNING);

  // Its own window goes with its further window, which it owns.
  Js(w, "jvs.closeDialog();");
  EXPECT_TRUE(WaitGone(w));
  EXPECT_TRUE(PumpUntil([&] { return !Alive(dialog); }));
}

TEST_F(WrapperTest, OpenUrlBrowserHandsOnlyWebAddressesToTheSystemsBrowser) {
  // The system's browser is a recording xdg-open first on the path.
  char dir[] = "/tmp/wrapper_open_XXXXXX";
  // mkdtemp writes the chosen name over the X characters, which is why dir is a writable array.
  ASSERT_TRUE(mkdtemp(dir));
  const std::string bin = std::string(dir) + "/bin", log = std::string(dir) + "/opened.txt";
  CreateDirectories(bin);
  {
    std::ofstream script(bin + "/xdg-open");
    // The script writes the number of arguments and the first one, so the expected "1|" proves
    // that the space and quotes did not split the address.
    script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log << "'\n";
  }
  chmod((bin + "/xdg-open").c_str(), 0700);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Changes the environment of this process, which programs it starts later inherit; it is
  // restored at the end for the tests that follow.
  setenv("PATH", (bin + ":" + old_path).c_str(), 1);

  HWND w = Open(0, "/wrapper/page.html", L"");
  ASSERT_TRUE(rec.WaitLine("ready /wrapper/page.html"));
  // The calls to be refused come first, so they have already been made when the accepted address
  // shows up in the file.
  Js(w,
     "jvs.openUrlBrowser('file:///etc/passwd'); jvs.openUrlBrowser('javascript:alert(1)');"
     "jvs.openUrlBrowser(7); jvs.openUrlBrowser('https://example.test/a b?x=\"1\"');");
  std::string opened;
  EXPECT_TRUE(PumpUntil([&] {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    opened = text.str();
    return !opened.empty();
  }));
  // The condition is never true, so this is a plain wait of 300 ms that gives a late refused
  // address time to appear.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1|https://example.test/a b?x=\"1\"\n");
  setenv("PATH", old_path.c_str(), 1);
  std::filesystem::remove_all(dir);
}

// ---- header buttons

class WrapperEventsTest : public WrapperTest {
 protected:
  // The n=wrapper in the address marks this suite's events on the server, and Events() filters by
  // it.
  static void SetUpTestSuite() { BiReporter::GetInstance().Start(Runtime::server()->base_url() + "/event?n=wrapper"); }
  static void TearDownTestSuite() { BiReporter::GetInstance().Stop(); }

  // Names and arguments of the events received so far.
  static std::vector<std::pair<std::string, Json::Value>> Events() {
    std::vector<std::pair<std::string, Json::Value>> out;
    Json::Value all = report_test::GetJson(*Runtime::server(), "/_test/analytics/events")["events"];
    for (const auto& e : all) {
      if (e["n"].asString() != "wrapper") continue;
      Json::Value doc;
      json_read::Parse(e["body"].asString(), &doc);
      out.emplace_back(doc["event_name"].asString(), doc["event_args"]);
    }
    return out;
  }
  static int Count(const std::string& name) {
    // Fetches the events anew on each call, so it can be polled. The fixed prefix is added here,
    // and callers pass the rest of the name.
    int n = 0;
    for (auto& e : Events()) n += e.first == "pc.1v1.fdstudent." + name;
    return n;
  }
  void ClickAndWaitGone(HWND w, const wchar_t* button) {
    ui.Run([&] { EXPECT_TRUE(kit_test::PostClick(KitWindowOf(w), button)); });
    EXPECT_TRUE(WaitGone(w));
  }
};

TEST_F(WrapperEventsTest, CloseOfTheEvaluationWindowAndMaximiseReportTheirEvents) {
  // Set before the windows open, as the events are expected to carry these ids: cid from the
  // course, uid from the classroom.
  g_course_info.course_id = "c-2077";
  g_classroom_info.uid = 4242;
  // The same window without the auto-close mark closes quietly.
  HWND quiet = Open(0, "/wrapper/page.html", L"评价老师");
  ASSERT_TRUE(rec.WaitLine("ready /wrapper/page.html"));
  ClickAndWaitGone(quiet, L"btnClose");

  HWND marked = Open(0, "/wrapper/page.html", L"评价老师", 800, 600, [](TestWrapper* w) { w->SetAutoClose(); });
  // Twice, because the quiet window has already logged the same line.
  ASSERT_TRUE(rec.WaitLine("ready /wrapper/page.html", 2));
  ClickAndWaitGone(marked, L"btnClose");
  ASSERT_TRUE(PumpUntil([&] { return Count("not_send_evaluate_click") >= 1; }, std::chrono::seconds(20)));

  HWND resizable = Open(4, "/wrapper/page.html", L"作业");
  ui.Run([&] { EXPECT_TRUE(kit_test::PostClick(KitWindowOf(resizable), L"btnMax")); });
  ASSERT_TRUE(PumpUntil([&] { return Count("do_homework.windows_max.click") >= 1; }, std::chrono::seconds(20)));
  bool zoomed = false;
  ui.Run([&] { zoomed = IsZoomed(resizable); });
  EXPECT_TRUE(zoomed);

  int evaluate = 0, max = 0;
  for (auto& e : Events()) {
    if (e.first == "pc.1v1.fdstudent.not_send_evaluate_click") {
      ++evaluate;
      EXPECT_EQ(e.second["cid"].asString(), "c-2077");
    } else if (e.first == "pc.1v1.fdstudent.do_homework.windows_max.click") {
      ++max;
      EXPECT_EQ(e.second["uid"].asString(), "4242");
    }
  }
  // Two evaluation windows were closed but one event is expected, which shows that the unmarked
  // one sent nothing. The waits above accept one or more; the exact counts are checked here.
  EXPECT_EQ(evaluate, 1);
  EXPECT_EQ(max, 1);
}

// ---- closing

// A window that counts the reloads it is asked for.
class NotifyTarget : public WindowImplBase {
 public:
  // Atomic because the UI thread counts while the test thread reads.
  std::atomic<int> reloads{0};

 protected:
  LPCTSTR GetWindowClassName() const override { return L"wrapper_test_notify"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override { return L"<Window size=\"100,100\"><VerticalLayout /></Window>"; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    if (uMsg == ui_webViewWrapper::kReloadMessage) ++reloads;
    bHandled = FALSE;
    return 0;
  }
};

struct NamesHeard : ui_webViewWrapper::Delegate {
  std::vector<std::string> names;  // UI thread
  void OnWrapperWindowClosed(std::string name) override { names.push_back(name); }
};

TEST_F(WrapperTest, ClosingReportsItsNameOrReloadsTheWindowToNotifyAndFreesOnce) {
  NotifyTarget* target = nullptr;
  HWND target_hwnd = nullptr;
  ui.Run([&] {
    target = new NotifyTarget();
    target_hwnd = target->Create(nullptr, L"", WS_POPUP, 0, 0, 0, 100, 100);
  });
  opened.push_back(target_hwnd);
  NamesHeard heard;
  // With a window name and a delegate, the name is reported and no reload is sent; without a name
  // the notify window is asked to reload, with or without a delegate.
  struct Case {
    const char* name;
    bool delegate;
    int reloads;
    std::vector<std::string> names;
  } cases[] = {
      {"homework", true, 0, {"homework"}},
      {"", true, 1, {}},
      {"", false, 1, {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    // A fresh address for each round keeps the registry entries apart. After the increment, round
    // is also the number of ready lines expected so far: 1 in the first round, 2 in the second.
    std::string path = "/wrapper/page.html?round=" + std::to_string(round++);
    HWND w = Open(0, path, L"", 600, 400, [&](TestWrapper* wnd) {
      wnd->SetWindowName(c.name);
      wnd->m_hNotifyWnd = target_hwnd;
      if (c.delegate) wnd->m_pDelegate = &heard;
    });
    // Another live window under the page's address: the closing window
    // takes the address out of the registry.
    HWND stand_in = nullptr;
    ui.Run([&] { stand_in = PlainWindow(nullptr, WS_POPUP); });
    ASSERT_TRUE(WindowRegistry::GetInstance()->RegisterWindow(stand_in, Url(path)));
    ASSERT_TRUE(rec.WaitLine("ready /wrapper/page.html", round));
    // The target lives through the rounds and its count keeps growing, so the difference is
    // compared.
    int before = target->reloads;
    ui.Run([&] { heard.names.clear(); });
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitGone(w));
    EXPECT_EQ(target->reloads - before, c.reloads);
    std::vector<std::string> names;
    ui.Run([&] { names = heard.names; });
    EXPECT_EQ(names, c.names);
    EXPECT_FALSE(WindowRegistry::GetInstance()->IsWindowOpen(Url(path)));
    ui.Run([&] { DestroyWindow(stand_in); });
  }
  // Freed once each, also a while later.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  std::lock_guard<std::mutex> g(rec.signal.lock());
  for (auto& f : rec.frees) EXPECT_EQ(f.second, 1);
}

TEST_F(WrapperTest, WindowGoneWithItsOwnerBeforeItsBrowserCameFreesOnce) {
  // Gone with its owner before its browser even came.
  HWND owned = nullptr;
  ui.Run([&] {
    HWND owner = PlainWindow(nullptr, WS_POPUP | WS_VISIBLE);
    auto* wnd = new TestWrapper(&rec, 0, Url("/wrapper/page.html"), L"");
    owned = wnd->Create(owner, L"", kFramedPopup, 0, 0, 0, 600, 400);
    // Must precede DestroyWindow: destroying the owner takes the owned window along, and the
    // destructor needs the handle. This happens within one Run, so the message loop gets no turn
    // in between for the browser to arrive.
    wnd->hwnd_for_test = owned;
    DestroyWindow(owner);
  });
  EXPECT_TRUE(WaitGone(owned));
}

// ---- the deregistration window's agreement

TEST_F(WrapperTest, DeregistrationAgreementOpensModallyInAFramedWindow) {
  report_test::LogLines log("ui_webViewWrapper.cpp");
  LogoutWnd* logout = nullptr;
  HWND logout_hwnd = nullptr;
  ui.Run([&] {
    logout = new LogoutWnd(nullptr);
    logout_hwnd = logout->Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    logout->CenterWindow();
    // Posted rather than clicked directly, so that Run returns before the modal window opens and
    // the test thread can go on checking.
    EXPECT_TRUE(kit_test::PostClick(logout, L"logout_agreement"));
  });
  opened.push_back(logout_hwnd);
  HWND agreement = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    // Searches by class alone, so no other framed window may be open; the fixture has destroyed
    // those of earlier tests.
    ui.Run([&] { agreement = FindWindowW(L"ui_web_wrapper", nullptr); });
    return agreement != nullptr;
  }));
  HWND owner = nullptr;
  bool logout_enabled = true;
  ui.Run([&] {
    owner = GetWindow(agreement, GW_OWNER);
    logout_enabled = IsWindowEnabled(logout_hwnd);
  });
  EXPECT_EQ(owner, logout_hwnd);
  EXPECT_FALSE(logout_enabled);  // modal
  EXPECT_EQ(WindowText(agreement), L"用户注销协议");
  EXPECT_TRUE(Visible(agreement, L"lbTitle"));
  EXPECT_FALSE(Visible(agreement, L"btnMin"));
  auto urls = log.Starting("url:");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].second, "url:" + signin_hosts::AgreementPage());

  PostMessageW(agreement, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !Alive(agreement); }, std::chrono::seconds(20)));
  ui.Run([&] { logout_enabled = IsWindowEnabled(logout_hwnd); });
  EXPECT_TRUE(logout_enabled);
  EXPECT_TRUE(Alive(logout_hwnd));
}

TEST_F(WrapperTest, SettingsUserAgreementOpensModallyWhenItsAddressIsSet) {
  report_test::LogLines log("ui_webViewWrapper.cpp");
  const std::string address = Url("/wrapper/page.html");
  setenv("KESTRIN_USER_AGREEMENT_URL", address.c_str(), 1);
  HWND settings = nullptr;
  ui.Run([&] {
    auto* wnd = new ui_setting_center(nullptr);
    settings = wnd->Create(nullptr, L"SettingCenter", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
    wnd->CenterWindow();
    wnd->ShowWindow(true, true);
    // "更多" in view, then its agreement link.
    EXPECT_TRUE(kit_test::Click(wnd, L"more_option"));
    // The option is clicked directly so that its page is in view first; the link is posted because
    // it opens a modal window.
    EXPECT_TRUE(kit_test::PostClick(wnd, L"user_agreement_button"));
  });
  opened.push_back(settings);
  HWND agreement = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    ui.Run([&] { agreement = FindWindowW(L"ui_web_wrapper", nullptr); });
    return agreement != nullptr;
  }));
  // The address has been used once the agreement window exists, so it can be withdrawn here and
  // does not reach later tests.
  unsetenv("KESTRIN_USER_AGREEMENT_URL");
  HWND owner = nullptr;
  bool settings_enabled = true;
  ui.Run([&] {
    owner = GetWindow(agreement, GW_OWNER);
    settings_enabled = IsWindowEnabled(settings);
  });
  EXPECT_EQ(owner, settings);
  EXPECT_FALSE(settings_enabled);  // modal
  EXPECT_EQ(WindowText(agreement), L"Zorbel1对1用户协议");
  auto urls = log.Starting("url:");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0].second, "url:" + address);

  PostMessageW(agreement, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !Alive(agreement); }, std::chrono::seconds(20)));
  ui.Run([&] { settings_enabled = IsWindowEnabled(settings); });
  EXPECT_TRUE(settings_enabled);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Save writes into this directory, so it must exist before the first test runs.
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
