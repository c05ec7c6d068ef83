// The main window's asynchronous business replies (WM_HTTP_RESPONSE): the
// version check of a start, the notice, the notes PDF upload, the course
// log, the feedback, the device-check flag and the student's notes.
#include <glog/logging.h>

#include <memory>

#include "BiReporter.h"
#include "SessionRecords.h"
#include "StartupChecks.h"
#include "WindowRegistry.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "http-helper/HttpBusiness.h"
#include "windows/notation_window.h"
#include "windows/ui_main.h"
#include "windows/ui_update.h"

namespace {

// The reply as a JSON object; false for anything else.
bool ParseObject(const std::string& body, Json::Value* root) { return json_read::Parse(body, root) && root->isObject(); }

// False too when the field is missing or is not a boolean.
bool Succeeded(const Json::Value& root) {
  bool success = false;
  return json_read::Bool(root, "success", &success) && success;
}

// The reply's UTF-8 message in ANSI for the log; empty when there is none.
std::string MessageOf(const Json::Value& root) {
  std::string message;
  json_read::Text(root, "msg", &message);
  return Utf8ToAnsi(message);
}

}  // namespace

// Receives ownership of the result and hands it to the handler of its request id. Handlers see it
// by reference for the length of the call and must not keep it.
void ui_main::OnHttpResponse(HttpRequestResult* result) {
  if (!result) {
    LOG(WARNING) << "why get here???";
    return;
  }
  // Frees the result on each way out, unknown ids included. A record behind user_value is a
  // separate allocation that needs its own delete.
  std::unique_ptr<HttpRequestResult> owned(result);
  if (m_bGoing) {
    // Queued when the window went: only the records are freed.
    if (result->request_id == RSP_FLAG_UPLOAD_PDF) delete reinterpret_cast<PdfUploadRecord*>(result->user_value);
    if (result->request_id == RSP_FLAG_REPORT_LOG) delete reinterpret_cast<CourseLogReport*>(result->user_value);
    return;
  }
  switch (result->request_id) {
    case RSP_FLAG_CHECK_VERSION:
      OnVersionReply(*result);
      break;
    case RSP_FLAG_GET_NOTICE_INFO:
      OnNoticeReply(*result);
      break;
    case RSP_FLAG_UPLOAD_PDF:
      OnUploadPdfReply(*result);
      break;
    case RSP_FLAG_REPORT_LOG:
      m_courseLogCycle.OnAnswer(*result);
      break;
    case RSP_FLAG_FEEDBACK:
      OnFeedbackReply(*result);
      break;
    case RSP_FLAG_CHECK_DEVICE:
      OnCheckDeviceReply(*result);
      break;
    case RSP_FLAG_GET_STUDENT_NOTES_INFO:
      OnNotesReply(*result);
      break;
    default:
      break;
  }
}

// Blocks in a modal loop until the user decides. The main window can be destroyed meanwhile, which
// is why OnVersionReply tests it again after the call. Returns 0 when the window could not be
// created.
UINT ui_main::ShowUpdateWindow(const std::string& version, const std::string& notes, const std::string& url,
                               bool forced) {
  auto* wnd = new ui_update(version, notes, url, forced);
  if (!wnd->Create(m_hWnd, L"", WS_POPUP | WS_VISIBLE, 0)) {
    delete wnd;
    return 0;
  }
  wnd->CenterWindow();
  return wnd->ShowModal();
}

// Decides whether a pending start goes on. A failed check, no update, an unreadable version, a
// skipped version and a declined offer lead on to the device check; a forced update and a started
// installer close the window instead.
void ui_main::OnVersionReply(const HttpRequestResult& result) {
  const bool for_start = result.user_value == 1;
  // For a check that belongs to no start this does nothing, so the branches below need not tell
  // the two apart.
  auto go_on = [&] {
    if (for_start) CheckDevices();
  };
  const VersionReply reply = ReadVersionReply(result.body);
  switch (reply.kind) {
    case VersionReply::kNotJson:
    // A check that fails does not keep the user from the lesson.
    case VersionReply::kRefused:
      LOG(ERROR) << "err update";
      go_on();
      return;
    case VersionReply::kNoUpdate:
      LOG(INFO) << "not need update";
      go_on();
      return;
    case VersionReply::kBadVersion:
      LOG(ERROR) << "err version string!" << reply.last_version;
      go_on();
      return;
    case VersionReply::kUpdate:
      break;
  }
  int a = 0, b = 0, c = 0, d = 0;
  LOG(INFO) << "cur_version=" << GetOwnFileVersion(&a, &b, &c, &d) << ", serverVersion=" << reply.server_version;
  // The window's result is not looked at: after a forced update is shown the program closes
  // whatever the user chose.
  if (reply.offer.forced) {
    ShowUpdateWindow(reply.offer.version, reply.offer.notes, reply.offer.url, true);
    if (!m_bFinalPending && IsWindow(m_hWnd)) Close();
    return;
  }
  LOG(INFO) << "Unforced Update";
  // At most 127 characters of the stored version are compared with the offer.
  const std::string skipped = ReadSkippedVersion().substr(0, 127);
  if (skipped == reply.offer.version) {
    LOG(INFO) << "Skip This Version : " << skipped;
    go_on();
    return;
  }
  const UINT chosen = ShowUpdateWindow(reply.offer.version, reply.offer.notes, reply.offer.url, false);
  // The modal loop may have outlived this window; then no member may be touched.
  if (m_bFinalPending || !IsWindow(m_hWnd)) return;
  if (chosen == ui_update::kInstallerStarted) {
    Close();
    return;
  }
  go_on();
}

void ui_main::OnNoticeReply(const HttpRequestResult& result) {
  Json::Value root;
  if (!ParseObject(result.body, &root)) {
    LOG(ERROR) << "parse error:" << result.body;
    return;
  }
  std::string info;
  // A missing or empty text means there is no notice, which is not an error.
  if (!root["data"].isObject() || !json_read::Text(root["data"], "info", &info) || info.empty()) return;
  LOG(WARNING) << "info:" << Utf8ToAnsi(info);
  ShowNotice(info);
}

void ui_main::OnUploadPdfReply(const HttpRequestResult& result) {
  // Takes over the record that OnUploadPdf allocated before anything can return, so a failed
  // upload frees it as well.
  std::unique_ptr<PdfUploadRecord> record(reinterpret_cast<PdfUploadRecord*>(result.user_value));
  Json::Value root;
  const bool parsed = ParseObject(result.body, &root);
  if (!parsed || !Succeeded(root) || !record) {
    LOG(INFO) << "upload pdf failed";
    return;
  }
  LOG(INFO) << "upload pdf:" << MessageOf(root);
  // The list entry and the local file change only after the service has confirmed. A failed upload
  // keeps the file and its entry of 0.
  m_pdfCacheList.SetEntry(1, record->course_id, record->file_path);
  if (FileExists(record->file_path)) RemoveFile(record->file_path);
}

void ui_main::OnFeedbackReply(const HttpRequestResult& result) {
  Json::Value root;
  if (!ParseObject(result.body, &root)) {
    LOG(ERROR) << "RSP_FLAG_FEEDBACK parse error:" << result.body;
    return;
  }
  int status = 0;
  json_read::Int(root, "statusCode", &status);
  if (Succeeded(root)) {
    LOG(INFO) << "RSP_FLAG_FEEDBACK success,statusCode=" << status;
    // The reply's success field decides; the status code is only logged. The message is posted, so
    // it is handled after this reply is done with.
    PostMessageW(m_hWnd, kFeedbackSentMessage, 0, 0);
  } else {
    LOG(INFO) << "RSP_FLAG_FEEDBACK filed,statusCode=" << status;
  }
}

void ui_main::OnCheckDeviceReply(const HttpRequestResult& result) {
  Json::Value root;
  if (!ParseObject(result.body, &root)) {
    LOG(ERROR) << result.body;
    return;
  }
  int status = -1;
  // Here the status code decides, and it must be present and 0; the success field is not read,
  // unlike in the other replies.
  if (!json_read::Int(root, "statusCode", &status) || status != 0) {
    LOG(INFO) << " OnCheckDevice fail!";
    return;
  }
  LOG(INFO) << " OnCheckDevice success:" << MessageOf(root);
  // A missing flag counts as false, so the popup needs an explicit true from the service.
  bool open = false;
  if (root["data"].isObject() && json_read::Bool(root["data"], "open_window_status", &open) && open)
    ShowForceDeviceTest();
}

void ui_main::OnNotesReply(const HttpRequestResult& result) {
  // The notes and the reply are given to the object before its native window exists. The course id
  // is the one in the member at the time of the reply.
  auto* wnd = new NotationWnd(m_strNotesCourseId, this);
  wnd->LoadNotationXml();
  wnd->OnNotationData(result.body);
  BiReporter::GetInstance().ReportWithArgs("correct_noties_pv", {{"tid", Int32ToString(g_teacher_info.tid)},
                                                                 {"course_id", m_strNotesCourseId},
                                                                 {"uid", Int32ToString(g_user_info.uid)}});
  HWND hwnd = wnd->Create(nullptr, L"mark", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
  if (!hwnd) return;  // the window freed itself
  wnd->CenterWindow();
  // Registered only once there is a real window handle to register.
  WindowRegistry::GetInstance()->RegisterWindow(hwnd, kNotesWindow);
}
