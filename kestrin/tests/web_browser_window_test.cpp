// The web browser window: its three title-bar modes, its size as opened
// and maximised, its icon, the page's window commands and the further
// windows a page opens. Real pages of the stand-in in the real runtime;
// the kit's windows headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kestrin/tests/kit_window_support.h"
#include "testing/report_test_support.h"
#include "web_browser_window_support.h"

using namespace browser_test;
namespace fs = std::filesystem;

namespace {

const char kPage[] = "/browser/window.html";
// The line a page logs once it has loaded. A query becomes part of it, so a page opened with
// "?own" is waited for as this text plus "?own".
const char kReady[] = "ready /browser/window.html";

class WebBrowserWindow : public BrowserWindowTest {};

// The corner need not be (0, 0), for instance with a taskbar at the left, so callers take sizes as
// differences and add left and top to positions.
RECT WorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// Mode 0 has a bar with close only, mode 1 adds minimise and maximise, and mode 2 has no bar. Each
// case opens its own window and waits until it is freed before the next.
TEST_F(WebBrowserWindow, TitleBarModesShowTheirButtonsOverTheWindowsTop) {
  struct Case {
    int mode;
    const char* query;
    bool bar, min, max, close;
    const char* picture;
  } cases[] = {
      {0, "", true, false, false, true, "web_browser_mode0"},
      {1, "", true, true, true, true, "web_browser_mode1"},
      {2, "?own", false, false, false, false, "web_browser_mode2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Heard* h = nullptr;
    WebBrowser* b = Open(std::string(kPage) + c.query, c.mode, 720, 480, nullptr, &h);
    ASSERT_TRUE(b);
    ASSERT_TRUE(h->WaitLine(std::string(kReady) + c.query)) << h->Dump();
    // For mode 2 the condition holds at once; that no bar exists is checked further down by
    // pointer and by window class.
    ASSERT_TRUE(WaitUi([&] { return !c.bar || (Access::Bar(b) && IsWindowVisible(Access::Bar(b)->GetHWND())); }));
    BarState s = Bar(b);
    EXPECT_EQ(s.exists, c.bar);
    EXPECT_EQ(s.min, c.min);
    EXPECT_EQ(s.max, c.max);
    EXPECT_FALSE(s.restore);
    EXPECT_EQ(s.close, c.close);
    RECT r{};
    OnUi([&] { r = Rect(b->GetHWND()); });
    if (c.bar) {
      // The bar is a window of its own, so its place is compared in screen coordinates with the
      // browser window's top left corner, and its width with the 720 asked for.
      EXPECT_EQ(s.rect.left, r.left);
      EXPECT_EQ(s.rect.top, r.top);
      EXPECT_EQ(s.rect.right - s.rect.left, 720);
      EXPECT_EQ(s.rect.bottom - s.rect.top, WebBrowser::kTitleBarHeight);
    } else {
      EXPECT_EQ(Access::Bar(b), nullptr);
      OnUi([&] { EXPECT_TRUE(Owned(b->GetHWND(), L"title_bar_ex").empty()); });
    }
    // Waits for the page's background at a point well below the bar, so that the picture is not
    // taken of an unpainted page.
    ASSERT_TRUE(WaitPageDrawn(b, 360, 300));
    EXPECT_TRUE(SaveWithBar(b, c.picture));
    // Win32 lets only the thread that created a window destroy it. The browser object frees itself
    // afterwards, so b must not be used again; h stays valid because the fixture owns it.
    OnUi([&] { DestroyWindow(b->GetHWND()); });
    EXPECT_TRUE(h->WaitFreed());
  }
}

// A positive size is taken as given, 0 or a negative one falls back to 1024 by 720, and one larger
// than the work area is cut down to it.
TEST_F(WebBrowserWindow, OpensAtTheGivenSizeCentredWithIcon107) {
  RECT work = WorkArea();
  int work_w = work.right - work.left, work_h = work.bottom - work.top;
  struct Case {
    int width, height;
    int want_w, want_h;
  } cases[] = {
      {700, 500, 700, 500},
      {0, -5, 1024, 720},  // the layout's
      {work_w + 400, work_h + 300, work_w, work_h},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    WebBrowser* b = Open(kPage, 0, c.width, c.height);
    ASSERT_TRUE(b);
    RECT r{};
    HICON big = nullptr;
    OnUi([&] {
      r = Rect(b->GetHWND());
      big = reinterpret_cast<HICON>(SendMessageW(b->GetHWND(), WM_GETICON, ICON_BIG, 0));
    });
    EXPECT_EQ(r.right - r.left, c.want_w);
    EXPECT_EQ(r.bottom - r.top, c.want_h);
    // In a work area 1920 wide starting at 0, a window of 700 has its left edge at (1920 - 700) /
    // 2 = 610. For the oversized case the offset is 0.
    EXPECT_EQ(r.left, work.left + (work_w - c.want_w) / 2);
    EXPECT_EQ(r.top, work.top + (work_h - c.want_h) / 2);
    EXPECT_EQ(kit_test::IconSize(big).cx, GetSystemMetrics(SM_CXICON));
    OnUi([&] { DestroyWindow(b->GetHWND()); });
  }
}

TEST_F(WebBrowserWindow, MaximiseAndRestoreFromTheBarAndShowMaximized) {
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 1, 640, 420, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  ASSERT_TRUE(WaitUi([&] { return IsWindowVisible(Access::Bar(b)->GetHWND()); }));
  RECT work = WorkArea();

  // ClickBar only posts the mouse messages and returns, so the new state has to be waited for
  // before the bar is read.
  ASSERT_TRUE(ClickBar(b, L"btnMax"));
  ASSERT_TRUE(WaitUi([&] { return IsZoomed(b->GetHWND()); }));
  BarState s = Bar(b);
  EXPECT_TRUE(s.restore);
  EXPECT_FALSE(s.max);
  EXPECT_EQ(s.rect.right - s.rect.left, work.right - work.left);
  EXPECT_EQ(s.rect.top, work.top);
  // The page fills the new size, to its far corner.
  ASSERT_TRUE(WaitPageDrawn(b, work.right - work.left - 20, work.bottom - work.top - 20));
  EXPECT_TRUE(SaveWithBar(b, "web_browser_mode1_maximised"));

  ASSERT_TRUE(ClickBar(b, L"btnRestore"));
  ASSERT_TRUE(WaitUi([&] { return !IsZoomed(b->GetHWND()); }));
  // BarState is a snapshot, so it is read again after each change. Maximise and restore take each
  // other's place.
  s = Bar(b);
  EXPECT_TRUE(s.max);
  EXPECT_FALSE(s.restore);
  EXPECT_EQ(s.rect.right - s.rect.left, 640);

  // The bar goes and comes back with its window.
  ASSERT_TRUE(ClickBar(b, L"btnMin"));
  EXPECT_TRUE(WaitUi([&] { return IsIconic(b->GetHWND()) != FALSE; }));
  // Here exists means visible: minimising hides the bar, and the next check finds it shown again.
  EXPECT_FALSE(Bar(b).exists);
  OnUi([&] { ShowWindow(b->GetHWND(), SW_RESTORE); });
  EXPECT_TRUE(Bar(b).exists);

  // Opened maximised by its creator.
  WebBrowser* m = Open(kPage, 1, 500, 400);
  ASSERT_TRUE(m);
  // ShowMaximized comes after an ordinary open at 500 by 400. Both windows are left open for
  // TearDown, which destroys them and waits for them to be freed.
  OnUi([&] { m->ShowMaximized(); });
  EXPECT_TRUE(WaitUi([&] { return IsZoomed(m->GetHWND()) != FALSE; }));
  s = Bar(m);
  EXPECT_TRUE(s.restore);
  EXPECT_FALSE(s.max);
}

TEST_F(WebBrowserWindow, PageWindowCommandsActOnTheWindow) {
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage + std::string("?own"), 2, 600, 400, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine("ready /browser/window.html?own"));
  HWND hwnd = b->GetHWND();
  // Unlike the fixture's Run, this does not wait for the page. Each step below therefore waits for
  // the window's state before it sends the next command.
  auto run = [&](const std::string& call) { Access::View(b)->ExecuteJavaScript(call); };

  run("jvs.minimize()");
  EXPECT_TRUE(WaitUi([&] { return IsIconic(hwnd) != FALSE; }));
  run("jvs.restore()");
  EXPECT_TRUE(WaitUi([&] { return !IsIconic(hwnd); }));
  run("jvs.maximize()");
  EXPECT_TRUE(WaitUi([&] { return IsZoomed(hwnd) != FALSE; }));
  // The same command undoes both states: above it brought the window back from minimised, here
  // from maximised.
  run("jvs.restore()");
  ASSERT_TRUE(WaitUi([&] { return !IsZoomed(hwnd); }));

  RECT before{};
  OnUi([&] { before = Rect(hwnd); });
  run("jvs.drag(30, -20)");
  // The offsets are relative: a window at (100, 200) goes to (130, 180). Only left is waited for
  // and top is read afterwards, so both must change in one move.
  ASSERT_TRUE(WaitUi([&] { return Rect(hwnd).left == before.left + 30; }));
  RECT after{};
  OnUi([&] { after = Rect(hwnd); });
  EXPECT_EQ(after.top, before.top - 20);
  EXPECT_EQ(after.right - after.left, 600);
  EXPECT_EQ(after.bottom - after.top, 400);
  // Missing offsets read as 0.
  run("jvs.drag(); r('dragged')");
  ASSERT_TRUE(h->WaitLine("dragged"));
  // The drag's message came to the UI thread before this task.
  OnUi([&] { EXPECT_EQ(Rect(hwnd).left, after.left); });
  ASSERT_TRUE(WaitPageDrawn(b, 300, 300));
  EXPECT_TRUE(SaveWithBar(b, "web_browser_mode2_page_bar"));
}

// Window and bar follow each other in both directions: first the page drags the window, then the
// bar itself is moved.
TEST_F(WebBrowserWindow, DragMovesTheBarAlong) {
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 0, 600, 400, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  ASSERT_TRUE(WaitUi([&] { return IsWindowVisible(Access::Bar(b)->GetHWND()); }));
  RECT before{};
  OnUi([&] { before = Rect(b->GetHWND()); });
  Access::View(b)->ExecuteJavaScript("jvs.drag(-40, 25)");
  ASSERT_TRUE(WaitUi([&] { return Rect(b->GetHWND()).left == before.left - 40; }));
  BarState s = Bar(b);
  EXPECT_EQ(s.rect.left, before.left - 40);
  EXPECT_EQ(s.rect.top, before.top + 25);
  EXPECT_EQ(s.rect.right - s.rect.left, 600);

  // Moving the bar takes the window to the same corner, its size kept.
  OnUi([&] { MoveWindow(Access::Bar(b)->GetHWND(), 120, 90, 600, 40, TRUE); });
  RECT r{};
  OnUi([&] { r = Rect(b->GetHWND()); });
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 90);
  EXPECT_EQ(r.right - r.left, 600);
  // The bar was moved with a height of 40, but the window must take over only the corner and stay
  // 400 high.
  EXPECT_EQ(r.bottom - r.top, 400);
  s = Bar(b);
  EXPECT_EQ(s.rect.left, 120);
  EXPECT_EQ(s.rect.top, 90);
}

TEST_F(WebBrowserWindow, NewDialog2OpensAnOwnedCloseOnlyWindowWithThreeArguments) {
  // Created before the calls, so that it is there to collect the warnings they log.
  report_test::LogLines log("WebBrowser.cpp");
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 1, 800, 600, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  const std::string child_url = Url("/browser/window.html?child");
  // Wrong counts only log.
  ASSERT_TRUE(Run(b, "jvs.newDialog2('" + child_url + "', 300); jvs.newDialog2('" + child_url + "', 300, 200, 1)",
                  *h, "wrong counts"));
  // One warning for the call with two arguments and one for the call with four; only exactly three
  // open a window.
  EXPECT_EQ(log.Starting("newDialog2 args error").size(), 2u);
  EXPECT_EQ(log.Starting("newDialog2 args error")[0].first, google::GLOG_WARNING);
  OnUi([&] { EXPECT_TRUE(Owned(b->GetHWND(), L"web_browser").empty()); });

  Access::View(b)->ExecuteJavaScript("jvs.newDialog2('" + child_url + "', 420, 300)");
  HWND child = nullptr;
  // The window is opened some time after the script is sent, so the owner's windows are listed
  // again until one appears.
  ASSERT_TRUE(WaitUi([&] {
    std::vector<HWND> owned = Owned(b->GetHWND(), L"web_browser");
    child = owned.empty() ? nullptr : owned[0];
    return child != nullptr;
  }));
  WebBrowser* c = KitWindow<WebBrowser>(child);
  ASSERT_TRUE(c);
  RECT r{};
  OnUi([&] { r = Rect(child); });
  EXPECT_EQ(r.right - r.left, 420);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_TRUE(WaitUi([&] { return Access::View(c)->GetUrl() == child_url; }));
  ASSERT_TRUE(WaitUi([&] { return Access::Bar(c) && IsWindowVisible(Access::Bar(c)->GetHWND()); }));
  BarState s = Bar(c);
  EXPECT_TRUE(s.close);
  // Close alone is the button set of mode 0, although the opener is a mode 1 window.
  EXPECT_FALSE(s.min || s.max || s.restore);
  EXPECT_EQ(Access::Name(c), "");
}

// The arguments are address, width, height, maximised and name. Left out, the last two read as
// false and an empty name. Width and height fall back separately: 'wide' gives 1024 while the
// height stays 360.
TEST_F(WebBrowserWindow, NewPopupBrowserOpensMode1WindowsNamedOrNotMaximisedOrNot) {
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 0, 700, 500, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  struct Case {
    const char* args;
    int width, height;
    bool maximised;
    const char* name;
  } cases[] = {
      {"'URL', 520, 360, false", 520, 360, false, ""},
      {"'URL', 520, 360, false, 'report-7'", 520, 360, false, "report-7"},
      {"'URL', 520, 360, true, 'full'", 0, 0, true, "full"},
      {"'URL', 'wide', 360", 1024, 360, false, ""},  // a mistyped width reads as 0
  };
  const std::string url = Url("/browser/window.html?popup");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string args = c.args;
    // The 5 covers URL with both its quotes, and the real address is put in with quotes of its
    // own.
    args.replace(args.find("'URL'"), 5, "'" + url + "'");
    Access::View(b)->ExecuteJavaScript("jvs.newPopupBrowser(" + args + ")");
    HWND popup = nullptr;
    ASSERT_TRUE(WaitUi([&] {
      std::vector<HWND> owned = Owned(b->GetHWND(), L"web_browser");
      popup = owned.empty() ? nullptr : owned[0];
      return popup != nullptr;
    }));
    WebBrowser* p = KitWindow<WebBrowser>(popup);
    ASSERT_TRUE(p);
    ASSERT_TRUE(WaitUi([&] { return Access::Bar(p) && IsWindowVisible(Access::Bar(p)->GetHWND()); }));
    BarState s = Bar(p);
    EXPECT_TRUE(s.min && s.close);
    EXPECT_EQ(s.max, !c.maximised);
    EXPECT_EQ(s.restore, c.maximised);
    bool zoomed = false;
    RECT r{};
    OnUi([&] {
      zoomed = IsZoomed(popup);
      r = Rect(popup);
    });
    EXPECT_EQ(zoomed, c.maximised);
    // A maximised window takes its size from the screen, so the zeros in that case are not
    // compared.
    if (!c.maximised) {
      EXPECT_EQ(r.right - r.left, c.width);
      EXPECT_EQ(r.bottom - r.top, c.height);
    }
    EXPECT_EQ(Access::Name(p), c.name);
    EXPECT_TRUE(WaitUi([&] { return Access::View(p)->GetUrl() == url; }));
    // The popup must be gone before the next case, which takes the first owned window it finds as
    // the new one.
    OnUi([&] { DestroyWindow(popup); });
  }
}

TEST_F(WebBrowserWindow, OpenUrlBrowserHandsOnlyWebAddressesToTheSystemBrowserAsOneArgument) {
  const fs::path dir = fs::temp_directory_path() / ("web_browser_open_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path log = dir / "opened.txt";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The directory goes in front of the old PATH, so this script is found before a system xdg-open.
  setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);

  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 0, 600, 400, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  // The web address comes last, after two other schemes and a number, so the calls that must open
  // nothing have been made before it.
  ASSERT_TRUE(Run(b,
                  "jvs.openUrlBrowser('file:///etc/passwd'); jvs.openUrlBrowser('javascript:alert(1)');"
                  "jvs.openUrlBrowser(7); jvs.openUrlBrowser('https://example.test/a b;c&d=1')",
                  *h, "opened"));
  std::string opened;
  // The script runs in a process of its own, so its output can come later. A log that does not
  // exist yet reads as empty and the wait goes on.
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    opened = s.str();
    return !opened.empty();
  }));
  setenv("PATH", old_path.c_str(), 1);
  // The space, the semicolon and the ampersand would split the address in a shell command; the
  // count of 1 shows it arrived whole. Being the only line, it also shows nothing else was opened.
  EXPECT_EQ(opened, "1|https://example.test/a b;c&d=1\n");
  fs::remove_all(dir);
}

TEST_F(WebBrowserWindow, UnknownCallsAndCommandsAreIgnored) {
  Heard* h = nullptr;
  WebBrowser* b = Open(kPage, 1, 600, 400, nullptr, &h);
  ASSERT_TRUE(b);
  ASSERT_TRUE(h->WaitLine(kReady));
  // The closing log line also proves that none of these calls threw in the page, since an uncaught
  // exception would end the script before it.
  ASSERT_TRUE(Run(b,
                  "jvs.newDialog('x'); jvs.commonDialog(1); jvs.sendMessage('NO_SUCH_COMMAND', 'true');"
                  "jvs.sendMessage(); jvs.sendMessage('SEND_PLAYER_EVENT', 'startScreenshot')",
                  *h, "ignored"));
  // The starting values are the failing ones, so the checks pass only if the task really read the
  // window.
  bool alive = false, iconic = true, zoomed = true;
  OnUi([&] {
    alive = IsWindow(b->GetHWND());
    iconic = IsIconic(b->GetHWND());
    zoomed = IsZoomed(b->GetHWND());
    EXPECT_TRUE(Owned(b->GetHWND(), L"web_browser").empty());
  });
  EXPECT_TRUE(alive);
  EXPECT_FALSE(iconic || zoomed);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The pictures are written here during the tests, so the directory is made before they run. The
  // runtime added next is owned and deleted by GoogleTest.
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new web_test::Runtime());
  return RUN_ALL_TESTS();
}
