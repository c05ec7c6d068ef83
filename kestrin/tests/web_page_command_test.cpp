// The page-command window and the browser manager with real pages of the
// stand-in: the return corner, hiding and coming back, closing, reloading,
// and the windows that pages ask for through message 3724.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "common/string_util.h"
#include "kestrin/tests/kit_window_support.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "testing/web_browser_fixture.h"
#include "web_window_support.h"
#include "windows/BrowserManager.h"
#include "windows/CrystalWebViewWnd.h"
#include "windows/WebBrowser.h"
#include "windows/ui_webViewWrapper.h"

using namespace DuiLib;
using testing_support::PumpUntil;
using web_test::Runtime;
using web_window_test::KitWindowOf;
using web_window_test::PlainWindow;
using web_window_test::PngPath;
using web_window_test::ViewOf;

namespace {

// WS_BORDER and WS_DLGFRAME together are the bits of WS_CAPTION, which gives the popup its frame.
// WS_CLIPCHILDREN keeps the window's own painting off the web view that lies inside it as a child.
constexpr DWORD kFramedPopup = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }

// What the test hears of its page-command windows; outlives them.
struct Recorder {
  // Its lock also guards events: notes can come from a thread other than the waiting one, so the
  // list is read only with that lock held.
  cef_testing::Signal signal;
  std::vector<std::string> events;  // "page" log lines, "browser closed (window alive)", "freed"

  // Counts from the start of the test and not from the call, so an event noted earlier satisfies
  // it at once. To wait for a page to become ready a second time, ask for times = 2.
  bool Wait(const std::string& event, int times = 1) {
    return signal.WaitFor([&] { return CountLocked(event) >= times; });
  }
  // The caller must hold the signal's lock. Wait calls it from the predicate, where taking the
  // same std::mutex again would deadlock; Count is the form that locks for itself.
  int CountLocked(const std::string& event) {
    int n = 0;
    for (auto& e : events) n += e == event;
    return n;
  }
  int Count(const std::string& event) {
    std::lock_guard<std::mutex> g(signal.lock());
    return CountLocked(event);
  }
  void Note(const std::string& event) {
    signal.Update([&] { events.push_back(event); });
  }
};

// The real window class with its reports added. The two callbacks pass each call on to the base
// class, so the window under test still behaves as in the program.
class TestCrystal : public CrystalWebViewWnd {
 public:
  explicit TestCrystal(Recorder* r) : r_(r) {}
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    // The size is checked before the arguments are read. Only lines tagged "page" become events,
    // and the tag is dropped: jvs.log('page', 'sent') is noted as "sent".
    if (name == "log" && args->GetSize() >= 2 && args->GetString(0).ToString() == "page")
      r_->Note(args->GetString(1).ToString());
    CrystalWebViewWnd::OnJsCall(name, args);
  }
  void OnBrowserClosed() override {
    // Noted before the base class acts on the close, because that handling may take the window
    // down. The text therefore tells whether the window still existed when its browser had ended.
    r_->Note(IsWindow(GetHWND()) ? "browser closed (window alive)" : "browser closed");
    CrystalWebViewWnd::OnBrowserClosed();
  }

 protected:
  // Protected, so a test can neither delete the object nor put it on the stack. Open creates it
  // with new, and "freed" then shows that the window's own ending released it.
  ~TestCrystal() override { r_->Note("freed"); }

 private:
  Recorder* r_;
};

}  // namespace

// Reads what the browser manager set on a web browser window.
class WebBrowserTestAccess {
 public:
  static std::string Name(HWND hwnd) {
    auto* b = dynamic_cast<WebBrowser*>(KitWindowOf(hwnd));
    return b ? b->m_strWindowName : "<none>";
  }
};

namespace {

// Top-level windows of a class, in no order; on the UI thread.
std::vector<HWND> WindowsOf(const wchar_t* cls, HWND owner = nullptr) {
  std::vector<HWND> out;
  HWND h = nullptr;
  // Passing the last handle found makes the search go on behind it, until null ends the walk. The
  // handles are gathered first, so that a caller who destroys the windows doesn't disturb the
  // walk. A null owner means no filter: owned and unowned windows are both returned.
  while ((h = FindWindowExW(nullptr, h, cls, nullptr)))
    if (!owner || GetWindow(h, GW_OWNER) == owner) out.push_back(h);
  return out;
}

RECT WindowRect(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

// The windows live on the UI thread, and the test thread reaches them through ui.Run, reading the
// captured results right after it returns. A test opens a page, waits for its "ready" line, sends
// a script with Js, then polls for the windows or notes that follow. Scripts sent before "ready"
// could run before the page has set itself up.
class PageCommandTest : public ::testing::Test {
 protected:
  // Runs before any member is destroyed, so rec still exists when the windows die and note
  // "freed". The clearing by class also matters to later tests, which count the windows of a class
  // without asking for an owner.
  ~PageCommandTest() override {
    ui.Run([&] {
      // Some handles are gone by now: closeDialog ends its own window, and destroying an owner
      // destroys the windows it owns.
      for (HWND h : opened)
        if (IsWindow(h)) DestroyWindow(h);
      // Windows the pages opened go too.
      for (const wchar_t* cls : {L"crystal_web_view_wnd", L"ui_web_wrapper", L"web_browser"})
        for (HWND h : WindowsOf(cls)) DestroyWindow(h);
    });
  }

  // As the main window opens its page-command windows.
  HWND Open(const std::string& path, bool hide_on_deactivate = false, RECT at = RECT{100, 50, 1100, 714}) {
    HWND hwnd = nullptr;
    ui.Run([&] {
      auto* wnd = new TestCrystal(&rec);
      // The address is handed over before Create. An empty path skips the call altogether, which
      // is the case the blank-page test is about.
      if (!path.empty()) wnd->LoadUrl(Url(path));
      wnd->m_bHideOnDeactivate = hide_on_deactivate;
      hwnd = wnd->Create(nullptr, L"", kFramedPopup | WS_VISIBLE, 0);
      // Called before MoveWindow on purpose: the corner strip exists already when its owner is
      // placed, so it has to follow that move. With the default rectangle at (100, 50), it is
      // expected at (120, 70).
      wnd->ShowCornerButtons();
      MoveWindow(hwnd, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
      wnd->ShowWindow(true, true);
      crystal = wnd;
    });
    opened.push_back(hwnd);
    return hwnd;
  }
  void Js(HWND hwnd, const std::string& code) {
    ui.Run([&] {
      // A window without a view drops the script silently, so a test notices only through the wait
      // that comes after it.
      if (WebView* v = ViewOf(hwnd)) v->ExecuteJavaScript(code);
    });
  }
  bool Alive(HWND hwnd) {
    bool alive = false;
    ui.Run([&] { alive = IsWindow(hwnd); });
    return alive;
  }
  bool Shown(HWND hwnd) {
    bool shown = false;
    ui.Run([&] { shown = IsWindowVisible(hwnd); });
    return shown;
  }
  HWND CornerOf(HWND hwnd) {
    HWND corner = nullptr;
    ui.Run([&] {
      // The strip is a top-level window owned by the page window, not a child of it, so it is
      // looked up by class and owner.
      auto all = WindowsOf(L"TopRightCornerWnd", hwnd);
      if (!all.empty()) corner = all.front();
    });
    return corner;
  }
  // Windows of a class the page's window came to own.
  std::vector<HWND> WaitOwned(const wchar_t* cls, HWND owner, size_t count) {
    // Returns whatever the last poll found, even when the 20 seconds run out, so callers must
    // check the size. More windows than count also end the wait, which lets an exact size check
    // catch a window too many.
    std::vector<HWND> found;
    PumpUntil(
        [&] {
          ui.Run([&] { found = WindowsOf(cls, owner); });
          return found.size() >= count;
        },
        std::chrono::seconds(20));
    return found;
  }

  testing_support::UiThread ui;
  Recorder rec;
  // Not an owner. The pointer is stale once the window has freed its object, so use it only while
  // the window is known to live, as after a mere hide.
  CrystalWebViewWnd* crystal = nullptr;  // the last opened; UI thread
  std::vector<HWND> opened;
};

// ---- the page-command window

TEST_F(PageCommandTest, ReturnCornerFollowsTheWindowHidesItAndLoadUrlBringsItBack) {
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  HWND corner = CornerOf(w);
  ASSERT_TRUE(corner);
  RECT rc{};
  ui.Run([&] { rc = WindowRect(corner); });
  EXPECT_EQ(rc.left, 120);
  EXPECT_EQ(rc.top, 70);
  EXPECT_EQ(rc.right - rc.left, 50);
  EXPECT_EQ(rc.bottom - rc.top, 16);
  EXPECT_TRUE(Shown(corner));
  ui.Run([&] { MoveWindow(w, 300, 200, 1000, 664, TRUE); });
  ui.Run([&] { rc = WindowRect(corner); });
  EXPECT_EQ(rc.left, 320);
  EXPECT_EQ(rc.top, 220);

  // The view fills the window less 3 pixels on the right and bottom.
  RECT client{}, view{};
  ui.Run([&] {
    GetClientRect(w, &client);
    view = web_window_test::RectInParent(FindWindowExW(w, nullptr, L"web_view", nullptr));
  });
  EXPECT_EQ(view.left, 0);
  EXPECT_EQ(view.top, 0);
  EXPECT_EQ(view.right, client.right - 3);
  EXPECT_EQ(view.bottom, client.bottom - 3);

  int polls = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        bool painted = false;
        ui.Run([&] {
          // A page's first frame now and then never reaches its view: a
          // small change of the page brings a new one.
          if (++polls % 50 == 0) ViewOf(w)->ExecuteJavaScript("poke()");
          // Both the window and its view are made to paint at once, so the pixels read next aren't
          // left over from an earlier state.
          UpdateWindow(w);
          UpdateWindow(FindWindowExW(w, nullptr, L"web_view", nullptr));
          testing_support::WindowPixels px;
          // The pixel is looked up only after the read succeeded, since px holds no image before
          // that. Point (500, 400) lies well clear of the strip near the top left corner.
          painted = testing_support::ReadWindowPixels(w, &px) && px.At(500, 400) == 0xFFFFF7E6;
        });
        return painted;
      },
      std::chrono::seconds(20)));
  ui.Run([&] {
    UpdateWindow(corner);
    // The return strip is a window of its own: laid over the page as shown.
    testing_support::WindowPixels page, strip;
    ASSERT_TRUE(testing_support::ReadWindowPixels(w, &page));
    ASSERT_TRUE(testing_support::ReadWindowPixels(corner, &strip));
    for (int y = 0; y < strip.height; ++y) {
      for (int x = 0; x < strip.width; ++x) {
        const uint8_t* s = &strip.bgra[(static_cast<size_t>(y) * strip.width + x) * 4];
        // Strip pixel (0, 0) lands on page pixel (20, 20), the same offset the position checks
        // above use. The 50 by 16 strip ends at (70, 36), well inside the 1000 by 664 window, so
        // the index stays within the page's buffer.
        uint8_t* d = &page.bgra[(static_cast<size_t>(y + 20) * page.width + x + 20) * 4];
        // Source-over blending for colours already multiplied by their alpha. With a strip value
        // of 100, a strip alpha of 128 and a page value of 200, the result is 100 + 200 * 127 /
        // 255 = 100 + 99 = 199. The alpha byte goes through the same sum: 128 + 127 stays 255.
        for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(s[i] + d[i] * (255 - s[3]) / 255);
      }
    }
    EXPECT_TRUE(testing_support::WritePng(page, PngPath("crystal_web_view_wnd")));
  });

  ui.Run([&] { EXPECT_TRUE(kit_test::PostClick(KitWindowOf(corner), L"btnClose")); });
  EXPECT_TRUE(PumpUntil([&] { return !Shown(w) && !Shown(corner); }));
  // The return button only hides. The window and its object stay, which is what allows the same
  // crystal pointer to load another page below.
  EXPECT_TRUE(Alive(w));

  ui.Run([&] {
    crystal->LoadUrl(Url("/wrapper/page.html"));
    crystal->ShowWindow(true, true);
    crystal->ShowCornerButtons();
  });
  EXPECT_TRUE(rec.Wait("ready /wrapper/page.html"));
  EXPECT_TRUE(Shown(w));
  EXPECT_TRUE(Shown(corner));
  EXPECT_EQ(rec.Count("freed"), 0);
}

TEST_F(PageCommandTest, EmptyAddressShowsABlankPage) {
  HWND w = Open("");
  std::string url;
  EXPECT_TRUE(PumpUntil(
      [&] {
        // The view is looked up anew in each round, on the UI thread, because it may not exist in
        // the first ones. Until then the address counts as empty and the polling goes on.
        ui.Run([&] { url = ViewOf(w) ? ViewOf(w)->GetUrl() : ""; });
        return url == "about:blank";
      },
      std::chrono::seconds(20)))
      << url;
}

TEST_F(PageCommandTest, CloseDialogClosesTheBrowserThenTheWindowAndFreesOnce) {
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  Js(w, "jvs.closeDialog();");
  ASSERT_TRUE(rec.Wait("freed"));
  EXPECT_FALSE(Alive(w));
  // The condition is never true, so this simply lets 300 milliseconds pass. A second "freed" or
  // another late note would arrive in that time and spoil the exact comparison below.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  std::lock_guard<std::mutex> g(rec.signal.lock());
  // Comparing the whole list checks order and number together: the browser ends while its window
  // is alive, and the object is freed exactly once.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"ready /wrapper/commands.html", "browser closed (window alive)",
                                                   "freed"}));
}

TEST_F(PageCommandTest, ReloadsOn6028) {
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  PostMessageW(w, CrystalWebViewWnd::kReloadMessage, 0, 0);
  EXPECT_TRUE(rec.Wait("ready /wrapper/commands.html", 2));
}

TEST_F(PageCommandTest, WithHideOnDeactivateAnotherWindowsActivationHidesIt) {
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    HWND w = Open("/wrapper/commands.html", hide);
    HWND other = nullptr;
    ui.Run([&] {
      // The page window is made active first, so that activating the other window really takes the
      // activation away from it. Without this there might be no deactivation to react to.
      SetActiveWindow(w);
      other = PlainWindow(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 80, 80);
      SetActiveWindow(other);
    });
    opened.push_back(other);
    if (hide) {
      EXPECT_TRUE(PumpUntil([&] { return !Shown(w); }));
    } else {
      // That something doesn't happen can't be waited for, so the window gets 200 milliseconds in
      // which it could wrongly hide.
      PumpUntil([] { return false; }, std::chrono::milliseconds(200));
      EXPECT_TRUE(Shown(w));
    }
  }
}

// ---- the browser manager

TEST_F(PageCommandTest, NewDialog3OpensPageCommandWindowsOverTheOwnerLessItsLeftStrip) {
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  // The same address is asked for twice and two windows are expected; only commonDialog reuses a
  // window by its address.
  Js(w, "jvs.newDialog3(location.origin + '/wrapper/page.html'); jvs.newDialog3(location.origin + '/wrapper/page.html');");
  auto opened3 = WaitOwned(L"crystal_web_view_wnd", w, 2);
  ASSERT_EQ(opened3.size(), 2u);
  for (HWND h : opened3) {
    RECT rc{};
    wchar_t name[64] = L"";
    bool corner_shown = false;
    ui.Run([&] {
      rc = WindowRect(h);
      GetWindowTextW(h, name, 64);
      auto corners = WindowsOf(L"TopRightCornerWnd", h);
      corner_shown = !corners.empty() && IsWindowVisible(corners.front());
    });
    // The owner spans 100 to 1100. The new window starts 80 pixels further right and is 80
    // narrower, 1000 - 80 = 920, so the right edges meet while top and height match the owner's.
    EXPECT_EQ(rc.left, 180);
    EXPECT_EQ(rc.top, 50);
    EXPECT_EQ(rc.right - rc.left, 920);
    EXPECT_EQ(rc.bottom - rc.top, 664);
    EXPECT_STREQ(name, L"newDialog3");
    EXPECT_TRUE(corner_shown);
    EXPECT_TRUE(Shown(h));
  }
}

TEST_F(PageCommandTest, NewDialogOpensAFramedPopupCentredOnItsOwner) {
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  Js(w, "jvs.newDialog(location.origin + '/wrapper/page.html?title=popup', 640, 420);");
  auto popups = WaitOwned(L"ui_web_wrapper", w, 1);
  ASSERT_EQ(popups.size(), 1u);
  HWND p = popups[0];
  RECT rc{}, owner{};
  LONG style = 0;
  bool min_shown = true;
  ui.Run([&] {
    rc = WindowRect(p);
    owner = WindowRect(w);
    style = GetWindowLongW(p, GWL_STYLE);
    min_shown = kit_test::Visible(KitWindowOf(p), L"btnMin");
  });
  EXPECT_EQ(rc.right - rc.left, 640);
  EXPECT_EQ(rc.bottom - rc.top, 420);
  // The owner's centre is ((100 + 1100) / 2, (50 + 714) / 2) = (600, 382). A 640 by 420 popup
  // centred there runs from 280 to 920 across and from 172 to 592 down.
  EXPECT_EQ((rc.left + rc.right) / 2, (owner.left + owner.right) / 2);
  EXPECT_EQ((rc.top + rc.bottom) / 2, (owner.top + owner.bottom) / 2);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(min_shown);  // kind 2
}

TEST_F(PageCommandTest, NewDialog2AndNewPopupBrowserOpenBrowserWindowsNamedAndMaximisedAsAsked) {
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  Js(w, "jvs.newDialog2(location.origin + '/wrapper/page.html?title=d2', 700, 500);");
  auto dialogs = WaitOwned(L"web_browser", w, 1);
  ASSERT_EQ(dialogs.size(), 1u);
  RECT rc{}, owner{};
  ui.Run([&] {
    rc = WindowRect(dialogs[0]);
    owner = WindowRect(w);
  });
  EXPECT_EQ(rc.right - rc.left, 700);
  EXPECT_EQ(rc.bottom - rc.top, 500);
  EXPECT_EQ((rc.left + rc.right) / 2, (owner.left + owner.right) / 2);
  // Must go before the next request. WaitOwned looks for the same class and owner, and would
  // otherwise return at once with this old window. The loop below clears each popup for the same
  // reason.
  ui.Run([&] { DestroyWindow(dialogs[0]); });

  struct Case {
    const char* call;
    const char* name;
    bool maximised;
  } cases[] = {
      {"jvs.newPopupBrowser(location.origin + '/wrapper/page.html', 640, 480, false);", "", false},
      {"jvs.newPopupBrowser(location.origin + '/wrapper/page.html', 640, 480, true, 'homework');", "homework",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    Js(w, c.call);
    auto popups = WaitOwned(L"web_browser", w, 1);
    ASSERT_EQ(popups.size(), 1u);
    std::string name;
    bool zoomed = false;
    SIZE size{};
    ui.Run([&] {
      name = WebBrowserTestAccess::Name(popups[0]);
      zoomed = IsZoomed(popups[0]);
      size = kit_test::WindowSize(popups[0]);
    });
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(zoomed, c.maximised);
    // A maximised window takes its size from the monitor, so the requested 640 by 480 can be
    // checked only in the other case.
    if (!c.maximised) {
      EXPECT_EQ(size.cx, 640);
      EXPECT_EQ(size.cy, 480);
    }
    ui.Run([&] { DestroyWindow(popups[0]); });
  }
}

TEST_F(PageCommandTest, CommonDialogOpensOncePerAddressWithoutAnOwner) {
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  const std::string call = "jvs.commonDialog(location.origin + '/wrapper/page.html?common=1', 600, 400);";
  auto common = [&] {
    std::vector<HWND> all;
    // No owner is given because the common dialog has none. The list therefore holds every window
    // of this class, and the size checks rely on earlier tests having left none behind.
    ui.Run([&] { all = WindowsOf(L"web_browser"); });
    return all;
  };
  Js(w, call);
  ASSERT_TRUE(PumpUntil([&] { return common().size() == 1; }, std::chrono::seconds(20)));
  HWND first = common()[0];
  HWND owner = nullptr;
  std::string name;
  ui.Run([&] {
    owner = GetWindow(first, GW_OWNER);
    name = WebBrowserTestAccess::Name(first);
    // Something else in front: the second ask brings the dialog back.
    SetActiveWindow(w);
  });
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(name, "common_dialog");
  // The log line follows the request in the same script, so "asked again" proves that the page
  // made its second request. The dialog's activation then shows that it was handled, and only
  // after that is the count of one meaningful.
  Js(w, call + " jvs.log('page', 'asked again');");
  ASSERT_TRUE(rec.Wait("asked again"));
  EXPECT_TRUE(PumpUntil([&] {
    HWND active = nullptr;
    ui.Run([&] { active = GetActiveWindow(); });
    return active == first;
  }));
  EXPECT_EQ(common().size(), 1u);

  // It stays when the page that asked for it goes.
  Js(w, "jvs.closeDialog();");
  ASSERT_TRUE(rec.Wait("freed"));
  EXPECT_TRUE(Alive(first));

  // Once it is closed, the next ask opens a new one.
  HWND second_owner = Open("/wrapper/commands.html?again=1");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html?again=1"));
  ui.Run([&] { DestroyWindow(first); });
  Js(second_owner, call);
  ASSERT_TRUE(PumpUntil([&] { return common().size() == 1 && common()[0] != first; }, std::chrono::seconds(20)));
}

TEST_F(PageCommandTest, StartReplayIsLoggedAndUnknownCallsOpenNothing) {
  // Created before the page runs its script, so that the line being looked for can't be written
  // before the capture begins.
  report_test::LogLines log("BrowserManager.cpp");
  HWND w = Open("/wrapper/commands.html");
  ASSERT_TRUE(rec.Wait("ready /wrapper/commands.html"));
  Js(w, "jvs.startReplay('course-88'); jvs.openUrl('x'); jvs.timetables(); jvs.log('page', 'sent');");
  ASSERT_TRUE(rec.Wait("sent"));
  // The page's "sent" doesn't mean the replay request has been handled yet, so the log is polled
  // instead of read once.
  EXPECT_TRUE(PumpUntil([&] { return !log.Starting("startReplay course_id: course-88").empty(); }));
  std::vector<HWND> others;
  ui.Run([&] {
    for (const wchar_t* cls : {L"crystal_web_view_wnd", L"ui_web_wrapper", L"web_browser"})
      for (HWND h : WindowsOf(cls, w)) others.push_back(h);
  });
  EXPECT_TRUE(others.empty());
}

TEST(BrowserManagerRecords, EachCommandKeepsItsArgumentsAndUnknownOnesNone) {
  using Arg = std::function<void(CefRefPtr<CefListValue>, size_t)>;
  // Each entry is a small function that writes its value, with its own type, into the slot
  // matching its position. That allows lists with wrong types as well as short ones.
  auto list = [](const std::vector<Arg>& values) {
    CefRefPtr<CefListValue> l = CefListValue::Create();
    for (size_t i = 0; i < values.size(); ++i) values[i](l, i);
    return l;
  };
  auto text = [](std::string s) -> Arg { return [s](CefRefPtr<CefListValue> l, size_t i) { l->SetString(i, s); }; };
  auto number = [](int n) -> Arg { return [n](CefRefPtr<CefListValue> l, size_t i) { l->SetInt(i, n); }; };
  auto flag = [](bool b) -> Arg { return [b](CefRefPtr<CefListValue> l, size_t i) { l->SetBool(i, b); }; };
  // A handle above 32 bits keeps every bit.
  HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x7ABCDEF012345LL));
  // Missing or mistyped arguments become defaults: commonDialog with 3, "7" and true gives an
  // empty url and zero sizes, so the text "7" isn't turned into a number. Surplus ones are
  // dropped, like the 9 given to newDialog3. The "name" key appears only when a fifth argument was
  // passed.
  struct Case {
    const char* name;
    CefRefPtr<CefListValue> args;
    const char* params;  // compact JSON without "hwnd"; null: no record
  } cases[] = {
      {"newDialog", list({text("http://a/ä"), number(600), number(400)}), R"({"height":400,"url":"http://a/ä","width":600})"},
      {"newDialog2", list({text("u")}), R"({"height":0,"url":"u","width":0})"},
      {"commonDialog", list({number(3), text("7"), flag(true)}), R"({"height":0,"url":"","width":0})"},
      {"newDialog3", list({text("u3"), number(9)}), R"({"url":"u3"})"},
      {"newPopupBrowser", list({text("p"), number(1), number(2), flag(true)}),
       R"({"full_screen":true,"height":2,"url":"p","width":1})"},
      {"newPopupBrowser", list({text("p"), number(1), number(2), flag(false), text("named")}),
       R"({"full_screen":false,"height":2,"name":"named","url":"p","width":1})"},
      {"startReplay", list({text("c-1")}), R"({"course_id":"c-1"})"},
      {"startReplay", list({}), R"({"course_id":""})"},
      {"closeDialog", list({}), nullptr},
      {"log", list({text("a"), text("b")}), nullptr},
  };
  BrowserManager* manager = BrowserManager::GetInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller owns the record that is built, so it is held in a unique_ptr. A null result is
    // the expected answer for commands that have no record.
    std::unique_ptr<UIMessage> m(manager->BuildUIMessage(c.name, c.args, window));
    if (!c.params) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, c.name);
    EXPECT_EQ(m->receiver, manager);
    EXPECT_EQ(m->params["hwnd"].asInt64(), 0x7ABCDEF012345LL);
    Json::Value rest = m->params;
    // Checked on its own above and absent from the table's text, so it is taken out of a copy
    // before the comparison.
    rest.removeMember("hwnd");
    Json::StreamWriterBuilder b;
    // Without indentation the writer puts everything on one line, and emitUTF8 keeps "ä" as it is
    // instead of escaping it. Json::Value keeps object keys sorted, which is why the table lists
    // height, url and width in that order.
    b["indentation"] = "";
    b["emitUTF8"] = true;
    EXPECT_EQ(Json::writeString(b, rest), c.params);
  }
  // Posting to a window that is gone posts nothing and frees the record.
  EXPECT_FALSE(manager->PostUIMessage("newDialog", list({text("u")}), window));
  EXPECT_FALSE(manager->PostUIMessage("unknown", list({}), nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new Runtime());
  // Environments must be registered before this call. It sets Runtime up ahead of the first test
  // and tears it down after the last, so Url can be used only inside tests.
  return RUN_ALL_TESTS();
}
