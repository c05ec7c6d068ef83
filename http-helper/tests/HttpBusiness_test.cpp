// The synchronous business client and the business object's request frame,
// over real HTTP to the stand-in.
#include "http-helper/HttpBusiness.h"

#include <regex>

#include "kestrin/tests/http_test_support.h"

namespace {

using http_test::HeaderValues;

// The base URL, the session value and g_http_business outlive a single test, so SetUp puts them
// back to known values before each one. The server is started once for the suite and shared.
class HttpBusinessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Empties the server's record of requests, so that OnlyRequest counts from this test's start
    // and not from what earlier tests sent.
    server().Post("/_test/business/clear", "");
    SetHttpBaseUrl(server().base_url());
    SetSessionValue("");
    g_http_business.set_logid_prefix("");
    g_http_business.set_timeout(30);
  }
  static testing_support::DevServer& server() { return *server_; }

  // The one request the stand-in received since SetUp.
  Json::Value OnlyRequest() {
    Json::Value requests = http_test::ReceivedRequests(server());
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. With a wrong
    // count the caller gets a null Json value, whose fields read as empty, so the test goes on to
    // fail normally instead of indexing a missing entry.
    EXPECT_EQ(requests.size(), 1u);
    return requests.size() == 1 ? requests[0] : Json::Value();
  }

  static testing_support::DevServer* server_;
};

testing_support::DevServer* HttpBusinessTest::server_ = nullptr;

TEST_F(HttpBusinessTest, PostSendsItsLinesAndNoCookieBeforeSignIn) {
  std::string error, reply;
  // The path is given without a slash and arrives as "/checkVersion", so the client puts in the
  // separator itself.
  ASSERT_EQ(g_http_business.Post("checkVersion", "{\"cur_version\":\"3.6.2.15\"}\n", error, reply), 0);
  Json::Value request = OnlyRequest();
  EXPECT_EQ(request["path"].asString(), "/checkVersion");
  EXPECT_EQ(request["body"].asString(), "{\"cur_version\":\"3.6.2.15\"}\n");
  EXPECT_EQ(HeaderValues(request, "Content-Type"), std::vector<std::string>{"application/json;charset=UTF-8"});
  EXPECT_EQ(HeaderValues(request, "ClientVersion"), std::vector<std::string>{"PcStudent-3.6.2.15"});
  ASSERT_EQ(HeaderValues(request, "logid").size(), 1u);
  // The number differs between requests, so only its form is checked; a minus sign is allowed.
  EXPECT_TRUE(std::regex_match(HeaderValues(request, "logid")[0], std::regex("-?[0-9]+")));
  // SetUp left the session value empty, and an empty session means no Cookie header at all rather
  // than one with an empty value.
  EXPECT_TRUE(HeaderValues(request, "Cookie").empty());
  EXPECT_TRUE(HeaderValues(request, "Host") == std::vector<std::string>{"127.0.0.1:" + std::to_string(server().port())});
  EXPECT_EQ(g_http_business.client_version_line(), "ClientVersion:PcStudent-3.6.2.15");
}

TEST_F(HttpBusinessTest, SessionAndLogIdPrefixGoIntoOneLineEachWithoutLineBreaks) {
  // Only the line break characters are dropped and the text around them is joined: "abc" and
  // "X-Injected: 1" become one value. A break that survived would end the Cookie line and turn the
  // rest into a header of its own.
  SetSessionValue("abc\r\nX-Injected: 1");
  g_http_business.set_logid_prefix("C77\n");
  EXPECT_EQ(GetSessionValue(), "abcX-Injected: 1");
  std::string error, reply;
  ASSERT_EQ(g_http_business.Post("checkVersion", "{}\n", error, reply), 0);
  Json::Value request = OnlyRequest();
  EXPECT_EQ(HeaderValues(request, "Cookie"), std::vector<std::string>{"tavrin_session=abcX-Injected: 1"});
  EXPECT_TRUE(HeaderValues(request, "X-Injected").empty());
  ASSERT_EQ(HeaderValues(request, "logid").size(), 1u);
  // The prefix "C77\n" loses its newline and stands directly before the number, with no separator.
  EXPECT_TRUE(std::regex_match(HeaderValues(request, "logid")[0], std::regex("C77-?[0-9]+")));
  EXPECT_EQ(g_http_business.CookieLine(), "Cookie: tavrin_session=abcX-Injected: 1");
}

TEST_F(HttpBusinessTest, EmptyPathPostsToTheBaseUrlAndTheBodyEndsAtItsFirstZeroByte) {
  SetHttpBaseUrl(server().base_url() + "/_test/business/accept");
  std::string error, reply = "kept:";
  // The length has to be given, because a plain literal would already end at the zero byte: 7
  // bytes of JSON, the zero and 4 bytes of "tail" make 12. The server must see only the first 7.
  ASSERT_EQ(g_http_business.Post("", std::string("{\"a\":1}\0tail", 12), error, reply), 0);
  Json::Value request = OnlyRequest();
  EXPECT_EQ(request["path"].asString(), "/_test/business/accept");
  EXPECT_EQ(request["body"].asString(), "{\"a\":1}");
  // Post appends to the reply string and does not clear it, so the earlier "kept:" is still in
  // front of the JSON. A caller that reuses a string gets both texts.
  EXPECT_EQ(reply.compare(0, 6, "kept:{"), 0) << reply;
}

TEST_F(HttpBusinessTest, GetSendsNoClientVersionLineAndItsOwnSession) {
  // The global session and the client's own are set to different values, so the Cookie check below
  // shows which of them a separate HttpClient sends.
  SetSessionValue("business-value");
  HttpClient client;
  client.set_session_value("local-value");
  std::string error, reply;
  ASSERT_EQ(client.Get(server().base_url() + "/_test/business/page", error, reply), 0);
  EXPECT_EQ(reply, "<html><body>template</body></html>");
  Json::Value request = OnlyRequest();
  EXPECT_EQ(request["method"].asString(), "GET");
  EXPECT_EQ(request["body"].asString(), "");
  EXPECT_TRUE(HeaderValues(request, "ClientVersion").empty());
  EXPECT_EQ(HeaderValues(request, "Cookie"), std::vector<std::string>{"tavrin_session=local-value"});
  EXPECT_EQ(HeaderValues(request, "Content-Type"), std::vector<std::string>{"application/json;charset=UTF-8"});
  EXPECT_EQ(HeaderValues(request, "logid").size(), 1u);
}

TEST_F(HttpBusinessTest, ResultsAndTextsOfPost) {
  std::string closed = "http://127.0.0.1:" + std::to_string(http_test::ClosedPort());
  // Result 0 means that a reply arrived, whatever its status or content: the error500 and not_json
  // rows both give 0 with no error text. Result 1 is a failed connection and 2 a timeout, here a
  // 5000 ms stall against a limit of 1 second.
  struct Case {
    std::string base;
    std::string path;
    int timeout;
    int result;
    std::string error_text;
    std::string reply_start;
  } cases[] = {
      {server().base_url(), "_test/business/stall?ms=5000", 1, 2, "网络请求超时,请稍后重试！", ""},
      {closed, "login", 5, 1, "网络请求错误，请检查网络后重试！", ""},
      {server().base_url(), "_test/business/error500", 5, 0, "", "<html>"},
      {server().base_url(), "_test/business/not_json", 5, 0, "", "this is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SetHttpBaseUrl(c.base);
    g_http_business.set_timeout(c.timeout);
    std::string error, reply;
    EXPECT_EQ(g_http_business.Post(c.path, "{}\n", error, reply), c.result);
    EXPECT_EQ(error, c.error_text);
    // An empty reply_start compares zero characters, so the first two rows put no condition on the
    // reply.
    EXPECT_EQ(reply.compare(0, c.reply_start.size(), c.reply_start), 0) << reply;
  }
}

TEST_F(HttpBusinessTest, JudgedRequestsTakeBadRepliesAsFailures) {
  // Unlike Post, PostJudged also looks into the reply. Unreadable content is a failure, and
  // set_parse_text decides whether the message is then replaced or left as it was. A readable
  // reply with a nonzero code fails with the server's own msg.
  struct Case {
    std::string path;
    bool set_parse_text;
    bool result;
    std::string message;
  } cases[] = {
      {"_test/business/error500", true, false, "接口返回异常内容"},
      {"_test/business/not_json", true, false, "接口返回异常内容"},
      {"_test/business/not_json", false, false, "before"},
      {"_test/business/status?code=3&msg=%E5%BF%99", true, false, "忙"},
      {"checkVersion", true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The starting text tells an untouched message from a cleared one: it survives in the row with
    // set_parse_text false, while success empties it.
    std::string message = "before";
    EXPECT_EQ(g_http_business.PostJudged(c.path, "{}\n", c.set_parse_text, message), c.result);
    EXPECT_EQ(message, c.message);
  }
}

TEST_F(HttpBusinessTest, SignInThenTheSessionCookieCarriesTheNextRequests) {
  http_test::ResponseWindow window;
  Json::Value login;
  login["phone_no"] = "13800000001";
  // 15 is the length of the password text without its terminating zero.
  login["passwd"] = CalcMd5Hex("kestrin-student", 15);
  ASSERT_TRUE(g_http_business.PostJsonAsync("/login", HttpBusiness::WriteBody(login),
                                            {g_http_business.client_version_line()}, 40, window.hwnd(),
                                            RSP_FLAG_LOGIN, 0));
  auto got = window.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].result.success);
  std::string session;
  // Cookie lines are in the Netscape format: seven fields separated by tabs, with the name at
  // index 5 and the value at index 6.
  for (const auto& line : g_cookie_list) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    // The loop stores the text before each tab, so the piece after the last tab is added here; six
    // tabs give seven fields.
    fields.push_back(line.substr(start));
    if (fields.size() == 7 && fields[5] == "tavrin_session") session = fields[6];
  }
  ASSERT_EQ(session.size(), 32u);
  // CookieLine reads this value, so it must be set before the header lines of the next request are
  // built.
  SetSessionValue(session);

  ASSERT_TRUE(g_http_business.PostJsonAsync("/getInitData", " ",
                                            {g_http_business.CookieLine(), HttpBusiness::LogIdLine(),
                                             g_http_business.client_version_line()},
                                            40, window.hwnd(), RSP_FLAG_GET_INIT_DATA, 0));
  got = window.WaitFor(2);
  // The window keeps the login result, so the count runs on to 2 and the new reply is at index 1.
  ASSERT_EQ(got.size(), 2u);
  Json::Value reply;
  ASSERT_TRUE(json_read::Parse(got[1].result.body, &reply));
  EXPECT_TRUE(reply["success"].asBool()) << got[1].result.body;
  EXPECT_EQ(reply["data"]["course_page"].asString(), server().base_url() + "/www/course_table.html");

  Json::Value requests = http_test::ReceivedRequests(server());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["body"].asString(), " ");
  // LogIdLine writes a space after the colon, and the pattern accepts the value with or without
  // it.
  EXPECT_TRUE(std::regex_match(HeaderValues(requests[1], "logid")[0], std::regex(" ?-?[0-9]+")));
  // The line the request handed over and the shared store both name the session.
  for (const auto& cookie : HeaderValues(requests[1], "Cookie"))
    EXPECT_NE(cookie.find("tavrin_session=" + session), std::string::npos) << cookie;
}

TEST(HttpBusinessHelpersTest, BodiesNumbersAndTheWriteCallback) {
  Json::Value body;
  body["zeta"] = "z";
  body["alpha"] = 1;
  // Members are written in key order, not in the order they were set, without spaces and with one
  // newline at the end.
  EXPECT_EQ(HttpBusiness::WriteBody(body), "{\"alpha\":1,\"zeta\":\"z\"}\n");
  EXPECT_EQ(HttpBusiness::WriteBody(Json::Value()), "null\n");

  // 5000000000 does not fit into 32 bits. The smallest 64-bit value is written as a subtraction
  // because its digits without the sign exceed the largest signed literal.
  struct Case {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0"}, {-5, "-5"}, {2147483647, "2147483647"}, {5000000000LL, "5000000000"},
               {-9223372036854775807LL - 1, "-9223372036854775808"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Int64ToString(c.value), c.text);
    // Keeps the cast from changing the value; the first three rows pass through both functions.
    if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
      EXPECT_EQ(Int32ToString(static_cast<int>(c.value)), c.text);
    }
  }

  char data[] = "abcdef";
  std::string target = "x";
  // Size times count, 2 * 3 = 6 bytes, is appended after the existing "x", and the same number is
  // returned.
  EXPECT_EQ(AppendReplyToString(data, 2, 3, &target), 6u);
  EXPECT_EQ(target, "xabcdef");
  // The full count comes back even without a target, since libcurl takes any other number from a
  // write callback as an error and aborts the transfer.
  EXPECT_EQ(AppendReplyToString(data, 2, 3, nullptr), 6u);

  EXPECT_TRUE(std::regex_match(HttpBusiness::LogIdLine(), std::regex("logid: -?[0-9]+")));
}

}  // namespace
