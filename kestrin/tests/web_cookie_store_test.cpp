// The login reply's cookies in the browser's own store: the cookie helper
// copies them, the cookie manager reads, finds and deletes them, and the
// service's pages see them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "cef/cef_cookie.h"
#include "web_browser/cookie_helper.h"
#include "testing/web_browser_fixture.h"

namespace {

using web_test::Close;
using web_test::Open;
using web_test::RecordingClient;
using web_test::Runtime;

// The visitor is let go once a visit is over, cookies or none.
struct VisitResult {
  // Guards the two fields below: they are written through Update and read under the signal's lock.
  cef_testing::Signal signal;
  std::vector<CefCookie> cookies;
  bool done = false;
};

// Reports the end of a visit from its destructor. It keeps a plain pointer into the caller's
// stack, so Read must not return before done is set.
class Collector : public CefCookieVisitor {
 public:
  explicit Collector(VisitResult* visit) : visit_(visit) {}
  ~Collector() override {
    // Runs when the last reference goes. An empty store never calls Visit, so this is the one
    // place that can end the wait in that case too.
    visit_->signal.Update([&] { visit_->done = true; });
  }
  bool Visit(const CefCookie& cookie, int, int, bool& delete_cookie) override {
    // Reading must leave the store as it is; returning true below asks for the next cookie.
    delete_cookie = false;
    visit_->signal.Update([&] { visit_->cookies.push_back(cookie); });
    return true;
  }

 private:
  VisitResult* visit_;
  IMPLEMENT_REFCOUNTING(Collector);
};

// name -> cookie; empty url: every cookie of the store.
std::map<std::string, CefCookie> Read(const std::string& url = "") {
  CefRefPtr<CefCookieManager> m = cef_cookie_manager_get_global_manager(nullptr);
  // Without a manager the result looks just like an empty store.
  if (!m) return {};
  VisitResult v;
  // No reference to the collector is kept here, because one would hold back its destructor and so
  // the done mark. The true argument includes HTTP-only cookies.
  bool started = url.empty() ? m->VisitAllCookies(new Collector(&v)) : m->VisitUrlCookies(url, true, new Collector(&v));
  EXPECT_TRUE(started);
  EXPECT_TRUE(v.signal.WaitFor([&] { return v.done; }));
  std::lock_guard<std::mutex> g(v.signal.lock());
  std::map<std::string, CefCookie> out;
  // Keyed by name alone: cookies that share a name but differ in domain or path become one entry,
  // so size() counts names.
  for (const auto& c : v.cookies) out[c.name.ToString()] = c;
  return out;
}

// The helper sets without a callback: wait until the store shows the
// cookies, each read being one round trip to it.
std::map<std::string, CefCookie> ReadUntil(const std::function<bool(const std::map<std::string, CefCookie>&)>& ok) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::map<std::string, CefCookie> got;
  // Reads at least once, and after 20 seconds hands back the last reading, so the caller's own
  // checks show what was missing.
  do {
    got = Read();
    if (ok(got)) break;
  } while (std::chrono::steady_clock::now() < deadline);
  return got;
}

class Deleted : public CefDeleteCookiesCallback {
 public:
  void OnComplete(int n) override {
    // Both values change in one update, so a waiter that sees done also sees the count.
    signal.Update([&] { count = n, done = true; });
  }
  cef_testing::Signal signal;
  int count = 0;
  bool done = false;
  IMPLEMENT_REFCOUNTING(Deleted);
};

// Blocks until the store has reported and returns how many cookies went. An empty url together
// with an empty name clears the whole store.
int Delete(const std::string& url, const std::string& name) {
  CefRefPtr<Deleted> cb = new Deleted();
  EXPECT_TRUE(cef_cookie_manager_get_global_manager(nullptr)->DeleteCookies(url, name, cb));
  EXPECT_TRUE(cb->signal.WaitFor([&] { return cb->done; }));
  return cb->count;
}

TEST(CookieStore, HelperCopiesTheListIntoTheStoreThatPagesSee) {
  const std::string host = "127.0.0.1";
  const std::string url = Runtime::server()->base_url() + "/";
  // Tab-separated fields: domain, subdomain flag, path, secure flag, expiry, name, value. Of the
  // seven lines, the two for "a" end as one cookie, and the session, six-field and nameless ones
  // give none, which leaves three.
  SetCookieListSource([] {
    return CookieLines{
        "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\tfirst",
        "127.0.0.1\tFALSE\t/\tTRUE\t2147483647\ttavrin_session\tsecret-session",
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tsix_fields",
        "127.0.0.1\tFALSE\t/\tFALSE\t1\texpired\tlong-gone",  // 1970, yet kept until 2200
        "other.example\tTRUE\t/bridge\tTRUE\t0\tpath_only\tp",
        "127.0.0.1\tFALSE\t/\tFALSE\t0\ta\tsecond",
        "\tFALSE\t/\tFALSE\t0\t\tno-name",
    };
  });
  SetBrowserCookies(host, url);
  // "a" may show "first" for a moment, so its final value is awaited and not just its name.
  auto got = ReadUntil([](const std::map<std::string, CefCookie>& c) {
    return c.count("a") && c.at("a").value.ToString() == "second" && c.count("expired") && c.count("path_only");
  });
  // Reset before the first assertion that can leave the test, so the list does not stay behind for
  // later code.
  SetCookieListSource(nullptr);

  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got.count("tavrin_session"), 0u) << "the session cookie is the web view's to set";
  EXPECT_EQ(got.count("six_fields"), 0u);
  // Must stop here on failure, since got["a"] would otherwise insert an empty cookie and hide the
  // cause.
  ASSERT_EQ(got.count("a"), 1u);
  EXPECT_EQ(got["a"].value.ToString(), "second");  // the later line overwrote the first
  for (const auto& kv : got) {
    const CefCookie& c = kv.second;
    EXPECT_EQ(c.domain.ToString(), host) << kv.first << ": the given domain, not the line's";
    // Holds for path_only as well, although its line has TRUE in the secure field.
    EXPECT_FALSE(c.secure) << kv.first;
    EXPECT_FALSE(c.httponly) << kv.first;
    ASSERT_TRUE(c.has_expires) << kv.first;
    // The lines' own expiry values, 0 and 1, are not used: each cookie gets Friday 11 April 2200,
    // with 5 as Friday when Sunday is 0.
    EXPECT_EQ(c.expires.year, 2200) << kv.first;
    EXPECT_EQ(c.expires.month, 4) << kv.first;
    EXPECT_EQ(c.expires.day_of_month, 11) << kv.first;
    EXPECT_EQ(c.expires.day_of_week, 5) << kv.first;
    EXPECT_EQ(c.expires.hour, 0) << kv.first;
  }
  EXPECT_EQ(got["path_only"].path.ToString(), "/bridge");
  EXPECT_EQ(got["a"].path.ToString(), "/");

  // The cookies the store sends to one address: the path rule holds.
  auto root = Read(url);
  EXPECT_EQ(root.count("a"), 1u);
  EXPECT_EQ(root.count("path_only"), 0u);
  // /bridge/x lies below /bridge and so matches, while the plain root address above does not.
  EXPECT_EQ(Read(url + "bridge/x").count("path_only"), 1u);

  // A service page reads them as the program's own requests would send them.
  CefRefPtr<RecordingClient> client = new RecordingClient();
  // The page itself is under /bridge, otherwise path_only would not be visible to it.
  ASSERT_TRUE(Open(client, Runtime::server()->base_url() + "/bridge/cookies.html"));
  ASSERT_TRUE(client->signal.WaitFor([&] { return !client->LoggedLocked("cookies").empty(); }));
  std::string seen = client->Logged("cookies")[0];
  EXPECT_NE(seen.find("a=second"), std::string::npos) << seen;
  EXPECT_NE(seen.find("path_only=p"), std::string::npos) << seen;
  EXPECT_NE(seen.find("expired=long-gone"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("tavrin_session"), std::string::npos) << seen;
  Close(client);

  // The store lives in the runtime's cache folder.
  struct stat st;
  // KESTRIN_DATA_ROOT has to be set, as a std::string cannot be built from a null pointer.
  std::string file = std::string(getenv("KESTRIN_DATA_ROOT")) + "/tvrjorvo_st/cefcache/Cookies";
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;

  // Deleting by name, then everything.
  EXPECT_EQ(Delete(url, "a"), 1);
  got = Read();
  EXPECT_EQ(got.count("a"), 0u);
  EXPECT_EQ(got.size(), 2u);
  // The next test counts the entries of this same global store, so it has to start empty.
  Delete("", "");
  EXPECT_TRUE(Read().empty());
}

TEST(CookieStore, CookiesThatDoNotFitTheAddressAreNotStored) {
  class Result : public CefSetCookieCallback {
   public:
    void OnComplete(bool ok) override {
      signal.Update([&] { success = ok, done = true; });
    }
    cef_testing::Signal signal;
    // Starts as true so that an expected refusal can only come from the callback.
    bool success = true;
    bool done = false;
    IMPLEMENT_REFCOUNTING(Result);
  };
  CefRefPtr<CefCookieManager> m = cef_cookie_manager_get_global_manager(nullptr);
  ASSERT_TRUE(m);
  struct Case {
    const char* url;
    const char* domain;
    const char* name;
    bool stored;
  } cases[] = {
      {"http://127.0.0.1:1/", "127.0.0.1", "fits", true},
      {"http://www.service.example/", "service.example", "parent_domain", true},
      {"http://127.0.0.1:1/", "other.example", "foreign", false},
      {"http://service.example/", "www.service.example", "child_domain", false},
      {"http://evilservice.example/", "service.example", "suffix_only", false},
      {"http://127.0.0.1:1/", "127.0.0.1", "", false},
  };
  for (const auto& c : cases) {
    CefRefPtr<Result> r = new Result();
    // True only means that the request was taken; whether the cookie was stored arrives in
    // OnComplete, so this holds for the refused cases too.
    ASSERT_TRUE(m->SetCookie(c.url, MakeBrowserCookie(c.name, "v", c.domain, "/"), r)) << c.name;
    ASSERT_TRUE(r->signal.WaitFor([&] { return r->done; })) << c.name;
    EXPECT_EQ(r->success, c.stored) << c.name;
  }
  auto got = Read();
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got.count("fits"), 1u);
  EXPECT_EQ(got.count("parent_domain"), 1u);
  // An address that cannot be parsed is refused by the return value at once, so no callback is
  // passed.
  EXPECT_FALSE(m->SetCookie("not a url", MakeBrowserCookie("x", "v", "", "/"), nullptr));
  Delete("", "");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Runtime());
  return RUN_ALL_TESTS();
}
