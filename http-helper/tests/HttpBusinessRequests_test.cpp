// Every business request against the stand-in: what arrives (path, body,
// header lines, request id), what the synchronous ones return, and the
// reply shapes the stand-in answers with.
#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "common/string_util.h"
#include "common/version_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using http_test::HeaderValues;

// SetUp stores this as the session, and HeaderKinds expects it back as the value of the
// tavrin_session cookie.
constexpr char kSession[] = "sess-0001";

// Every line logged while alive, with its severity.
class AllLines : public google::LogSink {
 public:
  // The sink is registered for exactly the object's lifetime, so an instance must be created
  // before the call whose log lines are to be examined.
  AllLines() { google::AddLogSink(this); }
  ~AllLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    // glog calls a sink on the thread that logs, so lines can arrive from other threads while the
    // test is reading them.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({severity, std::string(message, length)});
  }
  std::vector<std::pair<google::LogSeverity, std::string>> lines() {
    // Returns a copy made under the lock, so callers can walk it while logging goes on.
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The whole line must match, severity included. A trailing space counts: "req_check_device " is
  // not found by searching for "req_check_device".
  bool Has(google::LogSeverity severity, const std::string& text) {
    for (const auto& line : lines())
      if (line.first == severity && line.second == text) return true;
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<google::LogSeverity, std::string>> lines_;
};

// Shares one test server among all the tests of the suite. Each test starts from the state SetUp
// restores, since the server's record and the client's settings are global and outlive a test.
class BusinessRequestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // OnlyRequest expects exactly one recorded request, so those of earlier tests have to go
    // first.
    server().Post("/_test/business/clear", "");
    // Needed before each test, because SynchronousFailureTexts leaves the base address pointing at
    // a closed port.
    SetHttpBaseUrl(server().base_url());
    SetSessionValue(kSession);
    g_http_business.set_logid_prefix("");
    g_http_business.set_timeout(30);
    // The picture uploads take their path from this setting; the upload test expects them at
    // /uploadPicture.
    g_course_info.upload_url = "uploadPicture";
  }
  static testing_support::DevServer& server() { return *server_; }

  // Makes the server answer `path` in the given failure `mode`. `reply` is sent as the body and
  // matters to the "reply" mode, which returns it word for word. A failed ASSERT here leaves only
  // this helper; the calling test goes on.
  void Fail(const std::string& path, const std::string& mode, const std::string& reply = "") {
    ASSERT_EQ(server().Post("/_test/business/fail?path=" + path + "&mode=" + mode, reply), 200);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With any other
  // number of requests it returns a null value, so the caller's lookups yield empty text and fail
  // as ordinary comparisons.
  Json::Value OnlyRequest() {
    Json::Value requests = http_test::ReceivedRequests(server());
    EXPECT_EQ(requests.size(), 1u);
    return requests.size() == 1 ? requests[0] : Json::Value();
  }

  // The header kinds a request carried: C (our session cookie), L (a log
  // id line) and V (the client version), in that order.
  static std::string HeaderKinds(const Json::Value& request) {
    // A missing header only leaves its letter out, which the caller's comparison then catches. A
    // header that is present with a wrong value adds its letter but fails the check here. A
    // request with cookie and version but no log id gives "CV".
    std::string kinds;
    std::vector<std::string> cookies = HeaderValues(request, "Cookie");
    if (!cookies.empty()) {
      EXPECT_EQ(cookies, std::vector<std::string>{std::string("tavrin_session=") + kSession});
      kinds += "C";
    }
    std::vector<std::string> logids = HeaderValues(request, "logid");
    if (!logids.empty()) {
      EXPECT_EQ(logids.size(), 1u);
      // The id differs from call to call, so only its form is checked: decimal digits with an
      // optional minus sign.
      EXPECT_TRUE(std::regex_match(logids[0], std::regex("-?[0-9]+"))) << logids[0];
      kinds += "L";
    }
    if (!HeaderValues(request, "ClientVersion").empty()) {
      EXPECT_EQ(HeaderValues(request, "ClientVersion"), std::vector<std::string>{"PcStudent-3.6.2.15"});
      kinds += "V";
    }
    return kinds;
  }

  static testing_support::DevServer* server_;
};

// Null outside the suite's run; server() may be used only between SetUpTestSuite and
// TearDownTestSuite.
testing_support::DevServer* BusinessRequestsTest::server_ = nullptr;

// Text that does not parse is reported as a failure with the text itself, but the test continues
// with whatever value is left.
Json::Value ParseReply(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(json_read::Parse(text, &value)) << text;
  return value;
}

// Runs one table row per request: send it, wait for the window message, then compare what the
// server received, what it answered and what was logged. A new asynchronous request needs a new
// row here.
TEST_F(BusinessRequestsTest, EveryAsynchronousJsonRequest) {
  struct Case {
    const char* name;
    std::function<bool(HWND)> send;
    std::string path;
    std::string body;
    // Letters as HeaderKinds builds them, in the fixed order C, L, V.
    std::string headers;
    uint16_t request_id;
    // Text after "I:" is compared with the start of an info line, other text with a whole warning
    // line. An empty string means that the log is not checked.
    std::string log_line;  // warning unless it starts with "I:"
  };
  HttpBusiness& b = g_http_business;
  const Case cases[] = {
      {"check_version_asyn", [&](HWND w) { return b.req_check_version_asyn("3.6.2.15", w, 9, "13800000001"); },
       "/checkVersion", R"({"cur_version":"3.6.2.15","phone_no":"13800000001"})", "CV", RSP_FLAG_CHECK_VERSION, ""},
      {"login", [&](HWND w) { return b.req_login("13800000009", CalcMd5Hex("wrong", 5), w); }, "/login",
       R"({"passwd":")" + CalcMd5Hex("wrong", 5) + R"(","phone_no":"13800000009"})", "V", RSP_FLAG_LOGIN, ""},
      {"get_init_data", [&](HWND w) { return b.req_get_init_data(w); }, "/getInitData", " ", "CLV",
       RSP_FLAG_GET_INIT_DATA, "I:get init data :logid: "},
      {"user_cancellation", [&](HWND w) { return b.req_user_cancellation(10, w, 3, R"({"uid":"1"})"); },
       "/account/user_cancellation_submit", R"({"uid":"1"})", "LV", RSP_FLAG_USER_CANCELLATION, ""},
      {"feedback", [&](HWND w) { return b.req_feedback(10, w, 4, R"({"suggestion":"ok"})"); }, "/feedback",
       R"({"suggestion":"ok"})", "LV", RSP_FLAG_FEEDBACK, ""},
      {"get_notice_info", [&](HWND w) { return b.req_get_notice_info(5001, w); }, "/getNoticeInfo",
       R"({"tid":5001})", "CV", RSP_FLAG_GET_NOTICE_INFO, ""},
      {"check_device", [&](HWND w) { return b.req_check_device(w, "dev-1", "home"); }, "/checkDevice",
       R"({"device_check_location":"home","device_id":"dev-1"})", "CV", RSP_FLAG_CHECK_DEVICE, "req_check_device "},
      {"student_notes_info", [&](HWND w) { return b.req_get_student_notes_info(w, "C1"); },
       "/getStudentNotesInfo", R"({"course_id":"C1"})", "CV", RSP_FLAG_GET_STUDENT_NOTES_INFO, ""},
      {"report_log", [&](HWND w) { return b.req_report_log("C1", 60, w, 0); }, "/reportLog",
       R"({"code":60,"course_id":"C1","device_type":1,"info":"老师短信提醒学生"})", "CV", RSP_FLAG_REPORT_LOG, ""},
      {"over_course", [&](HWND w) { return b.req_over_course("C1", 1800u, w); }, "/overCourse",
       R"({"course_id":"C1","course_time":1800})", "CLV", RSP_FLAG_OVER_COURSE,
       "I:end class :{\"course_id\":\"C1\",\"course_time\":1800}"},
      {"set_tmp_data", [&](HWND w) { return b.req_set_tmp_data("k", "v", w); }, "/setTmpData",
       R"({"key":"k","value":"v"})", "CV", RSP_FLAG_SET_TMP_DATA, ""},
      {"set_incentive", [&](HWND w) { return b.req_set_incentive("C1", 2, 1, w); }, "/setIncentive",
       R"({"course_id":"C1","num":2,"type":1})", "CV", RSP_FLAG_SET_INCENTIVE, ""},
      {"get_incentive", [&](HWND w) { return b.req_get_incentive("C1", w); }, "/getIncentive",
       R"({"course_id":"C1"})", "CV", RSP_FLAG_GET_INCENTIVE, ""},
      {"remindStudent", [&](HWND w) { return b.remindStudent(w, "C1"); }, "/remindStudent", R"({"course_id":"C1"})",
       "CV", RSP_FLAG_REMIND_STUDENT, "remindStudent "},
      {"get_config", [&](HWND w) { return b.req_get_config_asyn(w); }, "/config/getConfig", "null", "CV",
       RSP_FLAG_GET_CONFIG, "req_get_config_asyn "},
      {"test_paper_url", [&](HWND w) { return b.req_get_test_paper_url_asyn("C1", "math", "4", 1700, -7, w); },
       "/getTestPaperUrl", R"({"course_id":"C1","grade":"4","plan_time":1700,"subject":"math","uid":"-7"})", "CV",
       RSP_FLAG_GET_TEST_PAPER_URL, "req_get_test_paper_url_asyn "},
      {"test_paper_report", [&](HWND w) { return b.getTestPaperReportUrl("C1", w); }, "/getTestPaperReportUrl",
       R"({"course_id":"C1"})", "CV", RSP_FLAG_GET_TEST_PAPER_REPORT_URL, "getTestPaperReportUrl "},
      {"addBean", [&](HWND w) { return b.addBean("C1", 100234, 5, w); }, "/addBean",
       R"({"course_id":"C1","point":5,"type":600,"uid":100234})", "CV", RSP_FLAG_ADD_BEAN, "addBean "},
      {"get_beans", [&](HWND w) { return b.req_get_beans("C1", w); }, "/getBeanOnCourse", R"({"course_id":"C1"})",
       "CV", RSP_FLAG_GET_BEANS, "req_get_beans "},
      {"tech_help", [&](HWND w) { return b.req_get_tech_help_msg(100234, 5000000000LL, w, "小明"); },
       "/qimo/getTotalMsgCountByUid", R"({"nick_name":"小明","start_time":"5000000000","uid":"100234"})", "CV",
       RSP_FLAG_GET_TECH_HELP_MSG, "req_get_tech_help_msg "},
      {"chat_url", [&](HWND w) { return b.req_get_chat_url(100234, w, "小明", "123"); }, "/qimo/getChatUrl",
       R"({"course_id":"123","nick_name":"小明-123","uid":"100234"})", "CV", RSP_FLAG_GET_CHAT_URL,
       "req_get_chat_url "},
      {"avatar", [&](HWND w) { return b.getAvatarAndName(100234, 5001, w); }, "/getAvatarAndName",
       R"({"tid":5001,"uid":100234})", "CV", RSP_FLAG_GET_STUAVATAR, "getAvatarAndName "},
      {"quick_talk", [&](HWND w) { return b.getQuickTalk(100234, 5001, w); }, "/getQuickTalk",
       R"({"tid":5001,"uid":100234})", "CV", RSP_FLAG_GET_QUICK_TALK, "getQuickTalk "},
      {"qrcode", [&](HWND w) { return b.req_get_upload_qrcode(880001, w); }, "/getUploadQRCode",
       R"({"room_id":880001})", "CV", RSP_FLAG_GET_QRCODE, ""},
      {"setWritePage", [&](HWND w) { return b.setWritePage("C1", 3, w); }, "/setWritePage",
       R"({"course_id":"C1","write_page":3})", "CV", RSP_FLAG_SET_WRITE_PAGE, "setWritePage "},
      {"student_test",
       [&](HWND w) { return b.req_report_student_test("C1", 8, {{11, "B", true}, {12, "C", false}}, w, 5, 6); },
       "/reportStudentTest",
       R"({"course_id":"C1","cp_id":8,"data":[{"is_correct":1,"q_id":11,"student_answer":"B"},)"
       R"({"is_correct":0,"q_id":12,"student_answer":"C"}]})",
       "CV", RSP_FLAG_REPORT_STUDENT_TEST, ""},
      {"student_test_empty", [&](HWND w) { return b.req_report_student_test("C1", 8, {}, w, 5, 0); },
       "/reportStudentTest", R"({"course_id":"C1","cp_id":8,"data":null})", "CV", RSP_FLAG_REPORT_STUDENT_TEST, ""},
      {"create_playback", [&](HWND w) { return b.create_playback("C1", w); }, "/createPlayBack",
       R"({"course_id":"C1"})", "V", RSP_FLAG_CREATE_PLAYBACK, "I:create_playback called!"},
      {"notation", [&](HWND w) { return b.req_upload_notation({"http://a/1.png", "http://a/2.png"}, "C1", "good", w); },
       "/notes/notation", R"({"course_id":"C1","review":"good","url_notation":"http://a/1.png,http://a/2.png,"})",
       "CV", RSP_FLAG_UPLOAD_NOTATION, "req_upload_notation "},
      {"notation_empty", [&](HWND w) { return b.req_upload_notation({}, "C1", "", w); }, "/notes/notation",
       R"({"course_id":"C1","review":"","url_notation":""})", "CV", RSP_FLAG_UPLOAD_NOTATION, "req_upload_notation "},
      {"debug_device_log",
       [&](HWND w) {
         // The braces fill the record by position, while the body is ordered by key. The values
         // "a", "o", "m", "d", "v" come out as app_id, os, model, device_id and cur_version, so a
         // change in the order of the members shows up here.
         return b.req_send_debug_device_log(w, {"a", "o", "m", "d", "v", "ls", "mic", "cam", "ear", "9", "mu", "cu"});
       },
       "/sendDebugDeviceLog",
       R"({"app_id":"a","camera":"cam","camera_url":"cu","cur_version":"v","device_id":"d","earphone":"ear",)"
       R"("loudspeaker":"ls","microphone":"mic","microphone_url":"mu","model":"m","network_speed":"9","os":"o"})",
       "CV", RSP_FLAG_SEND_DEBUG_DEVICE_LOG, "req_send_debug_device_log "},
  };
  // One window serves every row and keeps the answers it has received, so the loop works with
  // growing counts and takes the last entry.
  http_test::ResponseWindow window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Post("/_test/business/clear", "");
    // Made anew for each row and before the send, so that a line logged by an earlier request
    // cannot satisfy this row.
    AllLines log;
    ASSERT_TRUE(c.send(window.hwnd()));
    size_t before = window.WaitFor(0).size();
    auto got = window.WaitFor(before + 1);
    ASSERT_EQ(got.size(), before + 1);
    const http_test::Received& answer = got.back();
    // The request id travels twice, as the message's wparam and inside the result, and both must
    // agree with the row.
    EXPECT_EQ(answer.wparam, c.request_id);
    EXPECT_EQ(answer.result.request_id, c.request_id);
    // Success here speaks of the transfer, not of the service's answer: the refused login also
    // arrives as a success with status 200.
    ASSERT_TRUE(answer.result.success) << answer.result.error_text;
    EXPECT_EQ(answer.result.http_status, 200);

    Json::Value request = OnlyRequest();
    EXPECT_EQ(request["path"].asString(), c.path);
    // Bodies written by the client end in one line feed; a caller's own
    // text and the init-data blank go as they are.
    std::string expected = c.body;
    // Comparing with a std::string compares the text; two plain char pointers would compare
    // addresses. For example, get_config expects "null" plus a line feed, while get_init_data
    // expects a single blank and nothing after it.
    if (c.name != std::string("get_init_data") && c.name != std::string("user_cancellation") &&
        c.name != std::string("feedback"))
      expected += "\n";
    EXPECT_EQ(request["body"].asString(), expected);
    EXPECT_EQ(HeaderKinds(request), c.headers);

    Json::Value reply = ParseReply(answer.result.body);
    // Without a sign-in these two are refused, which is the reply they read.
    if (c.path == "/login") {
      EXPECT_EQ(reply["msg"].asString(), "账号或密码错误");
    } else if (c.path == "/getInitData") {
      EXPECT_EQ(reply["msg"].asString(), "请先登录");
    } else {
      EXPECT_TRUE(reply["success"].asBool()) << answer.result.body;
      EXPECT_EQ(reply["statusCode"].asInt(), 0);
    }
    if (c.log_line.empty()) continue;
    if (c.log_line.compare(0, 2, "I:") == 0) {
      // Only the start of the line is compared, because variable text can follow. "I:get init data
      // :logid: " loses its two-character mark, and any info line beginning with the remaining
      // text counts, whatever id comes after it.
      bool found = false;
      for (const auto& line : log.lines())
        found |= line.first == google::GLOG_INFO && line.second.compare(0, c.log_line.size() - 2,
                                                                          c.log_line.substr(2)) == 0;
      EXPECT_TRUE(found) << c.log_line;
    } else {
      EXPECT_TRUE(log.Has(google::GLOG_WARNING, c.log_line)) << c.log_line;
    }
  }
}

// Shows how a caller's value returns with the answer: a plain number for the feedback request, and
// a pointer to a copy of the key for the temporary data request.
TEST_F(BusinessRequestsTest, CallerValuesComeBackAndTheTmpDataKeyTravelsAsAHeapCopy) {
  http_test::ResponseWindow window;
  ASSERT_TRUE(g_http_business.req_set_tmp_data("page", "{\"n\":3}", window.hwnd()));
  // The set has to be answered before the get is sent. Both are asynchronous, and the get could
  // otherwise reach the server first and find no value.
  ASSERT_EQ(window.WaitFor(1).size(), 1u);
  ASSERT_TRUE(g_http_business.req_get_tmp_data("page", window.hwnd()));
  ASSERT_TRUE(g_http_business.req_feedback(10, window.hwnd(), 77, "{}"));
  auto got = window.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  // Entry 0 is the answer to the set. The other two requests run at the same time, so their
  // answers are told apart by request id and not by position.
  for (size_t i = 1; i < 3; ++i) {
    const HttpRequestResult& r = got[i].result;
    if (r.request_id == RSP_FLAG_GET_TMP_DATA) {
      // The user value holds the address of a C string that now belongs to the receiver. It must
      // be released with free, not delete, and only after its last use.
      char* key = reinterpret_cast<char*>(r.user_value);
      ASSERT_NE(key, nullptr);
      EXPECT_STREQ(key, "page");
      free(key);
      Json::Value reply = ParseReply(r.body);
      EXPECT_EQ(reply["data"]["key"].asString(), "page");
      EXPECT_EQ(reply["data"]["value"].asString(), "{\"n\":3}");
    } else {
      EXPECT_EQ(r.request_id, RSP_FLAG_FEEDBACK);
      EXPECT_EQ(r.user_value, 77);
    }
  }
}

TEST_F(BusinessRequestsTest, AShortRequestGivesUpAfterItsOwnTimeout) {
  // The device check waits 3 seconds; the stand-in would answer after 6.
  ASSERT_EQ(server().Post("/_test/business/fail?path=/checkDevice&mode=stall&ms=6000", ""), 200);
  http_test::ResponseWindow window;
  ASSERT_TRUE(g_http_business.req_check_device(window.hwnd(), "dev-1", "home"));
  // The wait of 15 seconds is longer than both the 3-second limit and the 6-second delay. If the
  // limit did not work, the late answer would still arrive here and be caught by the check on
  // success.
  auto got = window.WaitFor(1, std::chrono::seconds(15));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].result.success);
  EXPECT_EQ(got[0].result.error_text, "网络请求超时,请稍后重试！");
  EXPECT_EQ(got[0].result.request_id, RSP_FLAG_CHECK_DEVICE);
}

TEST_F(BusinessRequestsTest, TheLoginBodyIsNeverLogged) {
  AllLines log;
  http_test::ResponseWindow window;
  // The length is passed separately and must match the text: "secret-pass" has 11 characters.
  const std::string digest = CalcMd5Hex("secret-pass", 11);
  ASSERT_TRUE(g_http_business.req_login("13800000077", digest, window.hwnd()));
  // The answer is awaited before either log is read, so the lines written while the request was
  // under way are included.
  auto got = window.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(ParseReply(got[0].result.body)["msg"].asString(), "账号或密码错误");
  // Looks at every line of any severity that this process logged since the sink was made, for both
  // the password digest and the phone number.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.second.find(digest), std::string::npos) << line.second;
    EXPECT_EQ(line.second.find("13800000077"), std::string::npos) << line.second;
  }
  std::ifstream in(server().log_path());
  std::stringstream text;
  text << in.rdbuf();
  // Proves that the server's log was really read and holds this request. Without it, a missing or
  // empty file would pass the two checks for absence that follow.
  EXPECT_NE(text.str().find("business /login"), std::string::npos);
  EXPECT_EQ(text.str().find(digest), std::string::npos);
  EXPECT_EQ(text.str().find("13800000077"), std::string::npos);
}

// Sends each kind of upload and compares the form parts the server reports back. The two picture
// uploads share path and part, so only the request id and the user value tell their answers apart.
TEST_F(BusinessRequestsTest, UploadsSendTheirPartsToTheirPaths) {
  testing_support::TempDataRoot root;
  const std::string file = root.path() + "/page.pdf";
  // The unnamed stream is closed at the end of this statement, so the content is on disk before
  // the first upload. It is 16 bytes long, the size checked below for each file part; change both
  // together.
  std::ofstream(file, std::ios::binary) << "%PDF-1.4 fixture";
  struct Case {
    const char* name;
    std::function<bool(HWND)> send;
    std::string path;
    std::vector<std::string> parts;  // name=value, or file@ for the file, by name
    uint16_t request_id;
    intptr_t user_value;
  } cases[] = {
      {"pdf", [&](HWND w) { return g_http_business.req_upload_pdf("C1", file, w, 11); }, "/uploadFile",
       {"course_id=C1", "type=1", "file@"}, RSP_FLAG_UPLOAD_PDF, 11},
      {"audio", [&](HWND w) { return g_http_business.req_upload_record_audio("C1", file, w, 12); }, "/uploadFile",
       {"course_id=C1", "type=8", "file@"}, RSP_FLAG_UPLOAD_RECORD_AUDIO, 12},
      {"notes picture", [&](HWND w) { return g_http_business.req_upload_notes_picture(file, w, 13); },
       "/uploadPicture", {"file@"}, RSP_FLAG_UPLOAD_NOTES_PICTURE, 13},
      {"picture", [&](HWND w) { return g_http_business.req_upload_picture(file, w, 14); }, "/uploadPicture",
       {"file@"}, RSP_FLAG_UPLOAD_LOCAL_PICTURE, 14},
  };
  http_test::ResponseWindow window;
  // The window keeps the answers of earlier rows, so the first row waits for one answer, the
  // second for two, and so on.
  size_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().Post("/_test/business/clear", "");
    ASSERT_TRUE(c.send(window.hwnd()));
    auto got = window.WaitFor(++count);
    ASSERT_EQ(got.size(), count);
    const HttpRequestResult& r = got.back().result;
    EXPECT_EQ(r.request_id, c.request_id);
    EXPECT_EQ(r.user_value, c.user_value);
    Json::Value reply = ParseReply(r.body);
    ASSERT_TRUE(reply["success"].asBool()) << r.body;
    Json::Value request = OnlyRequest();
    EXPECT_EQ(request["path"].asString(), c.path);
    EXPECT_EQ(HeaderKinds(request), "CV");
    std::vector<std::string> parts;
    for (const auto& part : reply["data"]["parts"]) {
      // Turns each part into the notation of the table. A part without a file name becomes
      // "type=1"; one with a file name becomes "file@", without its content.
      parts.push_back(part["filename"].asString().empty()
                          ? part["name"].asString() + "=" + part["content"].asString()
                          : part["name"].asString() + "@");
      if (!part["filename"].asString().empty()) {
        EXPECT_EQ(part["size"].asInt(), 16);
      }
    }
    std::vector<std::string> expected = c.parts;
    // Both lists are sorted, so the order in which the parts were sent does not matter, but a
    // missing, extra or repeated part still fails.
    std::sort(expected.begin(), expected.end());
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, expected);
    EXPECT_NE(reply["data"]["url"].asString().find(server().base_url() + "/www/uploads/"), std::string::npos);
  }
}

// Checks the text that goes with a course log code, first from the function alone and then inside
// a request that is really sent.
TEST_F(BusinessRequestsTest, ReportLogTexts) {
  char expected[512];
  // The text for code 1 contains the Windows name and the client version, so it is built at run
  // time. This must happen before the table below, which copies the buffer into a string.
  std::snprintf(expected, sizeof expected, "学生(%s : %s)进入房间", GetWindowsVersionName().c_str(),
                GetClientVersionString().c_str());
  struct Case {
    int code;
    std::string info;
  } cases[] = {{1, expected}, {60, "老师短信提醒学生"}, {61, "学生旷课老师点击知道了"}, {5, "学生进入"},
               {8, ""}, {-1, ""}};
  // Codes 8 and -1 have no text of their own and yield an empty string, not an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CourseLogInfoText(c.code), c.info);
  }
  // An unknown code still sends every other key.
  http_test::ResponseWindow window;
  ASSERT_TRUE(g_http_business.req_report_log("C9", 8, window.hwnd(), 0));
  ASSERT_EQ(window.WaitFor(1).size(), 1u);
  EXPECT_EQ(OnlyRequest()["body"].asString(), "{\"code\":8,\"course_id\":\"C9\",\"device_type\":1,\"info\":\"\"}\n");
}

// Plain functions without any request, so this test does without the fixture and its server.
TEST(BusinessRequestHelpersTest, EscapeAndLeadingNumber) {
  struct Escape {
    std::string in, out;
  } escapes[] = {{"", ""},
                 {"AZaz09-._~", "AZaz09-._~"},
                 {"a b/c?d=e&f", "a%20b%2Fc%3Fd%3De%26f"},
                 {"ü", "%C3%BC"},
                 {std::string("\0\xff", 2), "%00%FF"}};
  // Escaping works byte by byte: letters, digits and "-._~" stay, and any other byte becomes a
  // percent sign with two uppercase hex digits. "ü" is two bytes in UTF-8 and gives "%C3%BC". The
  // last row passes its length of 2 explicitly, since a zero byte would otherwise end the string.
  for (const auto& e : escapes) EXPECT_EQ(UrlEscape(e.in), e.out) << e.in;

  struct Number {
    const char* in;
    int64_t out;
  } numbers[] = {{"123", 123}, {"12ab", 12}, {"abc", 0}, {"", 0}, {" 7", 7}, {"-5x", -5},
                 {"99999999999999999999", INT64_MAX}};
  // Reading stops at the first character that is no digit, so "12ab" gives 12 and "abc" gives 0. A
  // leading blank is skipped, a minus sign counts, and a number beyond the 64-bit range ends at
  // INT64_MAX instead of wrapping.
  for (const auto& n : numbers) EXPECT_EQ(LeadingDecimal(n.in), n.out) << n.in;
}

// Runs the requests that return only once the answer is there. The lambdas write to the shared
// locals declared here, so each row's output has to be read before the next row starts.
TEST_F(BusinessRequestsTest, SynchronousRequestsSendTheirBodiesAndReturnTheirOutputs) {
  HttpBusiness& b = g_http_business;
  std::string message, reply, content;
  ClassRoomInfo info;
  // Filled by position: homework id, question id, result, new image and finished mark, as the
  // expected body of /homework/correct shows.
  HomeworkCorrection correction{"7001", "1", "对", "http://a/n.png", "1"};
  struct Case {
    const char* name;
    std::function<bool()> send;
    std::string path;
    // Given without the final line feed, which the loop adds. The two /vexloAdd rows show the
    // conversions: "a b&c" is sent as "a%20b%26c", "12ab" as the number 12, and "ab" as 0 without
    // being refused.
    std::string body;
  } cases[] = {
      {"check_version", [&] { return b.req_check_version("3.6.2.15", reply, message); }, "/checkVersion",
       R"({"cur_version":"3.6.2.15"})"},
      {"qa_image", [&] { return b.req_qa_image(880001, "http://a/q.png", message); }, "/qaImage",
       R"({"img_url":"http://a/q.png","room_id":880001})"},
      {"course_file", [&] { return b.req_get_course_file("C1", reply); }, "/getCourseFile", R"({"course_id":"C1"})"},
      {"homework_content", [&] { return b.req_get_homework_content(content, message, "7001"); },
       "/homework/getContent", R"({"hw_id":"7001","subject":1})"},
      {"correct_homework", [&] { return b.req_correct_homework(&correction, message); }, "/homework/correct",
       R"({"has_finished":"1","hw_id":"7001","new_image":"http://a/n.png","question_id":"1","result":"对"})"},
      {"vexlo_add", [&] { return b.req_vexlo_add("a b&c", "12ab"); }, "/vexloAdd",
       R"({"hw_id":12,"vexlo_param":"a%20b%26c"})"},
      {"vexlo_add_letters", [&] { return b.req_vexlo_add("x", "ab"); }, "/vexloAdd",
       R"({"hw_id":0,"vexlo_param":"x"})"},
      {"connect_classroom", [&] { return b.req_connect_classroom("C1", message, info, reply); }, "/connectClassRoom",
       R"({"course_id":"C1","rtc_sdk_data":""})"},
      {"connect_classroom_v2", [&] { return b.req_connect_classroom_v2("C1", message, reply); },
       "/connectClassRoomV2", R"({"course_id":"C1","rtc_sdk_data":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().Post("/_test/business/clear", "");
    // A known text makes it visible whether the call touched the message at all; clearing the
    // reply keeps an earlier row's answer from passing for this one.
    message = "before";
    reply.clear();
    EXPECT_TRUE(c.send());
    Json::Value request = OnlyRequest();
    EXPECT_EQ(request["path"].asString(), c.path);
    EXPECT_EQ(request["body"].asString(), c.body + "\n");
    // Each of these requests carries a log id, unlike most of the asynchronous ones above.
    EXPECT_EQ(HeaderKinds(request), "CLV");
    EXPECT_EQ(HeaderValues(request, "Content-Type"), std::vector<std::string>{"application/json;charset=UTF-8"});
    if (c.path == "/checkVersion") {
      EXPECT_EQ(ParseReply(reply)["data"]["last_version"].asString(), "3.6.2.15");
      // A successful version check leaves the caller's message as it was.
      EXPECT_EQ(message, "before");
    }
    if (c.path == "/getCourseFile") {
      // The server answers with its own fixed course and not with the "C1" that was asked for, so
      // the value must have come from the reply.
      EXPECT_EQ(ParseReply(reply)["data"]["course_id"].asString(), "C20240001");
    } else if (c.path == "/homework/getContent") {
      EXPECT_EQ(ParseReply(content)["data"]["hw_id"].asString(), "7001");
    } else if (c.path == "/connectClassRoomV2") {
      EXPECT_EQ(ParseReply(reply)["data"]["rtc_info"].asString(), "rtc-fixture-v2");
    }
  }
}

// Fixes what a caller sees when a synchronous request fails: the return value, the message text,
// whether a parse error is logged, and whether the output strings change.
TEST_F(BusinessRequestsTest, SynchronousFailureTexts) {
  HttpBusiness& b = g_http_business;
  std::string message, content = "kept", reply;
  HomeworkCorrection correction{"1", "2", "3", "4", "5"};
  struct Case {
    const char* name;
    std::string path, mode;
    std::function<bool()> send;
    std::string message;      // after the call, starting from "before"
    // Whether some line starting with "parse error:" is expected; a refusal in valid JSON logs
    // none.
    bool logs_parse_error;
  } cases[] = {
      {"qa_image not json", "/qaImage", "not_json", [&] { return b.req_qa_image(1, "u", message); },
       "接口返回异常内容", true},
      {"qa_image refused", "/qaImage", "refuse", [&] { return b.req_qa_image(1, "u", message); }, "服务繁忙", false},
      {"homework refused", "/homework/getContent", "refuse",
       [&] { return b.req_get_homework_content(content, message, "1"); }, "服务繁忙", false},
      {"homework 500", "/homework/getContent", "error500",
       [&] { return b.req_get_homework_content(content, message, "1"); }, "接口返回异常内容", true},
      {"correct not json", "/homework/correct", "not_json", [&] { return b.req_correct_homework(&correction, message); },
       "before", true},
      {"v2 not json", "/connectClassRoomV2", "not_json", [&] { return b.req_connect_classroom_v2("C1", message, reply); },
       "before", false},
      {"vexlo refused", "/vexloAdd", "refuse", [&] { return b.req_vexlo_add("p", "1"); }, "before", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().Post("/_test/business/clear", "");
    Fail(c.path, c.mode);
    AllLines log;
    // Where a row expects "before", the call returns false and leaves the message alone, so its
    // caller gets no error text to show.
    message = "before";
    EXPECT_FALSE(c.send());
    EXPECT_EQ(message, c.message);
    bool logged = false;
    // 12 is the length of "parse error:"; what follows it in the line is not compared.
    for (const auto& line : log.lines()) logged |= line.second.compare(0, 12, "parse error:") == 0;
    EXPECT_EQ(logged, c.logs_parse_error);
  }
  // Neither of the two failed homework requests, refused or answered with status 500, overwrote
  // the caller's content.
  EXPECT_EQ(content, "kept");
  // Only the /connectClassRoomV2 row writes to this string. It hands out the raw text received
  // even though the call itself fails.
  EXPECT_EQ(reply, "this is not JSON");

  // No service at all.
  SetHttpBaseUrl("http://127.0.0.1:" + std::to_string(http_test::ClosedPort()));
  message = "before";
  // A failed connection has its own message, distinct from the one for an answer that cannot be
  // parsed.
  EXPECT_FALSE(b.req_qa_image(1, "u", message));
  EXPECT_EQ(message, "网络请求错误，请检查网络后重试！");
  // With no answer received there is nothing to hand out, so the caller's string must stay
  // unchanged.
  reply = "kept";
  EXPECT_FALSE(b.req_get_course_file("C1", reply));
  EXPECT_EQ(reply, "kept");
}

// Follows one full reply into the members of the room record. The expected numbers are the
// server's fixed data, so the two have to be changed together.
TEST_F(BusinessRequestsTest, ConnectClassroomFillsTheRoomFromTheReply) {
  std::string message, reply;
  ClassRoomInfo info;
  info.Reset();
  ASSERT_TRUE(g_http_business.req_connect_classroom("C1", message, info, reply)) << reply;
  // Only the sign is checked, since this test fixes no exact value for the time stamp.
  EXPECT_GT(info.time_stamp, 0);
  EXPECT_EQ(info.rtc_info, "rtc-fixture");
  EXPECT_EQ(info.roomid, 880001);
  EXPECT_EQ(info.tid, 5001);
  EXPECT_EQ(info.uid, 100234);
  EXPECT_EQ(info.student_status, 1);
  EXPECT_EQ(info.student_type, 2);
  EXPECT_EQ(info.course_grade, 4);
  EXPECT_EQ(info.courseware.courseware_type, 1);
  EXPECT_EQ(info.courseware.dy_cw_id, 42);
  // The courseware object's own id wins over the top-level one.
  EXPECT_EQ(info.courseware.cw_id, 31);
  EXPECT_EQ(info.courseware.play_url, server().base_url() + "/www/player.html");
  EXPECT_EQ(info.start_time, 1760000000);
  EXPECT_EQ(info.end_time, 1760001800);
  EXPECT_EQ(info.rest_start_time, 1760000900);
  EXPECT_EQ(info.rest_end_time, 1760001000);
  // Agrees with the two rest times above: 1760001000 - 1760000900 = 100.
  EXPECT_EQ(info.rest_time, 100);
  EXPECT_FALSE(info.pages.empty());
  // The caller receives the raw reply as well as the filled record.
  EXPECT_EQ(ParseReply(reply)["data"]["rtc_info"].asString(), "rtc-fixture");
}

// Covers replies that are refused, incomplete, of the wrong type or not JSON at all, and checks
// which of them may change the caller's room record.
TEST_F(BusinessRequestsTest, ConnectClassroomEdgeReplies) {
  struct Case {
    const char* name;
    std::string reply;
    bool result;
    std::string message;
    int64_t start_time;  // of the room afterwards; 7 means untouched
    int64_t rest_time;
  } cases[] = {
      {"refused", R"({"success":false,"msg":"课程未开始","data":{"start_time":1}})", false, "课程未开始", 7, 7},
      {"no times", R"({"success":true,"msg":"","data":{"roomid":5}})", true, "", -1, 0},
      {"rest time only", R"({"success":true,"msg":"","data":{"start_time":10,"end_time":20,"rest_time":30}})",
       true, "", 10, 30},
      {"wrong type", R"({"success":true,"msg":"","data":{"roomid":"five"}})", false, "接口返回异常内容", 7, 7},
      {"not json", "oops", false, "接口返回异常内容", 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server returns the row's text exactly as given, which the comparison of `reply` below
    // relies on.
    Fail("/connectClassRoom", "reply", c.reply);
    AllLines log;
    ClassRoomInfo info;
    // 7 occurs as a time in none of the replies, so finding it afterwards shows that the member
    // was not written.
    info.start_time = 7;
    info.rest_time = 7;
    std::string message = "before", reply;
    EXPECT_EQ(g_http_business.req_connect_classroom("C1", message, info, reply), c.result);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(reply, c.reply);
    // A refused reply leaves the 7 in place although its data holds start_time 1. Missing times
    // become -1 on success. A room id of the wrong type fails the call before the times are
    // written, so 7 stays there too.
    EXPECT_EQ(info.start_time, c.start_time);
    // An absent rest time becomes 0, not -1. A rest time that comes without its start and end is
    // taken as given, here 30.
    EXPECT_EQ(info.rest_time, c.rest_time);
    // Only the row without times expects -1. Such a reply still counts as a success: the room id 5
    // is filled in, and the missing times are reported by a warning alone.
    if (c.start_time == -1) {
      EXPECT_EQ(info.end_time, -1);
      EXPECT_EQ(info.roomid, 5);
      EXPECT_TRUE(log.Has(google::GLOG_WARNING, "start_time, end_time not exsit!!!"));
    }
  }
}

}  // namespace
