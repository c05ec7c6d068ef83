// Process types, start-up settings, the formula-library handler and the
// cookie-jar lines: the parts that need no display.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Configure.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/temp_data_root.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"
#include "web_browser/VirturlCefResourceHandler.h"
#include "web_browser/bridge_origin.h"
#include "web_browser/cookie_helper.h"
#include "web_browser/mathjax_setting.h"
#include "web_browser/service_origins.h"

namespace {

// The first word is taken as the program's name, so switches start with the second one.
CefRefPtr<CefCommandLine> Line(const std::string& text) {
  CefRefPtr<CefCommandLine> c = cef_command_line_create();
  c->InitFromString(text);
  return c;
}

TEST(ProcessType, FromTypeSwitch) {
  // Only a line without the type switch gives 0. The value is matched exactly, so an empty one and
  // "Renderer" with a capital both land in 3 with the types that have no number of their own.
  struct Case {
    const char* line;
    int type;
  } cases[] = {
      {"kestrin", 0},
      {"kestrin --type=renderer", 1},
      {"kestrin --type=gpu-process", 3},
      {"kestrin --type=utility", 3},
      {"kestrin --type=", 3},
      {"kestrin --type=Renderer", 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client::ClientApp::ProcessTypeFromCommandLine(Line(c.line)), c.type) << c.line;
}

TEST(ProcessType, SubProcessStartEndsAtOnceWithZero) {
  // Arrays and not literals, because argv needs writable characters. The list ends in a null
  // pointer as main's does, and the count of 2 leaves that out.
  char a0[] = "kestrin", a1[] = "--type=renderer";
  char* argv[] = {a0, a1, nullptr};
  // CEF answers -1 here when the process is the browser itself, so 0 shows that the type switch
  // was recognised and that the sub-process finished at once.
  EXPECT_EQ(cef_execute_process(CefMainArgs(2, argv), new client::ClientAppOther(), nullptr), 0);
}

TEST(ClientAppBrowser, OffScreenSwitches) {
  // The off-screen switch triggers the additions. When the line already has --enable-gpu and
  // --disable-extensions, only enable-begin-frame-scheduling is still appended.
  struct Case {
    const char* line;
    const char* added;  // switches appended, in order
  } cases[] = {
      {"k", ""},
      {"k --off-screen-rendering-enabled", "disable-surfaces disable-gpu disable-gpu-compositing enable-begin-frame-scheduling"},
      {"k --off-screen-rendering-enabled --enable-gpu --disable-extensions", "enable-begin-frame-scheduling"},
  };
  for (const auto& c : cases) {
    CefRefPtr<CefCommandLine> line = Line(c.line);
    // Taken before the call, since the handler changes the line in place. The expected text is
    // this one plus the added switches, which checks their order too.
    std::string before = line->GetCommandLineString().ToString();
    CefRefPtr<client::ClientAppBrowser> app = new client::ClientAppBrowser();
    app->OnBeforeCommandLineProcessing(CefString(), line);
    std::string expected = before;
    std::string added = c.added;
    // Splits the words at blanks. For "disable-surfaces disable-gpu" the first blank is at 16, so
    // " --disable-surfaces" is appended and the search goes on at 17. An empty list skips the
    // loop, so the line must come out unchanged.
    for (size_t p = 0; !added.empty();) {
      size_t sp = added.find(' ', p);
      expected += " --" + added.substr(p, sp == std::string::npos ? std::string::npos : sp - p);
      if (sp == std::string::npos) break;
      p = sp + 1;
    }
    EXPECT_EQ(line->GetCommandLineString().ToString(), expected) << c.line;
    // A sub-process type leaves the line alone.
    CefRefPtr<CefCommandLine> other = Line(c.line);
    app->OnBeforeCommandLineProcessing("renderer", other);
    EXPECT_EQ(other->GetCommandLineString().ToString(), before);
  }
}

TEST(MainContext, SettingsIgnoreTheCommandLine) {
  // Comes first, because the cache path expected below is built from the data root in the
  // environment.
  testing_support::TempDataRoot root;
  EXPECT_EQ(client::MainContext::Get(), nullptr);
  {
    // The inner block limits the context's life: Get returns it while it exists and null again
    // afterwards. It has ended before plain is created, so there are never two at once.
    client::MainContextImpl ctx(Line("k --background-color=#ff0000 --cache-path=/tmp/x --off-screen-rendering-enabled"));
    EXPECT_EQ(client::MainContext::Get(), &ctx);
    CefSettings s = client::BuildRuntimeSettings(&ctx);
    // The background colour does follow the line: #ff0000 becomes opaque red, 0xFFFF0000, and
    // without the switch it is opaque white. The cache path and the off-screen switch, by
    // contrast, have no effect on the settings.
    EXPECT_EQ(s.background_color, 0xFFFF0000u);
    EXPECT_TRUE(s.multi_threaded_message_loop);
    EXPECT_FALSE(s.windowless_rendering_enabled);
    EXPECT_TRUE(s.no_sandbox);
    EXPECT_FALSE(s.single_process);
    EXPECT_EQ(s.cache_path.ToString(), std::string(getenv("KESTRIN_DATA_ROOT")) + "/tvrjorvo_st/cefcache/");
    EXPECT_EQ(ctx.ProgramDirectory().back(), '/');
  }
  EXPECT_EQ(client::MainContext::Get(), nullptr);
  client::MainContextImpl plain(Line("k"));
  EXPECT_EQ(client::BuildRuntimeSettings(&plain).background_color, 0xFFFFFFFFu);
}

// Puts a few small files under a temporary data root and asks the handler for them without a
// browser. Fetch makes the calls in the order CEF does: ProcessRequest, then GetResponseHeaders,
// then ReadResponse until it reports the end.
class MathJaxHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(getenv("KESTRIN_DATA_ROOT")) + "/mj";
    Write("/jax/output/data.js", "var x = 1;");
    Write("/fonts/Other.woff", "WOFF");
    Write("/fonts/a.otf", "OTF");
    Write("/a.css", "css");
  }
  // The path must start with a slash, as it is simply appended to the folder. Everything before
  // the last slash is created first: "/jax/output/data.js" makes jax/output. A failed ASSERT here
  // leaves only this function, not the test that called it.
  void Write(const std::string& rel, const std::string& body) {
    std::string path = folder_ + rel;
    std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before any request reads it.
    std::ofstream(path, std::ios::binary) << body;
  }
  // The length starts at -1 so that a 0 in a check can only have come from the handler.
  struct Answer {
    int status = 0;
    std::string mime;
    CefResponse::HeaderMap headers;
    int64_t length = -1;
    std::string body;
  };
  Answer Fetch(const std::string& url, const std::string& origin = "") {
    // A new handler for each request, so no read position or status carries over from the one
    // before.
    CefRefPtr<client::VirturlCefResourceHandler> h = new client::VirturlCefResourceHandler(kPrefix, folder_);
    CefRefPtr<CefRequest> req = CefRequest::Create();
    req->SetURL(url);
    // Without an origin the header is left out entirely, which is a different request from one
    // with an empty Origin.
    if (!origin.empty()) {
      CefRequest::HeaderMap m;
      m.emplace("Origin", origin);
      req->SetHeaderMap(m);
    }
    // Counts the calls to Continue. Fetch expects exactly one by the time ProcessRequest returns,
    // so the handler has to have its answer ready within that call.
    struct Cb : CefCallback {
      void Continue() override { ++continued; }
      void Cancel() override {}
      int continued = 0;
      IMPLEMENT_REFCOUNTING(Cb);
    };
    CefRefPtr<Cb> cb = new Cb();
    EXPECT_TRUE(h->ProcessRequest(req, cb.get()));
    EXPECT_EQ(cb->continued, 1);
    Answer a;
    CefRefPtr<CefResponse> resp = CefResponse::Create();
    CefString redirect;
    h->GetResponseHeaders(resp, a.length, redirect);
    EXPECT_TRUE(redirect.empty());
    a.status = resp->GetStatus();
    a.mime = resp->GetMimeType().ToString();
    resp->GetHeaderMap(a.headers);
    // Three bytes on purpose: even the four bytes of "WOFF" need more than one read, so a handler
    // that loses its position between reads gives a wrong body.
    char buf[3];
    int got = 0;
    while (h->ReadResponse(buf, sizeof(buf), got, cb.get())) a.body.append(buf, static_cast<size_t>(got));
    return a;
  }
  // "(none)" sets a missing header apart from one that is present but empty.
  static std::string Header(const Answer& a, const std::string& name) {
    auto it = a.headers.find(name);
    return it == a.headers.end() ? std::string("(none)") : it->second.ToString();
  }
  const std::string kPrefix = "https://cdn.test/mathjax";
  testing_support::TempDataRoot root_;
  std::string folder_;
};

TEST_F(MathJaxHandler, ServesLocalFilesWithTheirTypes) {
  // The query takes no part in finding the file but can change its type: with "?from=js" the same
  // font is sent as JavaScript and loses its Content-Disposition. The style sheet gets no type at
  // all.
  struct Case {
    const char* path;
    const char* mime;
    const char* body;
    bool disposition;
  } cases[] = {
      {"/jax/output/data.js?V=1", "application/javascript", "var x = 1;", false},
      {"/fonts/Other.woff", "application/x-font-woff", "WOFF", true},
      {"/fonts/Other.woff?from=js", "application/javascript", "WOFF", false},
      {"/fonts/a.otf", "application/x-font-otf", "OTF", false},
      {"/a.css", "", "css", false},
  };
  for (const auto& c : cases) {
    Answer a = Fetch(kPrefix + c.path);
    EXPECT_EQ(a.status, 200) << c.path;
    EXPECT_EQ(a.mime, c.mime) << c.path;
    EXPECT_EQ(a.body, c.body) << c.path;
    EXPECT_EQ(a.length, static_cast<int64_t>(strlen(c.body))) << c.path;
    EXPECT_EQ(Header(a, "Content-Length"), std::to_string(strlen(c.body))) << c.path;
    EXPECT_EQ(Header(a, "Accept-Ranges"), "bytes");
    EXPECT_EQ(Header(a, "Access-Control-Expose-Headers"), "X-Log, X-Reqid");
    EXPECT_EQ(Header(a, "Access-Control-Allow-Origin"), "(none)") << "never allow-all";
    // Only presence is compared here; the exact text of the header is checked once, after the
    // loop.
    EXPECT_EQ(Header(a, "Content-Disposition") != "(none)", c.disposition) << c.path;
  }
  EXPECT_EQ(Header(Fetch(kPrefix + "/fonts/Other.woff"), "Content-Disposition"),
            "inline; filename=\"MathJax_Main-Regular.woff\"; filename*=utf-8' 'MathJax_Main-Regular.woff");
}

TEST_F(MathJaxHandler, CrossOriginOnlyForTheProgramsPages) {
  // Set before the requests so that this origin is on the list, and removed at the end because the
  // environment is shared by all tests of the process.
  setenv("KESTRIN_SERVICE_ORIGINS", "http://127.0.0.1:8080", 1);
  EXPECT_EQ(Header(Fetch(kPrefix + "/a.css", "http://127.0.0.1:8080"), "Access-Control-Allow-Origin"),
            "http://127.0.0.1:8080");
  EXPECT_EQ(Header(Fetch(kPrefix + "/a.css", "https://evil.test"), "Access-Control-Allow-Origin"), "(none)");
  unsetenv("KESTRIN_SERVICE_ORIGINS");
}

TEST_F(MathJaxHandler, MissingFileAndClimbingPaths) {
  // Lands next to the served folder, inside the temporary root. The file really exists, so the 403
  // answers below are refusals and not just misses.
  Write("/../secret.js", "secret");
  Answer missing = Fetch(kPrefix + "/nothere.js");
  // A file that isn't there is told apart from a refused path: status 0 instead of 403, while the
  // type is still chosen from the name.
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.length, 0);
  EXPECT_EQ(missing.mime, "application/javascript");
  // The same climb is spelled with plain dots, with encoded dots in either case, with encoded
  // slashes and with a backslash. The last path doesn't climb, but "%zz" is no valid escape and
  // gets the same answer.
  for (const char* p : {"/../secret.js", "/%2e%2e/secret.js", "/jax/%2E%2E/../secret.js", "/a/..%2f..%2fsecret.js",
                        "/..\\secret.js", "/%zz.js"}) {
    Answer a = Fetch(kPrefix + p);
    EXPECT_EQ(a.status, 403) << p;
    EXPECT_EQ(a.length, 0) << p;
    EXPECT_TRUE(a.body.empty()) << p;
  }
}

TEST_F(MathJaxHandler, SelectionNeedsReadyPackageAndPrefixAtStart) {
  setenv("KESTRIN_MATHJAX_BASE_URL", kPrefix.c_str(), 1);
  std::string url = kPrefix + "/jax/output/data.js";
  // Refused although the address matches, because the package's extract_over marker isn't there
  // yet.
  EXPECT_FALSE(client::CreateMathJaxResourceHandler(url));
  ASSERT_EQ(system(("mkdir -p '" + client::MathJaxPackageFolder() + "' && touch '" + client::MathJaxPackageFolder() +
                    "/extract_over'").c_str()),
            0);
  EXPECT_TRUE(client::CreateMathJaxResourceHandler(url));
  // The prefix does occur in this address, but only inside the query. It has to stand at the
  // start.
  EXPECT_FALSE(client::CreateMathJaxResourceHandler("https://other.test/?u=" + url));
  // Taking the marker away makes the next call refuse again, so readiness is looked up for each
  // request and not remembered.
  std::remove((client::MathJaxPackageFolder() + "/extract_over").c_str());
  EXPECT_FALSE(client::CreateMathJaxResourceHandler(url));
  unsetenv("KESTRIN_MATHJAX_BASE_URL");
}

TEST(TrustedOrigins, FromTheServiceAddressTheStandInAndTheOverride) {
  using List = std::vector<std::string>;
  struct Case {
    const char* base_url;
    const char* service_url;
    const char* override_list;
    List origins;
  } cases[] = {
      {"https://st.tvrjorvo.example/studentPc", nullptr, nullptr, {"https://st.tvrjorvo.example"}},
      {"HTTPS://St.Tvrjorvo.Example:443/studentPc", "", "", {"https://st.tvrjorvo.example"}},
      // The stand-in: the service address already points there.
      {"http://127.0.0.1:8080/studentPc", "http://127.0.0.1:8080/", nullptr, {"http://127.0.0.1:8080"}},
      // Variable set after start-up: both the file's service and the stand-in.
      {"https://st.x.example/studentPc", "http://127.0.0.1:9", nullptr, {"https://st.x.example", "http://127.0.0.1:9"}},
      {"https://st.x.example/studentPc", "http://127.0.0.1:9",
       " https://a.example , http://b.example:8080/path,no-host,http://b.example:8080", {"https://a.example", "http://b.example:8080"}},
      {"", nullptr, nullptr, {}},
      {"not a url", "also not", nullptr, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(client::ServiceOriginsFor(c.base_url, c.service_url, c.override_list), c.origins) << c.base_url;

  // The process-wide form reads the variables on every call.
  unsetenv(client::kServiceOriginsEnv);
  setenv(kServiceUrlEnv, "http://127.0.0.1:4711", 1);
  EXPECT_TRUE(client::IsServicePage("http://127.0.0.1:4711/bridge/call.html"));
  EXPECT_FALSE(client::IsServicePage("http://localhost:4711/bridge/call.html"));
  setenv(client::kServiceOriginsEnv, "https://only.example", 1);
  // Once the override is set, the service address from the other variable no longer counts,
  // although it is still set.
  EXPECT_FALSE(client::IsServicePage("http://127.0.0.1:4711/bridge/call.html"));
  EXPECT_TRUE(client::IsServicePage("https://only.example/x"));
  // Local pages: the program's own folder and the plug-ins folder only.
  EXPECT_TRUE(client::IsServicePage("file://" + GetExeDirectory() + "/web_err_tip.html"));
  EXPECT_TRUE(client::IsServicePage(client::LocalFolderUrl(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/"))) +
                                    "MathJax-2.7.0.1/x.html"));
  EXPECT_FALSE(client::IsServicePage("file:///tmp/x.html"));
  EXPECT_FALSE(client::IsServicePage(client::LocalFolderUrl(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/html/"))) +
                                     "x.html"));
  unsetenv(client::kServiceOriginsEnv);
  unsetenv(kServiceUrlEnv);
}

TEST(TrustedOrigins, WhichPagesMatch) {
  // The folder entries end in a slash. This is why "/opt/kestrin/bin/" doesn't match a page under
  // "/opt/kestrin/binary/".
  const std::vector<std::string> list = {"http://127.0.0.1:9", "https://st.example", "file:///opt/kestrin/bin/",
                                         "file:///home/u/data/tvrjorvo_st/plugins/"};
  // Web addresses must agree in scheme, host and port: port 90 doesn't match 9, and the host is
  // what follows the "@", so a listed name before it counts for nothing. For local pages, dot
  // segments are refused even when they would stay inside the folder, and so is the bare folder.
  // An escaped blank is accepted, while "%00" and "%zz" are not.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:9/page?x#y", true},
      {"HTTP://127.0.0.1:9", true},
      {"https://st.example:443/a", true},
      {"https://user:pw@st.example/a", true},
      {"file:///opt/kestrin/bin/web_err_tip.html", true},
      {"FILE:///opt/kestrin/bin/web_err_tip.html?x#y", true},
      {"file://localhost/opt/kestrin/bin/a/b.html", true},
      {"file:///home/u/data/tvrjorvo_st/plugins/MathJax-2.7.0.1/test.html", true},
      {"file:///home/u/data/tvrjorvo_st/plugins/My%20Page.html", true},
      {"file:///tmp/local.html", false},
      {"file:///opt/kestrin/binary/x.html", false},
      {"file:///opt/kestrin/bin", false},
      {"file:///opt/kestrin/bin/", false},
      {"file:///opt/kestrin/bin/../../../etc/x.html", false},
      {"file:///opt/kestrin/bin/%2e%2e/%2e%2e/etc/x.html", false},
      {"file:///opt/kestrin/bin/./x.html", false},
      {"file:///opt/kestrin/bin/x%00.html", false},
      {"file:///opt/kestrin/bin/x%zz.html", false},
      {"file://evil.test/opt/kestrin/bin/x.html", false},
      {"file:/opt/kestrin/bin/x.html", false},
      {"file:///home/u/data/tvrjorvo_st/html/x.html", false},
      {"http://127.0.0.1:90/", false},
      {"https://127.0.0.1:9/", false},
      {"http://st.example/", false},
      {"https://st.example.evil.test/", false},
      {"https://st.example@evil.test/", false},
      {"https://evil.test/?u=https://st.example/", false},
      {"about:blank", false},
      {"data:text/html,x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(client::IsOriginListed(c.url, list), c.allowed) << c.url;
  // The renderer's list starts empty: no page at all.
  client::SetBridgeOrigins({});
  EXPECT_FALSE(client::IsBridgeOriginAllowed("http://127.0.0.1:9/"));
  EXPECT_FALSE(client::IsBridgeOriginAllowed("file:///x.html"));
  client::SetBridgeOrigins(list);
  EXPECT_TRUE(client::IsBridgeOriginAllowed("http://127.0.0.1:9/"));
  // The list is shared by the whole process, so it is emptied again for the tests that follow.
  client::SetBridgeOrigins({});
}

TEST(TrustedOrigins, RenderersGetTheListAtStart) {
  setenv(client::kServiceOriginsEnv, "https://a.example,http://127.0.0.1:5", 1);
  CefRefPtr<client::ClientAppBrowser> app = new client::ClientAppBrowser();
  CefRefPtr<CefListValue> extra = CefListValue::Create();
  app->OnRenderProcessThreadCreated(extra);
  // Can be unset before the checks, because the list was filled during the call above and holds
  // its own copy.
  unsetenv(client::kServiceOriginsEnv);
  // The origins sit in a list of their own in slot 0. The type is checked first, since GetList is
  // of use only if a list is there.
  ASSERT_EQ(extra->GetType(0), VTYPE_LIST);
  CefRefPtr<CefListValue> list = extra->GetList(0);
  ASSERT_EQ(list->GetSize(), 4u);
  EXPECT_EQ(list->GetString(0).ToString(), "https://a.example");
  EXPECT_EQ(list->GetString(1).ToString(), "http://127.0.0.1:5");
  // Then the client's own local folders.
  EXPECT_EQ(list->GetString(2).ToString(), client::LocalFolderUrl(GetExeDirectory()));
  EXPECT_EQ(list->GetString(3).ToString(), client::LocalFolderUrl(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/"))));
}

TEST(MathJaxSetting, HttpsOnlyWithTheBuildDefault) {
  const std::string fallback = std::string("https://") + KESTRIN_HOST_MATERIAL_CDN + "/mathjax";
  // Blanks around the value and slashes at its end are removed, and the scheme is put in lower
  // case. Anything that isn't https with a host falls back to the default from the build, never to
  // a plain http address.
  struct Case {
    const char* value;
    std::string base;
  } cases[] = {
      {nullptr, fallback},
      {"", fallback},
      {"https://cdn.test/mathjax", "https://cdn.test/mathjax"},
      {" https://cdn.test/mathjax// ", "https://cdn.test/mathjax"},
      {"HTTPS://cdn.test/m", "https://cdn.test/m"},
      {"http://cdn.test/mathjax", fallback},
      {"ftp://cdn.test/mathjax", fallback},
      {"https://", fallback},
      {"https:///mathjax", fallback},
      {"cdn.test/mathjax", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(MathJaxBaseUrlFrom(c.value), c.base) << (c.value ? c.value : "(unset)");
  setenv(kMathJaxBaseUrlEnv, "https://cdn.test/mj/", 1);
  // The slash at the end of the variable is gone before the file name is joined on, so there is no
  // double slash.
  EXPECT_EQ(MathJaxArchiveUrl(), "https://cdn.test/mj/MathJax-2.7.0.1.zip");
  EXPECT_EQ(client::MathJaxPrefix(), "https://cdn.test/mj");
  setenv(kMathJaxBaseUrlEnv, "http://cdn.test/mj", 1);
  EXPECT_EQ(client::MathJaxPrefix(), fallback);
  unsetenv(kMathJaxBaseUrlEnv);
}

TEST(CookieHelper, ParsesSevenFieldLinesOnly) {
  // Seven fields parted by tabs: the domain comes first, the path third, the name sixth and the
  // value seventh.
  CookieRecord r = ParseCookieLine("d\tFALSE\t/\tFALSE\t0\ta\t1");
  EXPECT_EQ(r.name, "a");
  EXPECT_EQ(r.value, "1");
  EXPECT_EQ(r.domain, "d");
  EXPECT_EQ(r.path, "/");
  EXPECT_TRUE(r.has_expires);
  // The line's fifth field is 0, yet the record gets a far-off date, 11 April 2200. The 5 stands
  // for Friday, counted from Sunday as 0.
  EXPECT_EQ(r.expires.year, 2200);
  EXPECT_EQ(r.expires.month, 4);
  EXPECT_EQ(r.expires.day_of_month, 11);
  EXPECT_EQ(r.expires.day_of_week, 5);
  // The tab at the end still opens a seventh field, an empty one, so this is a valid cookie with
  // no value. Without that tab the line has six fields and gives a blank record, as the first bad
  // line shows.
  EXPECT_EQ(ParseCookieLine("d\tFALSE\t/\tFALSE\t0\ta\t").value, "");
  EXPECT_EQ(ParseCookieLine("d\tFALSE\t/\tFALSE\t0\ta\t").name, "a");
  for (const char* bad : {"d\tFALSE\t/\tFALSE\t0\ta", "d\tFALSE\t/\tFALSE\t0\ta\t1\tx", ""}) {
    CookieRecord e = ParseCookieLine(bad);
    EXPECT_TRUE(e.name.empty() && e.value.empty() && e.domain.empty() && !e.has_expires);
  }
}

TEST(CookieHelper, ValueOfFirstMatchAndLogLineCount) {
  // The second line has only six fields. Looking up a value passes over it, but LogCookieList
  // still counts it, which is why 4 is expected.
  CookieLines lines = {"d\tFALSE\t/\tFALSE\t0\ta\tfirst", "six\tfields\t/\tFALSE\t0\t",
                       "d\tFALSE\t/\tFALSE\t0\ta\tsecond", "d\tFALSE\t/\tFALSE\t0\ttavrin_session\ts"};
  EXPECT_EQ(GetCookieValue(lines, "a"), "first");
  EXPECT_EQ(GetCookieValue(lines, "tavrin_session"), "s");
  EXPECT_EQ(GetCookieValue(lines, ""), "");
  // Names are matched with their case, so "A" doesn't find "a". An unknown name and an empty one
  // both give an empty value.
  EXPECT_EQ(GetCookieValue(lines, "A"), "");
  EXPECT_EQ(LogCookieList(lines), 4);
  EXPECT_EQ(LogCookieList(CookieLines()), 0);
  // The form of GetCookieValue without a list asks this source. The lambda holds its own copy of
  // the lines, and a null source makes lookups come back empty again, which also resets the state
  // for other tests.
  SetCookieListSource([lines] { return lines; });
  EXPECT_EQ(GetCookieValue("a"), "first");
  SetCookieListSource(nullptr);
  EXPECT_EQ(GetCookieValue("a"), "");
}

}  // namespace
