// The classroom's web view and its host copy in the real runtime: the
// delegate's slots, the page bridge and which pages may use it, the error
// page, and the formula library served from the plug-in folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/closed_port.h"
#include "testing/ui_loop.h"
#include "testing/virtual_slot.h"
#include "testing/web_browser_fixture.h"
#include "counted_view.h"
#include "web/WebView.h"
#include "web_browser/ClientHandler.h"
#include "web_browser/VirturlCefResourceHandler.h"
#include "web_browser/mathjax_setting.h"

using testing_support::VirtualSlot;
using web_test::Runtime;

namespace {

// Drives a real browser view against a local web server and checks what its delegate hears, and
// also drives the client's resource handler directly with no view at all. A browser test builds a
// ViewInWindow, whose Recorder stores callbacks under one lock; the test waits on the recorder's
// signal for the entries it expects and then compares them. The formula tests first lay out a
// library folder, with or without a marker file, and judge by the answers received and by the
// server's request log. main has to set the refused port, the https switch and the start hook
// before gtest runs anything.
int g_refused_port = 0;

struct Call {
  std::string name;
  std::vector<std::string> args;  // strings as they are, numbers and booleans as text
};

// What a view's owner hears, from the runtime's thread.
class Recorder : public WebView::Delegate {
 public:
  void OnSetAddress(const std::string& url) override { signal.Update([&] { addresses.push_back(url); }); }
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override {
    // The call is copied into plain strings before the lock is taken, so tests never touch the
    // runtime's list value. A null list gives a call with no arguments.
    Call c{name, {}};
    for (size_t i = 0; args && i < args->GetSize(); ++i) {
      switch (args->GetType(i)) {
        case VTYPE_STRING: c.args.push_back(args->GetString(i).ToString()); break;
        case VTYPE_INT: c.args.push_back(std::to_string(args->GetInt(i))); break;
        case VTYPE_BOOL: c.args.push_back(args->GetBool(i) ? "true" : "false"); break;
        // Other types still take a place, so the arguments after them keep their index.
        default: c.args.push_back("?"); break;
      }
    }
    // Both lists change in one update, so a test that sees the call also finds its event.
    signal.Update([&] {
      calls.push_back(c);
      events.push_back("call:" + name);
    });
  }
  void OnBrowserClosed() override { signal.Update([&] { ++closed; }); }
  void OnLoadingStateChange(bool loading, bool, bool) override {
    signal.Update([&] { events.push_back(loading ? "loading" : "loaded"); });
  }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override { signal.Update([&] { created = browser; }); }
  void OnLoadError(CefRefPtr<CefFrame> frame, int error_code, const std::string& error_text,
                   const std::string& failed_url) override {
    signal.Update([&] {
      errors.push_back(std::to_string(error_code) + " " + failed_url);
      error_texts.push_back(error_text);
      events.push_back("error");
      // Holds the latest error's frame only; a null frame counts as not the main one.
      error_frame_main = frame && frame->IsMain();
    });
  }

  // The steps the bridge page reported, in order.
  std::vector<std::string> StepsLocked() {
    // Takes no lock, unlike Named: call it inside a WaitFor predicate or with signal.lock() held.
    std::vector<std::string> out;
    for (auto& c : calls)
      if (c.name == "sendMessage" && c.args.size() >= 2 && c.args[0] == "PAGE") out.push_back(c.args[1]);
    return out;
  }
  std::vector<Call> Named(const std::string& name) {
    // The mutex is not recursive, so calling this while already holding signal.lock() would
    // deadlock. The matches are returned as copies, which can be read after the lock is gone.
    std::lock_guard<std::mutex> g(signal.lock());
    std::vector<Call> out;
    // Finds a call by its own name or, for sendMessage, by its first argument. In the second case
    // the message name stays at args[0]: Named("TIP") has its text at args[1], while
    // Named("newDialog2") has its address at args[0].
    for (auto& c : calls)
      if (c.name == name || (c.name == "sendMessage" && !c.args.empty() && c.args[0] == name)) out.push_back(c);
    return out;
  }

  // Guards the fields below: callbacks write inside Update, tests read inside a WaitFor predicate
  // or under lock().
  cef_testing::Signal signal;
  // errors and error_texts run in parallel, one entry each per failure, with errors holding "code
  // url". events mixes loading states, calls and errors in arrival order, which is what lets a
  // test compare their order.
  std::vector<std::string> addresses, errors, error_texts, events;
  std::vector<Call> calls;
  CefRefPtr<CefBrowser> created;
  bool error_frame_main = false;
  int closed = 0;
};

using web_test::CountedView;
using web_test::g_views_alive;

// A plain owner window on its own UI thread with one view filling it.
class ViewInWindow {
 public:
  explicit ViewInWindow(const std::string& url) {
    // The window and the view are made on the UI thread, and later calls to the view go there too,
    // through OnUi.
    ui_.Run([&] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = L"classroom_view_test_owner";
      // The result is ignored: registering again for a second window fails, but the class from the
      // first time is still there to use.
      RegisterClassExW(&wc);
      owner_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320, nullptr, nullptr,
                               nullptr, nullptr);
      view_ = new CountedView(&recorder, url);
      view_->Create(owner_, L"", WebView::kChildStyle, 0);
      MoveWindow(view_->GetHWND(), 0, 0, 480, 320, TRUE);
    });
  }
  ~ViewInWindow() {
    // A window can only be destroyed by the thread that created it.
    ui_.Run([&] { DestroyWindow(owner_); });
    // The views hold a bare pointer to recorder, so the destructor waits for them to go before the
    // members do. The count covers every CountedView, so two of these objects alive at once would
    // make the first one destroyed wait the full 30 seconds and fail.
    EXPECT_TRUE(testing_support::PumpUntil([] { return g_views_alive == 0; }, std::chrono::seconds(30)));
  }
  // Tests read variables set by the task right after this returns, so they rely on Run finishing
  // the task first.
  void OnUi(const std::function<void()>& task) { ui_.Run(task); }
  WebView* view() { return view_; }

  // Declared before ui_ and therefore destroyed after it: the UI thread is gone before the
  // recorder is.
  Recorder recorder;

 private:
  testing_support::UiThread ui_;
  HWND owner_ = nullptr;
  WebView* view_ = nullptr;
};

std::string Http(const std::string& path) { return Runtime::server()->base_url() + path; }
std::string Https(const std::string& path) { return Runtime::server()->https_base_url() + path; }
// Reaches the same server under the name localhost. Scheme, host and port together make an origin,
// so this is a different one from Https; an empty path gives the bare origin.
std::string LocalHttp(const std::string& path) {
  return "http://localhost:" + std::to_string(Runtime::server()->port()) + path;
}

using web_test::LoggedRequests;
using web_test::UrlEncoded;


TEST(ClassroomWebView, DelegateHasEightSlotsInOrder) {
  using D = WebView::Delegate;
  // The numbers are positions in the virtual table, so order of declaration matters. A virtual
  // method, even a destructor, put ahead of OnSetAddress would move every number here up by one.
  EXPECT_EQ(VirtualSlot(&D::OnSetAddress), 0);
  EXPECT_EQ(VirtualSlot(&D::OnSetTitle), 1);
  EXPECT_EQ(VirtualSlot(&D::OnJsCall), 2);
  EXPECT_EQ(VirtualSlot(&D::OnBrowserClosed), 3);
  EXPECT_EQ(VirtualSlot(&D::OnLoadingStateChange), 4);
  EXPECT_EQ(VirtualSlot(&D::OnBeforePopup), 5);
  EXPECT_EQ(VirtualSlot(&D::OnBrowserCreated), 6);
  EXPECT_EQ(VirtualSlot(&D::OnLoadError), 7);
}

// The start page is on an origin outside the service list: it may call
// because the view was asked to load it. The page it goes on to may not;
// the one after, back on the first origin, may again.
TEST(ClassroomWebView, BridgeFromTheOriginsTheViewLoadedOnly) {
  std::string c = LocalHttp("/classroom/bridge.html?step=c");
  std::string b = Https("/classroom/bridge.html?step=b&next=" + UrlEncoded(c));
  // The chain is built from its end: b carries c as its encoded next address, and a carries b, so
  // c is encoded twice inside a. Each page then unwraps one level.
  std::string a = LocalHttp("/classroom/bridge.html?step=a&next=" + UrlEncoded(b));
  ViewInWindow w(a);
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.signal.WaitFor([&] { return r.StepsLocked().size() >= 2; }));
  EXPECT_TRUE(r.signal.WaitFor([&] { return r.created != nullptr; }));
  {
    std::lock_guard<std::mutex> g(r.signal.lock());
    // Had b's calls come through, the wait above would have ended with a and b, and this
    // comparison would fail.
    EXPECT_EQ(r.StepsLocked(), (std::vector<std::string>{"a", "c"}));
    // b's page was shown: only its calls were dropped.
    bool saw_b = false;
    for (auto& u : r.addresses) saw_b |= u == b;
    EXPECT_TRUE(saw_b);
  }
  // The four calls the classroom's windows use, with their arguments.
  auto dialog = r.Named("newDialog2");
  ASSERT_EQ(dialog.size(), 1u);
  EXPECT_EQ(dialog[0].args, (std::vector<std::string>{"http://127.0.0.1:1/dialog.html", "300", "200"}));
  auto popup = r.Named("newPopupBrowser");
  ASSERT_EQ(popup.size(), 1u);
  EXPECT_EQ(popup[0].args,
            (std::vector<std::string>{"http://127.0.0.1:1/popup.html", "400", "300", "true", "popup_name"}));
  EXPECT_EQ(r.Named("closeDialog").size(), 1u);
  auto page = r.Named("PAGE");
  ASSERT_FALSE(page.empty());
  // The page names its step and its own origin, here the localhost one without a path.
  EXPECT_EQ(page[0].args, (std::vector<std::string>{"PAGE", "a", LocalHttp("")}));

  // LoadUrl names the page's origin before the load.
  w.OnUi([&] { w.view()->LoadUrl(Https("/classroom/bridge.html?step=d")); });
  EXPECT_TRUE(r.signal.WaitFor([&] { return r.StepsLocked().size() == 3; }));
  {
    std::lock_guard<std::mutex> g(r.signal.lock());
    EXPECT_EQ(r.StepsLocked().back(), "d");
  }
  // A close the view asks for is heard by its owner; then there is no
  // browser to close or read.
  bool started = false;
  // True only says that the close has begun. The end comes later through OnBrowserClosed, so the
  // test waits for that before asking again.
  w.OnUi([&] { started = w.view()->CloseBrowser(); });
  EXPECT_TRUE(started);
  EXPECT_TRUE(r.signal.WaitFor([&] { return r.closed == 1; }));
  w.OnUi([&] {
    EXPECT_FALSE(w.view()->CloseBrowser());
    EXPECT_EQ(w.view()->GetUrl(), "");
  });
}

TEST(ClassroomWebView, LoadErrorIsToldBeforeTheErrorPage) {
  std::string url = "http://127.0.0.1:" + std::to_string(g_refused_port) + "/gone.html";
  ViewInWindow w(url);
  Recorder& r = w.recorder;
  ASSERT_TRUE(r.signal.WaitFor([&] { return !r.errors.empty(); }));
  // The error page replaces the failed one at its address.
  std::string tip;
  ASSERT_TRUE(testing_support::PumpUntil(
      [&] {
        // Run again on each round, since the error page may not be there yet; the element check
        // keeps the script quiet until it is. Several TIP messages can therefore arrive, and the
        // last one is used.
        w.view()->ExecuteJavaScript("var t = document.getElementById('tip'); if (t) jvs.sendMessage('TIP', t.textContent);");
        auto tips = r.Named("TIP");
        if (!tips.empty()) tip = tips.back().args.at(1);
        return !tip.empty();
      },
      std::chrono::seconds(30)));
  EXPECT_NE(tip.find("页面加载失败"), std::string::npos) << tip;
  // Taken only after the polling, because Named locks the same mutex.
  std::lock_guard<std::mutex> g(r.signal.lock());
  EXPECT_EQ(r.errors.size(), 1u);
  // Cuts off the error code and the space after it, leaving the address.
  EXPECT_EQ(r.errors[0].substr(r.errors[0].find(' ') + 1), url);
  EXPECT_TRUE(r.error_frame_main);
  EXPECT_FALSE(r.error_texts[0].empty());
  // The delegate heard of the error before any script of the error page ran.
  auto error_at = std::find(r.events.begin(), r.events.end(), "error");
  auto first_call = std::find(r.events.begin(), r.events.end(), "call:sendMessage");
  // A missing error event would sit at the end of the list and fail this too. A sendMessage event
  // surely exists, as tip came from one.
  EXPECT_LT(error_at - r.events.begin(), first_call - r.events.begin());
}

// ---- the formula library

class FormulaLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/")) + "MathJax-2.7.0.1";
    // The tests expect these exact sizes: 70000 + 10 characters make 70010, the next file has 17,
    // and the font 3001.
    Write("/MathJax.js", std::string(70000, 'm') + "// MathJax");
    Write("/extensions/tex2jax.js", "var tex2jax = {};");
    Write("/fonts/HTML-CSS/TeX/woff/MathJax_Size1-Regular.woff", std::string(3001, '\x01'));
  }
  // Only the marker is removed, so each test starts without it and writes it when it wants local
  // answers. SetUp writes the library files afresh, including one a test has deleted.
  void TearDown() override { std::remove((folder_ + "/extract_over").c_str()); }
  void Write(const std::string& rel, const std::string& body) {
    std::string path = folder_ + rel;
    // A failed assertion leaves this helper only; the calling test goes on.
    ASSERT_TRUE(CreateDirectories(path.substr(0, path.rfind('/'))));
    std::ofstream(path, std::ios::binary) << body;
  }
  static std::string Base() { return MathJaxBaseUrl(); }

  // The page's answers: path → "status type length".
  std::map<std::string, std::string> Fetch() {
    ViewInWindow w(Http("/classroom/formula.html?base=" + UrlEncoded(Base())));
    Recorder& r = w.recorder;
    EXPECT_TRUE(r.signal.WaitFor([&] {
      int n = 0;
      // Counts complete reports: the FETCHED tag, path, status, type and length. It reads calls
      // directly, since Named would lock.
      for (auto& c : r.calls) n += c.args.size() == 5 && c.args[0] == "FETCHED";
      return n == 3;
    })) << "the page's fetches did not all answer";
    std::map<std::string, std::string> out;
    for (auto& c : r.Named("FETCHED")) out[c.args[1]] = c.args[2] + " " + c.args[3] + " " + c.args[4];
    return out;
  }

  std::string folder_;
};

TEST_F(FormulaLibrary, ReadyPackageAnswersFromTheFolderNeverTheNetwork) {
  Write("/extract_over", "");
  // The log spans the whole run, so tests compare with a count taken beforehand, not with zero.
  int before = LoggedRequests("/mathjax/");
  auto got = Fetch();
  // The query is no part of the file name: this is answered with MathJax.js from the folder.
  EXPECT_EQ(got["/MathJax.js?config=TeX"], "200 application/javascript 70010");
  EXPECT_EQ(got["/extensions/tex2jax.js?V=2.7.0"], "200 application/javascript 17");
  EXPECT_EQ(got["/fonts/HTML-CSS/TeX/woff/MathJax_Size1-Regular.woff"], "200 application/x-font-woff 3001");
  EXPECT_EQ(LoggedRequests("/mathjax/"), before);
}

TEST_F(FormulaLibrary, MissingLocalFileIsAnEmptyAnswerNotAFetch) {
  Write("/extract_over", "");
  std::remove((folder_ + "/extensions/tex2jax.js").c_str());
  int before = LoggedRequests("/mathjax/");
  auto got = Fetch();
  std::string missing = got["/extensions/tex2jax.js?V=2.7.0"];
  // Passes if the status is not 200 or if the last field, the length, is 0; "200
  // application/javascript 0" passes by the second half.
  EXPECT_TRUE(missing.rfind("200 ", 0) != 0 || missing.substr(missing.rfind(' ')) == " 0") << missing;
  EXPECT_EQ(got["/MathJax.js?config=TeX"], "200 application/javascript 70010");
  EXPECT_EQ(LoggedRequests("/mathjax/"), before);
}

TEST_F(FormulaLibrary, WithoutTheMarkerTheRequestsGoToTheNetwork) {
  int before = LoggedRequests("GET /mathjax/MathJax.js");
  Fetch();
  EXPECT_EQ(LoggedRequests("GET /mathjax/MathJax.js"), before + 1);
  EXPECT_GE(LoggedRequests("GET /mathjax/extensions/tex2jax.js"), 1);
}

// The classroom's own handler, as its client hands it out: hostile paths
// read nothing; a read in odd chunks gives exactly the file.
TEST_F(FormulaLibrary, HandlerRefusesHostilePathsAndReadsWholeFiles) {
  Write("/extract_over", "");
  // Lands next to the library folder, so a path that climbed out would find a real file and show
  // up as a 200 with a body.
  Write("/../outside.js", "secret");
  struct Answer {
    int status = -1;
    int64_t length = -1;
    std::string body;
  };
  CefRefPtr<client::ClientHandler> handler = new client::ClientHandlerStd(nullptr, "");
  // Plays the browser's part in its order: get a handler, process the request, read the headers,
  // then read until ReadResponse returns false. With no handler the answer keeps its -1 values.
  auto fetch = [&](const std::string& url, bool* handled) {
    Answer a;
    CefRefPtr<CefRequest> req = CefRequest::Create();
    req->SetURL(url);
    CefRefPtr<CefResourceHandler> h = handler->GetResourceHandler(nullptr, nullptr, req);
    *handled = h != nullptr;
    if (!h) return a;
    struct Cb : CefCallback {
      // Does nothing, as the loop below never waits to be continued: the handler has to deliver
      // its data during the read calls.
      void Continue() override {}
      void Cancel() override {}
      IMPLEMENT_REFCOUNTING(Cb);
    };
    CefRefPtr<Cb> cb = new Cb();
    EXPECT_TRUE(h->ProcessRequest(req, cb.get()));
    CefRefPtr<CefResponse> resp = CefResponse::Create();
    CefString redirect;
    h->GetResponseHeaders(resp, a.length, redirect);
    a.status = resp->GetStatus();
    // An odd size that does not divide the file: if each read fills the buffer, 70010 bytes take
    // 17 full reads and a last one of 429.
    char buf[4093];
    int got = 0;
    while (h->ReadResponse(buf, sizeof(buf), got, cb.get())) a.body.append(buf, static_cast<size_t>(got));
    return a;
  };
  bool handled = false;
  Answer whole = fetch(Base() + "/MathJax.js?config=TeX", &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.length, 70010);
  EXPECT_EQ(whole.body, std::string(70000, 'm') + "// MathJax");

  // Covers plain and percent-encoded dots, slashes and backslashes, an encoded zero byte, broken
  // escapes, addresses with no file name and an overlong name. For example,
  // "/a/..%2f..%2foutside.js" decodes to "/a/../../outside.js", which is the file planted above.
  const std::string hostile[] = {
      "/../outside.js",
      "/%2e%2e/outside.js",
      "/extensions/%2E%2E/../outside.js",
      "/a/..%2f..%2foutside.js",
      "/..\\outside.js",
      "/%5c..%5coutside.js",
      "/MathJax.js%00.png",
      "/%zz.js",
      "/%2",
      "",
      "/",
      "?config=TeX",
      "/" + std::string(5000, 'a') + ".js",
  };
  for (const std::string& p : hostile) {
    Answer a = fetch(Base() + p, &handled);
    if (!handled) continue;  // not the library's address at all: the network's
    EXPECT_NE(a.status, 200) << p;
    EXPECT_EQ(a.length, 0) << p;
    EXPECT_TRUE(a.body.empty()) << p;
  }
  // Only under the base, as a whole path segment.
  fetch(Base() + "extra/MathJax.js", &handled);
  EXPECT_FALSE(handled);
  // The base appears here only inside another host's query, so searching for it anywhere in the
  // address would wrongly match.
  fetch("https://other.example/?u=" + Base() + "/MathJax.js", &handled);
  EXPECT_FALSE(handled);
  // The same handler served this file earlier, so the marker has to be looked up per request and
  // not remembered.
  std::remove((folder_ + "/extract_over").c_str());
  fetch(Base() + "/MathJax.js", &handled);
  EXPECT_FALSE(handled);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_refused_port = testing_support::ClosedPort();
  Runtime::https() = true;
  // The formula library's address is the stand-in's https side.
  Runtime::before_start() = [] {
    setenv(kMathJaxBaseUrlEnv, (Runtime::server()->https_base_url() + "/mathjax").c_str(), 1);
    setenv("KESTRIN_CA_FILE", Runtime::server()->ca_file().c_str(), 1);
  };
  ::testing::AddGlobalTestEnvironment(new Runtime());
  // gtest owns the Runtime handed to it and sets it up in here, so everything above must already
  // be in place.
  return RUN_ALL_TESTS();
}
