// Asynchronous business requests against the stand-in: delivery to the
// window, failure texts, cookies, uploads, failure tracking and shutdown.
#include "HttpRequestWrapper.h"

#include <kavmo/kavmo.h>

#include <cstdio>
#include <fstream>

#include "common/json_writer.h"
#include "http_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using http_test::ResponseWindow;

// The sign-in body as the login window sends it: the digest, never the
// password.
std::string HttpBusinessLoginBody(const std::string& phone, const std::string& password) {
  // The masking test further down looks for this phone number, this digest and the "passwd" key in
  // the tracked text, so a change to the body affects that test too.
  Json::Value body;
  body["phone_no"] = phone;
  body["passwd"] = CalcMd5Hex(password.data(), static_cast<int>(password.size()));
  return WriteJsonCompact(body);
}

// One server serves the whole suite and its request log is cleared before each test, so tests can
// compare exact request counts. g_cookie_list is global and is not reset here; a test that depends
// on it must clear it itself.
class HttpRequestWrapperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server().Post("/_test/business/clear", ""); }
  static testing_support::DevServer& server() { return *server_; }

  std::string Url(const std::string& path) const { return server().base_url() + path; }

  // Posts one JSON request and waits for its result.
  HttpRequestResult PostOne(const std::string& path, const std::string& body, int timeout = 10,
                            std::vector<std::string> headers = {}) {
    // The window is local and has to stay alive until the result arrives, hence the wait before
    // returning. If nothing arrives, the caller gets an empty result and the failure is already
    // recorded. The request id is the same for every path, so the cookie refill seen after
    // "/login" can't depend on RSP_FLAG_LOGIN.
    ResponseWindow window;
    EXPECT_TRUE(HttpRequestWrapper::PostJsonAsync(Url(path), body, headers, timeout, window.hwnd(),
                                                  WM_HTTP_RESPONSE, RSP_FLAG_GET_CONFIG, 0));
    auto got = window.WaitFor(1);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? HttpRequestResult() : got[0].result;
  }

  static testing_support::DevServer* server_;
};

testing_support::DevServer* HttpRequestWrapperTest::server_ = nullptr;

TEST_F(HttpRequestWrapperTest, JsonPostReachesTheWindowWithItsIdsAndTheServerGetsItsLines) {
  ResponseWindow window;
  // The line break at the end is deliberate: the server must receive the body byte for byte.
  std::string body = "{\"cur_version\":\"3.6.2.15\",\"phone_no\":\"\"}\n";
  // Header lines are given whole, with or without a space after the colon. The cookie with an
  // empty value must be sent as well, not dropped.
  std::vector<std::string> lines = {"Cookie: tavrin_session=", "logid: 42", "ClientVersion:PcStudent-3.6.2.15"};
  ASSERT_TRUE(HttpRequestWrapper::PostJsonAsync(Url("/checkVersion"), body, lines, 5, window.hwnd(),
                                                WM_HTTP_RESPONSE, RSP_FLAG_CHECK_VERSION, 77));
  auto got = window.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  const HttpRequestResult& r = got[0].result;
  // The request id comes back both as wparam and inside the result, and the user value 77 returns
  // unchanged, so one window can tell several replies apart.
  EXPECT_EQ(got[0].wparam, WPARAM{RSP_FLAG_CHECK_VERSION});
  EXPECT_EQ(r.request_id, RSP_FLAG_CHECK_VERSION);
  EXPECT_EQ(r.window, window.hwnd());
  // Pins WM_HTTP_RESPONSE to its number, so changing the constant shows up here.
  EXPECT_EQ(r.message, UINT{2066});
  EXPECT_EQ(r.user_value, 77);
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.error_text, "");
  EXPECT_EQ(r.http_status, 200);
  Json::Value reply;
  ASSERT_TRUE(json_read::Parse(r.body, &reply));
  EXPECT_TRUE(reply["success"].asBool());

  Json::Value requests = http_test::ReceivedRequests(server());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"].asString(), body);
  // The caller gave no content type, so this line is added by the wrapper. Comparing with a
  // one-element list also proves that it is sent only once.
  EXPECT_EQ(http_test::HeaderValues(requests[0], "Content-Type"),
            std::vector<std::string>{"application/json;charset=UTF-8"});
  EXPECT_EQ(http_test::HeaderValues(requests[0], "logid"), std::vector<std::string>{"42"});
  EXPECT_EQ(http_test::HeaderValues(requests[0], "ClientVersion"), std::vector<std::string>{"PcStudent-3.6.2.15"});
  EXPECT_EQ(http_test::HeaderValues(requests[0], "Cookie"), std::vector<std::string>{"tavrin_session="});
}

TEST_F(HttpRequestWrapperTest, FailuresAndOddRepliesAsTheWindowSeesThem) {
  std::string closed = "http://127.0.0.1:" + std::to_string(http_test::ClosedPort()) + "/login";
  // success says that the transfer completed, not that the server was content: a 500 page and a
  // body that isn't JSON both count as success with no error text. Only when no reply arrives is
  // success false, with HTTP status 0 and a message for the user.
  struct Case {
    std::string url;
    int timeout;
    bool success;
    std::string error_text;
    int http_status;
    std::string body_start;
  } cases[] = {
      {Url("/_test/business/stall?ms=5000"), 1, false, "网络请求超时,请稍后重试！", 0, ""},
      {closed, 5, false, "网络请求错误，请检查网络后重试！", 0, ""},
      {Url("/_test/business/error500"), 5, true, "", 500, "<html>"},
      {Url("/_test/business/not_json"), 5, true, "", 200, "this is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ResponseWindow window;
    ASSERT_TRUE(HttpRequestWrapper::PostJsonAsync(c.url, "{}\n", {}, c.timeout, window.hwnd(), WM_HTTP_RESPONSE,
                                                  RSP_FLAG_LOGIN, 0));
    auto got = window.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.success, c.success);
    EXPECT_EQ(got[0].result.error_text, c.error_text);
    EXPECT_EQ(got[0].result.http_status, c.http_status);
    // Compares only the beginning of the body, so an empty body_start accepts whatever is there.
    EXPECT_EQ(got[0].result.body.compare(0, c.body_start.size(), c.body_start), 0) << got[0].result.body;
  }
}

TEST_F(HttpRequestWrapperTest, AWindowGoneBeforeTheReplyGetsNothing) {
  ResponseWindow window;
  // The server holds its reply for 300 ms, which leaves time to destroy the window while the
  // request is still running.
  ASSERT_TRUE(HttpRequestWrapper::PostJsonAsync(Url("/_test/business/stall?ms=300"), "{}\n", {}, 10, window.hwnd(),
                                                WM_HTTP_RESPONSE, RSP_FLAG_GET_CONFIG, 0));
  window.Destroy();
  // StopAll would abort the transfer; wait for it to end on its own.
  ASSERT_TRUE(testing_support::PumpUntil([] { return HttpRequestWrapper::RunningCount() == 0; },
                                         std::chrono::seconds(20)));
  // A record posted to the dead window would stay unfreed: LeakSanitizer
  // reports it at exit.
  EXPECT_TRUE(window.WaitFor(0).empty());
}

TEST_F(HttpRequestWrapperTest, OnlyCompletedLoginTransfersRefillTheCookieList) {
  // The list is shared by the process, so entries from earlier logins are removed first.
  g_cookie_list.clear();
  std::string wrong = HttpBusinessLoginBody("13800000001", "not-the-password");
  HttpRequestResult failed = PostOne("/login", wrong);
  // Success even though the password is wrong: the refusal is an ordinary reply.
  ASSERT_TRUE(failed.success);
  // A refused sign-in still completes: the list is refilled, with nothing.
  EXPECT_TRUE(g_cookie_list.empty());

  HttpRequestResult ok = PostOne("/login", HttpBusinessLoginBody("13800000001", "kestrin-student"));
  ASSERT_TRUE(ok.success) << ok.error_text;
  ASSERT_EQ(g_cookie_list.size(), 1u);
  // The entry is a tab-separated line; the tabs on both sides make sure the whole cookie name
  // matches and not part of a longer one.
  EXPECT_NE(g_cookie_list[0].find("\ttavrin_session\t"), std::string::npos) << g_cookie_list[0];
  std::vector<std::string> after_login = g_cookie_list;

  // The stand-in only answers init data for a known session: the cookie
  // went along from the shared store.
  HttpRequestResult init = PostOne("/getInitData", " ");
  Json::Value reply;
  ASSERT_TRUE(json_read::Parse(init.body, &reply)) << init.body;
  EXPECT_TRUE(reply["success"].asBool()) << init.body;
  EXPECT_EQ(g_cookie_list, after_login);

  std::string closed = "http://127.0.0.1:" + std::to_string(http_test::ClosedPort()) + "/login";
  ResponseWindow window;
  ASSERT_TRUE(HttpRequestWrapper::PostJsonAsync(closed, "{}\n", {}, 5, window.hwnd(), WM_HTTP_RESPONSE,
                                                RSP_FLAG_LOGIN, 0));
  // The failed result is awaited before the list is compared. As this login never reached a
  // server, the cookies of the earlier one must survive.
  ASSERT_EQ(window.WaitFor(1).size(), 1u);
  EXPECT_EQ(g_cookie_list, after_login);
}

TEST_F(HttpRequestWrapperTest, UploadSendsEveryPartItCanAndLeavesOutAMissingFile) {
  testing_support::TempDataRoot root;
  std::string file = root.path() + "/notes.txt";
  std::ofstream(file, std::ios::binary) << "page one";
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a". It shows that form values are sent by length.
  std::string binary("a\0b", 3);
  // In each part the third member selects the source: false sends the second member as the value,
  // true reads the file named by the fourth. The unreadable file is skipped without failing the
  // upload, so three of the four parts arrive.
  std::vector<HttpRequestWrapper::FormPart> parts = {
      {"course_id", "C1", false, ""},
      {"raw", binary, false, ""},
      {"missing", "", true, root.path() + "/no-such-file"},
      {"file", "", true, file},
  };
  ResponseWindow window;
  ASSERT_TRUE(HttpRequestWrapper::UploadFileAsync(Url("/_test/business/accept"), {"logid: 1"}, parts, 10,
                                                  window.hwnd(), WM_HTTP_RESPONSE, RSP_FLAG_UPLOAD_PDF, 5));
  auto got = window.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].result.success) << got[0].result.error_text;
  EXPECT_EQ(got[0].result.user_value, 5);
  Json::Value reply;
  ASSERT_TRUE(json_read::Parse(got[0].result.body, &reply));
  const Json::Value& received = reply["data"]["parts"];
  ASSERT_EQ(received.size(), 3u) << got[0].result.body;
  // Indexed by name, so the order in which the parts arrive doesn't matter. A part that didn't
  // arrive reads as an empty string and fails its comparison.
  std::map<std::string, Json::Value> by_name;
  for (const auto& part : received) by_name[part["name"].asString()] = part;
  EXPECT_EQ(by_name["course_id"]["content"].asString(), "C1");
  EXPECT_EQ(by_name["raw"]["content"].asString(), binary);
  EXPECT_EQ(by_name["file"]["content"].asString(), "page one");
  EXPECT_EQ(by_name["file"]["filename"].asString(), "notes.txt");
  // Uses count because looking the name up with brackets would insert it.
  EXPECT_EQ(by_name.count("missing"), 0u);

  Json::Value requests = http_test::ReceivedRequests(server());
  ASSERT_EQ(requests.size(), 1u);
  // An Expect header would ask the server for a go-ahead before the body is sent; the upload must
  // go out without one.
  EXPECT_TRUE(http_test::HeaderValues(requests[0], "Expect").empty());
  EXPECT_EQ(http_test::HeaderValues(requests[0], "logid"), std::vector<std::string>{"1"});
}

TEST_F(HttpRequestWrapperTest, StopAllAbortsTransfersInFlightAndJoinsTheirThreads) {
  ResponseWindow window;
  // Each reply is held for 30 seconds and each request may wait 60, so none of them ends by itself
  // during the test and only StopAll can finish them.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(HttpRequestWrapper::PostJsonAsync(Url("/_test/business/stall?ms=30000"), "{}\n", {}, 60,
                                                  window.hwnd(), WM_HTTP_RESPONSE, RSP_FLAG_GET_CONFIG, i));
  }
  // The stalls have reached the server once all three are logged.
  ASSERT_TRUE(testing_support::PumpUntil([] { return http_test::ReceivedRequests(server()).size() == 3; },
                                         std::chrono::seconds(20)));
  // Returns only after the worker threads have ended, so the count can be checked at once, without
  // pumping messages.
  HttpRequestWrapper::StopAll();
  EXPECT_EQ(HttpRequestWrapper::RunningCount(), 0u);
  // Aborted requests still post a result each, with the same text as a refused connection. Code
  // waiting for a reply therefore hears about the stop.
  auto got = window.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    EXPECT_FALSE(r.result.success);
    EXPECT_EQ(r.result.error_text, "网络请求错误，请检查网络后重试！");
  }
  // Requests work again after the stop.
  EXPECT_TRUE(PostOne("/checkVersion", "{}\n").success);
}

// The tracking events the tracker delivered to the stand-in, as the JSON
// texts the requests handed it.
std::vector<Json::Value> TrackedTexts(const testing_support::DevServer& server) {
  std::string body;
  EXPECT_EQ(server.Get("/_test/tracking/events", &body), 200);
  Json::Value value;
  EXPECT_TRUE(json_read::Parse(body, &value));
  std::vector<Json::Value> texts;
  for (const auto& event : value["events"]) {
    // The server returns everything the tracker sent; entries with another step are not from
    // failed requests and would upset the count.
    if (event["step"].asInt() != 850) continue;
    Json::Value text;
    // The text member is itself a string holding JSON, so it needs a second parse.
    EXPECT_TRUE(json_read::Parse(event["text"].asString(), &text)) << event["text"].asString();
    texts.push_back(text);
  }
  return texts;
}

TEST_F(HttpRequestWrapperTest, FailedJsonRequestsAreTrackedWithoutSecrets) {
  // A server of its own keeps the tracking events apart from the business requests. The address
  // has to be in the settings before the tracker starts.
  testing_support::DevServer tracking_server;
  Kavmo::SdkSettings settings = Kavmo::GetSdkSettings();
  settings.track_url = tracking_server.base_url() + "/tracking";
  Kavmo::SetSdkSettings(settings);
  Kavmo::CTrack* track = Kavmo::CTrack::GetInstance();
  ASSERT_TRUE(track->Start());

  std::string login = HttpBusinessLoginBody("13800000001", "wrong");
  PostOne("/checkVersion", "{}\n");                          // statusCode 0: not tracked
  PostOne("/_test/business/status?code=3&msg=busy", "{\"a\":1}\n");
  PostOne("/_test/business/not_json", "{}\n");
  PostOne("/_test/business/error500", "{}\n");
  PostOne("/login", login);
  // Must come before the events are read, since they are fetched once, without waiting for late
  // arrivals.
  track->Stop();  // sends what is queued

  std::vector<Json::Value> texts = TrackedTexts(tracking_server);
  // Five requests were made, but the one with status code 0 leaves no event. The rest are compared
  // by position, in the order they were sent.
  ASSERT_EQ(texts.size(), 4u);
  struct Expect {
    std::string path;
    // Taken from the reply itself when its JSON carries a failure code, as with 3 and 1001;
    // otherwise it is the HTTP status, as with 200 and 500.
    int code;
    std::string msg;
    bool data_is_body;
  } expected[] = {
      {"/_test/business/status?code=3&msg=busy", 3, "busy", true},
      {"/_test/business/not_json", 200, "", false},
      {"/_test/business/error500", 500, "No error", false},
      {"/login", 1001, "账号或密码错误", true},
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    const Json::Value& t = texts[i];
    // The key "request_url " ends in a space, which is part of the format; a lookup without the
    // space finds nothing. The names are compared in sorted order.
    EXPECT_EQ(t.getMemberNames(), (std::vector<std::string>{"request_headers", "request_params", "request_url ",
                                                           "response_code", "response_data", "response_msg"}));
    EXPECT_EQ(t["request_url "].asString(), Url(expected[i].path));
    EXPECT_EQ(t["request_headers"].asString(), "");
    EXPECT_EQ(t["response_code"].asInt(), expected[i].code);
    EXPECT_EQ(t["response_msg"].asString(), expected[i].msg);
    // The reply's text is recorded only when it was JSON with a failure code; for the other two
    // kinds of failure this member is empty.
    EXPECT_EQ(t["response_data"].asString().empty(), !expected[i].data_is_body);
  }
  EXPECT_EQ(texts[0]["request_params"].asString(), "{\"a\":1}\n");
  // The sign-in body goes out masked.
  std::string params = texts[3]["request_params"].asString();
  // Neither the phone number nor the password digest may appear, but the "passwd" key stays with a
  // masked value, so the event still shows what was sent.
  EXPECT_EQ(params.find("13800000001"), std::string::npos) << params;
  EXPECT_EQ(params.find(CalcMd5Hex("wrong", 5)), std::string::npos) << params;
  EXPECT_NE(params.find("\"passwd\":\"***\""), std::string::npos) << params;
}

TEST(HttpRequestWrapperHelpersTest, Md5HexTable) {
  struct Case {
    std::string data;
    int length;
    // The length decides what is hashed, so "a\0b" with length 3 includes its zero byte. Length 0
    // gives the digest of empty input, while a negative length gives an empty string.
    std::string hex;
  } cases[] = {
      {"", 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", 3, "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("a\0b", 3), 3, "70350f6027bce3713f6b76473084309b"},
      {"abc", -1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CalcMd5Hex(c.data.data(), c.length), c.hex) << c.data;
}

TEST(HttpRequestWrapperHelpersTest, VersionTypeAndCookiePath) {
  // The type and the version, joined by a hyphen, form the value of the ClientVersion header used
  // in the first request test.
  EXPECT_EQ(GetClientVersionString(), "3.6.2.15");
  EXPECT_EQ(GetClientTypeString(), "PcStudent");
  testing_support::TempDataRoot root;
  // The path must follow the data root in force at the time of the call, as the temporary root was
  // set up just before.
  EXPECT_EQ(GetCookieFilePath(), root.path() + "/tvrjorvo_st/cookie/cookie");
}

}  // namespace
