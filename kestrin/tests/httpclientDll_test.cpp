// The asynchronous HTTP client against the stand-in over real HTTP.
#include "common/httpclient/httpclientDll.h"

#include <curl/curl.h>
#include <json/json.h>

#include <map>

#include "http-helper/tests/download_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using namespace download_test;
using httpclientDll::FormPart;
using httpclientDll::HttpClientDll;
using httpclientDll::Request;
using httpclientDll::RequestBody;
using httpclientDll::Response;

// Collects the client's callbacks for the test's thread to wait on. One mutex guards all the maps,
// which are keyed by request id, and each callback wakes the waiters after storing.
class Recorder : public HttpClientDll::Delegate {
 public:
  void OnResponse(Response response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second response with the same id replaces the first and does not raise the count, so
    // requests sharing a Recorder need different ids.
    responses_[response.id] = response;
    cv_.notify_all();
  }
  void OnDownloadProgress(Request request, double total, double now) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the latest report is kept, total first, so after a finished transfer the pair shows its
    // final state.
    downloads_[request.id] = {total, now};
    download_paths_[request.id] = request.download_path;
    cv_.notify_all();
  }
  void OnUploadProgress(Request request, double total, double now) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uploads_[request.id] = {total, now};
    cv_.notify_all();
  }

  // Counts the responses since the Recorder was made, not the new ones; a caller waiting for the
  // next one adds to count().
  bool WaitForResponses(size_t count) {
    return WaitUntil(mutex_, cv_, [&] { return responses_.size() >= count; });
  }
  bool WaitForDownloadStarted(const std::vector<int>& ids) {
    return WaitUntil(mutex_, cv_, [&] {
      for (int id : ids) {
        // An id without a report yet gets a zero pair here, which reads as not started.
        if (downloads_[id].second <= 0) return false;
      }
      return true;
    });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return responses_.size();
  }
  Response response(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An id without a response gives a default record, so wait for the response before asking.
    return responses_[id];
  }
  bool has_upload(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looks without inserting. upload() does insert, so for the same id this has to be asked
    // first.
    return uploads_.count(id) != 0;
  }
  std::pair<double, double> upload(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads_[id];
  }
  std::pair<double, double> download(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloads_[id];
  }
  std::string download_path(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return download_paths_[id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, Response> responses_;
  std::map<int, std::pair<double, double>> downloads_;
  std::map<int, std::string> download_paths_;
  std::map<int, std::pair<double, double>> uploads_;
};

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

class HttpClientDllTest : public ::testing::Test {
 protected:
  // One server serves the whole suite and its hit counts add up across tests. Tests that check
  // Hits therefore use a path of their own, such as size 12, 13, 14 or 15.
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { client_ = httpclientDll::Create(&delegate_, 3); }
  // Runs before delegate_ is destroyed, so the client can still deliver to it. A test that has
  // destroyed the client itself sets client_ to null, which Destroy accepts.
  void TearDown() override { httpclientDll::Destroy(client_); }

  std::string Url(const std::string& path) const { return server_->base_url() + path; }
  std::string Path(const std::string& name) const { return root_.path() + "/" + name; }

  // An empty download_path makes the client keep the body in memory. The client frees the request
  // once it is posted.
  Request* Get(int id, const std::string& path, const std::string& download_path = "") {
    auto* request = new Request;
    request->SetId(id);
    request->SetName("js_download_task");
    request->SetTag("module");
    request->SetUrl(Url(path));
    request->SetMethod("GET");
    request->SetDownloadPath(download_path);
    return request;
  }
  // The method is passed on unchanged, so tests can try odd spellings, and body may be null. The
  // request owns the body.
  Request* Post(int id, const std::string& path, const std::string& method, RequestBody* body) {
    auto* request = new Request;
    request->SetId(id);
    request->SetUrl(Url(path));
    request->SetMethod(method);
    request->SetBody(body);
    return request;
  }
  static RequestBody* Json(const std::string& data) {
    // Kind 0 is the plain data body; kinds 1 and 2 are the multipart forms.
    auto* body = new RequestBody(0);
    body->SetData(data);
    return body;
  }
  Response Perform(Request* request) {
    // Read before posting, because afterwards the request belongs to the client and may already be
    // freed.
    int id = request->id;
    // Taken before posting as well: a quick response would otherwise be counted here, and the wait
    // would look for one more.
    size_t before = delegate_.count();
    client_->PostRequest(request);
    EXPECT_TRUE(delegate_.WaitForResponses(before + 1));
    return delegate_.response(id);
  }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  Recorder delegate_;
  HttpClientDll* client_ = nullptr;
};

testing_support::DevServer* HttpClientDllTest::server_ = nullptr;

TEST_F(HttpClientDllTest, GetIntoMemoryCopiesTheRequestFields) {
  Response r = Perform(Get(1, "/files/size/5000"));
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.body, Pattern(5000));
  EXPECT_EQ(r.name, "js_download_task");
  EXPECT_EQ(r.tag, "module");
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.url, Url("/files/size/5000"));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.download_path, "");
  EXPECT_TRUE(r.cookies.empty());
}

TEST_F(HttpClientDllTest, GetIntoMemoryDoesNotFollowRedirects) {
  Response r = Perform(Get(1, "/files/redirect/1?to=/files/size/31"));
  EXPECT_EQ(r.code, 302);
  EXPECT_EQ(r.body, "redirect 1");
  // The 302 is handed back as the result, and its target must not have been requested.
  EXPECT_EQ(Hits(*server_, "/files/size/31"), 0);
}

TEST_F(HttpClientDllTest, DownloadFollowsRedirectsAndKeepsTheirCookies) {
  const std::string path = Path("d.bin");
  Response r = Perform(Get(2, "/files/redirect/3?to=/files/size/200000", path));
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.download_path, path);
  EXPECT_EQ(ReadAll(path), Pattern(200000));
  // Each cookie is a line of tab-separated fields ending in name and value. Joining the lines lets
  // the search find all three hops in whatever order they come.
  std::string cookies;
  for (const auto& line : r.cookies) cookies += line + "\n";
  for (const char* name : {"\thop3\t1", "\thop2\t1", "\thop1\t1"}) EXPECT_NE(cookies.find(name), std::string::npos);
  EXPECT_EQ(delegate_.download(2), std::make_pair(200000.0, 200000.0));
  EXPECT_EQ(delegate_.download_path(2), path);
}

TEST_F(HttpClientDllTest, RedirectsToOtherThanHttpAreRefused) {
  int id = 20;
  for (const char* to : {"ftp", "file"}) {
    SCOPED_TRACE(to);
    const std::string path = Path(std::string("to-") + to);
    Response r = Perform(Get(id++, std::string("/files/redirect_to/") + to, path));
    // The libcurl error number stands in code, where an HTTP status would otherwise be.
    EXPECT_EQ(r.code, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_EQ(ReadAll(path), "");
  }
}

TEST_F(HttpClientDllTest, DownloadedErrorPageStaysOnDisk) {
  const std::string path = Path("404.html");
  Response r = Perform(Get(3, "/files/status/404", path));
  // An HTTP error status is still a completed transfer, so code holds 404 and the page is saved
  // like any download.
  EXPECT_EQ(r.code, 404);
  EXPECT_EQ(ReadAll(path), "status page 404");
  EXPECT_EQ(r.download_path, path);
  EXPECT_EQ(r.url, Url("/files/status/404"));
}

TEST_F(HttpClientDllTest, FailuresBeforeAndDuringTheTransfer) {
  // The target's parent folder does not exist, so the request fails before anything is sent: code
  // is -1, the text is in error and the server sees no hit. Failures during the transfer instead
  // put libcurl's text in body and leave error empty.
  Response no_file = Perform(Get(4, "/files/size/12", Path("no/folder/x")));
  EXPECT_EQ(no_file.code, -1);
  EXPECT_EQ(no_file.error, "Failed to create file on the disk");
  EXPECT_EQ(no_file.body, "");
  EXPECT_EQ(no_file.download_path, Path("no/folder/x"));
  EXPECT_EQ(Hits(*server_, "/files/size/12"), 0);

  Request* slow = Get(5, "/files/stall?seconds=20");
  // One second against a stall of twenty, so the client gives up first.
  slow->SetTimeout(1);
  Response timed_out = Perform(slow);
  EXPECT_EQ(timed_out.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(timed_out.body, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
  EXPECT_EQ(timed_out.error, "");
  EXPECT_TRUE(timed_out.cookies.empty());

  // A full disk is a failed transfer, not a 200 with a cut file.
  Response full = Perform(Get(6, "/files/size/300000", "/dev/full"));
  // /dev/full opens normally but refuses writes for lack of space, so the failure comes in the
  // transfer and not when the file is created.
  EXPECT_EQ(full.code, CURLE_WRITE_ERROR);
  EXPECT_EQ(full.body, curl_easy_strerror(CURLE_WRITE_ERROR));
}

// Everything but an exact "GET" is a POST carrying its body.
TEST_F(HttpClientDllTest, MethodsAndJsonBodies) {
  struct Case {
    std::string method;
    RequestBody* body;
    std::string sent;
  };
  // The explicit length 14 keeps the null and the tail inside the string: 9 characters of JSON,
  // the null and 4 more. Only the 9 before the null are sent. A null body still makes a POST, with
  // nothing in it.
  std::vector<Case> cases = {
      {"POST", Json("{\"a\":1}"), "{\"a\":1}"},
      {"get", Json("{\"lower\":true}"), "{\"lower\":true}"},
      {"PUT", Json("{\"put\":1}"), "{\"put\":1}"},
      {"POST", Json(std::string("{\"cut\":1}\0tail", 14)), "{\"cut\":1}"},
      {"POST", nullptr, ""},
  };
  int id = 10;
  for (Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.sent);
    Request* request = Post(id, "/files/echo", c.method, c.body);
    request->AddHeader("Cookie: tavrin_session=s1");
    request->AddHeader("X-Extra: two");
    Response r = Perform(request);
    EXPECT_EQ(r.code, 200);
    Json::Value echo = ParseJson(r.body);
    EXPECT_EQ(echo["method"].asString(), "POST");
    EXPECT_EQ(echo["content_type"].asString(), "application/json;charset=UTF-8");
    EXPECT_EQ(echo["body"].asString(), c.sent);
    EXPECT_EQ(echo["headers"]["Cookie"].asString(), "tavrin_session=s1");
    EXPECT_EQ(echo["headers"]["X-Extra"].asString(), "two");
    // Plain data bodies report no upload progress.
    EXPECT_FALSE(delegate_.has_upload(id));
    ++id;
  }
}

TEST_F(HttpClientDllTest, MultipartFormsWithAndWithoutUploadProgress) {
  const std::string file = Path("page.png");
  const std::string content = Pattern(70000);
  WriteAll(file, content);
  // Both kinds send the same form, but only kind 1 reports upload progress. The ids become 21 and
  // 22.
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    auto* body = new RequestBody(kind);
    body->AddPart(FormPart(0, "course_id", "c-9"));
    body->AddPart(FormPart("file", file));
    Response r = Perform(Post(20 + kind, "/files/echo", "POST", body));
    ASSERT_EQ(r.code, 200);
    Json::Value echo = ParseJson(r.body);
    EXPECT_EQ(echo["fields"]["course_id"].asString(), "c-9");
    ASSERT_EQ(echo["files"].size(), 1u);
    EXPECT_EQ(echo["files"][0]["name"].asString(), "file");
    // Only the last part of the path is sent as the file name, not the local folder.
    EXPECT_EQ(echo["files"][0]["filename"].asString(), "page.png");
    EXPECT_EQ(echo["files"][0]["size"].asUInt64(), content.size());
    // libcurl can add an Expect header to larger posts and then wait for the server's go-ahead;
    // this client must not send it.
    EXPECT_FALSE(echo["headers"].isMember("Expect"));
    EXPECT_NE(echo["content_type"].asString().find("multipart/form-data"), std::string::npos);
    EXPECT_EQ(delegate_.has_upload(20 + kind), kind == 1);
  }
  std::pair<double, double> upload = delegate_.upload(21);
  // The total covers the boundaries and the text field too, so it exceeds the file's 70000 bytes.
  EXPECT_GT(upload.first, 70000.0);
  EXPECT_EQ(upload.second, upload.first);
}

TEST_F(HttpClientDllTest, CookiesBelongToOneTransfer) {
  Response first = Perform(Post(30, "/files/echo?cookie=sid&value=abc", "POST", Json("{}")));
  ASSERT_EQ(first.cookies.size(), 1u);
  EXPECT_NE(first.cookies[0].find("\tsid\tabc"), std::string::npos);
  EXPECT_EQ(first.cookies[0].rfind("127.0.0.1\t", 0), 0u);
  // The same client posts again. A cookie store shared between transfers would show up as a Cookie
  // header in the echo.
  Response second = Perform(Post(31, "/files/echo", "POST", Json("{}")));
  EXPECT_FALSE(ParseJson(second.body)["headers"].isMember("Cookie"));
  EXPECT_TRUE(second.cookies.empty());
}

TEST_F(HttpClientDllTest, CancelPendingDropsOnlyTheWaitingRequests) {
  // One slow download for each of the three workers: 20 chunks at 20 ms apart keep each busy for
  // about 0.4 seconds.
  for (int id = 1; id <= 3; ++id) {
    client_->PostRequest(Get(id, "/files/slow/20000?chunk=1000&delay_ms=20", Path("run" + std::to_string(id))));
  }
  for (int id = 4; id <= 8; ++id) client_->PostRequest(Get(id, "/files/size/13?waiting"));
  // All three must have received data before the cancel. Otherwise one could still be waiting in
  // the queue and be dropped with the rest.
  ASSERT_TRUE(delegate_.WaitForDownloadStarted({1, 2, 3}));
  client_->CancelPending();
  ASSERT_TRUE(delegate_.WaitForResponses(3));
  // Destroyed before the counts are read, so a request that wrongly survived the cancel would have
  // been delivered by now.
  httpclientDll::Destroy(client_);
  client_ = nullptr;
  EXPECT_EQ(delegate_.count(), 3u);
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(delegate_.response(id).code, 200);
  EXPECT_EQ(Hits(*server_, "/files/size/13"), 0);
}

TEST_F(HttpClientDllTest, DestroyDeliversEveryAcceptedRequestFirst) {
  Recorder delegate;
  // With a single worker, most of the six are normally still queued when Destroy is called, so it
  // has to work through the queue before it returns.
  HttpClientDll* client = httpclientDll::Create(&delegate, 1);
  for (int id = 1; id <= 6; ++id) client->PostRequest(Get(id, "/files/size/1000?drain"));
  httpclientDll::Destroy(client);
  EXPECT_EQ(delegate.count(), 6u);
  for (int id = 1; id <= 6; ++id) EXPECT_EQ(delegate.response(id).body, Pattern(1000));
}

TEST_F(HttpClientDllTest, ClientWithoutWorkersOrDelegate) {
  Recorder delegate;
  // Without workers nothing takes requests from the queue, so Destroy must not wait for them to be
  // performed.
  HttpClientDll* idle = httpclientDll::Create(&delegate, 0);
  for (int id = 1; id <= 3; ++id) idle->PostRequest(Get(id, "/files/size/14?idle"));
  httpclientDll::Destroy(idle);  // frees them unperformed
  EXPECT_EQ(delegate.count(), 0u);
  EXPECT_EQ(Hits(*server_, "/files/size/14"), 0);

  HttpClientDll* silent = httpclientDll::Create(nullptr, 1);
  silent->PostRequest(Get(1, "/files/size/15?silent"));
  httpclientDll::Destroy(silent);
  // Without a delegate there is no response to look at, so the server's hit count shows that the
  // transfer took place.
  EXPECT_EQ(Hits(*server_, "/files/size/15"), 1);
  httpclientDll::Destroy(nullptr);
}

TEST(HttpClientDllRecordsTest, RequestCopiesOwnTheirBody) {
  Request original;
  auto* body = new RequestBody(1);
  body->AddPart(FormPart(0, "a", "b"));
  original.SetBody(body);
  original.AddHeader("X: 1");
  Request copy(original);
  ASSERT_NE(copy.body, nullptr);
  // Both requests free their body, so a shared pointer would be freed twice.
  EXPECT_NE(copy.body, original.body);
  EXPECT_EQ(copy.body->parts[0].value, "b");
  EXPECT_EQ(copy.headers, original.headers);
  // Neither method nor timeout was set above: these are the defaults, POST and 30.
  EXPECT_EQ(copy.method, "POST");
  EXPECT_EQ(copy.timeout, 30);
  copy = original;  // reassignment frees the old copy
  EXPECT_NE(copy.body, original.body);
}

}  // namespace
