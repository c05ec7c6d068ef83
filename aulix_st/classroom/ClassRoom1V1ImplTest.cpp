// The pre-class test: the teacher's commands (900) on the student side, the
// student page's own events, and on the teacher side the student's commands
// (901) and the report address. Page text reaches the page's scripts only
// as a JSON string literal.
#include <glog/logging.h>

#include <map>
#include <string>

#include "BiReporter.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "classroom/ZoneAccess.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "web_browser/ClientHandler.h"

namespace {

// Runs the pre-class test as an exchange of numbered commands, with a web page in test_wnd_
// between them. On the student side DoMsgTcCommonCmd opens, feeds, ends or closes the page, and
// OnPageMessage turns the page's events into commands for the teacher. On the teacher side
// DoMsgHandleStCommonCmd follows those commands, and at 104 asks for the report address, which
// comes back in OnTestReportUrlReply. Both sides share test_wnd_ and test_state_, and an address
// from a message or reply passes RefusedTestPage before it is loaded.
constexpr int kTestWidth = 800, kTestHeight = 624;

// Returns a reference into the message, or to the shared null value when there is no body object.
// The result must not outlive the message.
const Json::Value& BodyOf(const Json::Value& message) {
  if (!message.isObject() || !message["body"].isObject()) return Json::Value::nullSingleton();
  return message["body"];
}

using json_read::TextOf;

int CmdOf(const Json::Value& body) { return json_read::IntOf(body, "cmd"); }

bool IsPreTest(const Json::Value& body) { return TextOf(body, "action") == "PreTest"; }

// The teacher's address is a peer's text: only a web page is opened.
bool RefusedTestPage(const std::string& url) {
  if (client::IsWebAddress(url)) return false;
  LOG(WARNING) << "test page refused, no web address: " << url;
  return true;
}

}  // namespace

void ClassRoom1V1Impl::DoMsgTcCommonCmd(const Json::Value& message) {
  const Json::Value& body = BodyOf(message);
  if (IsPreTest(body)) {
    switch (CmdOf(body)) {
      case 1:
        if (RefusedTestPage(TextOf(body, "url"))) break;
        test_state_ = 102;
        // Loads the page and answers the teacher with command 101.
        OnStartTest(TextOf(body, "url"));
        break;
      case 2:
        if (test_wnd_) test_wnd_->Close();
        break;
      case 3:
        ForceEndTest();
        break;
      case 4:
        if (RefusedTestPage(TextOf(body, "url"))) break;
        test_state_ = 104;
        ShowTestReport(TextOf(body, "url"));
        break;
      case 5:
        // Unlike command 2, this closes the window only while it is visible.
        if (test_wnd_ && IsWindowVisible(test_wnd_->GetHWND())) test_wnd_->Close();
        break;
      case 200:
        RelayTestAction(body);
        break;
      default:
        break;
    }
  }
  LOG(INFO) << "DoMsgHandleStCommonCmd";
}

void ClassRoom1V1Impl::RelayTestAction(const Json::Value& body) {
  if (!test_wnd_) return;
  // The transfer text comes from the other side, so it is written as a JSON string literal; pasted
  // in raw, a quote in it would end the argument and the rest would run as script.
  test_wnd_->ExecuteJavaScript("window.courseTestActionTransfer(" + JsonStringLiteral(TextOf(body, "transfer")) + ")");
}

void ClassRoom1V1Impl::OnStartTest(const std::string& url) {
  BiReporter::GetInstance()->ReportWithArgs(
      "before_test.view", {{"uid", std::to_string(room_info_.uid)}, {"course_id", room_info_.course_id}});
  ShowTestWindow(url, "OnStartTest");
  SendTestCommand(101);
}

void ClassRoom1V1Impl::ShowTestReport(const std::string& url) {
  BiReporter::GetInstance()->ReportWithArgs(
      "before_test.report.view", {{"uid", std::to_string(room_info_.uid)}, {"course_id", room_info_.course_id}});
  if (test_wnd_) {
    test_wnd_->LoadUrl(url);
    return;
  }
  ShowTestWindow(url, "TeacherShowPaperReport");
}

void ClassRoom1V1Impl::ForceEndTest() {
  if (test_wnd_) test_wnd_->ExecuteJavaScript("window.courseTestForceEndCallback()");
}

void ClassRoom1V1Impl::ShowTestWindow(const std::string& url, const char* log_line) {
  // A window that is already open is reused with the new address, so there is at most one test
  // window in test_wnd_.
  if (test_wnd_) {
    test_wnd_->LoadUrl(url);
    test_wnd_->ShowWindow(true, true);
    return;
  }
  auto* window = new WebBrowserForTest(url, 0, false);
  window->delegate = this;
  window->window_name = "test_wnd";
  if (!window->Create(m_hWnd, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, kTestWidth, kTestHeight)) {
    LOG(ERROR) << "the test window could not be created";
    return;
  }
  // Stored only after creation has succeeded, since other methods take a non-null test_wnd_ as a
  // usable window.
  test_wnd_ = window;
  MoveWindow(window->GetHWND(), 0, 0, kTestWidth, kTestHeight, TRUE);
  window->CenterWindow();
  window->ShowWindow(true, true);
  LOG(INFO) << log_line;
}

void ClassRoom1V1Impl::SendTestCommand(int cmd, const char* key, const std::string& value) {
  Json::Value body;
  body["action"] = "PreTest";
  body["cmd"] = cmd;
  if (key) body[key] = value;
  SendStCommonCmd(publisher_, body);
}

// The test page's bridge messages ("sendMessage" name, text).
void ClassRoom1V1Impl::OnPageMessage(CefRefPtr<CefListValue> args) {
  // The first argument must be a text naming the event; other messages are dropped. The second is
  // optional, and a missing one is relayed as empty text.
  if (!args || args->GetSize() < 1 || args->GetType(0) != VTYPE_STRING) return;
  const std::string name = args->GetString(0).ToString();
  if (name == "COURSE_TEST_BEGIN") {
    SendTestCommand(102);
  } else if (name == "COURSE_TEST_TRANSFER") {
    const std::string text =
        args->GetSize() > 1 && args->GetType(1) == VTYPE_STRING ? args->GetString(1).ToString() : std::string();
    SendTestCommand(200, "transfer", text);
  } else if (name == "COURSE_TEST_END") {
    SendTestCommand(103);
    // Of the two closing commands, 104 is the one that makes the teacher's side request the report
    // address.
    SendTestCommand(104);
    BiReporter::GetInstance()->ReportWithArgs(
        "before_test.report.view", {{"uid", std::to_string(room_info_.uid)}, {"course_id", room_info_.course_id}});
  }
}

// Loads change nothing of the lesson.
void ClassRoom1V1Impl::OnPageLoaded(int, std::string) {}

// The test window's own buttons are bound only in a layout the classroom
// never opens.
void ClassRoom1V1Impl::OnTestButtonClicked(int index) { LOG(INFO) << "test button " << index; }

void ClassRoom1V1Impl::DoMsgHandleStCommonCmd(const Json::Value& message) {
  const Json::Value& body = BodyOf(message);
  if (IsPreTest(body)) {
    const int cmd = CmdOf(body);
    // The student's command number itself becomes the state, even when the command is not acted on
    // below.
    test_state_ = cmd;
    if (cmd == 200) {
      RelayTestAction(body);
    } else if (cmd == 101 || cmd == 102) {
      std::string url = TextOf(body, "url");
      if (url.empty()) {
        LOG(INFO) << "学前测现场恢复URL为空 cmd: " << cmd;
        return;
      }
      if (RefusedTestPage(url)) return;
      const size_t role = url.find("role=1");
      // The student's address is opened here in the teacher's role. Only the first match is
      // changed, and 6 is the length of the text replaced.
      if (role != std::string::npos) url.replace(role, 6, "role=2");
      ShowTestWindow(url, "TeacherShowPaperReport");
    } else if (cmd == 104) {
      data_.RequestTestPaperReportUrl();
      if (test_wnd_) {
        // The test is over, so the window may now close without asking first.
        test_wnd_->confirm_before_closing = false;
        test_wnd_->HideButtons();
      }
    }
  }
  LOG(INFO) << "DoMsgHandleStCommonCmd";
}

void ClassRoom1V1Impl::OnTestReportUrlReply(const std::string& response) {
  Json::Value reply;
  if (!json_read::Parse(response, &reply) || !reply.isObject()) {
    ShowToast("获取测试报告URL失败");
    LOG(ERROR) << "OnGetTestPaperUrl paras error: " << response;
    return;
  }
  // Starts at 0, which counts as success, so only a status other than 0 that was actually read
  // ends here.
  int status = 0;
  json_read::Int(reply, "statusCode", &status);
  if (status != 0) {
    ShowToast("获取测试报告URL失败");
    LOG(ERROR) << "OnGetConfig error status code : " << status << " error msg: " << TextOf(reply, "msg");
    return;
  }
  const std::string report = TextOf(reply["data"], "report_url_long");
  if (RefusedTestPage(report)) return;
  BiReporter::GetInstance()->ReportWithArgs(
      "before_test.report.view", {{"tid", std::to_string(room_info_.tid)}, {"course_id", room_info_.course_id}});
  // The role is appended as a further parameter, so the report address must already contain a
  // query.
  ShowTestWindow(report + "&role=2", "TeacherShowPaperReport");
}
