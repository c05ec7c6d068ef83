/*
 * Carries a screenshot from the page's request to the address the page receives. StartScreenshot
 * starts the capture, OnCaptureComplete posts the file to the owner window, OnCaptured starts the
 * upload, and OnUploadResult sends the address to the page or keeps it for ReplyScreenshotResult.
 * The steps run on different threads, so the waiting flag is atomic and the results have a lock.
 */
#include "web_browser/CourseWareSnip.h"

#include <glog/logging.h>

#include <cstdio>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "chat/snapshot_answer.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "web_browser/WebView.h"

namespace {

// The code travels with the capture and the upload and comes back in the reply's user_value, where
// it decides how the page gets the address.
constexpr int kInsertNow = 3;
constexpr int kInsertNew = 4;
constexpr int kAnswerAtOnce = 5;

// The argument is the last part of the event name: "cancel" gives "...screenshot.cancel".
void Report(const std::string& event) {
  BiReporter::GetInstance().ReportWithArgs("slide.insert-resource.topic.choose_question.screenshot." + event,
                                           {{"uid", std::to_string(g_user_info.uid)}});
}

void SendToPage(WebView* view, const std::string& json) { view->ExecuteJavaScript(SnapshotAnswerScript(json)); }

}  // namespace

CourseWareSnip::CourseWareSnip() { ScreenShotTool::GetInstance()->AddDelegate(this); }

CourseWareSnip::~CourseWareSnip() {
  // Waits for a result being delivered to this tool.
  ScreenShotTool::GetInstance()->RemoveDelegate(this);
  // Covers files whose upload has had no reply yet.
  for (const std::string& file : uploads_) std::remove(file.c_str());
}

bool CourseWareSnip::StartScreenshot(int operation) {
  Report("view");
  ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot();
  if (!shot) return false;
  // The captures go where their user removes them after the upload.
  const std::string folder = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  shot->SetMode(operation);
  // Set before Start because the completion arrives on another thread and may come before Start
  // returns.
  awaiting_ = true;
  if (shot->Start(folder.c_str(), 0)) return true;
  awaiting_ = false;
  return false;
}

void CourseWareSnip::OnCaptureComplete(bool success, int operation, const char* path, int) {
  // Takes the flag and clears it in one step, so each start accepts one completion and captures
  // begun by other tools are ignored.
  if (!awaiting_.exchange(false)) return;
  LOG(INFO) << "success: " << success << " op: " << operation << (path ? " file path: " : "") << (path ? path : "");
  if (!success) {
    Report("cancel");
    // The text means "screenshot cancelled".
    LOG(INFO) << "截图取消";
    return;
  }
  if (!path) return;
  if (operation == kInsertNow) Report("insert_now.click");
  // The record copies the path into its own string, so it does not depend on the library's pointer
  // after this call returns.
  if (operation == kInsertNew) Report("insert_new.click");
  // The upload is the kit thread's (its request reads the session there).
  PostRecord(owner_window, kCapturedMessage, 0, new Capture{operation, path});
}

void CourseWareSnip::OnCaptured(const Capture& capture) {
  const bool uploads =
      capture.operation == kInsertNow || capture.operation == kInsertNew || capture.operation == kAnswerAtOnce;
  if (!uploads) {
    // Nothing else uses the file.
    std::remove(capture.path.c_str());
    return;
  }
  LOG(INFO) << "upload screenshot file : " << capture.path;
  if (!g_http_business.req_upload_picture(capture.path, owner_window, capture.operation)) {
    LOG(WARNING) << "screenshot upload not started";
    std::remove(capture.path.c_str());
    return;
  }
  // Reached only when the request has started; the list and the count grow together.
  uploads_.push_back(capture.path);
  ++pending_uploads_;
}

bool CourseWareSnip::OnUploadResult(const HttpRequestResult* result) {
  if (!result || result->request_id != RSP_FLAG_UPLOAD_LOCAL_PICTURE) return false;
  // A reply does not say which of the files it took: they go once none is
  // being uploaded.
  if (pending_uploads_ > 0 && --pending_uploads_ == 0) {
    for (const std::string& file : uploads_) std::remove(file.c_str());
    uploads_.clear();
  }
  Json::Value reply;
  std::string message, url;
  bool success = false;
  if (json_read::Parse(result->body, &reply) && reply.isObject()) {
    json_read::Text(reply, "msg", &message);
    json_read::Bool(reply, "success", &success);
    json_read::Text(reply.get("data", Json::Value()), "url", &url);
  }
  LOG(INFO) << "upload local picture:" << message;
  // A reply without the picture's address inserts nothing.
  if (!success || url.empty()) return false;
  if (result->user_value == kAnswerAtOnce) {
    // Reads the atomic pointer once, so the test and the call see the same value.
    if (WebView* view = web_view) SendToPage(view, SnapshotUrlJson(url));
    return true;
  }
  std::lock_guard<std::mutex> lock(lock_);
  results_.push_back(SnapshotResult{static_cast<int>(result->user_value), url});
  return true;
}

void CourseWareSnip::ReplyScreenshotResult(WebView* view) {
  if (!view) return;
  std::vector<SnapshotResult> results;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Swapping empties the list under the lock; the page is called after the lock is released.
    results.swap(results_);
  }
  SendToPage(view, SnapshotResultsJson(results));
}
