// What the teacher runs during a first-generation lesson: the pre-class
// test in its browser popup, the praise, cup and beans rewards with their
// animations and counters, and the break countdown.
#include <glog/logging.h>
#include <strings.h>
#include <win32/mmsystem.h>

#include <cstdlib>
#include <ctime>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "classroom/classroom.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "common/zone/MessagePubliser.h"
#include "http-helper/HttpBusiness.h"
#include "utils/config_ini.h"
#include "whiteboard/SuperClassView.h"
#include "windows/PraisePopWinow.h"
#include "windows/PraiseWnd.h"
#include "windows/recess_window.h"

using namespace DuiLib;

namespace {

// The outer window size, passed to Create and then set once more with SetWindowPos, so a change
// here covers both places.
constexpr int kTestWidth = 800;
constexpr int kTestHeight = 580;
constexpr int kPopWidth = 520;
constexpr int kPopHeight = 260;
constexpr int kBeansWidth = 640;
constexpr int kBeansHeight = 480;
// The pop shows its GIF for this many ticks before it flies.
constexpr int kPopShowTicks = 130;
// Praise and cups are each capped here. At 99 a further reward still plays its sound, sends 99
// again and runs the animation.
constexpr int kMaxRewards = 99;
// Height in pixels at the top of the main window that the break window leaves uncovered.
constexpr int kRecessTitleBar = 38;
// Seconds, so ten minutes. It stands in when the classroom info has a rest_time of zero or less.
constexpr int64_t kDefaultRecessLength = 600;
constexpr int64_t kRecessDriftLogged = 5;

// Turns a missing, null or non-string field into an empty string, so callers can read peer
// messages without checking types first.
std::string Text(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

// A peer's page address: only web pages get the test browser (a local page
// would be handed the bridge).
bool IsWebAddress(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// A refused address changes nothing, not even the usage event.
bool RefusedTestPage(const std::string& url) {
  if (IsWebAddress(url)) return false;
  LOG(WARNING) << "test page refused, no web address: " << url;
  return true;
}

// The "PreTest" body of a 900 or 901 and its command; false otherwise.
bool PreTestBody(const Json::Value& message, const Json::Value** body, int* cmd) {
  // The result points into message, so it may be used only while message lives. When this returns
  // false, both outputs are left as they were.
  const Json::Value& b = message["body"];
  if (!b.isObject() || Text(b["action"]) != "PreTest") return false;
  if (!b["cmd"].isInt()) {
    LOG(WARNING) << "PreTest without a cmd: " << WriteJsonCompact(b, false);
    return false;
  }
  *body = &b;
  *cmd = b["cmd"].asInt();
  return true;
}

}  // namespace

// ---- pre-class test

void ClassRoom::DoMsgHandleTcCommonCmd(const Json::Value& message) {
  // Commands 1 to 5 act on the test window, 200 carries text for its page, and other numbers are
  // ignored. A url that is missing or not a string arrives as an empty string and is refused
  // further down.
  const Json::Value* body = nullptr;
  int cmd = 0;
  if (!PreTestBody(message, &body, &cmd)) return;
  switch (cmd) {
    case 1:
      OnStartTest(Text((*body)["url"]));
      break;
    case 2:
      if (test_browser_) test_browser_->Close(1);
      break;
    case 3:
      ForceEndTest();
      break;
    case 4:
      ShowTestReport(Text((*body)["url"]));
      break;
    case 5:
      // Unlike command 2, this one leaves a hidden test window open.
      if (test_browser_ && IsWindowVisible(test_browser_.hwnd)) test_browser_->Close(1);
      break;
    case 200:
      RunTestTransfer(*body);
      break;
    default:
      break;
  }
}

void ClassRoom::RunTestTransfer(const Json::Value& body) {
  // With no test window the text is dropped, not kept for a page opened later. A transfer field
  // that is an object or a number reaches the page as an empty string.
  if (!test_browser_) return;
  // The peer's text reaches the page as one string, whatever it holds.
  test_browser_->ExecuteJavaScript("window.courseTestActionTransfer(" + JsonStringLiteral(Text(body["transfer"])) +
                                   ")");
}

// Returns true once the single test window exists and has been given the url, not once the page
// has loaded. show_again matters only for a window that is already open: with false it loads the
// new page without being brought up. A newly created window is shown either way.
bool ClassRoom::OpenTestBrowser(const std::string& url, bool show_again) {
  if (RefusedTestPage(url)) return false;
  if (test_browser_) {
    test_browser_->LoadUrl(url);
    if (show_again) test_browser_->ShowWindow(true);
    return true;
  }
  TempWebBrowser* browser = new TempWebBrowser(url);
  browser->SetDelegate(this);
  browser->SetWindowName("pre_test_wnd");
  HWND hwnd = browser->Create(GetPopupParent(), L"",
                              WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0,
                              CW_USEDEFAULT, CW_USEDEFAULT, kTestWidth, kTestHeight);
  if (!hwnd) {
    LOG(ERROR) << "no test browser for " << url;
    return false;
  }
  // From here on test_browser_ is set, so the next call loads its page into this window and does
  // not create a second one.
  test_browser_.Set(browser);
  // The kit gives a new window its layout's size.
  SetWindowPos(hwnd, nullptr, 0, 0, kTestWidth, kTestHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  browser->CenterWindow();
  browser->ShowWindow(true);
  return true;
}

void ClassRoom::OnStartTest(const std::string& url) {
  // OpenTestBrowser makes the same check, but this one has to come before the usage event, or a
  // refused address would be counted as a view.
  if (RefusedTestPage(url)) return;
  BiReporter::GetInstance().ReportWithArgs(
      "before_test.view", {{"uid", std::to_string(g_user_info.uid)}, {"course_id", g_classroom_info.cid}});
  // Read before OpenTestBrowser, which fills test_browser_; afterwards a new window could not be
  // told from a reused one.
  const bool existed = static_cast<bool>(test_browser_);
  if (!OpenTestBrowser(url, true)) return;
  if (!existed) LOG(INFO) << "OnStartTest";
  // Command 101 goes out after each successful open, a reload in the existing window included. It
  // is not sent when the address was refused or the window could not be created.
  if (publisher_) publisher_->send_st_common_cmd(TempWebBrowser::PreTest(101));
}

void ClassRoom::ShowTestReport(const std::string& url) {
  if (RefusedTestPage(url)) return;
  BiReporter::GetInstance().ReportWithArgs(
      "before_test.report.view", {{"uid", std::to_string(g_user_info.uid)}, {"course_id", g_classroom_info.cid}});
  OpenTestBrowser(url, false);
}

void ClassRoom::ForceEndTest() {
  // The page itself ends the test through its callback; the window stays open here.
  if (test_browser_) test_browser_->ExecuteJavaScript("window.courseTestForceEndCallback()");
}

void ClassRoom::TeacherShowPaperReport(const std::string& url) {
  const bool existed = static_cast<bool>(test_browser_);
  // Has no address check of its own and relies on the one in OpenTestBrowser.
  if (OpenTestBrowser(url, true) && !existed) LOG(INFO) << "TeacherShowPaperReport";
}

void ClassRoom::DoMsgHandleStCommonCmd(const Json::Value& message) {
  const Json::Value* body = nullptr;
  int cmd = 0;
  if (PreTestBody(message, &body, &cmd)) {
    if (cmd == 200) {
      RunTestTransfer(*body);
    } else {
      // Runs before the url is looked at, so the button and the stored state follow the command
      // even when no page can be opened.
      SetPreTestState(cmd);
      if (cmd == 101 || cmd == 102) {
        std::string url = Text((*body)["url"]);
        if (url.empty()) {
          LOG(INFO) << "学前测现场恢复URL为空 cmd: " << cmd;
          return;
        }
        // The address is written for the peer's role, and this side opens the same page as role 2:
        // "id=5&role=1" becomes "id=5&role=2". An address without role=1 is used unchanged.
        const size_t role = url.find("role=1");
        if (role != std::string::npos) url.replace(role, 6, "role=2");
        TeacherShowPaperReport(url);
      }
    }
  }
  LOG(INFO) << "DoMsgHandleStCommonCmd";
}

// Keeps pre_test_state_ and the start button's image in step. 101 and 102 stay stored as a running
// state. 103 and 104 finish the test, so their state falls back to 0 once their work is done. Any
// other number is stored as it is and shows the start image.
void ClassRoom::SetPreTestState(int cmd) {
  pre_test_state_ = cmd;
  CButtonUI* start = static_cast<CButtonUI*>(btnStartTest ? btnStartTest->GetInterface(L"Button") : nullptr);
  // Both buttons must exist before either is touched. The state, the config entry and the report
  // request do not depend on them.
  const bool controls = start && btnViewReport;
  auto images = [&](const wchar_t* image) {
    if (!controls) return;
    start->SetNormalImage(image);
    start->SetHotImage(image);
    start->SetPushedImage(image);
  };
  switch (cmd) {
    case 101:
      images(L"images/classroom/cancel_test_normol.png");
      break;
    case 102:
      images(L"images/classroom/stop_test_normol.png");
      break;
    case 103:
      images(L"images/classroom/start_test_normol.png");
      MarkCourseTested();
      if (controls) btnViewReport->SetEnabled(true);
      pre_test_state_ = 0;
      break;
    case 104:
      images(L"images/classroom/start_test_normol.png");
      // Must be set before the request: OnGetTestPaperReportUrl reads it and then does not send
      // the report command to the peer.
      report_requested_ = true;
      if (controls) btnViewReport->SetEnabled(true);
      OnViewReportClick();
      pre_test_state_ = 0;
      break;
    default:
      images(L"images/classroom/start_test_normol.png");
      break;
  }
}

void ClassRoom::MarkCourseTested() {
  // Holds one id under one key, so each finished test replaces the course noted before it.
  WriteConfigIniString(GetConfigIniPath(), "TestCourse", "id", g_course_info.course_id);
}

void ClassRoom::OnViewReportClick() {
  BiReporter::GetInstance().ReportWithArgs(
      "before_test.report.click", {{"tid", std::to_string(g_teacher_info.tid)}, {"course_id", g_classroom_info.cid}});
  LOG(INFO) << "OnViewReportClick";
  g_http_business.getTestPaperReportUrl(g_classroom_info.cid, m_hWnd);
}

void ClassRoom::OnGetTestPaperReportUrl(const std::string& body) {
  Json::Value root;
  if (!json_read::Parse(body, &root) || !root.isObject()) {
    ShowToast(L"获取测试报告URL失败");
    LOG(ERROR) << "OnGetTestPaperReportUrl paras error: " << body;
    return;
  }
  // A missing or non-integer statusCode counts as -1 and so takes the failure path.
  const int code = root["statusCode"].isInt() ? root["statusCode"].asInt() : -1;
  if (code != 0) {
    ShowToast(L"获取测试报告URL失败");
    LOG(ERROR) << "OnGetTestPaperReportUrl error status code : " << code << " error msg: " << Text(root["msg"]);
    return;
  }
  const Json::Value& data = root["data"];
  const std::string report = data.isObject() ? Text(data["report_url_long"]) : std::string();
  if (!report_requested_ && publisher_) {
    Json::Value cmd = TempWebBrowser::PreTest(4);
    // Both sides get the same report and differ only in role: 1 for the peer, 2 for the window
    // opened here. As the role is appended with "&", report_url_long must already contain a query.
    cmd["url"] = report + "&role=1";
    publisher_->send_tc_common_cmd(cmd);
  }
  BiReporter::GetInstance().ReportWithArgs(
      "before_test.report.view", {{"tid", std::to_string(g_teacher_info.tid)}, {"course_id", g_classroom_info.cid}});
  TeacherShowPaperReport(report + "&role=2");
}

void ClassRoom::OnTempBrowserClosed(std::string window_name) {
  (void)window_name;
  // Emptying the holder makes the next OpenTestBrowser create a window; otherwise it would load
  // its page into the closed one.
  test_browser_.Set(nullptr);
}

void ClassRoom::OnTempPageLoaded(int status, std::string url) {
  (void)status;
  // The test link goes to the peer only after this side's own copy has loaded. The url must match
  // the role 2 address exactly, the state must still be 101 and a link must be waiting, so report
  // pages and other loads pass through without effect.
  if (url != test_paper_url_ + "&role=2" || pre_test_state_ != 101 || !test_link_pending_) return;
  // Cleared before sending, so a reload of the same page does not send the link twice.
  test_link_pending_ = false;
  if (!publisher_) return;
  Json::Value cmd = TempWebBrowser::PreTest(1);
  cmd["url"] = test_paper_url_ + "&role=1";
  publisher_->send_tc_common_cmd(cmd);
}

void ClassRoom::ForgetActivities() {
  // The delegate is detached before the browser is let go, so that events from its closing no
  // longer call back into this object.
  if (test_browser_) test_browser_->SetDelegate(nullptr);
  test_browser_.Set(nullptr);
  KillTimer(m_hWnd, kTimerPraisePop);
  KillTimer(m_hWnd, kTimerCupPop);
}

// ---- rewards

void ClassRoom::OnReward(int* count, const char* sound, int type, UINT_PTR timer) {
  // count points at the member counter, so the capped value is what the flight later shows. The
  // request carries the new total, not an increment.
  ++*count;
  const std::wstring path = ::Utf8ToWide(NormalizePath(GetExeDirectory()) + sound);
  PlaySoundW(path.c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  if (*count > kMaxRewards - 1) *count = kMaxRewards;
  g_http_business.req_set_incentive(course_id_, *count, type, m_hWnd);
  // Setting a timer id that is already running on this window restarts that timer, so quick
  // repeats of one reward do not pile up timers. The shared tick count is not reset, and a pop
  // already on screen carries on.
  SetTimer(m_hWnd, timer, 10, nullptr);
}

void ClassRoom::OnPraise() { OnReward(&praise_count_, "/sound/praise.wav", 1, kTimerPraisePop); }

void ClassRoom::OnCup() { OnReward(&cup_count_, "/sound/cup.wav", 2, kTimerCupPop); }

void ClassRoom::OnRewardPopTick(int kind) {
  ++praise_pop_ticks_;
  // Ticks 1 to 129 create the pop and hold it in place; from tick 130 each call moves it one
  // flight step. If creation fails, the next tick tries again.
  if (praise_pop_ticks_ < kPopShowTicks) {
    if (praise_pop_) return;
    PraisePopWinow* pop = new PraisePopWinow();
    if (!pop->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, kPopWidth, kPopHeight)) {
      delete pop;
      return;
    }
    // The holder must be set before ShowPraisePop, which works on praise_pop_ and returns at once
    // when it is empty.
    praise_pop_.Set(pop);
    ShowPraisePop();
    pop->SetGif(kind == 1 ? L"cup.gif" : L"zan.gif");
    praise_pop_kind_ = static_cast<uint8_t>(kind);
    return;
  }
  if (!praise_wnd_) return;
  RECT target{0, 0, 0, 0};
  GetWindowRect(praise_wnd_.hwnd, &target);
  // The target is read afresh on every tick, so the flight adjusts if the counter window is moved
  // meanwhile.
  FlyPraisePop(static_cast<float>(target.left), static_cast<float>(target.top), 2.0f, kind);
}

void ClassRoom::ShowPraisePop() {
  if (!praise_pop_) return;
  const RECT area = BoardScreenRect();
  // Centres the pop on the board. With a board from x 100 to 1300, left is 100 + (1200 - 520) / 2
  // = 440.
  MoveWindow(praise_pop_.hwnd, area.left + (area.right - area.left - kPopWidth) / 2,
             area.top + (area.bottom - area.top - kPopHeight) / 2, kPopWidth, kPopHeight, TRUE);
  praise_pop_->ShowWindow(true, false);
}

// Moves the pop one step towards x, y while shrinking it. The praise_anim_rect_ array keeps the
// starting rectangle and fly_rect_ the current one between ticks.
void ClassRoom::FlyPraisePop(float x, float y, float duration, int kind) {
  if (!praise_pop_ || !praise_wnd_) return;
  float& start_left = praise_anim_rect_[0];
  float& start_top = praise_anim_rect_[1];
  float& start_width = praise_anim_rect_[2];
  float& start_height = praise_anim_rect_[3];
  // The order differs from the array above: fly_rect_ holds top, left, height, width, while
  // praise_anim_rect_ holds left, top, width, height.
  float& top = fly_rect_[0];
  float& left = fly_rect_[1];
  float& height = fly_rect_[2];
  float& width = fly_rect_[3];
  if (!fly_started_) {
    fly_started_ = true;
    RECT window{0, 0, 0, 0}, client{0, 0, 0, 0};
    GetWindowRect(praise_pop_.hwnd, &window);
    GetClientRect(praise_pop_.hwnd, &client);
    start_left = static_cast<float>(window.left);
    start_top = static_cast<float>(window.top);
    // The first pop of the lesson sets the size every later one flies with.
    if (start_width == 0 && start_height == 0) {
      start_width = static_cast<float>(client.right);
      start_height = static_cast<float>(client.bottom);
    }
    top = start_top;
    left = start_left;
    height = start_height;
    width = start_width;
  }
  MoveWindow(praise_pop_.hwnd, static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
             static_cast<int>(height), TRUE);
  // Number of steps in the flight: 2.0 / 0.1 = 20. A pop 520 wide loses 26 pixels a step and
  // reaches zero after 20 steps. From left 440 to a target at 40 it moves 400 / 20 = 20 pixels a
  // step.
  const float n = duration / 0.1f;
  left -= (start_left - x) / n;
  top -= (start_top - y) / n;
  // Height goes first because it needs the width from before this step. That keeps the
  // proportions: 260 / 520 * 26 = 13. With the two lines swapped, the last step would divide by a
  // width of zero.
  height -= (height / width) * (start_width / n);
  width -= start_width / n;
  if (width > 0 && height > 0) return;
  start_left = 0;
  start_top = 0;
  praise_pop_ticks_ = 0;
  fly_started_ = false;
  // Both timers stop, whichever reward started the flight, because cups and praise share one pop
  // and one tick count.
  KillTimer(m_hWnd, kTimerPraisePop);
  KillTimer(m_hWnd, kTimerCupPop);
  DestroyWindow(praise_pop_.hwnd);
  praise_pop_.Set(nullptr);
  // Two rewards may share one pop: both counters show what they reached.
  (void)kind;
  praise_wnd_->SetTrophyNum(cup_count_);
  praise_wnd_->SetPraiseNum(praise_count_);
}

void ClassRoom::OnAwardBeans(const Json::Value& message) {
  if (!message["beans"].isInt()) {
    LOG(WARNING) << "beans reward without a count";
    return;
  }
  const int count = message["beans"].asInt();
  LOG(INFO) << "收到Zorbel豆： " << count;
  beans_sent_ += count;
  // Only the running total is capped. With 45 sent, a maximum of 50 and 10 more awarded, the
  // counter shows 50 while the animation still gets 10.
  if (beans_sent_ > beans_max_) beans_sent_ = beans_max_;
  BiReporter::GetInstance().ReportWithArgs("mine_currency_earn_view",
                                           {{"earn_type", "600"}, {"course_id", g_classroom_info.cid}});
  if (praise_wnd_) praise_wnd_->SetBeansNum(beans_sent_);
  ShowBeans(count);
}

void ClassRoom::ShowBeans(int count) {
  LOG(INFO) << "Send Zorbel beans : " << count;
  // The beans window is created on the first award and then reused, whereas the praise pop is
  // destroyed after each flight.
  if (!beans_wnd_) {
    ZorbelBeansWnd* beans = new ZorbelBeansWnd();
    if (!beans->Create(m_hWnd, L"", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0,
                       0, 0, kBeansWidth, kBeansHeight)) {
      delete beans;
      return;
    }
    beans_wnd_.Set(beans);
  }
  const RECT area = BoardScreenRect();
  MoveWindow(beans_wnd_.hwnd, area.left + (area.right - area.left - kBeansWidth) / 2,
             area.top + (area.bottom - area.top - kBeansHeight) / 2, kBeansWidth, kBeansHeight, TRUE);
  beans_wnd_->ShowWindow(true, false);
  beans_wnd_->ShowBeans(count);
}

// ---- break

int64_t ClassRoom::RecessRemaining(int64_t from) const {
  // Seconds left at the time given in from, based on rest_time and not on rest_end_time. With a
  // start of 1000 and a length of 300, 1120 gives 180. After the end the result is zero or
  // negative, which callers must handle.
  const int64_t length = g_classroom_info.rest_time > 0 ? g_classroom_info.rest_time : kDefaultRecessLength;
  return g_classroom_info.rest_start_time + length - from;
}

void ClassRoom::AnnounceRecess() {
  const time_t start = static_cast<time_t>(g_classroom_info.rest_start_time);
  struct tm local {};
  char text[16] = {};
  // Shows the planned start in this computer's local time zone. If the time cannot be converted,
  // no toast appears.
  if (!localtime_r(&start, &local) || !std::strftime(text, sizeof text, "%H:%M", &local)) return;
  ShowToast(::Utf8ToWide(std::string(text) + " 课间休息"));
}

void ClassRoom::CheckRecessAtStart() {
  const int64_t s = g_classroom_info.rest_start_time, e = g_classroom_info.rest_end_time;
  const int64_t n = g_classroom_info.time_stamp;
  // Set before any return, so the first per-second check has a starting point and does not take an
  // earlier start or end as just crossed.
  recess_checked_time_ = current_server_time_;
  if (s == 0 || s >= e) return;
  // For a start at 1000, times 820 to 989 give the early notice (822), 990 to 999 the last one
  // (823), and 1000 up to and including the end open the break with what is left of it. Before 820
  // nothing happens.
  if (n >= s - 180 && n < s - 10) {
    AnnounceRecess();
    recess_status_ = 822;
  } else if (n >= s - 10 && n < s) {
    AnnounceRecess();
    recess_status_ = 823;
  } else if (n >= s && n <= e) {
    const int64_t remaining = RecessRemaining(n);
    if (remaining <= 0) return;
    StartRecess(remaining);
    recess_status_ = 824;
  }
}

void ClassRoom::CheckRecessEachSecond() {
  const int64_t previous = recess_checked_time_, t = current_server_time_;
  recess_checked_time_ = t;
  const int64_t s = g_classroom_info.rest_start_time, e = g_classroom_info.rest_end_time;
  if (s == -1) return;
  // Crossed since the last check, also when a time message jumped over it.
  if (previous < s && s <= t) {
    LOG(INFO) << "OnPerSecondTimer: recess_status_ == MSG_V3_START_RECESS = " << (recess_status_ == 824 ? 1 : 0);
    // An 824 message may already have opened the break; starting it again would reset its
    // countdown.
    if (recess_status_ == 824) return;
    const int64_t remaining = RecessRemaining(t);
    if (remaining <= 0) return;
    StartRecess(remaining);
    recess_status_ = 824;
  } else if (previous < e && e <= t) {
    EndRecess();
  }
}

void ClassRoom::DoMsgRecessChange(int type, const Json::Value& message) {
  if (!message["time"].isInt64()) {
    LOG(WARNING) << "break message " << type << " without a time";
    return;
  }
  // The message's own time decides how much of the break is left. A difference of more than five
  // seconds from the local copy of the server time is only logged.
  const int64_t t = message["time"].asInt64();
  if (std::llabs(current_server_time_ - t) > kRecessDriftLogged)
    LOG(INFO) << "DoMsgRecessChange  current_server_time_ = " << current_server_time_ << " time = " << t;
  switch (type) {
    case 822:
      AnnounceRecess();
      recess_status_ = 822;
      break;
    case 823:
      // Repeats of 823, 824 and 825 are ignored while their status holds, but each 822 shows its
      // notice again.
      if (recess_status_ == 823) break;
      AnnounceRecess();
      recess_status_ = 823;
      break;
    case 824: {
      if (recess_status_ == 824) break;
      // A late or unplanned break still lasts its full length.
      int64_t remaining = RecessRemaining(t);
      // For a start at 1000 and a length of 600, a message at 1700 gives -100, so the countdown
      // begins at the full 600.
      if (remaining <= 0) remaining = g_classroom_info.rest_time > 0 ? g_classroom_info.rest_time : kDefaultRecessLength;
      StartRecess(remaining);
      recess_status_ = 824;
      break;
    }
    case 825:
      if (recess_status_ == 825) break;
      EndRecess();
      // Leaving 824 behind lets a later 824 message open another break.
      recess_status_ = 825;
      break;
    default:
      break;
  }
}

void ClassRoom::StartRecess(int64_t remaining) {
  if (!recess_wnd_) return;
  RecessWnd* wnd = recess_wnd_.get();
  // The countdown value is handed over before the window is shown.
  wnd->remine_time_ = remaining;
  wnd->Show();
  HWND hwnd = recess_wnd_.hwnd;
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Making the whiteboard's writing window the owner keeps the break window above it, since
  // Windows places an owned window over its owner.
  if (writing_area_ && IsWindow(writing_area_->GetHWND()))
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(writing_area_->GetHWND()));
  RECT rc{0, 0, 0, 0};
  GetWindowRect(m_hWnd, &rc);
  // Covers the main window below its title bar. A main window from 100, 50 to 1300, 850 gives a
  // break window at 100, 88 that is 1200 by 762.
  MoveWindow(hwnd, rc.left, rc.top + kRecessTitleBar, rc.right - rc.left, rc.bottom - rc.top - kRecessTitleBar, TRUE);
  ::ShowWindow(hwnd, SW_SHOW);
  LOG(INFO) << "StartRecess";
  in_recess_ = true;
}

void ClassRoom::EndRecess() {
  if (!recess_wnd_) {
    LOG(INFO) << "EndRecess: recess_wnd_ = " << 1;
    return;
  }
  // The window is hidden, not destroyed, so StartRecess can show it again. recess_status_ is left
  // to the caller.
  recess_wnd_->Hide();
  in_recess_ = false;
}
