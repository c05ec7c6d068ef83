/*
 * Takes a screen picture for a web page and passes on the address it gets after upload.
 * StartScreenshot arms a flag, OnCaptureComplete consumes it and sends the file, and
 * OnHttpResponse matches the reply by request id, deletes the file and either answers the page or
 * queues the result for ReplyScreenshotResult. These callbacks run on other threads, so the
 * pending files and results share one mutex.
 */
#include "tools/CourseWareSnip.h"

#include <glog/logging.h>

#include <cstdio>

#include "HttpHandler1V1Impl.h"
#include "common/JsonRead.h"
#include "chat/snapshot_answer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "web/WebView.h"

const char* const CourseWareSnip::kModuleName = "courseware_snip_module";

namespace {

constexpr char kUploadRequest[] = "commonUploadFile";
constexpr int kInsertNow = 3;
constexpr int kInsertNew = 4;
constexpr int kAnswerAtOnce = 5;

// Packs the operation under a serial, so the reply's id alone tells what to do: the first id for
// operation 5 is 1 << 8 | 5 = 261. The remainder keeps the serial within 23 bits, so the shifted
// value fits an int.
int NextUploadId(int operation) {
  static std::atomic<int> serial{0};
  const int next = serial.fetch_add(1) % 0x7FFFFF + 1;
  return next << 8 | (operation & 0xFF);
}

}  // namespace

CourseWareSnip::CourseWareSnip() {
  ScreenShotTool::GetInstance()->AddDelegate(this);
  HttpClientTvr::GetInstance()->AddDelegate(this);
}

CourseWareSnip::~CourseWareSnip() {
  // Waits for a result or reply being delivered to this tool.
  ScreenShotTool::GetInstance()->RemoveDelegate(this);
  HttpClientTvr::GetInstance()->RemoveDelegate(this);
  // Taken only after both removals: a delivery they wait for may itself need this mutex, and
  // holding it earlier could block for ever.
  std::lock_guard<std::mutex> lock(lock_);
  for (const auto& upload : uploads_) std::remove(upload.second.c_str());
}

bool CourseWareSnip::StartScreenshot(int mode) {
  // The captures go where their user removes them after the upload.
  const std::string folder = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  ScreenShot* shot = ScreenShotTool::GetInstance()->GetScreenShot();
  if (!shot) return false;
  shot->SetMode(mode);
  // The result needs the capture's window, which gets no input before
  // this returns: awaiting is set in time.
  const bool started = shot->Start(folder.c_str(), 0);
  // Left untouched when the start fails, so a capture begun elsewhere is not claimed as this
  // tool's.
  if (started) awaiting_ = true;
  return started;
}

void CourseWareSnip::OnCaptureComplete(bool success, int operation, const char* path, int) {
  // Reads and clears the flag in one step, so each start accepts one result; another tool's
  // capture leaves here with its file untouched.
  if (!awaiting_.exchange(false)) return;
  LOG(INFO) << "success: " << success << " op: " << operation << (path ? " file path: " : "") << (path ? path : "");
  if (!success) {
    LOG(INFO) << "截图取消";
    return;
  }
  if (!path) return;
  HttpHandler1V1Impl* api = http_api;
  const bool uploads = operation == kInsertNow || operation == kInsertNew || operation == kAnswerAtOnce;
  if (!uploads || !api) {
    std::remove(path);
    return;
  }
  LOG(INFO) << "upload screenshot file : " << path;
  const int id = NextUploadId(operation);
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Recorded before the request goes out, because the reply arrives on another thread and could
    // otherwise find no entry.
    uploads_[id] = path;
  }
  api->CommonUploadFile(id, kModuleName, path);
}

void CourseWareSnip::OnHttpResponse(httpclientDll::Response response) {
  const bool mine_by_name = response.name == kUploadRequest && response.tag == kModuleName;
  std::string file;
  if (mine_by_name) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = uploads_.find(response.id);
    // Every instance uses the same module name, so only the id shows whether the upload is this
    // one's.
    if (it != uploads_.end()) {
      file = it->second;
      uploads_.erase(it);
    }
  }
  // Deleted whether the upload succeeded or failed; there is no second attempt.
  if (!file.empty()) std::remove(file.c_str());
  if (response.code != 200) {
    LOG(WARNING) << "resource download failed! code :" << response.code << " msg: " << response.body;
    return;
  }
  if (file.empty()) return;  // another component's reply, or another tool's upload

  Json::Value reply;
  std::string message, url;
  bool success = false;
  if (json_read::Parse(response.body, &reply) && reply.isObject()) {
    json_read::Text(reply, "msg", &message);
    json_read::Bool(reply, "success", &success);
    json_read::Text(reply.get("data", Json::Value()), "url", &url);
  }
  LOG(INFO) << "upload local picture:" << message;
  if (!success) return;
  if (url.empty()) {
    LOG(WARNING) << "upload reply without a picture address";
    return;
  }
  const int operation = response.id & 0xFF;
  // Held while the page is answered, so ForgetView cannot return in the middle of it.
  std::lock_guard<std::mutex> lock(lock_);
  if (operation == kAnswerAtOnce) {
    if (WebView* view = web_view) SendToPage(view, SnapshotUrlJson(url));
    return;
  }
  results_.push_back(SnapshotResult{operation, url});
}

void CourseWareSnip::ForgetView(WebView* view) {
  std::lock_guard<std::mutex> lock(lock_);
  WebView* expected = view;
  // Clears the pointer only if it still holds this view; one set since then stays.
  web_view.compare_exchange_strong(expected, nullptr);
}

void CourseWareSnip::ReplyScreenshotResult(WebView* view) {
  if (!view) return;
  std::vector<SnapshotResult> results;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Swapping under the lock leaves later results for the next collection and lets the page be
    // called without the lock.
    results.swap(results_);
  }
  SendToPage(view, SnapshotResultsJson(results));
}

void CourseWareSnip::SendToPage(WebView* view, const std::string& json) {
  view->ExecuteJavaScript(SnapshotAnswerScript(json));
}
