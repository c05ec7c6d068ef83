/*
 * Checks how HTTP results travel from a request client through two process-wide broadcasters to
 * their listeners, and what the classroom handler puts on the wire. The broadcaster tests mostly
 * call the singletons directly. The handler tests send real requests to a local server, and the
 * replies come back through HttpClientTvr into a recording listener. Callbacks may run on other
 * threads, so the recorders lock and the tests wait for a count. The singletons outlive each test,
 * so a listener has to be removed before it is destroyed, and the client that feeds it must be
 * gone by then.
 */
#include "HttpClientTvr.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "HttpHandler1V1Impl.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using report_test::GetJson;
using report_test::WaitFor;

// Records every response in order of arrival. The lock is needed because the test thread polls
// Count while a client thread may be adding.
struct Responses : HttpClientTvr::Delegate {
  void OnHttpResponse(httpclientDll::Response response) override {
    std::lock_guard<std::mutex> lock(mutex);
    got.push_back(std::move(response));
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size();
  }
  std::mutex mutex;
  std::vector<httpclientDll::Response> got;
};

// Progress and completion are kept apart. A completion is stored as "name:code", so one comparison
// checks the name, the status and that there was exactly one.
struct Downloads : HttpDownLoader::Delegate {
  void OnDownloadProgress(const httpclientDll::Request& request, int64_t total, int64_t now) override {
    std::lock_guard<std::mutex> lock(mutex);
    progress.push_back({request.name, total, now});
  }
  void OnDownloadComplete(const httpclientDll::Response& response) override {
    std::lock_guard<std::mutex> lock(mutex);
    complete.push_back(response.name + ":" + std::to_string(response.code));
  }
  struct Progress {
    std::string name;
    int64_t total, now;
  };
  std::mutex mutex;
  std::vector<Progress> progress;
  std::vector<std::string> complete;
};

TEST(BroadcasterTest, ListenersAddedTwiceAndRemovedOnce) {
  Responses a, b;
  HttpClientTvr* hub = HttpClientTvr::GetInstance();
  // The list doesn't merge duplicates: added twice, a hears the same broadcast twice and b once.
  hub->AddDelegate(&a);
  hub->AddDelegate(&a);
  hub->AddDelegate(&b);
  httpclientDll::Response response;
  response.name = "getIncentive";
  response.body = "x";
  hub->OnResponse(response);
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(b.Count(), 1u);
  // Each listener holds its own copy.
  a.got[0].body = "changed";
  EXPECT_EQ(a.got[1].body, "x");
  EXPECT_EQ(b.got[0].body, "x");

  // One removal drops both entries of a, so its count stays at 2 while b goes from 1 to 2.
  hub->RemoveDelegate(&a);
  hub->OnResponse(response);
  EXPECT_EQ(a.Count(), 2u);
  EXPECT_EQ(b.Count(), 2u);
  hub->RemoveDelegate(&b);
  hub->OnResponse(response);  // nobody listens: dropped
}

TEST(BroadcasterTest, UploadProgressReachesNobody) {
  Responses requests;
  Downloads downloads;
  HttpClientTvr::GetInstance()->AddDelegate(&requests);
  HttpDownLoader::GetInstance()->AddDelegate(&downloads);
  httpclientDll::Request request;
  // Called through the interface by which a request client sees its delegate. The first two calls
  // report an upload, the third a download to the request broadcaster; none may reach a listener.
  static_cast<httpclientDll::HttpClientDll::Delegate*>(HttpClientTvr::GetInstance())
      ->OnUploadProgress(request, 10, 5);
  static_cast<httpclientDll::HttpClientDll::Delegate*>(HttpDownLoader::GetInstance())
      ->OnUploadProgress(request, 10, 5);
  static_cast<httpclientDll::HttpClientDll::Delegate*>(HttpClientTvr::GetInstance())
      ->OnDownloadProgress(request, 10, 5);
  EXPECT_EQ(requests.Count(), 0u);
  EXPECT_TRUE(downloads.progress.empty());
  HttpClientTvr::GetInstance()->RemoveDelegate(&requests);
  HttpDownLoader::GetInstance()->RemoveDelegate(&downloads);
}

TEST(BroadcasterTest, DownloadProgressArrivesAsByteCounts) {
  testing_support::DevServer server;
  testing_support::TempDataRoot root;
  Downloads downloads;
  HttpDownLoader::GetInstance()->AddDelegate(&downloads);
  httpclientDll::HttpClientDll* client = httpclientDll::Create(HttpDownLoader::GetInstance(), 8);
  auto* request = new httpclientDll::Request;
  request->SetUrl(server.base_url() + "/files/size/3000000");
  request->SetMethod("GET");
  request->SetName("download_qr_code");
  request->SetTag("download_qr_code");
  request->SetDownloadPath(root.path() + "/big.bin");
  client->PostRequest(request);
  // The checks below read the recorder with no wait and no lock, so they depend on Destroy
  // returning only when the download is finished and its callbacks are over.
  httpclientDll::Destroy(client);
  HttpDownLoader::GetInstance()->RemoveDelegate(&downloads);

  ASSERT_EQ(downloads.complete, std::vector<std::string>{"download_qr_code:200"});
  ASSERT_FALSE(downloads.progress.empty());
  // How many reports arrive depends on how the data comes in, so only the last is checked: there
  // the bytes received equal the total of 3000000.
  const auto& last = downloads.progress.back();
  EXPECT_EQ(last.name, "download_qr_code");
  EXPECT_EQ(last.total, 3000000);
  EXPECT_EQ(last.now, 3000000);
}

// A listener removing itself on another thread waits for the broadcast in
// progress and is never called after its removal returned.
TEST(BroadcasterTest, RemoveWaitsForTheBroadcastInProgress) {
  // A listener that stays inside its callback until told to go on, which holds the broadcast open.
  // On leaving, it notes whether its removal had already returned, which must not happen.
  struct Slow : HttpClientTvr::Delegate {
    void OnHttpResponse(httpclientDll::Response) override {
      calls++;
      std::unique_lock<std::mutex> lock(mutex);
      entered = true;
      changed.notify_all();
      // Waiting gives up the mutex, so the test can take it to set release. The predicate covers a
      // wake-up without cause and a release set before the wait began.
      changed.wait(lock, [this] { return release; });
      if (removed.load()) removed_during_call = true;
    }
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    // Atomic, since the remover thread sets them without taking the mutex.
    std::atomic<bool> removed{false}, removing{false};
    bool removed_during_call = false;
  } slow;
  HttpClientTvr* hub = HttpClientTvr::GetInstance();
  hub->AddDelegate(&slow);
  // On its own thread, because the call doesn't return until the listener is released.
  std::thread broadcast([hub] { hub->OnResponse(httpclientDll::Response()); });
  {
    // The remover may start only once the callback has been entered. Otherwise the removal could
    // win the race and the test would show nothing.
    std::unique_lock<std::mutex> lock(slow.mutex);
    slow.changed.wait(lock, [&] { return slow.entered; });
  }
  std::thread remover([&] {
    // Set before the call, so it proves only that the thread is running, not that it is already
    // blocked. That is why the test sleeps a little after seeing it.
    slow.removing = true;
    hub->RemoveDelegate(&slow);
    slow.removed = true;
  });
  ASSERT_TRUE(WaitFor([&] { return slow.removing.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the remover reach the lock
  EXPECT_FALSE(slow.removed.load());
  {
    std::lock_guard<std::mutex> lock(slow.mutex);
    slow.release = true;
  }
  slow.changed.notify_all();
  // Both threads are joined before removed_during_call is read, as it is a plain bool written by
  // the broadcast thread.
  broadcast.join();
  remover.join();
  EXPECT_FALSE(slow.removed_during_call);
  // Sent after the removal has returned, so the count has to stay at the one call from before.
  hub->OnResponse(httpclientDll::Response());
  EXPECT_EQ(slow.calls.load(), 1);
}

#ifndef NDEBUG
// Built only where assertions are active. Each body runs in a child process, so neither the abort
// nor the listener left on the list touches the other tests.
TEST(BroadcasterDeathTest, ChangingTheListInsideItsCallbackAsserts) {
  struct Adder : HttpClientTvr::Delegate {
    // Runs in the middle of a broadcast, on the same thread that is going through the list.
    void OnHttpResponse(httpclientDll::Response) override { HttpClientTvr::GetInstance()->AddDelegate(this); }
  };
  struct Remover : HttpDownLoader::Delegate {
    void OnDownloadComplete(const httpclientDll::Response&) override {
      HttpDownLoader::GetInstance()->RemoveDelegate(this);
    }
  };
  // The last argument is a pattern searched for in the child's error output, so a crash for
  // another reason doesn't pass.
  EXPECT_DEATH(
      {
        Adder adder;
        HttpClientTvr::GetInstance()->AddDelegate(&adder);
        HttpClientTvr::GetInstance()->OnResponse(httpclientDll::Response());
      },
      "inside its broadcast");
  EXPECT_DEATH(
      {
        Remover remover;
        HttpDownLoader::GetInstance()->AddDelegate(&remover);
        HttpDownLoader::GetInstance()->OnResponse(httpclientDll::Response());
      },
      "inside its broadcast");
}
#endif

// Sends every operation through a real request client to the stand-in.
class HandlerTest : public ::testing::Test {
 protected:
  // The listener is added before the client exists, so no response can arrive unheard.
  void SetUp() override {
    HttpClientTvr::GetInstance()->AddDelegate(&responses_);
    RequestClient = httpclientDll::Create(HttpClientTvr::GetInstance(), 8);
  }
  // The reverse order of SetUp: the client goes first, so no callback is under way when the
  // listener is removed and responses_ is destroyed. The global is reset so that nothing finds the
  // old client.
  void TearDown() override {
    httpclientDll::Destroy(RequestClient);
    RequestClient = nullptr;
    HttpClientTvr::GetInstance()->RemoveDelegate(&responses_);
  }
  // The base address ends in a slash because operations are named without a leading one, as in
  // "getIncentive". Cookie and host are passed as whole header lines, not as bare values.
  HttpHandlerConfig Config(const std::string& session = "sess-1", const std::string& host = "Host:127.0.0.1") {
    return HttpHandlerConfig{"Cookie: tavrin_session=" + session, server_.base_url() + "/", host};
  }
  Json::Value Received() { return GetJson(server_, "/_test/business/received")["requests"]; }
  // Repeated headers are joined into one value, so a header sent twice fails the comparison
  // instead of hiding behind the other.
  static std::map<std::string, std::string> Headers(const Json::Value& entry) {
    std::map<std::string, std::string> headers;
    for (const auto& pair : entry["headers"]) headers[pair[0].asString()] += pair[1].asString();
    return headers;
  }

  testing_support::DevServer server_;
  Responses responses_;
};

// Bodies are compared as text, so both key order and value types matter. The keys stand in
// alphabetical order, as jsoncpp keeps them.
TEST_F(HandlerTest, EveryOperationSendsItsPathAndBody) {
  struct Case {
    std::function<void(HttpHandler1V1Impl&)> send;
    std::string path;
    std::string body;
    int tag;
  };
  // Some details are easy to break: uid is a number for addBean but a string for getChatUrl, which
  // also joins name and course, so "Tom" and "123" give "Tom-123". Operations without parameters
  // send the text null. Adding beans sends type 600, though the caller doesn't pass it. Only
  // setTmpData has a tag here, 7, and it must come back as the response's id.
  const Case cases[] = {
      {[](HttpHandler1V1Impl& h) { h.SetTmpData(7, "C1_TabList", "dmFsdWU="); }, "setTmpData",
       R"({"key":"C1_TabList","value":"dmFsdWU="})", 7},
      {[](HttpHandler1V1Impl& h) { h.GetTmpData("C1_TabList"); }, "getTmpData", R"({"key":"C1_TabList"})", 0},
      {[](HttpHandler1V1Impl& h) { h.AddBean(100234, 5, "C1"); }, "addBean",
       R"({"course_id":"C1","point":5,"type":600,"uid":100234})", 0},
      {[](HttpHandler1V1Impl& h) { h.OverCourse(1800, "C1"); }, "overCourse", R"({"course_id":"C1","course_time":1800})",
       0},
      {[](HttpHandler1V1Impl& h) { h.GetBeanOnCourse("C1"); }, "getBeanOnCourse", R"({"course_id":"C1"})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetConfig(); }, "config/getConfig", "null", 0},
      {[](HttpHandler1V1Impl& h) { h.GetTestPaperReportUrl("C1"); }, "getTestPaperReportUrl", R"({"course_id":"C1"})",
       0},
      {[](HttpHandler1V1Impl& h) { h.GetTestPaperUrl("C1", "math", "3", 60, 100234); }, "getTestPaperUrl",
       R"({"course_id":"C1","grade":"3","plan_time":60,"subject":"math","uid":"100234"})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetUploadQRCode(880001); }, "getUploadQRCode", R"({"room_id":880001})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetTeacherCoursewareInfo(); }, "getTeacherCoursewareInfo", "null", 0},
      {[](HttpHandler1V1Impl& h) { h.GetChatUrl(100234, "Tom", "123"); }, "qimo/getChatUrl",
       R"({"course_id":"123","nick_name":"Tom-123","uid":"100234"})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetTotalMsgCountByUid(100234, 1760000000123LL, "小明"); },
       "qimo/getTotalMsgCountByUid", R"({"nick_name":"小明","start_time":"1760000000123","uid":"100234"})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetIncentive("C1"); }, "getIncentive", R"({"course_id":"C1"})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetClassroomInfo(880001); }, "getClassroomInfo", R"({"room_id":880001})", 0},
      {[](HttpHandler1V1Impl& h) { h.CreateCourseSign("C1", 2, "mark", "http://x/p.png"); }, "CreateCourseSign",
       R"({"content":"mark","course_id":"C1","image_url":"http://x/p.png","role":2})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetQuickTalk(100234, 5001); }, "getQuickTalk", R"({"tid":5001,"uid":100234})", 0},
      {[](HttpHandler1V1Impl& h) { h.GetAvatarAndName(100234, 5001); }, "getAvatarAndName",
       R"({"tid":5001,"uid":100234})", 0},
      {[](HttpHandler1V1Impl& h) { h.RemindStudent("C1"); }, "remindStudent", R"({"course_id":"C1"})", 0},
      {[](HttpHandler1V1Impl& h) { h.SetIncentive(3, 1, "C1"); }, "setIncentive",
       R"({"course_id":"C1","num":3,"type":1})", 0},
      {[](HttpHandler1V1Impl& h) { h.QaImage(880001, "http://x/q.png"); }, "qaImage",
       R"({"img_url":"http://x/q.png","room_id":880001})", 0},
  };
  std::unique_ptr<HttpHandler1V1Impl> handler(CreateHttpHandler1V1Impl(Config()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Empties the server's record, so the single entry read below belongs to this operation.
    ASSERT_EQ(server_.Post("/_test/business/clear", ""), 200);
    // Responses pile up over the loop, so the wait is for one more than before, not for a fixed
    // number.
    size_t before = responses_.Count();
    c.send(*handler);
    ASSERT_TRUE(WaitFor([&] { return responses_.Count() == before + 1; }));
    Json::Value received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["path"].asString(), "/" + c.path);
    // The body on the wire ends in a newline after the JSON text.
    EXPECT_EQ(received[0]["body"].asString(), c.body + "\n");
    auto headers = Headers(received[0]);
    EXPECT_EQ(headers["Cookie"], "tavrin_session=sess-1");
    EXPECT_EQ(headers["Host"], "127.0.0.1");
    EXPECT_EQ(headers["Content-Type"], "application/json;charset=UTF-8");

    // Held while r refers into the vector, since adding an element could move its contents. It
    // ends with the loop body, so Count can take the same mutex in the next round.
    std::lock_guard<std::mutex> lock(responses_.mutex);
    const httpclientDll::Response& r = responses_.got.back();
    EXPECT_EQ(r.name, c.path);
    EXPECT_EQ(r.tag, "");
    EXPECT_EQ(r.id, c.tag);
    EXPECT_EQ(r.code, 200);
    Json::Value reply;
    ASSERT_TRUE(json_read::Parse(r.body, &reply)) << r.body;
    EXPECT_EQ(reply["statusCode"].asInt(), 0);
  }
}

TEST_F(HandlerTest, HeaderLines) {
  struct Case {
    std::string session, host_line, cookie, host;
  };
  const std::string own = "127.0.0.1:" + std::to_string(server_.port());
  // Line breaks are dropped from the header lines, so "s\r\nX-Evil: 1" becomes the single cookie
  // value "sX-Evil: 1" and starts no header of its own. With an empty host line, or "Host:"
  // without a value, the server sees its own address and port.
  const Case cases[] = {
      {"s\r\nX-Evil: 1", "Host:127.0.0.1\r\nX-Other: 2", "tavrin_session=sX-Evil: 1", "127.0.0.1X-Other: 2"},
      {"s", "", "tavrin_session=s", own},
      {"s", "Host:", "tavrin_session=s", own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_line);
    ASSERT_EQ(server_.Post("/_test/business/clear", ""), 200);
    size_t before = responses_.Count();
    std::unique_ptr<HttpHandler1V1Impl> handler(CreateHttpHandler1V1Impl(Config(c.session, c.host_line)));
    handler->RemindStudent("C1");
    ASSERT_TRUE(WaitFor([&] { return responses_.Count() == before + 1; }));
    Json::Value received = Received();
    ASSERT_EQ(received.size(), 1u);
    auto headers = Headers(received[0]);
    EXPECT_EQ(headers["Cookie"], c.cookie);
    EXPECT_EQ(headers["Host"], c.host);
    // Looks for the names as headers of their own; their text may appear only inside the cookie
    // and host values.
    EXPECT_EQ(headers.count("X-Evil"), 0u);
    EXPECT_EQ(headers.count("X-Other"), 0u);
  }
}

TEST_F(HandlerTest, UploadStoresTheFileByteForByte) {
  testing_support::TempDataRoot root;
  std::string content;
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, nulls and line
  // breaks included. At 70000 bytes the file is also longer than 65536.
  for (int i = 0; i < 70000; ++i) content.push_back(static_cast<char>(i * 7 % 256));
  const std::string path = root.path() + "/shot.png";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the upload reads it.
  std::ofstream(path, std::ios::binary) << content;

  std::unique_ptr<HttpHandler1V1Impl> handler(CreateHttpHandler1V1Impl(Config()));
  handler->CommonUploadFile(9, "chat_module", path);
  ASSERT_TRUE(WaitFor([&] { return responses_.Count() == 1; }));
  httpclientDll::Response r = responses_.got[0];
  EXPECT_EQ(r.name, "commonUploadFile");
  // For an upload the module name comes back as the tag and the number 9 as the id.
  EXPECT_EQ(r.tag, "chat_module");
  EXPECT_EQ(r.id, 9);
  EXPECT_EQ(r.code, 200);
  Json::Value reply;
  ASSERT_TRUE(json_read::Parse(r.body, &reply)) << r.body;
  std::string url = reply["data"]["url"].asString();
  const std::string base = server_.base_url();
  // The returned address must begin with the server's own. That part is then cut off, because Get
  // takes only the path.
  ASSERT_EQ(url.compare(0, base.size(), base), 0) << url;
  std::string served;
  EXPECT_EQ(server_.Get(url.substr(base.size()), &served), 200);
  // Compared as a condition, so a failure prints the size and not 70000 raw bytes.
  EXPECT_TRUE(served == content) << served.size();
}

TEST_F(HandlerTest, FailuresReachTheListenersUnchanged) {
  // Prepares the server for two kinds of failure: an HTTP error for one path, and for the other a
  // reply with status 200 whose JSON is cut short.
  ASSERT_EQ(server_.Post("/_test/business/fail?path=/getIncentive&mode=error500", ""), 200);
  ASSERT_EQ(server_.Post("/_test/business/fail?path=/getBeanOnCourse&mode=reply", "[1,2"), 200);
  std::unique_ptr<HttpHandler1V1Impl> handler(CreateHttpHandler1V1Impl(Config()));
  handler->GetIncentive("C1");
  // The second request goes out only after the first reply is in, which fixes the order of the two
  // entries checked below.
  ASSERT_TRUE(WaitFor([&] { return responses_.Count() == 1; }));
  handler->GetBeanOnCourse("C1");
  ASSERT_TRUE(WaitFor([&] { return responses_.Count() == 2; }));
  // An HTTP error arrives as an ordinary response with its code and body, and broken JSON is
  // passed on as received, so parsing and judging a reply is left to the listener.
  EXPECT_EQ(responses_.got[0].code, 500);
  EXPECT_NE(responses_.got[0].body.find("500 Internal Server Error"), std::string::npos);
  EXPECT_EQ(responses_.got[1].code, 200);
  EXPECT_EQ(responses_.got[1].body, "[1,2");
}

}  // namespace
