// The classroom's web browser windows on the stand-in's pages in the real
// runtime: the two kinds and their title bar, titles, the close protocol,
// the end of window and browser, reloads after script errors, courseware
// snapshots through the capture library and the stand-in's upload, the
// further windows a page opens, and the pre-class test window with its
// confirmation, its delegate and its test layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HttpClientTvr.h"
#include "HttpHandler1V1Impl.h"
#include "aulix_st/tests/classroom_http_fixture.h"
#include "aulix_st/tests/window_support.h"
#include "chat/ScreenShotTool.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/ui_loop.h"
#include "testing/virtual_slot.h"
#include "testing/web_browser_fixture.h"
#include "testing/window_lookup.h"
#include "testing/window_png.h"
#include "web/BrowserManager.h"
#include "web/WebBrowser.h"
#include "web/WebBrowserForTest.h"

using testing_support::KitWindow;
using testing_support::VirtualSlot;
using testing_support::WindowRect;
using web_test::LoggedRequests;
using web_test::Runtime;
using web_test::UrlEncoded;
using namespace DuiLib;

namespace {

// Counts the HeardBrowser and HeardTestWindow objects not yet freed. It is atomic because they are
// made and freed on the windows' thread while the test thread polls it. Windows opened by a page
// are plain ones and are not counted.
std::atomic<int> g_windows_alive{0};

std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }
// The same server under another host name, which makes it a different origin for the browser.
std::string LocalhostUrl(const std::string& path) {
  return "http://localhost:" + std::to_string(Runtime::server()->port()) + path;
}
// The folder lies beside the one with the test binary and is made once in main.
std::string PngPath(const std::string& name) { return GetExeDirectory() + "/../screenshots/" + name + ".png"; }

// A bridge call as the window's thread handled it: the name, then the
// arguments, strings as they are and numbers as text.
using Call = std::vector<std::string>;

// Turns a call into a flat list that tests can compare: sendMessage with the arguments 'X' and 3
// becomes {"sendMessage", "X", "3"}. A null list gives the name alone, and types other than
// string, integer and boolean become "?", so the positions of later arguments stay right.
Call Flatten(const std::string& name, const CefRefPtr<CefListValue>& args) {
  Call c{name};
  for (size_t i = 0; args && i < args->GetSize(); ++i) {
    switch (args->GetType(i)) {
      case VTYPE_STRING: c.push_back(args->GetString(i).ToString()); break;
      case VTYPE_INT: c.push_back(std::to_string(args->GetInt(i))); break;
      case VTYPE_BOOL: c.push_back(args->GetBool(i) ? "true" : "false"); break;
      default: c.push_back("?"); break;
    }
  }
  return c;
}

// What a test hears of its windows, all on the windows' thread.
struct Heard {
  // Its lock guards all the fields below. Writers change them inside Update, and the test thread
  // reads them inside WaitFor or while it holds lock().
  cef_testing::Signal signal;
  std::vector<Call> calls;
  std::vector<std::string> titles, closed_names, loaded;
  std::vector<int> buttons;
  bool browser_closed_while_window_alive = false;

  // The caller must hold the lock. A call matches by its own name or, for sendMessage, by its
  // first argument, so "newDialog2" and "MARK" can both be searched for. One call counts once even
  // if both match.
  int CountLocked(const std::string& first) {
    int n = 0;
    for (auto& c : calls) n += (c.size() > 1 && c[0] == "sendMessage" && c[1] == first) || c[0] == first;
    return n;
  }
  // The number is the total since the test began, not the number of new calls. Tests that loop
  // over cases take Count plus one before they act and wait for that.
  bool Wait(const std::string& first, int times = 1) {
    return signal.WaitFor([&] { return CountLocked(first) >= times; });
  }
  int Count(const std::string& first) {
    std::lock_guard<std::mutex> g(signal.lock());
    return CountLocked(first);
  }
  // Looks from the newest call back and compares the first argument only, whatever the call's
  // name. The result is empty if nothing matches.
  Call Last(const std::string& first) {
    std::lock_guard<std::mutex> g(signal.lock());
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->size() > 1 && (*it)[1] == first) return *it;
    return {};
  }
};

class HeardBrowser : public WebBrowser {
 public:
  HeardBrowser(std::string url, int kind, Heard* heard) : WebBrowser(std::move(url), kind), heard_(heard) {
    ++g_windows_alive;
  }
  // Notes whether the window still exists before passing the call on, since the base class may
  // free this object when the browser is the last of the two to end.
  void OnBrowserClosed() override {
    const bool alive = IsWindow(GetHWND()) != FALSE;
    heard_->signal.Update([&] { heard_->browser_closed_while_window_alive = alive; });
    WebBrowser::OnBrowserClosed();
  }

 protected:
  // Protected, so that a test cannot delete the window: the object frees itself once window and
  // browser have both ended.
  ~HeardBrowser() override { --g_windows_alive; }
  // The call is recorded only after the base class has handled it. A test woken by the record can
  // therefore rely on the window having already acted on the call.
  void OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    Call c = Flatten(name, args);
    WebBrowser::OnPageCall(name, args);
    heard_->signal.Update([&] { heard_->calls.push_back(c); });
  }
  // Recorded after the base class for the same reason: once the title is in the list, the window's
  // label can be checked.
  void OnPageTitle(const std::string& title) override {
    WebBrowser::OnPageTitle(title);
    heard_->signal.Update([&] { heard_->titles.push_back(title); });
  }

 private:
  // Borrowed from the fixture, and used until the very end of the browser, so it must outlive the
  // window.
  Heard* heard_;
};

// The classroom window's side of both delegates.
class Classroom : public WebBrowser::Delegate, public WebBrowserForTest::Delegate {
 public:
  explicit Classroom(Heard* heard) : heard_(heard) {}
  void OnBrowserWindowClosed(std::string name) override {
    heard_->signal.Update([&] { heard_->closed_names.push_back(name); });
  }
  // Stored under the name sendMessage, so the searches in Heard work for it as well.
  // HeardTestWindow does not record calls itself, which makes this delegate the only way its
  // page's messages reach the test.
  void OnPageMessage(CefRefPtr<CefListValue> args) override {
    heard_->signal.Update([&] { heard_->calls.push_back(Flatten("sendMessage", args)); });
  }
  // Status and address are joined with a space, so a finished load is found as "0 " followed by
  // the address.
  void OnPageLoaded(int status, std::string url) override {
    heard_->signal.Update([&] { heard_->loaded.push_back(std::to_string(status) + " " + url); });
  }
  void OnTestButtonClicked(int index) override {
    heard_->signal.Update([&] { heard_->buttons.push_back(index); });
  }

 private:
  Heard* heard_;
};

class HeardTestWindow : public WebBrowserForTest {
 public:
  HeardTestWindow(std::string url, int kind, bool confirm, bool buttons_layout)
      : WebBrowserForTest(std::move(url), kind, confirm), buttons_layout_(buttons_layout) {
    ++g_windows_alive;
  }

 protected:
  ~HeardTestWindow() override { --g_windows_alive; }
  // A test layout: the title row of "web_browser_st.xml" with the two buttons.
  CDuiString GetSkinFile() override {
    // Without the flag the window keeps its real layout. The test layout puts a 4-pixel strip
    // above a 42-pixel row, which together give the 46 pixels above the page that the tests
    // expect.
    if (!buttons_layout_) return WebBrowserForTest::GetSkinFile();
    return L"<Window size=\"800,624\" caption=\"0,0,0,30\"><VerticalLayout bkcolor=\"#FFFFFFFF\">"
           L"<Control height=\"4\" bkcolor=\"#FFFF0000\" />"
           L"<HorizontalLayout height=\"42\" bkcolor=\"#FFF5F7FA\"><Label name=\"lbTitle\" text=\"标题\" />"
           L"<Button name=\"button0\" width=\"80\" text=\"开始\" /><Button name=\"button1\" width=\"80\" text=\"交卷\" />"
           L"<Button name=\"btnClose\" width=\"42\" /></HorizontalLayout><Control /></VerticalLayout></Window>";
  }

 private:
  bool buttons_layout_;
};

RECT WorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// Runs all windows on a UI thread of its own while the test body stays on the main thread. Window
// objects may be touched only inside a task given to that thread, and the test thread learns of
// results through Heard or by polling.
class WebWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.Run([] { aulix_test::UseLibrarySkin(); });
  }
  // Destroys what a test left open, even after a failed assertion. Some handles may be dead
  // already, hence the check. A browser can end later than its window, so the wait is for the
  // objects and not only for the windows.
  void TearDown() override {
    ui_.Run([&] {
      for (HWND h : opened_)
        if (IsWindow(h)) DestroyWindow(h);
    });
    EXPECT_TRUE(testing_support::PumpUntil([] { return g_windows_alive == 0; }, std::chrono::seconds(30)))
        << "a window never freed itself";
  }

  // As the classroom opens its windows: made and set up by `make` on the
  // windows' thread, created with the size, centred, shown.
  template <class T>
  T* Open(const std::function<T*()>& make, int width, int height) {
    // Stays null if the window cannot be created, and the expectation below then reports it.
    // Callers may use the pointer only as long as the window lives.
    T* w = nullptr;
    ui_.Run([&] {
      w = make();
      if (!w->Create(nullptr, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, width, height)) {
        w = nullptr;
        return;
      }
      MoveWindow(w->GetHWND(), 0, 0, width, height, TRUE);
      w->CenterWindow();
      w->ShowWindow(true, false);
      // Noted for TearDown, which closes the window if the test stops early.
      opened_.push_back(w->GetHWND());
    });
    EXPECT_TRUE(w);
    return w;
  }
  HeardBrowser* OpenBrowser(const std::string& path, int kind, int width = 640, int height = 480) {
    return Open<HeardBrowser>([&] { return new HeardBrowser(Url(path), kind, &heard_); }, width, height);
  }
  // The pre-class test window on the stand-in's test page.
  HeardTestWindow* OpenTestWindow(int kind, bool confirm, bool buttons_layout, const std::string& name,
                                  Classroom* classroom) {
    return Open<HeardTestWindow>(
        [&] {
          auto* t = new HeardTestWindow(Url("/classroom/pretest.html"), kind, confirm, buttons_layout);
          // Delegate and name are set before the window is created, so that the messages and load
          // notices of the first page are not missed.
          t->delegate = classroom;
          t->window_name = name;
          return t;
        },
        800, 624);
  }
  // Returns only when the task is done, so tasks may capture the test's locals by reference and
  // hand results back through them.
  void OnUi(const std::function<void()>& task) { ui_.Run(task); }
  bool WaitUi(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return testing_support::PumpUntilOn(ui_, done, timeout);
  }
  // The page has drawn its background colour at (x, y) of the view.
  bool WaitPageDrawn(WebViewHostWnd* w, int x, int y, uint32_t rgb) {
    // Pending paints are flushed before the pixels are read. A point outside the view counts as
    // not drawn yet, and the mask drops the top byte so that only the colour is compared.
    return WaitUi([&] {
      HWND view = w->web_view()->GetHWND();
      UpdateWindow(view);
      testing_support::WindowPixels px;
      return testing_support::ReadWindowPixels(view, &px) && x < px.width && y < px.height &&
             (px.At(x, y) & 0xFFFFFF) == rgb;
    });
  }
  // Runs a page script; returns once the window's thread has handled every
  // call the page made before it.
  void Settle(WebViewHostWnd* w) {
    // The expected count is taken before the script is sent, so marks from earlier calls cannot
    // satisfy the wait. Calls arrive in the order the page made them, so the new mark comes behind
    // all the others.
    const int marks = heard_.Count("MARK") + 1;
    OnUi([&] { w->web_view()->ExecuteJavaScript("jvs.sendMessage('MARK')"); });
    ASSERT_TRUE(heard_.Wait("MARK", marks));
  }
  // Does not wait for the script to take effect. A test follows it with a wait for a message, or
  // with Settle.
  void Script(WebViewHostWnd* w, const std::string& code) {
    OnUi([&] { w->web_view()->ExecuteJavaScript(code); });
  }
  // Checks the handle first, then the objects, because the window can vanish before its object is
  // freed. The count covers all the counted windows, so the answer is true only when no other one
  // is still open.
  bool Gone(HWND hwnd) {
    return WaitUi([&] { return !IsWindow(hwnd); }) &&
           testing_support::PumpUntil([] { return g_windows_alive == 0; }, std::chrono::seconds(30));
  }
  // A window whose page makes the bridge call with the JSON arguments ("$"
  // for the page's origin); back once the window's thread has handled it.
  HeardBrowser* OpenCalling(const std::string& call, const std::string& args_json, int width = 900,
                            int height = 700) {
    // Taken before the window opens, since its page may report READY at once. The result is null
    // when the window or its page fails, which the tests check before going on.
    const int ready = heard_.Count("READY") + 1;
    HeardBrowser* b = OpenBrowser(Opener(call, args_json), 0, width, height);
    if (!b || !heard_.Wait("READY", ready)) return nullptr;
    Settle(b);
    return b;
  }
  // The JSON travels as one query value, so it is encoded to keep its quotes, commas and slashes
  // apart from the rest of the address.
  static std::string Opener(const std::string& call, const std::string& args_json) {
    return "/classroom/opener.html?call=" + call + "&args=" + UrlEncoded(args_json);
  }
  // The web browser windows the window's page opened.
  static std::vector<HWND> Opened(WebViewHostWnd* w) {
    // Searches by owner and window class, so a title bar, which the window also owns, does not
    // count as an opened browser.
    return testing_support::OwnedWindows(w->GetHWND(), L"web_browser");
  }
  // The one it opened, once there.
  HWND WaitOpened(WebViewHostWnd* w) {
    HWND opened = nullptr;
    WaitUi([&] {
      std::vector<HWND> owned = Opened(w);
      // Exactly one window is accepted; with two the wait runs out and the result is null. The
      // handle is then added to the list for TearDown, because this window was not made through
      // Open.
      if (owned.size() == 1) opened = owned[0];
      return opened != nullptr;
    });
    if (opened) OnUi([&] { opened_.push_back(opened); });
    return opened;
  }
  // What a screen shows of the window, title bar window included.
  bool SaveScreen(HWND hwnd, const std::string& name) {
    bool ok = false;
    OnUi([&] {
      // Walks over all top-level windows and lets each finish its painting. The picture is read
      // from the screen, so a neighbour that has not painted yet would spoil it.
      for (HWND h = FindWindowExW(nullptr, nullptr, nullptr, nullptr); h;
           h = FindWindowExW(nullptr, h, nullptr, nullptr))
        UpdateWindow(h);
      testing_support::WindowPixels px;
      ok = testing_support::ReadScreenPixels(WindowRect(hwnd), &px) && testing_support::WritePng(px, PngPath(name));
    });
    return ok;
  }

  // Members are destroyed in reverse order, so heard_ goes before ui_. That is why TearDown has to
  // wait until no counted window is left that could still write to it.
  testing_support::UiThread ui_;
  Heard heard_;
  std::vector<HWND> opened_;
};

// Pins the order of the virtual methods. Code built separately calls them by position, so a method
// moved or inserted would send calls to the wrong one. The test window's delegate has its button
// method at 1, which puts the page message at 2 there and at 1 in the other delegate.
TEST(WebBrowserDelegates, SlotsInOrder) {
  using D = WebBrowser::Delegate;
  EXPECT_EQ(VirtualSlot(&D::OnBrowserWindowClosed), 0);
  EXPECT_EQ(VirtualSlot(&D::OnPageMessage), 1);
  EXPECT_EQ(VirtualSlot(&D::OnPageLoaded), 2);
  using T = WebBrowserForTest::Delegate;
  EXPECT_EQ(VirtualSlot(&T::OnBrowserWindowClosed), 0);
  EXPECT_EQ(VirtualSlot(&T::OnTestButtonClicked), 1);
  EXPECT_EQ(VirtualSlot(&T::OnPageMessage), 2);
  EXPECT_EQ(VirtualSlot(&T::OnPageLoaded), 3);
}

// ---- the window

TEST_F(WebWindows, KindZeroKeepsTheTitleRowKindOneHasItsTitleBar) {
  struct Case {
    int kind;
    const char* picture;
  } cases[] = {{0, "web_browser_kind0"}, {1, "web_browser_kind1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // heard_ is shared by both cases, so each waits for one READY more than it has seen so far.
    const int ready = heard_.Count("READY") + 1;
    HeardBrowser* b = OpenBrowser("/classroom/help.html", c.kind, 460, 612);
    ASSERT_TRUE(b);
    ASSERT_TRUE(heard_.Wait("READY", ready));
    HWND hwnd = b->GetHWND();
    // Kind 1's title bar window shows once the window is laid out.
    ASSERT_TRUE(WaitUi([&] {
      // Kind 0 has no title bar window, so it passes at once.
      return c.kind == 0 || (b->title_bar() && IsWindowVisible(b->title_bar()->GetHWND()));
    }));
    OnUi([&] {
      wchar_t cls[32] = {0};
      GetClassNameW(hwnd, cls, 32);
      EXPECT_STREQ(cls, L"web_browser");
      EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
      // Only the close button of the layout's title row shows.
      EXPECT_TRUE(aulix_test::Visible(b, L"btnClose"));
      for (const wchar_t* hidden : {L"btnMin", L"btnMax", L"btnRestore"}) EXPECT_FALSE(aulix_test::Visible(b, hidden));
      RECT client, view = WindowRect(b->web_view()->GetHWND()), wnd = WindowRect(hwnd);
      GetClientRect(hwnd, &client);
      EXPECT_EQ(client.right, 460);
      EXPECT_EQ(client.bottom, 612);
      if (c.kind == 0) {
        EXPECT_EQ(b->title_bar(), nullptr);
        EXPECT_EQ(view.left - wnd.left, 0);
        // The page starts under the 46-pixel title area and is 612 - 47 = 565 high. It therefore
        // ends at 611, one pixel above the lower edge.
        EXPECT_EQ(view.top - wnd.top, 46);
        EXPECT_EQ(view.right - view.left, 460);
        EXPECT_EQ(view.bottom - view.top, 612 - 47);
      } else {
        ASSERT_NE(b->title_bar(), nullptr);
        HWND bar = b->title_bar()->GetHWND();
        EXPECT_TRUE(IsWindowVisible(bar));
        EXPECT_EQ(GetWindow(bar, GW_OWNER), hwnd);
        RECT r = WindowRect(bar);
        EXPECT_EQ(r.left, wnd.left);
        EXPECT_EQ(r.top, wnd.top);
        EXPECT_EQ(r.right - r.left, 460);
        EXPECT_EQ(r.bottom - r.top, WebBrowser::kTitleBarHeight);
        // For kind 1 the page fills the whole window, and the title bar lies on top of it as a
        // separate owned window.
        EXPECT_EQ(view.left, wnd.left);
        EXPECT_EQ(view.top, wnd.top);
        EXPECT_EQ(view.right - view.left, 460);
        EXPECT_EQ(view.bottom - view.top, 612);
      }
    });
    // The help page's title is "im".
    EXPECT_TRUE(WaitUi([&] { return aulix_test::Text(b, L"lbTitle") == L"技术帮助"; }));
    // Waits for real page pixels, because READY can come before the page is drawn and the picture
    // would then show an empty view.
    ASSERT_TRUE(WaitPageDrawn(b, 400, 500, 0xEEF4FF));
    EXPECT_TRUE(SaveScreen(hwnd, c.picture));
    if (c.kind == 1) {
      OnUi([&] {
        HWND bar = b->title_bar()->GetHWND();
        // Moved by its owner, the window takes its title bar along.
        SetWindowPos(hwnd, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(WindowRect(bar).left, 30);
        EXPECT_EQ(WindowRect(bar).top, 20);
        // Opened maximised: restore shows on the bar, which spans the window.
        b->ShowMaximized();
        EXPECT_TRUE(IsZoomed(hwnd));
        EXPECT_FALSE(aulix_test::Visible(b->title_bar(), L"btnMax"));
        EXPECT_TRUE(aulix_test::Visible(b->title_bar(), L"btnRestore"));
        EXPECT_TRUE(b->title_bar()->IsMaximized());
        EXPECT_EQ(WindowRect(bar).right - WindowRect(bar).left, WindowRect(hwnd).right - WindowRect(hwnd).left);
        EXPECT_EQ(WindowRect(bar).top, WindowRect(hwnd).top);
      });
    }
    OnUi([&] { DestroyWindow(hwnd); });
    EXPECT_TRUE(Gone(hwnd));
  }
}

// A fixed title wins over what the page says. Without one the page's title is shown, except "im",
// which is replaced. The comparison respects case, so "IM" is shown as it is.
TEST_F(WebWindows, TheTitleRowShowsTheFixedTitleOrThePagesOwn) {
  struct Case {
    const char* fixed;
    const char* page_title;
    const wchar_t* shown;
  } cases[] = {
      {"", "im", L"技术帮助"},
      {"", "课后评价", L"课后评价"},
      {"", "IM", L"IM"},
      {"备忘录", "im", L"备忘录"},
      {"备忘录", "课后评价", L"备忘录"},
  };
  HeardBrowser* b = OpenBrowser("/classroom/help.html", 0);
  ASSERT_TRUE(heard_.Wait("READY"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_title);
    OnUi([&] { b->SetTitle(c.fixed); });
    const std::string title = c.page_title;
    Script(b, "document.title = " + std::string("'") + title + "'");
    // From the second row on, each title differs from the one before, so the last entry cannot
    // match too early. The record is written after the window has handled the title, so the label
    // can be read next.
    ASSERT_TRUE(heard_.signal.WaitFor([&] { return !heard_.titles.empty() && heard_.titles.back() == title; }));
    OnUi([&] { EXPECT_EQ(aulix_test::Text(b, L"lbTitle"), c.shown); });
  }
}

// ---- closing

TEST_F(WebWindows, APageThatTookTheCloseIsAskedAndClosesItself) {
  Classroom classroom(&heard_);
  HeardBrowser* b = OpenBrowser("/classroom/library.html?close=true", 0);
  ASSERT_TRUE(heard_.Wait("LIBRARY_READY"));
  HWND hwnd = b->GetHWND();
  OnUi([&] {
    b->delegate = &classroom;
    b->SetWindowName("tech_help_wnd");
    // The page, opened with close=true, has claimed the close. The click then goes to the page as
    // a question, and the window ends only when the page closes it itself.
    EXPECT_TRUE(b->page_handles_close());
    EXPECT_TRUE(aulix_test::PostClick(b, L"btnClose"));
  });
  EXPECT_TRUE(heard_.Wait("LIBRARY_CLOSING"));
  EXPECT_TRUE(Gone(hwnd));
  std::lock_guard<std::mutex> g(heard_.signal.lock());
  EXPECT_EQ(heard_.closed_names, std::vector<std::string>{"tech_help_wnd"});
}

// A page can lose its claim on the close in two ways: by sending 'false' or by being replaced
// through a navigation. In both cases the close button ends the window directly, without asking
// the page.
TEST_F(WebWindows, FalseOrANavigationGivesTheCloseBackToTheWindow) {
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"false", "jvs.sendMessage('SEND_CLIENT_CLOSE', 'false')"},
      {"navigation", "location.href = '/classroom/library.html?again'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int ready = heard_.Count("LIBRARY_READY") + 1;
    HeardBrowser* b = OpenBrowser("/classroom/library.html?close=true", 0);
    ASSERT_TRUE(heard_.Wait("LIBRARY_READY", ready));
    HWND hwnd = b->GetHWND();
    Script(b, c.script);
    // The new page must be there before Settle runs its script, or the mark could go to the page
    // that is being left.
    if (std::string(c.name) == "navigation") {
      ASSERT_TRUE(heard_.Wait("LIBRARY_READY", ready + 1));
    }
    Settle(b);
    OnUi([&] {
      EXPECT_FALSE(b->page_handles_close());
      EXPECT_TRUE(aulix_test::PostClick(b, L"btnClose"));
    });
    EXPECT_TRUE(Gone(hwnd));
    // The count covers both cases, so zero means that neither page was asked.
    EXPECT_EQ(heard_.Count("LIBRARY_CLOSING"), 0);
  }
}

// WM_CLOSE asks the browser first; whichever of window and browser ends
// last frees the object, once (AddressSanitizer), and a named window is
// reported to its delegate.
TEST_F(WebWindows, WindowAndBrowserEndInEitherOrder) {
  // The last field says whether the browser ended while its window still existed. That holds when
  // the browser is asked to close first, and not when the window is destroyed directly.
  struct Case {
    const char* how;
    const char* name;
    bool browser_first;
  } cases[] = {
      {"WM_CLOSE", "tech_help_wnd", true},
      {"closeDialog", "", true},
      {"DestroyWindow", "memo", false},
  };
  Classroom classroom(&heard_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const int ready = heard_.Count("READY") + 1;
    HeardBrowser* b = OpenBrowser("/classroom/help.html", 0);
    ASSERT_TRUE(heard_.Wait("READY", ready));
    HWND hwnd = b->GetHWND();
    OnUi([&] {
      b->delegate = &classroom;
      b->SetWindowName(c.name);
    });
    // Clears what the previous case left behind. It goes through Update because the windows'
    // thread writes the same fields.
    heard_.signal.Update([&] {
      heard_.closed_names.clear();
      heard_.browser_closed_while_window_alive = false;
    });
    const std::string how = c.how;
    if (how == "WM_CLOSE") {
      // The window stays while the browser closes.
      OnUi([&] {
        // SendMessage returns after the window has handled WM_CLOSE. Finding the window alive in
        // the same task shows that the message only starts the browser's close.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(IsWindow(hwnd));
      });
    } else if (how == "closeDialog") {
      Script(b, "jvs.closeDialog()");
    } else {
      OnUi([&] { DestroyWindow(hwnd); });
    }
    EXPECT_TRUE(Gone(hwnd));
    std::lock_guard<std::mutex> g(heard_.signal.lock());
    EXPECT_EQ(heard_.browser_closed_while_window_alive, c.browser_first);
    // A window without a name ends silently, so its delegate must have heard nothing.
    if (*c.name) {
      EXPECT_EQ(heard_.closed_names, std::vector<std::string>{c.name});
    } else {
      EXPECT_TRUE(heard_.closed_names.empty());
    }
  }
}

// ---- reloads

TEST_F(WebWindows, FiveScriptLoadErrorsGiveFourReloads) {
  const std::string page = "/classroom/script_error.html";
  const std::string get = "GET " + page + " ";
  // The server's log is shared by all tests, so only the difference from this starting value
  // counts.
  const int before = LoggedRequests(get);
  HeardBrowser* b = OpenBrowser(page, 0);
  ASSERT_TRUE(heard_.Wait("SEND_SCRIPT_LOAD_ERROR", 5));
  // The first load and four reloads make five loads and five errors. The fifth error starts no
  // further reload, which the five logged requests confirm.
  OnUi([&] { EXPECT_EQ(b->reload_count(), 4); });
  EXPECT_EQ(LoggedRequests(get) - before, 5);
  // The page stays: another page loads next, and the failing one was not
  // asked for again.
  Script(b, "location.href = '/classroom/help.html'");
  ASSERT_TRUE(heard_.Wait("READY"));
  EXPECT_EQ(LoggedRequests(get) - before, 5);
  EXPECT_EQ(heard_.Count("LOADED"), 5);
  // Moving on to a page that works does not set the counter back.
  OnUi([&] { EXPECT_EQ(b->reload_count(), 4); });
}

// ---- courseware snapshots

class Captures : public ScreenShotTool::Delegate {
 public:
  // Keeps success and operation as one text, for example "1:3" for a successful capture in mode 3.
  void OnCaptureComplete(bool success, int operation, const char*, int) override {
    signal.Update([&] { done.push_back(std::to_string(success) + ":" + std::to_string(operation)); });
  }
  cef_testing::Signal signal;
  std::vector<std::string> done;
};

TEST_F(WebWindows, SnapshotsStartInTheGivenModeAndAnswerThePage) {
  RequestClient = httpclientDll::Create(HttpClientTvr::GetInstance(), 8);
  // The window only borrows this object through its snapshot settings, so the test closes the
  // window before the pointer goes out of scope.
  std::unique_ptr<HttpHandler1V1Impl> api(CreateHttpHandler1V1Impl(
      HttpHandlerConfig{"Cookie: tavrin_session=s", Runtime::server()->base_url() + "/", "Host:127.0.0.1"}));
  Captures captures;
  ScreenShotTool::GetInstance()->AddDelegate(&captures);

  // The lesson remark: kind 1, its snapshot tool uploading with the lesson's API.
  HeardBrowser* b = OpenBrowser("/classroom/capture.html", 1, 480, 320);
  OnUi([&] { b->snapshot.http_api = api.get(); });
  // Registered after the window's tool: it hears each reply after the tool.
  classroom_test::Watcher uploads;
  ASSERT_TRUE(heard_.Wait("READY"));
  ASSERT_TRUE(WaitPageDrawn(b, 200, 200, 0x30A050));
  // Plays one capture from start to end: asks through the page, waits for the capture window,
  // picks the region and waits for completion. The second argument is the total number of
  // completed captures expected so far.
  auto capture = [&](const std::string& call, size_t nth) {
    Script(b, "jvs.sendMessage(" + call + ")");
    ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot();
    ASSERT_TRUE(WaitUi([&] { return ScreenShotWindow(shot) != nullptr; }));
    RECT r{};
    OnUi([&] { r = WindowRect(b->GetHWND()); });
    // Runs from 40 to 140 across and from 80 to 140 down, which gives the 100 x 60 picture checked
    // in the upload.
    const RECT region{r.left + 40, r.top + 80, r.left + 140, r.top + 140};
    OnUi([&] { ScreenShotPick(shot, &region); });
    ASSERT_TRUE(captures.signal.WaitFor([&] { return captures.done.size() >= nth; }));
  };

  // No mode is given here, and the capture reports operation 2.
  capture("'SEND_PLAYER_EVENT', 'startScreenshot'", 1);
  capture("'SEND_PLAYER_EVENT', 'startScreenshot', 3", 2);
  // Waits until the upload for mode 3 has been answered, so the reply to the next capture cannot
  // be confused with it.
  ASSERT_TRUE(uploads.WaitReplies(1));
  capture("'SEND_PLAYER_EVENT', 'startScreenshot', 5", 3);
  {
    std::lock_guard<std::mutex> g(captures.signal.lock());
    EXPECT_EQ(captures.done, (std::vector<std::string>{"1:2", "1:3", "1:5"}));
  }
  // Operation 5 is answered at once; 3 waits for the page to collect it.
  ASSERT_TRUE(heard_.signal.WaitFor([&] { return heard_.CountLocked("ZBL") >= 1; }));
  Call at_once = heard_.Last("ZBL");
  // The four parts are the call's name, "ZBL", the message name and the JSON text.
  ASSERT_EQ(at_once.size(), 4u);
  EXPECT_EQ(at_once[2], "HANDLE_SCREENSHOT");
  Json::Value url_only;
  ASSERT_TRUE(json_read::Parse(at_once[3], &url_only));
  // The direct answer carries the address alone, while the collected list also has an operate
  // value for each entry.
  EXPECT_EQ(url_only.getMemberNames(), std::vector<std::string>{"url"});

  Script(b, "jvs.sendMessage('SEND_PLAYER_EVENT', 'getScreenshotResult')");
  ASSERT_TRUE(heard_.Wait("ZBL", 2));
  Json::Value collected;
  ASSERT_TRUE(json_read::Parse(heard_.Last("ZBL")[3], &collected));
  ASSERT_TRUE(collected.isArray());
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0]["operate"].asInt(), 1);
  // The stand-in keeps the uploaded picture: the 100 x 60 region.
  for (const std::string& url : {collected[0]["url"].asString(), url_only["url"].asString()}) {
    SCOPED_TRACE(url);
    std::string picture;
    // Get takes a path, so the server's base address is cut off the front.
    ASSERT_EQ(Runtime::server()->Get(url.substr(Runtime::server()->base_url().size()), &picture), 200);
    ASSERT_GE(picture.size(), 24u);
    EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
    // In a PNG the 8-byte signature and the 8 bytes of the first chunk's length and type come
    // before the width and height, each 4 bytes with the highest first. 0x64 is 100 and 0x3c is
    // 60. The length is given because the text contains zero bytes.
    EXPECT_EQ(picture.substr(16, 8), std::string("\0\0\0\x64\0\0\0\x3c", 8));
    std::ofstream(PngPath("web_browser_snapshot_upload"), std::ios::binary) << picture;
  }

  HWND hwnd = b->GetHWND();
  OnUi([&] { DestroyWindow(hwnd); });
  EXPECT_TRUE(Gone(hwnd));
  // The client is destroyed only after the window is gone, since the window's snapshot tool
  // uploads through it.
  httpclientDll::Destroy(RequestClient);
  RequestClient = nullptr;
  EXPECT_EQ(uploads.Replies(), 2u) << "the capture of mode 2 is not uploaded";
  // The delegate is a local of this test, so it must be taken off the shared tool before the test
  // returns.
  ScreenShotTool::GetInstance()->RemoveDelegate(&captures);
}

// ---- further windows

TEST_F(WebWindows, NewDialog2OpensAnOwnedCentredKindZeroWindow) {
  HeardBrowser* b = OpenCalling("newDialog2", R"(["$/classroom/help.html", 600, 400])");
  ASSERT_TRUE(b);
  HWND opened = WaitOpened(b);
  ASSERT_TRUE(opened);
  OnUi([&] {
    EXPECT_EQ(Opened(b).size(), 1u);
    auto* w = KitWindow<WebBrowser>(opened);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->kind(), 0);
    EXPECT_EQ(w->title_bar(), nullptr);
    // The new window starts without a delegate and without a name, so its end is not reported to
    // the classroom.
    EXPECT_EQ(w->delegate, nullptr);
    EXPECT_EQ(w->window_name, "");
    RECT r = WindowRect(opened), owner = WindowRect(b->GetHWND());
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 400);
    // Compares the middles of both windows; the 200 in the next check is half of the asked height
    // of 400.
    EXPECT_EQ((r.left + r.right) / 2, (owner.left + owner.right) / 2);
    EXPECT_EQ(r.top + 200, (owner.top + owner.bottom) / 2);
  });
  // Its page loads as in any web browser window.
  EXPECT_TRUE(WaitUi([&] { return aulix_test::Text(KitWindow<WebBrowser>(opened), L"lbTitle") == L"技术帮助"; }));
}

TEST_F(WebWindows, NewPopupBrowserNamesAndMaximisesAsAsked) {
  // The fourth argument asks for a maximised window and the fifth gives the name. In the second
  // row the name is left out and stays empty, and the asked 500 x 300 gives way to the work area's
  // width.
  struct Case {
    const char* args;
    const char* name;
    bool maximised;
  } cases[] = {
      {R"(["$/classroom/help.html", 500, 300, false, "popup_name"])", "popup_name", false},
      {R"(["$/classroom/help.html", 500, 300, true])", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    HeardBrowser* b = OpenCalling("newPopupBrowser", c.args);
    ASSERT_TRUE(b);
    HWND opened = WaitOpened(b);
    ASSERT_TRUE(opened);
    OnUi([&] {
      auto* w = KitWindow<WebBrowser>(opened);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->window_name, c.name);
      EXPECT_EQ(w->delegate, nullptr);
      EXPECT_EQ(IsZoomed(opened) != FALSE, c.maximised);
      RECT r = WindowRect(opened), work = WorkArea();
      if (c.maximised) {
        EXPECT_EQ(r.right - r.left, work.right - work.left);
      } else {
        EXPECT_EQ(r.right - r.left, 500);
        EXPECT_EQ(r.bottom - r.top, 300);
      }
      DestroyWindow(opened);
      DestroyWindow(b->GetHWND());
    });
  }
}

TEST_F(WebWindows, PageSizesBelowOneTakeTheLayoutsAndTheWorkAreaBoundsThem) {
  RECT work = WorkArea();
  // On a work area of 1920 x 1040, for example, the first three rows give 1024 x 730. The last
  // asks for 2220 x 1240 and gets 1920 x 1040. The smaller bound keeps the test valid on small
  // screens too.
  const int work_w = work.right - work.left, work_h = work.bottom - work.top;
  struct Case {
    std::string args;
    int want_w, want_h;
  } cases[] = {
      {R"(["$/classroom/help.html", 0, -5])", std::min(1024, work_w), std::min(730, work_h)},
      // Mistyped and missing sizes read as 0.
      {R"(["$/classroom/help.html", "600", 400.5])", std::min(1024, work_w), std::min(730, work_h)},
      {R"(["$/classroom/help.html"])", std::min(1024, work_w), std::min(730, work_h)},
      {"[\"$/classroom/help.html\", " + std::to_string(work_w + 300) + ", " + std::to_string(work_h + 200) + "]",
       work_w, work_h},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    HeardBrowser* b = OpenCalling("newDialog2", c.args, 300, 200);
    ASSERT_TRUE(b);
    HWND opened = WaitOpened(b);
    ASSERT_TRUE(opened);
    OnUi([&] {
      RECT r = WindowRect(opened);
      EXPECT_EQ(r.right - r.left, c.want_w);
      EXPECT_EQ(r.bottom - r.top, c.want_h);
      DestroyWindow(opened);
      DestroyWindow(b->GetHWND());
    });
  }
}

TEST_F(WebWindows, NoWindowForOtherAddressesOrPagesOfOtherOrigins) {
  const std::string refused[] = {
      R"(["file:///etc/passwd", 600, 400])",
      R"js(["javascript:alert(1)", 600, 400])js",
      R"(["", 600, 400])",
      R"(["ftp://127.0.0.1/x.html", 600, 400])",
      R"([600, 400])",
  };
  // Each address is tried with both calls, as either can open a window. The last entry has no
  // address at all: a number stands in its place.
  for (const std::string& args : refused) {
    SCOPED_TRACE(args);
    for (const char* call : {"newDialog2", "newPopupBrowser"}) {
      HeardBrowser* b = OpenCalling(call, args);
      ASSERT_TRUE(b);
      // Anything opened was posted before the mark was handled.
      ui_.RunAfterPosted([&] {
        EXPECT_TRUE(Opened(b).empty());
        DestroyWindow(b->GetHWND());
      });
    }
  }
  // A page of an origin the window never loaded may not call the bridge:
  // from the stand-in to localhost, which asks, and back.
  const std::string back = Url("/classroom/opener.html?back");
  // The address to return to is nested inside this one, and this one is encoded again as a whole
  // below. Without that its own "&next=" would be read as part of the outer address.
  const std::string other =
      LocalhostUrl(Opener("newDialog2", R"(["$/classroom/help.html", 600, 400])") + "&next=" + UrlEncoded(back));
  // Three pages load but only two READY messages are expected, because the page on localhost
  // cannot reach the bridge.
  const int ready = heard_.Count("READY") + 2;
  const int asked = heard_.Count("newDialog2");
  HeardBrowser* b = OpenBrowser("/classroom/opener.html?next=" + UrlEncoded(other), 0);
  ASSERT_TRUE(heard_.Wait("READY", ready));
  // The refused page's call must not even arrive at the window, so the count stays where it was
  // before.
  EXPECT_EQ(heard_.Count("newDialog2"), asked);
  Settle(b);
  ui_.RunAfterPosted([&] { EXPECT_TRUE(Opened(b).empty()); });
}

TEST(BrowserManagerRecords, UnknownNamesAndFailedPostsAreFreed) {
  testing_support::UiThread ui;
  ui.Run([] {
    // The leak check at exit sees a record that was not freed.
    auto* unknown = new UIMessage();
    unknown->name = "newDialog3";
    unknown->receiver = BrowserManager::GetInstance();
    // The manager takes over the record, so the test must not delete it, even though no command
    // has this name.
    BrowserManager::GetInstance()->OnUIMessage(unknown);
    CefRefPtr<CefListValue> args = CefListValue::Create();
    args->SetString(0, "http://127.0.0.1:1/x.html");
    // No window to post to.
    BrowserManager::GetInstance()->PostJsCommand("newDialog2", args, reinterpret_cast<HWND>(0x7ffff0));
    BrowserManager::GetInstance()->PostJsCommand("startReplay", args, nullptr);
  });
}

// ---- the pre-class test window

TEST_F(WebWindows, TestWindowReportsItsPageAndIsDrivenByTheClassroom) {
  Classroom classroom(&heard_);
  HeardTestWindow* t = OpenTestWindow(0, false, false, "test_wnd", &classroom);
  ASSERT_TRUE(t);
  ASSERT_TRUE(heard_.Wait("SEND_TEST_START"));
  const std::string start = Url("/classroom/pretest.html");
  EXPECT_EQ(heard_.Last("SEND_TEST_START"), (Call{"sendMessage", "SEND_TEST_START", "/classroom/pretest.html"}));
  // A finished load with the page's address.
  ASSERT_TRUE(heard_.signal.WaitFor(
      [&] { return std::find(heard_.loaded.begin(), heard_.loaded.end(), "0 " + start) != heard_.loaded.end(); }));
  OnUi([&] {
    EXPECT_EQ(t->GetUrl(), start);
    // The classroom drives the page by script, and the page answers with a message of its own that
    // carries the chosen answer.
    t->ExecuteJavaScript("window.zbl_bridge.sendMessage('HANDLE_SUBMIT')");
  });
  ASSERT_TRUE(heard_.Wait("SEND_TEST_ANSWER"));
  EXPECT_EQ(heard_.Last("SEND_TEST_ANSWER"), (Call{"sendMessage", "SEND_TEST_ANSWER", "B"}));
  EXPECT_TRUE(WaitUi([&] { return aulix_test::Text(t, L"lbTitle") == L"学前测"; }));
  ASSERT_TRUE(WaitPageDrawn(t, 700, 500, 0xEEF4FF));
  EXPECT_TRUE(SaveScreen(t->GetHWND(), "web_browser_for_test"));

  const std::string next = Url("/classroom/pretest.html?part=2");
  OnUi([&] { t->LoadUrl(next); });
  ASSERT_TRUE(heard_.Wait("SEND_TEST_START", 2));
  // The number of loads alone would not do: the last entry must also be the new address.
  ASSERT_TRUE(heard_.signal.WaitFor([&] { return heard_.loaded.size() >= 2 && heard_.loaded.back() == "0 " + next; }));
  OnUi([&] { EXPECT_EQ(t->GetUrl(), next); });

  // The page ends the test itself.
  HWND hwnd = t->GetHWND();
  OnUi([&] { t->ExecuteJavaScript("jvs.closeDialog()"); });
  EXPECT_TRUE(Gone(hwnd));
  std::lock_guard<std::mutex> g(heard_.signal.lock());
  EXPECT_EQ(heard_.closed_names, std::vector<std::string>{"test_wnd"});
}

// The close button and CloseWithConfirm of the test window: the box only
// for "test_wnd" with the flag, and the window stays unless confirmed.
TEST_F(WebWindows, TestWindowAsksBeforeItCloses) {
  struct Case {
    const char* name;
    bool confirm;
    const wchar_t* answer;  // null: no box
    // A false result does not mean that the window stays. Without a box the call returns false and
    // the window closes all the same; true comes only from a confirmed box.
    bool result, closes;
  } cases[] = {
      {"test_wnd", true, L"btnCancle", false, false},
      {"test_wnd", true, L"btnOK", true, true},
      {"test_wnd", false, nullptr, false, true},
      {"other_wnd", true, nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.confirm ? " confirm" : ""));
    const int started = heard_.Count("SEND_TEST_START") + 1;
    Classroom classroom(&heard_);
    HeardTestWindow* t = OpenTestWindow(0, c.confirm, false, c.name, &classroom);
    ASSERT_TRUE(t);
    ASSERT_TRUE(heard_.Wait("SEND_TEST_START", started));
    HWND hwnd = t->GetHWND();
    // Starts as the opposite of what is expected, so the check cannot pass unless the call really
    // delivers its result.
    bool result = !c.result;
    // The call does not return while the box is open, and Run waits for it. It therefore goes to a
    // thread of its own, which leaves the test thread free to find the box and press a button.
    std::thread closer([&] { ui_.Run([&] { result = t->CloseWithConfirm(); }); });
    if (c.answer) {
      HWND box = nullptr;
      ASSERT_TRUE(WaitUi([&] {
        box = FindWindowW(L"msg_box", nullptr);
        return box != nullptr && IsWindowVisible(box);
      }));
      OnUi([&] {
        auto* kit = KitWindow<WindowImplBase>(box);
        ASSERT_NE(kit, nullptr);
        EXPECT_EQ(GetWindow(box, GW_OWNER), hwnd);
        // The box blocks its owner for as long as it is open; after a cancel the window must be
        // enabled again, which is checked below.
        EXPECT_FALSE(IsWindowEnabled(hwnd));
        EXPECT_EQ(aulix_test::Text(kit, L"content"), L"学前测正在进行中，\n您是要结束测试吗？");
        EXPECT_EQ(aulix_test::Text(kit, L"btnOK"), L"确定");
        EXPECT_EQ(aulix_test::Text(kit, L"btnCancle"), L"取消");
        if (std::wstring(c.answer) == L"btnCancle") {
          UpdateWindow(box);
          EXPECT_TRUE(testing_support::SaveWindowPng(box, PngPath("web_browser_for_test_confirm")));
        }
        EXPECT_TRUE(aulix_test::PostClick(kit, c.answer));
      });
    }
    // The result is written on the other side, so it may be read only after the join, which also
    // ends the use of the window pointer.
    closer.join();
    EXPECT_EQ(result, c.result);
    if (c.closes) {
      EXPECT_TRUE(Gone(hwnd));
    } else {
      OnUi([&] {
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_TRUE(IsWindowEnabled(hwnd));
        EXPECT_EQ(FindWindowW(L"msg_box", nullptr), nullptr);
        DestroyWindow(hwnd);
      });
      EXPECT_TRUE(Gone(hwnd));
    }
  }
}

TEST_F(WebWindows, TestLayoutButtonsGoToTheDelegateAndTheFirstSwitchesToKindZero) {
  Classroom classroom(&heard_);
  HeardTestWindow* t = OpenTestWindow(2, false, true, "", &classroom);
  ASSERT_TRUE(t);
  ASSERT_TRUE(heard_.Wait("SEND_TEST_START"));
  // Kind 2 has the same geometry as kind 0: 46 pixels above the page and one below it, which
  // leaves 624 - 47 = 577 for the page.
  auto view_at_title_row = [&] {
    RECT view = WindowRect(t->web_view()->GetHWND()), wnd = WindowRect(t->GetHWND());
    return view.top - wnd.top == 46 && view.bottom - view.top == 624 - 47;
  };
  OnUi([&] {
    EXPECT_EQ(t->kind(), 2);
    EXPECT_TRUE(view_at_title_row());
    EXPECT_TRUE(aulix_test::Click(t, L"button1"));
  });
  OnUi([&] {
    // The second button only reports its click and leaves the layout alone. The first one reports,
    // hides both buttons and turns the window into kind 0.
    EXPECT_TRUE(aulix_test::Visible(t, L"button0"));
    EXPECT_TRUE(aulix_test::Visible(t, L"button1"));
    EXPECT_TRUE(aulix_test::Click(t, L"button0"));
  });
  OnUi([&] {
    EXPECT_FALSE(aulix_test::Visible(t, L"button0"));
    EXPECT_FALSE(aulix_test::Visible(t, L"button1"));
    EXPECT_EQ(t->kind(), 0);
    EXPECT_TRUE(view_at_title_row());
    // The window keeps laying out as kind 0.
    MoveWindow(t->GetHWND(), 10, 10, 700, 500, TRUE);
    RECT view = WindowRect(t->web_view()->GetHWND());
    // 500 - 47 = 453, so the same margins hold after a change of size.
    EXPECT_EQ(view.bottom - view.top, 500 - 47);
  });
  std::lock_guard<std::mutex> g(heard_.signal.lock());
  // In the order of the clicks: button1 first, then button0.
  EXPECT_EQ(heard_.buttons, (std::vector<int>{1, 0}));
}

TEST_F(WebWindows, WithoutTheButtonsHideButtonsAndKindTwoClicksDoNothing) {
  HeardTestWindow* t = OpenTestWindow(2, false, false, "", nullptr);
  ASSERT_TRUE(t);
  OnUi([&] {
    // The real layout has no such buttons, so the call must cope with missing controls and leave
    // the kind as it is. The helper returns "<missing>" for a control it cannot find.
    t->HideButtons();
    EXPECT_EQ(t->kind(), 2);
    EXPECT_EQ(aulix_test::Text(t, L"button0"), L"<missing>");
  });
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Made before the tests run, because they write their pictures there. GoogleTest takes ownership
  // of the environment added next, so it is not deleted here.
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
