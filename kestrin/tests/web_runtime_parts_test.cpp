// Process types, start-up settings, the formula-library handler and the
// cookie-jar lines: the parts that need no display.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/temp_data_root.h"
#include "web_browser/ClientAppBrowser.h"
#include "web_browser/MainContext.h"
#include "web_browser/VirturlCefResourceHandler.h"
#include "web_browser/cookie_helper.h"

namespace {

CefRefPtr<CefCommandLine> Line(const std::string& text) {
  CefRefPtr<CefCommandLine> c = cef_command_line_create();
  c->InitFromString(text);
  return c;
}

TEST(ProcessType, FromTypeSwitch) {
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
  char a0[] = "kestrin", a1[] = "--type=renderer";
  char* argv[] = {a0, a1, nullptr};
  EXPECT_EQ(cef_execute_process(CefMainArgs(2, argv), new client::ClientAppOther(), nullptr), 0);
}

TEST(ClientAppBrowser, OffScreenSwitches) {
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
    std::string before = line->GetCommandLineString().ToString();
    CefRefPtr<client::ClientAppBrowser> app = new client::ClientAppBrowser();
    app->OnBeforeCommandLineProcessing(CefString(), line);
    std::string expected = before;
    std::string added = c.added;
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
  testing_support::TempDataRoot root;
  EXPECT_EQ(client::MainContext::Get(), nullptr);
  {
    client::MainContextImpl ctx(Line("k --background-color=#ff0000 --cache-path=/tmp/x --off-screen-rendering-enabled"));
    EXPECT_EQ(client::MainContext::Get(), &ctx);
    CefSettings s = client::BuildRuntimeSettings(&ctx);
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

class MathJaxHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(getenv("KESTRIN_DATA_ROOT")) + "/mj";
    Write("/jax/output/data.js", "var x = 1;");
    Write("/fonts/Other.woff", "WOFF");
    Write("/fonts/a.otf", "OTF");
    Write("/a.css", "css");
  }
  void Write(const std::string& rel, const std::string& body) {
    std::string path = folder_ + rel;
    std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(path, std::ios::binary) << body;
  }
  struct Answer {
    int status = 0;
    std::string mime;
    CefResponse::HeaderMap headers;
    int64_t length = -1;
    std::string body;
  };
  Answer Fetch(const std::string& url, const std::string& origin = "") {
    CefRefPtr<client::VirturlCefResourceHandler> h = new client::VirturlCefResourceHandler(kPrefix, folder_);
    CefRefPtr<CefRequest> req = CefRequest::Create();
    req->SetURL(url);
    if (!origin.empty()) {
      CefRequest::HeaderMap m;
      m.emplace("Origin", origin);
      req->SetHeaderMap(m);
    }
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
    char buf[3];
    int got = 0;
    while (h->ReadResponse(buf, sizeof(buf), got, cb.get())) a.body.append(buf, static_cast<size_t>(got));
    return a;
  }
  static std::string Header(const Answer& a, const std::string& name) {
    auto it = a.headers.find(name);
    return it == a.headers.end() ? std::string("(none)") : it->second.ToString();
  }
  const std::string kPrefix = "https://cdn.test/mathjax";
  testing_support::TempDataRoot root_;
  std::string folder_;
};

TEST_F(MathJaxHandler, ServesLocalFilesWithTheirTypes) {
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
    EXPECT_EQ(Header(a, "Content-Disposition") != "(none)", c.disposition) << c.path;
  }
  EXPECT_EQ(Header(Fetch(kPrefix + "/fonts/Other.woff"), "Content-Disposition"),
            "inline; filename=\"MathJax_Main-Regular.woff\"; filename*=utf-8' 'MathJax_Main-Regular.woff");
}

TEST_F(MathJaxHandler, CrossOriginOnlyForTheProgramsPages) {
  setenv("KESTRIN_SERVICE_ORIGINS", "http://127.0.0.1:8080", 1);
  EXPECT_EQ(Header(Fetch(kPrefix + "/a.css", "http://127.0.0.1:8080"), "Access-Control-Allow-Origin"),
            "http://127.0.0.1:8080");
  EXPECT_EQ(Header(Fetch(kPrefix + "/a.css", "https://evil.test"), "Access-Control-Allow-Origin"), "(none)");
  unsetenv("KESTRIN_SERVICE_ORIGINS");
}

TEST_F(MathJaxHandler, MissingFileAndClimbingPaths) {
  Write("/../secret.js", "secret");
  Answer missing = Fetch(kPrefix + "/nothere.js");
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.length, 0);
  EXPECT_EQ(missing.mime, "application/javascript");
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
  EXPECT_FALSE(client::CreateMathJaxResourceHandler(url));
  ASSERT_EQ(system(("mkdir -p '" + client::MathJaxPackageFolder() + "' && touch '" + client::MathJaxPackageFolder() +
                    "/extract_over'").c_str()),
            0);
  EXPECT_TRUE(client::CreateMathJaxResourceHandler(url));
  EXPECT_FALSE(client::CreateMathJaxResourceHandler("https://other.test/?u=" + url));
  std::remove((client::MathJaxPackageFolder() + "/extract_over").c_str());
  EXPECT_FALSE(client::CreateMathJaxResourceHandler(url));
  unsetenv("KESTRIN_MATHJAX_BASE_URL");
}

TEST(CookieHelper, ParsesSevenFieldLinesOnly) {
  CookieRecord r = ParseCookieLine("d\tFALSE\t/\tFALSE\t0\ta\t1");
  EXPECT_EQ(r.name, "a");
  EXPECT_EQ(r.value, "1");
  EXPECT_EQ(r.domain, "d");
  EXPECT_EQ(r.path, "/");
  EXPECT_TRUE(r.has_expires);
  EXPECT_EQ(r.expires.year, 2200);
  EXPECT_EQ(r.expires.month, 4);
  EXPECT_EQ(r.expires.day_of_month, 11);
  EXPECT_EQ(r.expires.day_of_week, 5);
  EXPECT_EQ(ParseCookieLine("d\tFALSE\t/\tFALSE\t0\ta\t").value, "");
  EXPECT_EQ(ParseCookieLine("d\tFALSE\t/\tFALSE\t0\ta\t").name, "a");
  for (const char* bad : {"d\tFALSE\t/\tFALSE\t0\ta", "d\tFALSE\t/\tFALSE\t0\ta\t1\tx", ""}) {
    CookieRecord e = ParseCookieLine(bad);
    EXPECT_TRUE(e.name.empty() && e.value.empty() && e.domain.empty() && !e.has_expires);
  }
}

TEST(CookieHelper, ValueOfFirstMatchAndLogLineCount) {
  CookieLines lines = {"d\tFALSE\t/\tFALSE\t0\ta\tfirst", "six\tfields\t/\tFALSE\t0\t",
                       "d\tFALSE\t/\tFALSE\t0\ta\tsecond", "d\tFALSE\t/\tFALSE\t0\ttavrin_session\ts"};
  EXPECT_EQ(GetCookieValue(lines, "a"), "first");
  EXPECT_EQ(GetCookieValue(lines, "tavrin_session"), "s");
  EXPECT_EQ(GetCookieValue(lines, ""), "");
  EXPECT_EQ(GetCookieValue(lines, "A"), "");
  EXPECT_EQ(LogCookieList(lines), 4);
  EXPECT_EQ(LogCookieList(CookieLines()), 0);
  SetCookieListSource([lines] { return lines; });
  EXPECT_EQ(GetCookieValue("a"), "first");
  SetCookieListSource(nullptr);
  EXPECT_EQ(GetCookieValue("a"), "");
}

}  // namespace
