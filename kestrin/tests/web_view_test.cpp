// The web view control in a kit window: cookies, the bridge, navigation,
// script dialogs as message boxes, the error page, the client handler's
// menu, keys and links, injected input, the developer tools window and the
// view's life. Real pages of the stand-in in the real runtime.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/kit_window_support.h"
#include "testing/ui_loop.h"
#include "testing/window_png.h"
#include "cef/cef_task.h"
#include "web_browser/ClientHandler.h"
#include "web_browser/DevToolWnd.h"
#include "web_browser/WebView.h"
#include "web_browser/cookie_helper.h"
#include "testing/closed_port.h"
#include "testing/web_browser_fixture.h"
#include "windows/ui_msgbox.h"

using namespace DuiLib;
using web_test::Runtime;
using web_test::Seen;

namespace {

// Chosen in main before any test runs. main also lists its origin in Runtime::extra_origins, and
// the refused-address test builds its URL from the same number, so the two must stay equal.
int g_refused_port = 0;
// Views made and not yet freed, over all tests and not just the current one. Atomic because views
// are made on a UI thread while the test's own thread polls the count.
std::atomic<int> g_views_alive{0};

// What a view's owner hears, from the runtime's thread.
class Recorder : public WebView::Delegate {
 public:
  void OnSetAddress(const std::string& url) override { Note([&] { addresses.push_back(url); }); }
  void OnSetTitle(const std::string& title) override { Note([&] { titles.push_back(title); }); }
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    // Keeps a copy of the argument list, so that the tests can read it from their own thread after
    // this callback has returned.
    Note([&] { calls.push_back({name, args->Copy()}); });
  }
  void OnBrowserClosed() override { Note([&] { ++closed; }); }
  // Only the loading flag is kept; the back and forward flags are ignored.
  void OnLoadingStateChange(bool isLoading, bool, bool) override { Note([&] { loading = isLoading; }); }

  // Lines the pages log under a tag.
  std::vector<std::string> LoggedLocked(const std::string& tag) {
    // Takes no lock itself, so it can be used inside a WaitFor condition or under a lock the
    // caller already holds. Calls other than "log", and log calls with fewer than two arguments,
    // are passed over. A page's log('host', 'after alert') yields "after alert" for the tag
    // "host".
    std::vector<std::string> out;
    for (auto& c : calls)
      if (c.name == "log" && c.args->GetSize() >= 2 && c.args->GetString(0).ToString() == tag)
        out.push_back(c.args->GetString(1).ToString());
    return out;
  }
  // Compares whole lines, so "ready /webview/host.html?second" does not count as "ready
  // /webview/host.html". The calls are not cleared between steps, so the count covers everything
  // since the recorder was made.
  int CountLocked(const std::string& tag, const std::string& line) {
    int n = 0;
    for (auto& l : LoggedLocked(tag)) n += l == line;
    return n;
  }
  // The number asked for is a running total, not a count of new lines. A page that was ready once
  // at the start and is loaded again must be awaited with 2; with 1 the wait would end at once on
  // the old line.
  bool WaitLogged(const std::string& tag, const std::string& line, int times = 1) {
    return signal.WaitFor([&] { return CountLocked(tag, line) >= times; });
  }
  bool HasCallLocked(const std::string& name) {
    for (auto& c : calls)
      if (c.name == name) return true;
    return false;
  }
  // Takes the signal's lock itself, and a std::mutex may not be locked twice by one thread: don't
  // call it while holding that lock. It prints the second argument, which for log calls is the
  // logged line.
  std::string Dump() {
    std::lock_guard<std::mutex> g(signal.lock());
    std::string out;
    for (auto& c : calls) out += c.name + (c.args->GetSize() > 1 ? ":" + c.args->GetString(1).ToString() : "") + " | ";
    return out;
  }

  // Changes to the lists and counters below go through Note and so through this signal. Tests wait
  // on it, and hold its lock when they read the lists directly.
  cef_testing::Signal signal;
  std::vector<std::string> addresses, titles;
  std::vector<Seen> calls;
  int terminations = 0;  // web processes the view saw end
  int closed = 0;
  bool loading = false;
  // Switched on by a test once the view has no more business calling its owner; each Note from
  // then on adds to late_calls. Both are atomic because Note touches them before it enters the
  // signal.
  std::atomic<bool> must_be_silent{false};
  std::atomic<int> late_calls{0};

  // A call that comes too late is counted and still recorded. CountedView reports the end of a web
  // process through here too, so that also counts as a call.
  void Note(const std::function<void()>& change) {
    if (must_be_silent) ++late_calls;
    signal.Update(change);
  }
};

// Counts its instances and tells the recorder when the view sees its web
// process end.
class CountedView : public WebView {
 public:
  // Counts from construction, not from window creation, so a view whose browser never came up is
  // still waited for.
  CountedView(Recorder* recorder, std::string url) : WebView(recorder, std::move(url)), recorder_(recorder) {
    ++g_views_alive;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override {
    // The base class goes first, so a test woken by the new count knows that the view's own
    // handling of the event has already run.
    WebView::OnRenderProcessTerminated(browser, status);
    recorder_->Note([&] { ++recorder_->terminations; });
  }

 protected:
  // Protected, so a test can't delete a view or put one on the stack. The count therefore falls
  // only when the view's own lifetime handling frees it.
  ~CountedView() override { --g_views_alive; }

 private:
  // Borrowed: the ViewInWindow that made the view holds the recorder as a member.
  Recorder* recorder_;
};

// The smallest kit window that can hold a view: the skin is given as XML text in place of a file
// name, so no skin folder is needed. Its grey background makes areas the view doesn't cover easy
// to see in a screenshot.
class Owner : public WindowImplBase {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"web_view_test_owner"; }
  CDuiString GetSkinFolder() override { return CDuiString(); }
  CDuiString GetSkinFile() override {
    return L"<Window size=\"480,320\"><VerticalLayout bkcolor=\"#FFDDDDDD\" /></Window>";
  }
};

// The path brings its own leading slash. An empty path gives the bare base address, which the
// killed-process test uses to cut addresses down to their paths.
std::string Url(const std::string& path) { return Runtime::server()->base_url() + path; }

// A kit window on its own UI thread with one web view filling it.
class ViewInWindow {
 public:
  explicit ViewInWindow(const std::string& url, int width = 480, int height = 320) {
    // The windows are made in one task on the UI thread, because a window belongs to the thread
    // that creates it and gets its messages there. The owner comes first, since the view needs its
    // handle as parent. When the constructor returns the windows stand, but the browser may not
    // exist yet: wait with WaitBrowser or for a line from the page.
    ui_.Run([&] {
      owner_ = new Owner();
      owner_->Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 0, width, height);
      view_ = new CountedView(&recorder, url);
      view_->Create(owner_->GetHWND(), L"", WebView::kChildStyle, 0);
      hwnd_ = view_->GetHWND();
      // The view was created without a size, so it is given the owner's whole area here.
      MoveWindow(hwnd_, 0, 0, width, height, TRUE);
    });
  }
  ~ViewInWindow() { DestroyOwner(); }

  void DestroyOwner() {
    // Windows must be destroyed on their own thread. The IsWindow test covers an owner that is
    // already gone, and clearing owner_ afterwards turns the destructor's second call into a
    // no-op. view_ is not cleared, so after this neither view() nor Browser() may be used.
    ui_.Run([&] {
      if (owner_ && IsWindow(owner_->GetHWND())) DestroyWindow(owner_->GetHWND());
    });
    owner_ = nullptr;
  }
  bool WaitBrowser() {
    // The browser is made some time after the view's window, so its pointer is polled until it is
    // no longer null.
    return testing_support::PumpUntil([&] { return Browser() != nullptr; }, std::chrono::seconds(30));
  }
  CefRefPtr<CefBrowser> Browser() { return BrowserOf(); }
  // Runs on the view's thread, as the owner would.
  void OnUi(const std::function<void()>& task) { ui_.Run(task); }
  void Mouse(UINT message, int x, int y, WPARAM wparam = 0) {
    ui_.Run([&] { view_->SendMouseEvent(message, x, y, wparam); });
  }
  // The page has drawn something on its white.
  bool WaitPainted() {
    // One pixel that isn't opaque white is enough. A missing browser or a frame that can't be read
    // counts as not painted yet, and a page that stays wholly white lets the wait run out.
    return testing_support::PumpUntil([&] {
      CefRefPtr<CefBrowser> b = BrowserOf();
      std::vector<uint32_t> px;
      int w = 0, h = 0;
      if (!b || !b->GetHost()->GetFramePixels(px, w, h)) return false;
      return std::any_of(px.begin(), px.end(), [](uint32_t p) { return p != 0xFFFFFFFF; });
    });
  }
  bool SavePng(const std::string& name) {
    bool ok = false;
    ui_.Run([&] {
      // Both windows are made to carry out their pending painting first, or the picture could show
      // older content. The owner is what gets captured, with the view inside it.
      UpdateWindow(owner_->GetHWND());
      UpdateWindow(hwnd_);
      ok = testing_support::SaveWindowPng(owner_->GetHWND(), PngPath(name));
    });
    return ok;
  }
  // Screenshots stay in the build tree, to be looked at after the run.
  static std::string PngPath(const std::string& name) { return GetExeDirectory() + "/../screenshots/" + name + ".png"; }

  // Declared ahead of ui_, so it is destroyed after it: members go in reverse order, and tasks of
  // the UI thread may still report to the recorder.
  Recorder recorder;
  WebView* view() { return view_; }
  HWND owner_hwnd() { return owner_ ? owner_->GetHWND() : nullptr; }
  testing_support::UiThread& ui() { return ui_; }

 private:
  // Only declared here, because the body needs WebViewTestAccess, which is defined after this
  // class.
  CefRefPtr<CefBrowser> BrowserOf();

  testing_support::UiThread ui_;
  Owner* owner_ = nullptr;
  CountedView* view_ = nullptr;
  HWND hwnd_ = nullptr;
};

}  // namespace

// A test-only view on the view's browser: the same one the view talks to.
class WebViewTestAccess {
 public:
  static CefRefPtr<CefBrowser> Browser(WebView* v) { return v->Browser(); }
};

// Null as long as there is no view or the view has no browser; the waiting helpers rely on being
// able to ask early.
CefRefPtr<CefBrowser> ViewInWindow::BrowserOf() { return view_ ? WebViewTestAccess::Browser(view_) : nullptr; }

namespace {

// The window of a class that the UI thread shows now, or none.
HWND FindShown(testing_support::UiThread& ui, const wchar_t* cls) {
  // The lookup runs on the UI thread through Run, and is repeated for up to 20 seconds until the
  // window is both there and visible. Being created is not enough, since the tests read and
  // photograph what they get.
  HWND found = nullptr;
  testing_support::PumpUntil(
      [&] {
        ui.Run([&] { found = FindWindowW(cls, nullptr); });
        return found != nullptr && IsWindowVisible(found);
      },
      std::chrono::seconds(20));
  return found;
}

WindowImplBase* KitWindowOf(HWND hwnd) {
  // Kit windows keep their CWindowWnd pointer in the window's user data. The first cast is
  // unchecked, so only handles of kit windows may be passed; the dynamic_cast then gives null for
  // a kit window that isn't a WindowImplBase.
  return dynamic_cast<WindowImplBase*>(reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
}

// ---- cookies

TEST(WebViewCookies, StartUrlGetsSessionVersionAndLoginCookies) {
  // Session value and cookie source are set before the view is made, because the cookies have to
  // be in place for the very first request. The line is in the Netscape cookie file format:
  // domain, subdomain flag, path, secure flag, expiry, name and value, separated by tabs.
  SetSessionValue("session-27");
  SetCookieListSource([] { return CookieLines{"127.0.0.1\tFALSE\t/\tFALSE\t0\tlogin_uid\tu-42"}; });
  ViewInWindow w(Url("/bridge/cookies.html?from=test#top"));
  ASSERT_TRUE(w.recorder.signal.WaitFor([&] { return !w.recorder.LoggedLocked("cookies").empty(); }))
      << w.recorder.Dump();
  // The source is global, so it is taken away again before the next test makes a view.
  SetCookieListSource(nullptr);
  std::string cookies;
  {
    std::lock_guard<std::mutex> g(w.recorder.signal.lock());
    cookies = w.recorder.LoggedLocked("cookies")[0];
  }
  EXPECT_NE(cookies.find("tavrin_session=session-27"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("ClientVersion=ZiVudurozE5 3.6.2.15"), std::string::npos) << cookies;
  EXPECT_NE(cookies.find("login_uid=u-42"), std::string::npos) << cookies;

  // Bare host, path "/", the session cookie for the session only.
  struct Seen {
    // This local type hides the Seen that the recorder stores; it collects cookies by name.
    std::map<std::string, CefCookie> cookies;
    bool done = false;
  };
  class Visitor : public CefCookieVisitor {
   public:
    explicit Visitor(cef_testing::Signal* s, Seen* seen) : s_(s), seen_(seen) {}
    // Called once per cookie with a zero-based index: of three cookies the last has count 2, and 2
    // + 1 == 3 sets done. With no cookies at all there is no call, so the wait below would time
    // out and fail the test. Returning true goes on to the next cookie, and the untouched last
    // parameter leaves the cookie in the store.
    bool Visit(const CefCookie& c, int count, int total, bool&) override {
      s_->Update([&] {
        seen_->cookies[c.name.ToString()] = c;
        if (count + 1 == total) seen_->done = true;
      });
      return true;
    }
    cef_testing::Signal* s_;
    Seen* seen_;
    IMPLEMENT_REFCOUNTING(Visitor);
  };
  Seen seen;
  cef_testing::Signal signal;
  // Asks for the cookies that belong to this address, including the HTTP-only ones, which a page's
  // script could not see.
  ASSERT_TRUE(cef_cookie_manager_get_global_manager(nullptr)->VisitUrlCookies(Url("/"), true,
                                                                              new Visitor(&signal, &seen)));
  ASSERT_TRUE(signal.WaitFor([&] { return seen.done; }));
  // Checked before the loop, because operator[] on the map would quietly add an empty cookie for a
  // missing name.
  ASSERT_TRUE(seen.cookies.count("tavrin_session") && seen.cookies.count("ClientVersion"));
  for (const char* name : {"tavrin_session", "ClientVersion"}) {
    // A domain without a leading dot means the cookie is for this host alone.
    EXPECT_EQ(seen.cookies[name].domain.ToString(), "127.0.0.1") << name;
    EXPECT_EQ(seen.cookies[name].path.ToString(), "/") << name;
  }
  EXPECT_FALSE(seen.cookies["tavrin_session"].has_expires);
  EXPECT_TRUE(seen.cookies["ClientVersion"].has_expires);
  EXPECT_EQ(seen.cookies["ClientVersion"].expires.year, 2200);
}

TEST(WebViewCookies, EmptyStartUrlSetsNoneAndStillMakesABrowser) {
  // Without a URL there is no page that could log "ready", so this test waits for the browser
  // itself.
  ViewInWindow w("");
  EXPECT_TRUE(w.WaitBrowser());
  EXPECT_EQ(w.view()->GetUrl(), "");
}

// ---- bridge and navigation

TEST(WebViewPage, BridgeCallsMessagesScriptsAndHistory) {
  ViewInWindow w(Url("/webview/host.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html")) << r.Dump();
  EXPECT_EQ(w.view()->GetUrl(), Url("/webview/host.html"));

  // A function no owner knows still arrives, with its arguments.
  w.view()->ExecuteJavaScript("jvs.newPopupBrowser('x', 2, false);");
  ASSERT_TRUE(r.signal.WaitFor([&] { return r.HasCallLocked("newPopupBrowser"); }));

  // One argument of each kind, to show that the types survive the way to the page: the answer must
  // have a bare 7, a quoted "seven" and a bare true, not three strings.
  CefRefPtr<CefListValue> args = CefListValue::Create();
  args->SetInt(0, 7);
  args->SetString(1, "seven");
  args->SetBool(2, true);
  w.view()->SendProcessMessage("ping", args);
  EXPECT_TRUE(r.WaitLogged("host", "pong ping [7,\"seven\",true]")) << r.Dump();

  w.view()->LoadUrl(Url("/webview/next.html"));
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/next.html"));
  // History loads pages afresh, so their bridge works again.
  w.view()->GoBack();
  // The totals follow the path through the history: host.html was ready once at the start and is
  // ready a second time here. next.html reaches 2 by going forward and 3 by the reload.
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html", 2));
  w.view()->GoForward();
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/next.html", 2));
  w.view()->Reload();
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/next.html", 3));
  EXPECT_EQ(w.view()->GetUrl(), Url("/webview/next.html"));
  {
    // The lists are read directly here, while the runtime's thread may still add to them, so the
    // lock is needed.
    std::lock_guard<std::mutex> g(r.signal.lock());
    EXPECT_NE(std::find(r.titles.begin(), r.titles.end(), "next"), r.titles.end());
    ASSERT_FALSE(r.addresses.empty());
    EXPECT_EQ(r.addresses.back(), Url("/webview/next.html"));
  }
}

TEST(WebViewPage, LargeArgumentArrivesWhole) {
  ViewInWindow w(Url("/webview/host.html"));
  ASSERT_TRUE(w.recorder.WaitLogged("host", "ready /webview/host.html"));
  // The page builds the 1,048,576 characters itself, so the large value only has to cross the
  // bridge in one direction. The comparison below covers the whole string and would show a cut or
  // a changed piece.
  w.view()->ExecuteJavaScript("jvs.log('big', 'x'.repeat(1024 * 1024));");
  ASSERT_TRUE(w.recorder.signal.WaitFor([&] { return !w.recorder.LoggedLocked("big").empty(); }));
  std::lock_guard<std::mutex> g(w.recorder.signal.lock());
  EXPECT_EQ(w.recorder.LoggedLocked("big")[0], std::string(1024 * 1024, 'x'));
}

// ---- script dialogs

TEST(WebViewPage, AlertAndConfirmRunAsMessageBoxes) {
  ViewInWindow w(Url("/webview/host.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html"));
  struct Case {
    const wchar_t* confirm_button;
    const char* answer;
  } cases[] = {{L"btnCancle", "confirm false"}, {L"btnOK", "confirm true"}};
  // Counts from 1 and doubles as the expected total of "after alert" lines, since each run of
  // dialogs() adds one.
  int round = 0;
  for (const Case& c : cases) {
    ++round;
    w.view()->ExecuteJavaScript("dialogs();");
    HWND alert = FindShown(w.ui(), L"ui_msgbox");
    ASSERT_TRUE(alert);
    // Starts as the opposite of what is expected, so the check after the lambda can't pass if the
    // lambda gave up early. An ASSERT inside it leaves only the lambda, not the test.
    bool cancel_shown = true;
    std::wstring tip;
    w.OnUi([&] {
      WindowImplBase* box = KitWindowOf(alert);
      ASSERT_TRUE(box);
      // Lays the box out at once, so that the controls are read and drawn in their final state and
      // not before the first layout.
      box->m_PaintManager.UpdateLayout();
      cancel_shown = kit_test::Visible(box, L"btnCancle");
      tip = kit_test::Text(box, L"tip");
      UpdateWindow(alert);
      if (round == 1) {
        EXPECT_TRUE(testing_support::SaveWindowPng(alert, ViewInWindow::PngPath("webview_alert")));
      }
    });
    EXPECT_FALSE(cancel_shown);
    EXPECT_EQ(tip, L"hello from the page");
    // The page waits while the box is up.
    EXPECT_EQ(r.CountLocked("host", "after alert"), round - 1);
    w.OnUi([&] { EXPECT_TRUE(kit_test::PostClick(KitWindowOf(alert), L"btnOK")); });
    ASSERT_TRUE(r.WaitLogged("host", "after alert", round));

    // Alert and confirm use the same window class. The wait for "after alert" above shows that the
    // script has got past the alert, so this search is for the confirm box.
    HWND confirm = FindShown(w.ui(), L"ui_msgbox");
    ASSERT_TRUE(confirm);
    w.OnUi([&] {
      WindowImplBase* box = KitWindowOf(confirm);
      box->m_PaintManager.UpdateLayout();
      // Holds false from the alert here, so the expected true has to come from this box.
      cancel_shown = kit_test::Visible(box, L"btnCancle");
      UpdateWindow(confirm);
      if (round == 1) {
        EXPECT_TRUE(testing_support::SaveWindowPng(confirm, ViewInWindow::PngPath("webview_confirm")));
      }
      EXPECT_TRUE(kit_test::PostClick(box, c.confirm_button));
    });
    EXPECT_TRUE(cancel_shown);
    // Each answer belongs to one round only, so a total of one is enough.
    EXPECT_TRUE(r.WaitLogged("host", c.answer)) << r.Dump();
  }
}

// ---- the error page

TEST(WebViewErrorPage, PageTextForEachKindOfFile) {
  // The inputs are the page file's text, whether it could be opened, and the line expected. In the
  // first case only the first ERR_TEXT is replaced and the second stays. A null expectation stands
  // for the built-in English page, used when the file has no mark or could not be opened; there
  // the address and error text are escaped, so <b> becomes &lt;b&gt;.
  struct Case {
    const char* file;
    bool opened;
    const char* expected;
  } cases[] = {
      {"<p>ERR_TEXT</p><i>ERR_TEXT</i>", true, "<p>页面加载失败（-105）,请刷新重试。</p><i>ERR_TEXT</i>"},
      {"<p>no mark</p>", true, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string page = WebView::ErrorPageFor(c.file, c.opened, "http://x/<b>", -105, "a & \"b\"");
    if (c.expected) {
      EXPECT_EQ(page, c.expected);
    } else {
      EXPECT_EQ(page,
                "<html><body bgcolor=\"white\"><h2>Failed to load URL http://x/&lt;b&gt; with error a &amp; "
                "&quot;b&quot; (-105).</h2></body></html>");
    }
  }
}

TEST(WebViewErrorPage, RefusedAddressShowsTheShippedPage) {
  std::string url = "http://127.0.0.1:" + std::to_string(g_refused_port) + "/gone.html";
  ViewInWindow w(url);
  Recorder& r = w.recorder;
  // The error page is recognized by its title. The wait can't use the "ready" line of the other
  // tests, which comes from the server's own pages.
  ASSERT_TRUE(r.signal.WaitFor([&] {
    for (auto& t : r.titles)
      if (t == "页面加载失败") return true;
    return false;
  })) << r.Dump() << " titles " << r.titles.size() << " addresses " << r.addresses.size();
  // The page stands at the failed address and may use the bridge there.
  w.view()->ExecuteJavaScript(
      "jvs.log('err', document.getElementById('tip').textContent + '|' + "
      "(document.documentElement.outerHTML.split('ERR_TEXT').length - 1) + '|' + location.href);");
  ASSERT_TRUE(r.signal.WaitFor([&] { return !r.LoggedLocked("err").empty(); })) << r.Dump();
  {
    std::lock_guard<std::mutex> g(r.signal.lock());
    // The middle field counts the marks left in the page: text with one ERR_TEXT splits into two
    // parts, and 2 - 1 = 1. So just the first mark was replaced, as in the test above, here with
    // -102 for the refused connection.
    EXPECT_EQ(r.LoggedLocked("err")[0], "页面加载失败（-102）,请刷新重试。|1|" + url);
  }
  ASSERT_TRUE(w.WaitPainted());
  EXPECT_TRUE(w.SavePng("webview_error_page"));
}

TEST(WebViewErrorPage, AnAbortedLoadChangesNothing) {
  testing_support::DevServer& server = *Runtime::server();
  // Makes the server hold back its answer for this path for five seconds, long enough for the
  // second load to overtake the first.
  ASSERT_EQ(server.Post("/_test/business/fail?path=/_test/business/page&mode=stall&ms=5000", ""), 200);
  ViewInWindow w(Url("/webview/host.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html"));
  // The first page must have finished loading, or the next wait for loading could be satisfied by
  // its flag and not by the stalled load.
  ASSERT_TRUE(r.signal.WaitFor([&] { return !r.loading; }));
  // A load still waiting for its answer is cut off by the next one (-3).
  w.view()->LoadUrl(Url("/_test/business/page"));
  // Only once the stalled load has really begun can the next one abort it; without this wait the
  // test could pass with nothing cut off.
  ASSERT_TRUE(r.signal.WaitFor([&] { return r.loading; }));
  w.view()->LoadUrl(Url("/webview/next.html"));
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/next.html")) << r.Dump();
  ASSERT_TRUE(r.signal.WaitFor([&] { return !r.loading; }));
  EXPECT_EQ(w.view()->GetUrl(), Url("/webview/next.html"));
  {
    std::lock_guard<std::mutex> g(r.signal.lock());
    // The check comes after loading has ended, so an error page caused by the abort would have had
    // its chance to show up among the titles.
    EXPECT_EQ(std::count(r.titles.begin(), r.titles.end(), "页面加载失败"), 0);
  }
  ASSERT_EQ(server.Post("/_test/business/fail?path=/_test/business/page", ""), 200);
}

// ---- certificates

TEST(WebViewCertificates, HttpsPageLoadsOnlyWithItsAuthorityTrusted) {
  struct Case {
    bool trust;
    const char* title;
  } cases[] = {{false, "页面加载失败"}, {true, "next"}};
  for (const Case& c : cases) {
    // Set before the view is made, with a fresh view for each case. The untrusted case comes
    // first, so it can't profit from a connection that was already accepted.
    if (c.trust) setenv("KESTRIN_CA_FILE", Runtime::server()->ca_file().c_str(), 1);
    else unsetenv("KESTRIN_CA_FILE");
    ViewInWindow w(Runtime::server()->https_base_url() + "/webview/next.html");
    Recorder& r = w.recorder;
    EXPECT_TRUE(r.signal.WaitFor([&] { return std::find(r.titles.begin(), r.titles.end(), c.title) != r.titles.end(); }))
        << c.trust;
    if (!c.trust) {
      ASSERT_TRUE(w.WaitPainted());
      EXPECT_TRUE(w.SavePng("webview_untrusted_certificate"));
    }
  }
  // The environment is shared by the whole process; later tests start without the extra authority.
  unsetenv("KESTRIN_CA_FILE");
}

// ---- input

TEST(BrowserWindowFlags, KeyAndMouseFlagsFromTheKeyboardState) {
  // The expected numbers are CEF's event flag bits: 1 caps lock, 2 shift, 4 control, 8 alt, 16, 32
  // and 64 the left, middle and right mouse button, 256 num lock, 512 key pad, 1024 left and 2048
  // right. Right shift is therefore 2 | 2048.
  struct Case {
    const char* what;
    std::vector<int> down;
    bool num_lock;
    WPARAM vk;
    // The key message's lParam. Bit 24 marks an extended key, and its meaning differs by key: on
    // Delete it means the main block, so no pad flag, while on Enter it means the pad, so 512.
    LPARAM flags_word;
    uint32_t expected;
  } cases[] = {
      {"right shift alone", {VK_RSHIFT}, false, VK_SHIFT, 0, 2 | 2048},
      {"left control", {VK_LCONTROL}, false, VK_CONTROL, 0, 4 | 1024},
      {"right alt", {VK_RMENU}, false, VK_MENU, 1 << 24, 8 | 2048},
      {"pad 5 with num lock", {}, true, VK_NUMPAD0 + 5, 0, 256 | 512},
      {"main-block delete", {}, false, VK_DELETE, 1 << 24, 0},
      {"pad delete", {}, false, VK_DELETE, 0, 512},
      {"pad enter", {}, false, VK_RETURN, 1 << 24, 512},
      {"main enter", {}, false, VK_RETURN, 0, 0},
      {"right windows key", {}, false, VK_RWIN, 1 << 24, 2048},
      {"separator is no pad key", {}, false, VK_SEPARATOR, 0, 0},
  };
  for (const Case& c : cases) {
    // The simulated keyboard state is shared, so each case starts from nothing pressed and nothing
    // locked.
    win32_ResetKeyState();
    for (int vk : c.down) win32_SetKeyState(vk, true);
    if (c.num_lock) {
      // Pressing and releasing switches the lock on and leaves the key itself up, as a user would.
      win32_SetKeyState(VK_NUMLOCK, true);
      win32_SetKeyState(VK_NUMLOCK, false);
    }
    EXPECT_EQ(client::KeyEventFlags(c.vk, c.flags_word), c.expected) << c.what;
  }
  win32_ResetKeyState();
  // The state was just reset, so shift can only come from the message's MK_SHIFT here. Caps lock
  // has no MK_ bit, which is why the last check passes 0 and sets the keyboard state instead.
  EXPECT_EQ(client::MouseEventFlags(MK_LBUTTON | MK_SHIFT), 16u | 2u);
  EXPECT_EQ(client::MouseEventFlags(MK_RBUTTON | MK_MBUTTON | MK_CONTROL), 64u | 32u | 4u);
  win32_SetKeyState(VK_CAPITAL, true);
  win32_SetKeyState(VK_CAPITAL, false);
  EXPECT_EQ(client::MouseEventFlags(0), 1u);
  win32_ResetKeyState();
}

TEST(WebViewInput, ClickCountsWheelAndKeys) {
  ViewInWindow w(Url("/bridge/input.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("input", "ready")) << r.Dump();
  // The number is the total since the page opened, as in WaitLogged, so each step below adds to
  // what earlier steps logged.
  auto expect_next = [&](const std::string& line, int times) {
    EXPECT_TRUE(r.WaitLogged("input", line, times)) << "wanted " << line << " x" << times << ": " << r.Dump();
  };
  // Two left presses close together: the second is a double click.
  w.OnUi([&] {
    WebView* v = w.view();
    // The second press is one pixel away from the first, still near enough to count as the same
    // spot.
    v->SendMouseEvent(WM_LBUTTONDOWN, 40, 50, MK_LBUTTON);
    v->SendMouseEvent(WM_LBUTTONUP, 40, 50, 0);
    v->SendMouseEvent(WM_LBUTTONDOWN, 41, 51, MK_LBUTTON);
    v->SendMouseEvent(WM_LBUTTONUP, 41, 51, 0);
  });
  expect_next("click 2", 1);
  // A right press between, or a far move, starts counting again.
  w.OnUi([&] {
    WebView* v = w.view();
    v->SendMouseEvent(WM_MOUSEMOVE, 300, 200, 0);
    v->SendMouseEvent(WM_LBUTTONDOWN, 40, 50, MK_LBUTTON);
    v->SendMouseEvent(WM_LBUTTONUP, 40, 50, 0);
    v->SendMouseEvent(WM_RBUTTONDOWN, 40, 50, MK_RBUTTON);
    v->SendMouseEvent(WM_RBUTTONUP, 40, 50, 0);
    v->SendMouseEvent(WM_LBUTTONDOWN, 40, 50, MK_LBUTTON);
    v->SendMouseEvent(WM_LBUTTONUP, 40, 50, 0);
  });
  expect_next("up 2 40,50", 1);
  // One single click came from the first pair and two from this sequence, 1 + 2 = 3. The
  // double-click total must stay at 1, which shows that neither the far move nor the right press
  // let the count run on.
  expect_next("click 1", 3);
  EXPECT_EQ(r.CountLocked("input", "click 2"), 1);

  // The wheel distance is the high word, read as a signed 16-bit number: 0xFF88 is 65416 - 65536 =
  // -120, one notch towards the user.
  w.OnUi([&] { w.view()->SendMouseEvent(WM_MOUSEWHEEL, 100, 100, MAKEWPARAM(0, 0xFF88)); });
  expect_next("wheel 1", 1);

  w.OnUi([&] {
    // Keys go to the focused element, so the text field is clicked first and its focus line
    // awaited before anything is typed.
    w.view()->SendMouseEvent(WM_LBUTTONDOWN, 50, 165, MK_LBUTTON);
    w.view()->SendMouseEvent(WM_LBUTTONUP, 50, 165, 0);
  });
  expect_next("focus", 1);
  w.OnUi([&] {
    win32_SetKeyState(VK_LSHIFT, true);
    // In these words the low part is the repeat count 1 and 0x30 is the scan code of B; the
    // release adds the top two bits, as Windows does. The key-down message gives the page its
    // event, but the text comes from WM_CHAR, so both are needed for "value B".
    w.view()->SendKeyEvent(WM_KEYDOWN, 'B', 0x300001);
    w.view()->SendKeyEvent(WM_CHAR, 'B', 0x300001);
    w.view()->SendKeyEvent(WM_KEYUP, 'B', 0xC0300001);
    win32_ResetKeyState();
  });
  expect_next("keydown B shift", 1);
  expect_next("value B", 1);
}

// ---- what the client handler decides

// "debug.txt" beside the program for the life of the object.
class DebugFlag {
 public:
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk when the constructor returns.
  DebugFlag() : path_(GetExeDirectory() + "/debug.txt") { std::ofstream(path_) << "1"; }
  // Removal in the destructor also covers a test that leaves early through an ASSERT, so later
  // tests don't find the file.
  ~DebugFlag() { std::remove(path_.c_str()); }

 private:
  std::string path_;
};

// Sends a right press and release, then polls until the browser reports a menu. Entries are pairs
// of command number and label; an empty result means that no menu appeared in time.
std::vector<std::pair<int, std::string>> RightClickMenu(ViewInWindow& w, int x, int y) {
  CefRefPtr<CefBrowser> b = w.Browser();
  w.OnUi([&] {
    w.view()->SendMouseEvent(WM_RBUTTONDOWN, x, y, MK_RBUTTON);
    w.view()->SendMouseEvent(WM_RBUTTONUP, x, y, 0);
  });
  std::vector<std::pair<int, std::string>> menu;
  testing_support::PumpUntil([&] {
    menu = cef_testing::ShownContextMenu(b);
    return !menu.empty();
  });
  return menu;
}

TEST(WebViewHandler, ContextMenuReloadsAndInDebugOpensTheToolsWindow) {
  ViewInWindow w(Url("/webview/menu.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/menu.html"));
  using Menu = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(RightClickMenu(w, 100, 100), (Menu{{102, "刷新页面"}}));
  cef_testing::ChooseContextMenuCommand(w.Browser(), 102);
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/menu.html", 2));

  // Made after the view, so the longer menu below shows that the file is looked for while the view
  // is already running, not only when it starts.
  DebugFlag debug;
  EXPECT_EQ(RightClickMenu(w, 120, 100), (Menu{{102, "刷新页面"}, {26500, "&Show DevTools"}}));
  cef_testing::ChooseContextMenuCommand(w.Browser(), 26500);
  HWND tools = FindShown(w.ui(), L"dev_tool_wnd");
  ASSERT_TRUE(tools);
  // Kept apart from the view, so the inspected browser can still be asked about its tools while
  // windows come and go.
  CefRefPtr<CefBrowser> inspected = w.Browser();
  // The inspector's own page can take long on a loaded machine.
  ASSERT_TRUE(testing_support::PumpUntil([&] { return inspected->GetHost()->HasDevTools(); }, std::chrono::seconds(30)));
  // The inspector's page has drawn into the window below its header.
  DevToolWnd* wnd = dynamic_cast<DevToolWnd*>(KitWindowOf(tools));
  ASSERT_TRUE(wnd);
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] {
        CefRefPtr<CefBrowser> b;
        // The tools window's browser is fetched on the UI thread, and only while the handle is
        // still a window, since wnd is a bare pointer. The width check after it passes over a
        // first frame that is too small to be the real page.
        w.OnUi([&] { b = IsWindow(tools) ? wnd->GetBrowser() : nullptr; });
        std::vector<uint32_t> px;
        int pw = 0, ph = 0;
        return b && b->GetHost()->GetFramePixels(px, pw, ph) && pw > 100;
      },
      std::chrono::seconds(30)));
  // The tools' own page takes a moment to fill in.
  testing_support::PumpUntil([] { return false; }, std::chrono::milliseconds(1500));
  w.OnUi([&] {
    UpdateWindow(tools);
    EXPECT_TRUE(testing_support::SaveWindowPng(tools, ViewInWindow::PngPath("webview_devtools")));
  });
  // Closing the window ends the inspector first, then the window.
  w.OnUi([&] { PostMessageW(tools, WM_CLOSE, 0, 0); });
  // Both halves are needed: the window must be gone and the inspected page must have no tools
  // left.
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    bool alive = true;
    w.OnUi([&] { alive = IsWindow(tools); });
    return !alive && !inspected->GetHost()->HasDevTools();
  }));

  // Opened again, it goes when the inspected page's browser goes.
  cef_testing::ChooseContextMenuCommand(inspected, 26500);
  HWND again = FindShown(w.ui(), L"dev_tool_wnd");
  ASSERT_TRUE(again);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return inspected->GetHost()->HasDevTools(); }, std::chrono::seconds(30)));
  // Ends the inspected browser without touching the tools window; the window has to follow by
  // itself.
  w.view()->CloseBrowser();
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    bool alive = true;
    w.OnUi([&] { alive = IsWindow(again); });
    return !alive;
  }));
}

TEST(WebViewHandler, KeysOutsideTextFieldsAndModifiedLinkClicks) {
  ViewInWindow w(Url("/webview/host.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html"));
  CefRefPtr<CefBrowser> b = w.Browser();
  // The press carries MK_LBUTTON and the release does not, because the word tells which buttons
  // are down after the event. Modifier keys stay in both.
  auto click = [&](int x, int y, WPARAM keys) {
    w.OnUi([&] {
      w.view()->SendMouseEvent(WM_LBUTTONDOWN, x, y, MK_LBUTTON | keys);
      w.view()->SendMouseEvent(WM_LBUTTONUP, x, y, keys);
    });
  };
  // Sends no WM_CHAR, so the page sees key events but gets no typed text. The release word has its
  // top two bits set, as Windows does for a key going up.
  auto key = [&](WPARAM vk) {
    w.OnUi([&] {
      w.view()->SendKeyEvent(WM_KEYDOWN, vk, 1);
      w.view()->SendKeyEvent(WM_KEYUP, vk, 0xC0000001);
    });
  };

  // Focus changes reach the host a moment after the page sees them: a
  // script's answer comes after them.
  int syncs = 0;
  auto sync = [&] {
    w.view()->ExecuteJavaScript("r('sync');");
    ASSERT_TRUE(r.WaitLogged("host", "sync", ++syncs));
  };
  // In a text field F12 belongs to the page.
  click(50, 25, 0);
  ASSERT_TRUE(r.WaitLogged("host", "focus"));
  sync();
  key(VK_F12);
  // The page's own line is awaited first, so F12 has been dealt with by the time the inspector is
  // checked.
  EXPECT_TRUE(r.WaitLogged("host", "keydown F12"));
  EXPECT_FALSE(b->GetHost()->HasDevTools());

  // Elsewhere space never scrolls and F12 opens the inspector.
  click(300, 250, 0);
  sync();
  // The A serves as a marker: keys arrive in order, so once "keydown a" is logged a line for the
  // space before it would be there too. That line would end in the space itself, which is why the
  // text checked below has two blanks.
  key(VK_SPACE);
  key('A');
  ASSERT_TRUE(r.WaitLogged("host", "keydown a"));
  EXPECT_EQ(r.CountLocked("host", "keydown  "), 0);
  {
    std::lock_guard<std::mutex> g(r.signal.lock());
    // rfind with position 0 only looks at the start of the line, so it returns 0 exactly when the
    // line begins with "scroll".
    for (auto& line : r.LoggedLocked("host")) EXPECT_NE(line.rfind("scroll", 0), 0u) << line;
  }
  key(VK_F12);
  EXPECT_TRUE(testing_support::PumpUntil([&] { return b->GetHost()->HasDevTools(); }));
  b->GetHost()->CloseDevTools();
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !b->GetHost()->HasDevTools(); }));

  // A control-click or a middle click on a link opens nothing; a plain
  // click follows it.
  win32_SetKeyState(VK_CONTROL, true);
  click(40, 95, MK_CONTROL);
  win32_ResetKeyState();
  w.OnUi([&] {
    w.view()->SendMouseEvent(WM_MBUTTONDOWN, 40, 95, MK_MBUTTON);
    w.view()->SendMouseEvent(WM_MBUTTONUP, 40, 95, 0);
  });
  click(40, 95, 0);
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/next.html"));
  w.view()->GoBack();
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html", 2));
  // Only the plain click may have loaded next.html. Checked after the trip there and back, so a
  // late load caused by one of the modified clicks would have time to show.
  EXPECT_EQ(r.CountLocked("host", "ready /webview/next.html"), 1);
}

// The web processes of this program (WebKit names them so).
std::vector<pid_t> WebProcesses() {
  // Reads /proc and keeps the direct children of this process whose name fits. If /proc can't be
  // opened the loop ends at once and the list stays empty.
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // A process may end between the listing and the reading of its file; it is then simply passed
    // over.
    if (!std::getline(f, line)) continue;
    // The name stands in parentheses and may contain blanks or parentheses itself, so the last
    // closing one ends it. From "812 (WebKitWebProces) S 700" the part behind it gives state S and
    // parent 700.
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    long ppid = 0;
    char state = 0;
    if (sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) != 2 || ppid != getpid()) continue;
    // Linux cuts process names to 15 characters, so the last "s" of WebKitWebProcess is missing
    // here.
    if (line.substr(open + 1, close - open - 1).rfind("WebKitWebProces", 0) == 0) out.push_back(atoi(e->d_name));
  }
  if (d) closedir(d);
  return out;
}

// Runs on the runtime's thread after whatever it is doing now.
void RoundTripRuntime() {
  // Posted tasks run in order, so when this one has run, everything queued before it has run too.
  // The wait also keeps the two locals alive while the task refers to them.
  cef_testing::Signal done;
  bool ran = false;
  ASSERT_TRUE(CefPostTask(TID_UI, [&] { done.Update([&] { ran = true; }); }));
  ASSERT_TRUE(done.WaitFor([&] { return ran; }));
}

TEST(WebViewHandler, KilledWebProcessReloadsTheStartUrlUnlessItWasShown) {
  std::string base = Url("");
  struct Case {
    std::string start;  // the view's start URL
    std::string shown;  // the page shown when the process dies
    bool reloads;
  } cases[] = {
      {Url("/webview/host.html"), Url("/webview/next.html"), true},
      // The start URL as a prefix, in any case, counts as shown.
      {"HTTP://" + base.substr(7) + "/webview/host.html", Url("/webview/host.html?second"), false},
  };
  for (const Case& c : cases) {
    ViewInWindow w(c.start);
    Recorder& r = w.recorder;
    ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html")) << c.start << r.Dump();
    w.view()->LoadUrl(c.shown);
    ASSERT_TRUE(r.WaitLogged("host", "ready " + c.shown.substr(base.size()))) << r.Dump();
    // Stops every web process of this program, because the list doesn't tell which one belongs to
    // this view.
    for (pid_t p : WebProcesses()) kill(p, SIGKILL);
    ASSERT_TRUE(r.signal.WaitFor([&] { return r.terminations > 0; })) << c.start;
    // The handler asks for the reload right after telling the view: once
    // that callback is over (one turn) the load is queued, and has started
    // one turn later.
    RoundTripRuntime();
    RoundTripRuntime();
    if (c.reloads) {
      // The first case was showing next.html, which doesn't begin with the start URL, so the view
      // must go back to the start page, whose "ready" total then rises to 2.
      EXPECT_EQ(w.view()->GetUrl(), Url("/webview/host.html"));
      EXPECT_TRUE(r.WaitLogged("host", "ready /webview/host.html", 2)) << r.Dump();
    } else {
      EXPECT_NE(w.view()->GetUrl(), Url("/webview/host.html")) << c.start;
      std::lock_guard<std::mutex> g(r.signal.lock());
      // The page shown logged its line with "?second", which is a different line. The 1 is the
      // first load, and a reload would have made it 2.
      EXPECT_EQ(r.CountLocked("host", "ready /webview/host.html"), 1);
    }
  }
}

// ---- what the page may not have

TEST(ClientHandlerAnswers, StorageQuotaAndLinkDrags) {
  class Answer : public CefRequestCallback {
   public:
    // Answers are collected in a list, not a single flag, so the comparison below also fails when
    // the handler answers twice or not at all.
    void Continue(bool allow) override { answers.push_back(allow); }
    void Cancel() override { answers.push_back(false); }
    std::vector<bool> answers;
    IMPLEMENT_REFCOUNTING(Answer);
  };
  // Called directly, with no delegate, browser or window: these answers depend on the arguments
  // alone.
  CefRefPtr<client::ClientHandler> handler = new client::ClientHandlerStd(nullptr, "");
  struct Quota {
    int64_t size;
    // The limit itself is still granted: 20 * 1024 * 1024 = 20971520 bytes pass, one byte more is
    // refused.
    bool granted;
  } quotas[] = {{0, true}, {1024, true}, {20 * 1024 * 1024, true}, {20 * 1024 * 1024 + 1, false}, {INT64_MAX, false}};
  for (const Quota& q : quotas) {
    CefRefPtr<Answer> answer = new Answer();
    // The return value is true even for a refusal: it says that the request was handled, and the
    // decision travels through the callback.
    EXPECT_TRUE(handler->OnQuotaRequest(nullptr, Url("/"), q.size, answer.get()));
    EXPECT_EQ(answer->answers, std::vector<bool>{q.granted}) << q.size;
  }
  struct Drag {
    // The mask holds all operations the drag allows. One that includes linking is refused even if
    // copying is allowed too; a true result cancels the drag.
    int mask;
    bool refused;
  } drags[] = {{DRAG_OPERATION_LINK, true},
               {DRAG_OPERATION_COPY | DRAG_OPERATION_LINK | DRAG_OPERATION_MOVE, true},
               {DRAG_OPERATION_COPY, false},
               {DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE, false},
               {DRAG_OPERATION_NONE, false}};
  for (const Drag& d : drags) EXPECT_EQ(handler->OnDragEnter(nullptr, nullptr, d.mask), d.refused) << d.mask;
}

TEST(WebViewHandler, GeolocationIsDenied) {
  ViewInWindow w(Url("/webview/host.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html"));
  w.view()->ExecuteJavaScript(
      "navigator.geolocation.getCurrentPosition(function () { r('geo allowed'); },"
      " function (e) { r('geo error ' + e.code); });");
  // 1: PERMISSION_DENIED.
  EXPECT_TRUE(r.WaitLogged("host", "geo error 1")) << r.Dump();
}

// ---- life

TEST(WebViewLife, OwnerDestroyedBeforeTheBrowserClosesFreesTheViewOnceAndQuietly) {
  // Views of earlier tests may still be going: all of them must go.
  {
    ViewInWindow w(Url("/webview/host.html"));
    ASSERT_TRUE(w.recorder.WaitLogged("host", "ready /webview/host.html"));
    w.DestroyOwner();
    // Set only after the owner is gone, so calls made during the destruction itself are allowed;
    // anything later counts as late.
    w.recorder.must_be_silent = true;
    EXPECT_TRUE(testing_support::PumpUntil([&] { return g_views_alive == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(w.recorder.late_calls, 0);
  }
  {
    // Gone before its browser even exists.
    ViewInWindow w(Url("/webview/host.html"));
    // No wait before this on purpose: the owner goes while the browser may still be on its way,
    // and the view must be freed all the same.
    w.DestroyOwner();
    w.recorder.must_be_silent = true;
    EXPECT_TRUE(testing_support::PumpUntil([&] { return g_views_alive == 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(w.recorder.late_calls, 0);
  }
}

}  // namespace

// The save dialog is a GTK window of the display: found and answered
// through X, whose macros stay below everything else.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>

namespace {

// A top-level window of the display with this title, once it is mapped.
Window FindMappedWindow(Display* d, Window under, const std::string& title) {
  // Searches depth first: each child is compared by its exact title, then its own children are
  // searched, also below unmapped windows. The result is 0 if nothing fits or a window can't be
  // queried.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    char* name = nullptr;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && XFetchName(d, children[i], &name) &&
        name) {
      if (title == name) found = children[i];
    }
    // Xlib allocates the title and the list of children, and the caller must free both with XFree.
    if (name) XFree(name);
    if (!found) found = FindMappedWindow(d, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

TEST(WebViewHandler, DownloadAsksWhereToSaveAndReturnAccepts) {
  // The documents folder, where the dialog starts, is the test's own.
  char folder[] = "/tmp/web_view_download_XXXXXX";
  // mkdtemp writes the real name over the X's, so it needs a writable array and not a string
  // literal.
  ASSERT_TRUE(mkdtemp(folder));
  const std::string home = folder, docs = home + "/docs";
  CreateDirectories(home + "/config");
  std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << docs << "\"\n";
  const char* old_config = getenv("XDG_CONFIG_HOME");
  // Copied, because setenv below may invalidate the pointer getenv returned. Afterwards the
  // pointer only tells whether the variable was set at all.
  const std::string saved_config = old_config ? old_config : "";
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

  ViewInWindow w(Url("/webview/host.html"));
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.WaitLogged("host", "ready /webview/host.html"));
  // The last part of the address, 4096, is both the size of the file and the name it is saved
  // under, which the checks below rely on.
  w.view()->LoadUrl(Url("/files/size/4096"));

  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  Window dialog = 0;
  // EXPECT, not ASSERT, from here on: even if no dialog appears, the test must go on to restore
  // the environment and remove its folder.
  EXPECT_TRUE(testing_support::PumpUntil(
      [&] { return (dialog = FindMappedWindow(display, DefaultRootWindow(display), "Save File")) != 0; },
      std::chrono::seconds(20)));
  if (dialog) {
    // No window manager here: the test gives the dialog the keyboard.
    XSetInputFocus(display, dialog, RevertToPointerRoot, CurrentTime);
    KeyCode enter = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, enter, True, 0);
    XTestFakeKeyEvent(display, enter, False, 0);
    // Xlib only buffers the key events; without the flush they might not reach the display while
    // the test waits for the file.
    XFlush(display);
  }
  std::string saved = docs + "/4096";
  EXPECT_TRUE(testing_support::PumpUntil(
      [&] {
        // Opened at its end, so the position is the file's size. A file that is still being
        // written is shorter than 4096 bytes and keeps the wait going.
        std::ifstream in(saved, std::ios::binary | std::ios::ate);
        return in && in.tellg() == 4096;
      },
      std::chrono::seconds(20)))
      << saved;
  XCloseDisplay(display);
  if (old_config) {
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The folder has to exist before the first test saves a screenshot into it.
  CreateDirectories(GetExeDirectory() + "/../screenshots");
  // The port and the two Runtime settings come first, because the Runtime environment starts up
  // inside RUN_ALL_TESTS and must find them set. Googletest takes ownership of the environment
  // object.
  g_refused_port = testing_support::ClosedPort();
  Runtime::extra_origins() = "http://127.0.0.1:" + std::to_string(g_refused_port);
  Runtime::https() = true;
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
