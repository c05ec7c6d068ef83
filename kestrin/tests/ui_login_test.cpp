// The sign-in window, headless against the stand-in: the input checks, a
// good login with its session and init data, refusals, the retry countdown
// after unreadable replies, init-data failures, the remembered account, the
// web pages, and its picture.
#include "windows/ui_login.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "common/JsonRead.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/kit_window_support.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/temp_data_root.h"
#include "testing/window_png.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;
using kit_test::Text;

namespace {

namespace fs = std::filesystem;

constexpr char kPhone[] = "13800000001";
constexpr wchar_t kPassword[] = L"kestrin-student";
// The passwd value expected in the login body for kPassword. The two belong together: a changed
// password needs a new digest.
constexpr char kDigest[] = "870e9fbb4777eb9fcc87159d6819226a";

// Collects glog messages from construction to destruction, so it has to exist before the action
// whose log line is wanted. The severity is ignored, and the mutex is there because glog calls
// send on whichever thread logs.
class ErrorLines : public google::LogSink {
 public:
  ErrorLines() { google::AddLogSink(this); }
  ~ErrorLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
            size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += std::string(message, length) + "\n";
  }
  // The newline ties the match to the end of a message but not to its start: a message with extra
  // text in front of the line still counts.
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(line + "\n") != std::string::npos;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// Dispatches what is queued now, including messages posted by the handlers it runs, and returns
// once the queue is empty. It doesn't wait for replies still on their way; PumpUntil is used for
// those.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// One server, zone and reporter serve the whole suite, while the session, user info and request
// log are reset before each test. The tracker's events run on across tests, so each test remembers
// how many login states it found and skips them.
class LoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server comes first because the zone setup and the reporter's address depend on it.
    server_ = new testing_support::DevServer();
    kavmo_test::UseServer(*server_);
    g_zone_wrapper.Init(0);
    BiReporter::GetInstance().Start(server_->base_url() + "/event?n=login");
  }
  static void TearDownTestSuite() {
    // Both senders stop before the server they talk to is deleted.
    BiReporter::GetInstance().Stop();
    g_zone_wrapper.Stop();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server().Post("/_test/business/clear", "");
    SetHttpBaseUrl(server().base_url());
    SetSessionValue("");
    g_user_info = UserInfo();
    // Taken before the test acts. With 3 states already recorded, LoginStates starts at index 3.
    states_before_ = AllLoginStates().size();
  }
  static testing_support::DevServer& server() { return *server_; }

  // Makes the server answer `path` in the given mode, with `reply` as the body where the mode uses
  // one. It stays in force over repeated requests until Heal, which posts the same path without a
  // mode.
  void Fail(const std::string& path, const std::string& mode, const std::string& reply = "") {
    ASSERT_EQ(server().Post("/_test/business/fail?path=" + path + "&mode=" + mode, reply), 200);
  }
  void Heal(const std::string& path) { ASSERT_EQ(server().Post("/_test/business/fail?path=" + path, ""), 200); }

  // Returns once the window has painted. A test ends the window either by a posted click and
  // ShowModal or by DestroyWindow, and must not use the pointer after that.
  ui_login* Open() {
    auto* wnd = new ui_login();
    EXPECT_NE(wnd->Create(nullptr, L"登录", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0),
              nullptr);
    wnd->CenterWindow();
    EXPECT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
    return wnd;
  }
  // The password is set after the account because a change of account can itself clear or refill
  // the password field.
  static void Fill(ui_login* wnd, const std::wstring& account, const std::wstring& pwd, bool remember = true) {
    wnd->m_PaintManager.FindControl(L"account")->SetText(account.c_str());
    wnd->m_PaintManager.FindControl(L"pwd")->SetText(pwd.c_str());
    static_cast<COptionUI*>(wnd->m_PaintManager.FindControl(L"remember"))->Selected(remember, false);
  }
  static bool LoginEnabled(ui_login* wnd) { return wnd->m_PaintManager.FindControl(L"btnLogin")->IsEnabled(); }
  // Pumps messages while waiting, since the reply reaches the window through them. The whole text
  // must match, so a countdown tip is caught at 30 seconds but no longer at 29. Gives false after
  // 20 seconds.
  static bool WaitTip(ui_login* wnd, const std::wstring& tip) {
    return testing_support::PumpUntil([&] { return Text(wnd, L"errTip") == tip; }, std::chrono::seconds(20));
  }
  // Requests the stand-in received for `path`.
  Json::Value Requests(const std::string& path) {
    Json::Value mine(Json::arrayValue);
    for (const auto& r : http_test::ReceivedRequests(server()))
      if (r["path"].asString() == path) mine.append(r);
    return mine;
  }
  // Satisfied by `count` or more; a test that needs an exact number compares Requests(path).size()
  // itself.
  bool WaitRequests(const std::string& path, Json::ArrayIndex count) {
    return testing_support::PumpUntil([&] { return Requests(path).size() >= count; }, std::chrono::seconds(20));
  }
  // The tracker's login states (step 800) so far.
  Json::Value AllLoginStates() {
    std::string body;
    server().Get("/_test/tracking/events", &body);
    Json::Value states(Json::arrayValue);
    const Json::Value events = kavmo_test::ParseJson(body)["events"];
    for (const auto& e : events)
      if (e["step"].asInt() == 800) states.append(e);
    return states;
  }
  // Those of this test.
  Json::Value LoginStates() {
    Json::Value all = AllLoginStates(), mine(Json::arrayValue);
    for (Json::ArrayIndex i = states_before_; i < all.size(); ++i) mine.append(all[i]);
    return mine;
  }
  // Leaves the last states fetched in *states, also when the wait times out.
  bool WaitLoginStates(Json::ArrayIndex count, Json::Value* states) {
    return testing_support::PumpUntil([&] { return (*states = LoginStates()).size() >= count; },
                                      std::chrono::seconds(20));
  }
  // The analytics documents received, one a line.
  std::string Analytics() {
    std::string body, all;
    server().Get("/_test/analytics/events", &body);
    const Json::Value events = kavmo_test::ParseJson(body)["events"];
    for (const auto& e : events) all += e["body"].asString();
    return all;
  }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  Json::ArrayIndex states_before_ = 0;
};

testing_support::DevServer* LoginTest::server_ = nullptr;

TEST_F(LoginTest, InputIsCheckedInOrderBeforeAnythingIsSent) {
  // Rows with two mistakes pin the order of the checks. "1380000000a" with no password asks for
  // the password, so both empty checks come before the phone format. "+8613800000" has 11
  // characters but one is no digit, and " 1380000000" has 11 only until the blank is trimmed.
  // "abcde" is refused at five bytes.
  struct Case {
    std::wstring account;
    std::wstring pwd;
    std::wstring tip;
  } cases[] = {
      {L"", L"", L"请填写手机号"},
      {L"   ", L"kestrin-student", L"请填写手机号"},
      {L"1380000000a", L"", L"请填写密码"},
      {L"1380000000a", L"kestrin-student", L"手机号填写错误"},
      {L"+8613800000", L"kestrin-student", L"手机号填写错误"},
      {L"1380000000", L"kestrin-student", L"手机号填写错误"},
      {L" 1380000000", L"kestrin-student", L"手机号填写错误"},  // blanks trimmed
      {L"13800000001", L"abcde", L"密码填写错误"},
  };
  ui_login* wnd = Open();
  for (const Case& c : cases) {
    Fill(wnd, c.account, c.pwd);
    ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
    // Read straight after the click, without waiting: these refusals happen in the click handler,
    // before any request.
    EXPECT_EQ(Text(wnd, L"errTip"), c.tip) << WideToUtf8(c.account.c_str()) << "/" << WideToUtf8(c.pwd.c_str());
    EXPECT_TRUE(LoginEnabled(wnd));
  }
  EXPECT_EQ(Requests("/login").size(), 0u);
  // "login_click" carries the text as typed.
  EXPECT_TRUE(testing_support::PumpUntil(
      [&] { return Analytics().find("{\"phone_no\":\" 1380000000\"}") != std::string::npos; }))
      << Analytics();

  // Two Chinese characters are six bytes: the length check passes and the
  // stand-in refuses the password. The process's first login reply carries
  // no session cookie: an empty value is stored.
  ErrorLines lines;
  // A value that isn't empty, so that the empty one found after the reply proves it was
  // overwritten.
  SetSessionValue("stale");
  Fill(wnd, L"13800000001", L"好好");
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  EXPECT_TRUE(WaitTip(wnd, L"账号或密码错误"));
  EXPECT_EQ(GetSessionValue(), "");
  EXPECT_TRUE(lines.Has("tavrin_session empty!"));
  EXPECT_TRUE(LoginEnabled(wnd));
  // The label is back from the one shown while a login is running.
  EXPECT_EQ(wnd->m_PaintManager.FindControl(L"btnLogin")->GetText().str(), L"登录");
  DestroyWindow(wnd->GetHWND());

  // The last entry starts with a full-width digit: three bytes in UTF-8, so the text is 13 bytes
  // long and its first character is no ASCII digit.
  struct Phone {
    const char* text;
    bool valid;
  } phones[] = {{"13800000001", true}, {"1380000000", false}, {"138000000012", false}, {"1380000000a", false},
                {"+1380000000", false}, {"", false}, {"１3800000001", false}};
  for (const Phone& p : phones) EXPECT_EQ(ui_login::IsValidPhoneNumber(p.text), p.valid) << p.text;
  // Cut texts keep whole characters.
  EXPECT_EQ(ui_login::CutText(std::string(509, 'a') + "好", 511), std::string(509, 'a'));
  // The character takes three bytes: 508 + 3 = 511 just fits. In the case above 509 + 3 = 512 is
  // one too many, so the character goes as a whole and 509 bytes remain.
  EXPECT_EQ(ui_login::CutText(std::string(508, 'a') + "好", 511), std::string(508, 'a') + "好");
  EXPECT_EQ(ui_login::CutText("abc", 511), "abc");
}

TEST_F(LoginTest, AGoodLoginStoresTheSessionAndTheInitDataAndClosesWithOne) {
  // Init data with a question template and three CDN hosts.
  const std::string page = server().base_url() + "/_test/business/page";
  // Here Fail supplies a successful reply of the test's own. The hosts are out of alphabetical
  // order so that the later check shows the order is kept, and uid and signup_page are left out to
  // see what absent keys do.
  Fail("/getInitData", "reply",
       "{\"success\":true,\"statusCode\":0,\"msg\":\"\",\"data\":{\"course_page\":\"" + server().base_url() +
           "/www/course_table.html\",\"course_status\":1,\"cdn_list\":[\"c.example\",\"a.example\",\"b.example\"],"
           "\"question_template\":\"" + page + "\",\"is_canary\":true,\"tid\":5001}}");
  ui_login* wnd = Open();
  Fill(wnd, L"13800000001", kPassword);
  // Posted because success closes the window: ShowModal's loop handles the click, waits for the
  // replies and returns the result.
  ASSERT_TRUE(kit_test::PostClick(wnd, L"btnLogin"));
  EXPECT_EQ(wnd->ShowModal(), ui_login::kSignedIn);

  Json::Value logins = Requests("/login");
  ASSERT_EQ(logins.size(), 1u);
  // Compared as raw text, so key order and the final newline count too. The password goes out as
  // the digest, not as typed.
  EXPECT_EQ(logins[0]["body"].asString(), std::string("{\"passwd\":\"") + kDigest + "\",\"phone_no\":\"" + kPhone + "\"}\n");
  const std::string session = GetSessionValue();
  EXPECT_FALSE(session.empty());
  // One Cookie header: the request's own line, not that and the store's.
  const std::vector<std::string> one_cookie{"tavrin_session=" + session};
  Json::Value init = Requests("/getInitData");
  ASSERT_EQ(init.size(), 1u);
  // HeaderValues yields a list, so a second Cookie header would fail the comparison even if it
  // held the same value.
  EXPECT_EQ(http_test::HeaderValues(init[0], "Cookie"), one_cookie);
  // The template page fetched with the session.
  Json::Value gets = Requests("/_test/business/page");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0]["method"].asString(), "GET");
  EXPECT_EQ(http_test::HeaderValues(gets[0], "Cookie"), one_cookie);

  EXPECT_EQ(g_user_info.uid, 100234);
  EXPECT_EQ(g_user_info.nick_name, "小明");
  EXPECT_EQ(g_user_info.phone_no, kPhone);
  EXPECT_EQ(g_course_info.course_page, server().base_url() + "/www/course_table.html");
  EXPECT_EQ(g_course_info.cdn_list, (std::vector<std::string>{"c.example", "a.example", "b.example"}));
  EXPECT_TRUE(g_course_info.is_canary);
  EXPECT_EQ(g_course_info.tid, 5001);
  EXPECT_EQ(g_course_info.uid, 0);  // keys only when present
  EXPECT_EQ(g_course_info.signup_page, "");
  // Each slot holds the same address and text, though the page was requested just once.
  for (const auto& slot : g_course_info.question_templates) {
    EXPECT_EQ(slot.url, page);
    EXPECT_EQ(slot.text, "<html><body>template</body></html>");
  }
  Json::Value states;
  // The state arrives on its own schedule after the window has closed, hence the wait. Its text
  // must not contain the phone number.
  ASSERT_TRUE(WaitLoginStates(1, &states));
  EXPECT_EQ(states[states.size() - 1]["code"].asInt(), 0);
  EXPECT_EQ(states[states.size() - 1]["text"].asString().find(kPhone), std::string::npos);

  // The remembered login: the account, and the password only with remember set.
  {
    // The scope ends this object before the next login; the one made after that login shows what
    // it stored.
    LoginCfger cfg;
    EXPECT_EQ(cfg.GetAccount(), L"13800000001");
    EXPECT_TRUE(cfg.remember);
    EXPECT_EQ(cfg.GetPassword(), kPassword);
  }
  Heal("/getInitData");
  wnd = Open();
  Fill(wnd, L"13800000001", kPassword, false);
  ASSERT_TRUE(kit_test::PostClick(wnd, L"btnLogin"));
  EXPECT_EQ(wnd->ShowModal(), ui_login::kSignedIn);
  // The server's ordinary reply has one host, and it replaces the three from the first login
  // instead of joining them.
  EXPECT_EQ(g_course_info.cdn_list, std::vector<std::string>{"127.0.0.1"});
  LoginCfger cfg;
  EXPECT_FALSE(cfg.remember);
  // Signing in with remember off also wipes the password that the first login stored.
  EXPECT_EQ(cfg.GetStoredPassword(), L"");
}

TEST_F(LoginTest, ARefusalShowsTheMessage) {
  ui_login* wnd = Open();
  // Long enough to pass the window's own check, so the refusal comes from the server.
  Fill(wnd, L"13800000001", L"wrong-password");
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  EXPECT_TRUE(WaitTip(wnd, L"账号或密码错误"));
  EXPECT_TRUE(LoginEnabled(wnd));

  // A refusal without a message of text type shows nothing.
  Fail("/login", "reply", "{\"success\":false,\"msg\":7}");
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  // Waits for the button, not the tip: an empty tip would not tell whether the reply has arrived.
  EXPECT_TRUE(testing_support::PumpUntil([&] { return LoginEnabled(wnd); }));
  EXPECT_EQ(Text(wnd, L"errTip"), L"");
  DestroyWindow(wnd->GetHWND());
}

// Each round signs in properly first, so there is a session to lose, then fails in a second
// window. Both a server's refusal and a failed connection must leave the session empty.
TEST_F(LoginTest, ALoginThatFailsAfterAGoodOneLeavesNoSession) {
  struct Case {
    const char* what;
    std::wstring pwd;
    bool reachable;
    std::wstring tip;
  } cases[] = {
      {"refused", L"wrong-password", true, L"账号或密码错误"},
      {"unreachable", kPassword, false, L"请检查网络，30秒后自动重试"},
  };
  for (const Case& c : cases) {
    // Restarts the request count, so the numbers checked at the end of the round include nothing
    // from the round before.
    server().Post("/_test/business/clear", "");
    ui_login* wnd = Open();
    Fill(wnd, L"13800000001", kPassword);
    ASSERT_TRUE(kit_test::PostClick(wnd, L"btnLogin"));
    ASSERT_EQ(wnd->ShowModal(), ui_login::kSignedIn) << c.what;
    ASSERT_FALSE(GetSessionValue().empty());

    ErrorLines lines;
    wnd = Open();
    Fill(wnd, L"13800000001", c.pwd);
    // Nothing is expected to listen on port 1 of the local machine, so the connection is refused
    // and the server records no request.
    if (!c.reachable) SetHttpBaseUrl("http://127.0.0.1:1");
    ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
    EXPECT_TRUE(WaitTip(wnd, c.tip)) << c.what;
    // Stops the countdown before the address is restored; otherwise a retry could reach the server
    // and sign in.
    KillTimer(wnd->GetHWND(), ui_login::kRetryTimer);
    SetHttpBaseUrl(server().base_url());
    EXPECT_EQ(GetSessionValue(), "") << c.what;
    EXPECT_TRUE(lines.Has("tavrin_session empty!")) << c.what;
    // The attempt itself went without the earlier session.
    Json::Value logins = Requests("/login");
    // The good login counts in both rounds. A refused attempt reaches the server and makes two; an
    // unreachable one doesn't, which leaves one.
    ASSERT_EQ(logins.size(), c.reachable ? 2u : 1u) << c.what;
    EXPECT_TRUE(http_test::HeaderValues(logins[logins.size() - 1], "Cookie").empty()) << c.what;
    DestroyWindow(wnd->GetHWND());
  }
}

// The first attempt and five retries make six failures. The first never reaches the server, so
// round 1 starts with 0 requests received, round 5 starts with 4, and its retry brings the fifth.
// The failure of that last retry shows the final tip instead of another countdown.
TEST_F(LoginTest, UnreadableRepliesCountDownAndRetryFiveTimesThenGiveUp) {
  ui_login* wnd = Open();
  HWND hwnd = wnd->GetHWND();
  Fill(wnd, L"13800000001", kPassword);
  // First a refused connection, then replies that are not JSON.
  SetHttpBaseUrl("http://127.0.0.1:1");
  // Set up now, but it has no effect until round 1 points the address back at the server.
  Fail("/login", "not_json");
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  for (int round = 1; round <= 5; ++round) {
    ASSERT_TRUE(WaitTip(wnd, L"请检查网络，30秒后自动重试")) << round;
    // Changed once the first failure has been shown, so the retry at the end of this round is the
    // first request to arrive.
    if (round == 1) SetHttpBaseUrl(server().base_url());
    EXPECT_FALSE(LoginEnabled(wnd));
    EXPECT_EQ(wnd->m_PaintManager.FindControl(L"btnLogin")->GetText().str(), L"登录中...");
    // The test is the clock.
    KillTimer(hwnd, ui_login::kRetryTimer);
    const Json::ArrayIndex sent = Requests("/login").size();
    EXPECT_EQ(sent, static_cast<Json::ArrayIndex>(round - 1));
    // Thirty-one ticks make one countdown: tick 0 still shows 30, tick 29 shows 1, and tick 30
    // sends the login again. The timer messages are posted by hand, so no real seconds pass.
    for (int tick = 0; tick < 31; ++tick) {
      PostMessageW(hwnd, WM_TIMER, ui_login::kRetryTimer, 0);
      Pump();
      if (tick < 30) {
        EXPECT_EQ(Text(wnd, L"errTip"), FormatWide(L"请检查网络，%d秒后自动重试", 30 - tick)) << tick;
        // No login may go out before the countdown has run down.
        EXPECT_EQ(Requests("/login").size(), sent) << tick;
      }
    }
    ASSERT_TRUE(WaitRequests("/login", sent + 1)) << round;
  }
  ASSERT_TRUE(WaitTip(wnd, L"登录接口异常，重启应用重试"));
  EXPECT_TRUE(LoginEnabled(wnd));
  Json::Value states;
  // The first state of this test already carries the final reason, so the rounds that only counted
  // down reported nothing.
  ASSERT_TRUE(WaitLoginStates(1, &states));
  EXPECT_EQ(states[0]["code"].asInt(), 1);
  EXPECT_EQ(states[0]["text"].asString(), "{\"reason\":\"登录接口异常，重启应用重试\"}");

  // The count starts from zero again.
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  EXPECT_TRUE(WaitTip(wnd, L"请检查网络，30秒后自动重试"));
  // The server is shared by the suite, so the forced reply is lifted before the test ends.
  Heal("/login");
  DestroyWindow(hwnd);
}

// Here the login itself succeeds and only the init data fails. The session and user info therefore
// stay, no countdown starts, and the next click or Return runs the whole login again, not just the
// init request.
TEST_F(LoginTest, InitDataFailuresKeepTheSessionAndAClickOrReturnLogsInAgain) {
  ui_login* wnd = Open();
  Fill(wnd, L"13800000001", kPassword);
  Fail("/getInitData", "refuse");
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  EXPECT_TRUE(WaitTip(wnd, L"服务繁忙 (200)"));
  EXPECT_TRUE(LoginEnabled(wnd));
  EXPECT_FALSE(GetSessionValue().empty());
  EXPECT_EQ(g_user_info.uid, 100234);

  Fail("/getInitData", "not_json");
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  EXPECT_TRUE(WaitTip(wnd, L"初始化数据异常，点击登录重试 (200)"));
  // One login per click: the second click did not resume at the init data.
  EXPECT_EQ(Requests("/login").size(), 2u);
  Json::Value states;
  ASSERT_TRUE(WaitLoginStates(1, &states));
  // The refusal before this left no state: the first one belongs to the unreadable reply. Its
  // reason lacks the "(200)" that the tip ends with.
  EXPECT_EQ(states[0]["code"].asInt(), 1);
  EXPECT_EQ(states[0]["text"].asString(), "{\"reason\":\"初始化数据异常，点击登录重试\"}");

  // Members of the wrong type read as unreadable.
  Fail("/getInitData", "reply", "{\"success\":true,\"data\":{\"cdn_list\":\"a.example\",\"tid\":\"x\"}}");
  // Puts the focus in the password field, so that Return is pressed where a user would press it.
  ASSERT_TRUE(kit_test::Click(wnd, L"pwd"));
  PostMessageW(wnd->GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
  // The third login is awaited first because the tip expected next has the same text as the one
  // before it.
  EXPECT_TRUE(WaitRequests("/login", 3));
  EXPECT_TRUE(WaitTip(wnd, L"初始化数据异常，点击登录重试 (200)"));
  Heal("/getInitData");
  DestroyWindow(wnd->GetHWND());
}

TEST_F(LoginTest, TheRememberedAccountRefillsThePasswordAndTheLinksOpenPages) {
  {
    // Stored before Open, since the window fills its fields from these settings when it is
    // created.
    LoginCfger cfg;
    cfg.remember = true;
    cfg.SetAccount(L"13800000001");
    cfg.SetPassword(kPassword);
  }
  ui_login* wnd = Open();
  HWND hwnd = wnd->GetHWND();
  EXPECT_EQ(Text(wnd, L"account"), L"13800000001");
  EXPECT_EQ(Text(wnd, L"pwd"), kPassword);
  // Gives the account field the focus, so the posted keys go there.
  ASSERT_TRUE(kit_test::Click(wnd, L"account"));
  // Posting and then pumping means the key has taken effect when the helper returns, so the fields
  // can be read at once.
  auto key = [&](WPARAM vk) {
    PostMessageW(hwnd, WM_KEYDOWN, vk, 0);
    Pump();
  };
  auto type = [&](wchar_t c) {
    PostMessageW(hwnd, WM_CHAR, c, 0);
    Pump();
  };
  // End moves the caret behind the last digit, so Backspace turns 13800000001 into 1380000000.
  // That is no longer the remembered account and the password is cleared; typing the 1 again
  // brings it back.
  key(VK_END);
  key(VK_BACK);
  EXPECT_EQ(Text(wnd, L"pwd"), L"");
  type(L'1');
  EXPECT_EQ(Text(wnd, L"account"), L"13800000001");
  EXPECT_EQ(Text(wnd, L"pwd"), kPassword);
  // Without remember the same account leaves the field alone.
  static_cast<COptionUI*>(wnd->m_PaintManager.FindControl(L"remember"))->Selected(false, false);
  // With remember off, removing the digit still clears the password, but completing the account no
  // longer refills it.
  key(VK_BACK);
  type(L'1');
  EXPECT_EQ(Text(wnd, L"pwd"), L"");

  // The pages go to the default browser: a recording xdg-open.
  const fs::path bin = fs::path(root_.path()) / "bin";
  fs::create_directories(bin);
  const fs::path log = fs::path(root_.path()) / "opened.txt";
  {
    // The scope closes the script before anything runs it, so its text is complete on disk. Each
    // call appends its first argument as one line.
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The script's folder goes first in PATH, so it is found ahead of a real xdg-open. The old value
  // was copied into a string because setenv may invalidate what getenv returned.
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ASSERT_TRUE(kit_test::Click(wnd, L"btnRegister"));
  ASSERT_TRUE(kit_test::Click(wnd, L"btnFogetPwd"));
  std::string opened;
  // The script runs in a process of its own, so the file is read again until it holds two lines.
  // Before the first call there is no file, which reads as empty text.
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    opened = s.str();
    return opened.size() > 0 && std::count(opened.begin(), opened.end(), '\n') >= 2;
  }));
  // PATH belongs to the whole process, so it is put back before later tests run.
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(opened,
            "https://account.tvrjorvo.example/office/dist/account/signup\n"
            "https://account.tvrjorvo.example/office/dist/account/forget-password\n");
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    const std::string events = Analytics();
    return events.find("register_click") != std::string::npos &&
           events.find("forget_password_click") != std::string::npos;
  }));
  DestroyWindow(hwnd);
}

TEST_F(LoginTest, LooksLikeTheReference) {
  ui_login* wnd = Open();
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cx, 272);
  EXPECT_EQ(kit_test::WindowSize(wnd->GetHWND()).cy, 410);
  // Ten digits fail the phone check, so the picture includes the error tip and doesn't depend on a
  // server reply.
  Fill(wnd, L"1380000000", kPassword);
  ASSERT_TRUE(kit_test::Click(wnd, L"btnLogin"));
  // The click changes the tip, so the window must paint again before it is compared.
  ASSERT_TRUE(kit_test::WaitPainted(wnd->GetHWND()));
  EXPECT_TRUE(testing_support::MatchesReferencePng(wnd->GetHWND(), kit_test::DataPath("ui_login_st.png")));
  DestroyWindow(wnd->GetHWND());
}

}  // namespace
