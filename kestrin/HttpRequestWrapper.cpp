/*
 * Runs business HTTP requests on threads of their own and posts the outcomes to windows. A start
 * call copies its arguments into a RequestTask and enters a Worker in a shared registry; the
 * thread performs a JSON POST or a multipart upload with libcurl, then hands the outcome to
 * PostResult. The registry lets StopAll abort and join what is still running. Transfers to login
 * URLs also refill the shared cookie list, and JSON POSTs that go wrong are reported as tracking
 * events with their secrets masked.
 */
#include "HttpRequestWrapper.h"

#include <curl/curl.h>
#include <glog/logging.h>
#include <json/json.h>
#include <kavmo/kavmo.h>

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "Configure.h"
#include "HttpDns.h"
#include "common/JsonRead.h"
#include "common/digest.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "http-helper/BusinessCurl.h"

std::vector<std::string> g_cookie_list;

namespace {

constexpr char kContentTypeLine[] = "Content-Type:application/json;charset=UTF-8";
constexpr Kavmo::TrackStep kTrackStepRequestFailed = 850;

// Two logins at once must not interleave their refills.
std::mutex g_cookie_list_mutex;

// Request threads, so that shutdown can abort and join them. Never
// destroyed: the business object's destructor may stop them during static
// destruction.
struct Worker {
  std::thread thread;
  // Set as the thread's last step, so joining a worker marked done hardly waits.
  std::atomic<bool> done{false};
};

struct Registry {
  std::mutex mutex;
  // A list, because running threads hold references to their Worker: the nodes stay in place while
  // others are added, erased or spliced away.
  std::list<Worker> workers;
  // Guarded by the mutex; while it is set, StartRequestThread refuses new work.
  bool stopping = false;
};

Registry& Workers() {
  static Registry* registry = new Registry();
  return *registry;
}

// Joins finished threads; the caller holds the registry lock.
void ReapFinished(Registry& registry) {
  for (auto it = registry.workers.begin(); it != registry.workers.end();) {
    // Pairs with the release store at the end of the thread's lambda.
    if (it->done.load(std::memory_order_acquire)) {
      it->thread.join();
      it = registry.workers.erase(it);
    } else {
      ++it;
    }
  }
}

// libcurl's write callback, called once per received chunk. It must return the full byte count,
// since libcurl takes a different number as a write error and ends the transfer; without a target
// the bytes are dropped but still counted.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  if (target) static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Sets the general network text first and replaces it only for a timeout, so the window sees one
// of two fixed texts while the exact libcurl code goes to the log.
void TransferFailed(CURLcode code, std::string* error_text) {
  *error_text = kHttpNetworkErrorText;
  LOG(ERROR) << "curl_easy_perform() failed: (" << code << "):" << curl_easy_strerror(code);
  if (code == CURLE_OPERATION_TIMEDOUT) *error_text = kHttpTimeoutText;
}

// Members that must never leave the process in a tracking event: the
// password digest, phone numbers and tokens.
bool IsSecretKey(const std::string& key) {
  static const char* const kKeys[] = {"passwd", "password", "phone_no", "phone", "iphone", "token"};
  for (const char* k : kKeys) {
    if (key == k) return true;
  }
  return false;
}

// Masks in place, descending through nested objects and arrays, and tells whether anything was
// replaced. Plain values have no members and give false.
bool RedactValue(Json::Value* value) {
  bool changed = false;
  if (value->isObject()) {
    for (const auto& name : value->getMemberNames()) {
      Json::Value& member = (*value)[name];
      // The whole member is replaced, even if it is an object or array. A null holds nothing to
      // hide and stays.
      if (IsSecretKey(name) && !member.isNull()) {
        member = "***";
        changed = true;
      } else {
        // The |= still makes the call when changed is already true; a short-circuiting || would
        // leave later members unmasked.
        changed |= RedactValue(&member);
      }
    }
  } else if (value->isArray()) {
    for (Json::Value::ArrayIndex i = 0; i < value->size(); ++i) changed |= RedactValue(&(*value)[i]);
  }
  return changed;
}

// A JSON text with its secret members masked; other texts as they are.
std::string Redacted(const std::string& text) {
  Json::Value value;
  // When nothing was masked the original text is returned, so its formatting is kept.
  if (!json_read::Parse(text, &value) || !RedactValue(&value)) return text;
  return WriteJsonCompact(value);
}

// Called after successful transfers too, and decides itself whether there is something to report.
// HTTP 200 with statusCode 0 sends nothing; HTTP 200 with statusCode 7 and a msg is reported as
// code 7 with that msg and the masked reply. A timeout without a reply gives code 0 and libcurl's
// text for it.
void TrackFailure(const HttpRequestWrapper::RequestTask& task, const std::string& body, CURLcode result,
                  int http_status) {
  std::string msg, data;
  int code = http_status;
  if (http_status == 200) {
    Json::Value reply;
    int status_code = 0;
    // If the reply has no readable statusCode, code stays 200 and the event is still sent, with
    // empty message and data.
    if (json_read::Parse(body, &reply) && json_read::Has(reply, "statusCode") &&
        json_read::Int(reply, "statusCode", &status_code)) {
      code = status_code;
      if (code == 0) return;
      if (json_read::Has(reply, "msg") && json_read::Text(reply, "msg", &msg)) data = body;
    }
  } else {
    msg = curl_easy_strerror(result);
  }
  Json::Value event;
  event["request_url "] = task.url;
  event["request_headers"] = "";
  event["request_params"] = Redacted(task.body);
  event["response_code"] = code;
  event["response_msg"] = msg;
  event["response_data"] = Redacted(data);
  std::string text = WriteJsonCompact(event);
  // Without a tracker the event is dropped.
  if (Kavmo::CTrack* track = Kavmo::CTrack::GetInstance()) {
    track->TrackOrderState(kTrackStepRequestFailed, 0, 0, text.c_str());
  }
}

curl_slist* AppendLine(curl_slist* list, const std::string& line) {
  // curl_slist_append copies the string, so the temporary may go right after the call.
  return curl_slist_append(list, HeaderSafe(line).c_str());
}

// A request with a Cookie line of its own sends it without the store's.
bool HasCookieLine(const std::vector<std::string>& lines) {
  for (const auto& line : lines)
    if (line.size() >= 7 && strncasecmp(line.c_str(), "Cookie:", 7) == 0) return true;
  return false;
}

bool IsReadableFile(const std::string& path) {
  // Opening the file is the test: it catches a missing file as well as one that may not be read.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace

// The registry is shared by the whole process, so destroying any one instance stops all requests,
// including those started through the static functions.
HttpRequestWrapper::~HttpRequestWrapper() { StopAll(); }

bool HttpRequestWrapper::PostJsonAsync(const std::string& url, const std::string& body,
                                       const std::vector<std::string>& header_lines, int timeout_seconds,
                                       HWND window, UINT message, uint16_t request_id, intptr_t user_value) {
  return StartRequestThread(url, body, header_lines, {}, timeout_seconds, window, message, request_id, user_value, 0);
}

bool HttpRequestWrapper::UploadFileAsync(const std::string& url, const std::vector<std::string>& header_lines,
                                         const std::vector<FormPart>& upload_parts, int timeout_seconds,
                                         HWND window, UINT message, uint16_t request_id, intptr_t user_value) {
  // Kind 2 makes RequestThreadProc choose the multipart upload; the body stays unused there.
  return StartRequestThread(url, "", header_lines, upload_parts, timeout_seconds, window, message, request_id,
                            user_value, 2);
}

// Everything is copied into the task, so the caller's strings need not outlive the call. On false
// the user value has not been handed on, and a caller that put a heap object there still owns it.
bool HttpRequestWrapper::StartRequestThread(const std::string& url, const std::string& body,
                                            const std::vector<std::string>& header_lines,
                                            const std::vector<FormPart>& upload_parts, int timeout_seconds,
                                            HWND window, UINT message, uint16_t request_id, intptr_t user_value,
                                            int kind) {
  auto task = std::make_unique<RequestTask>();
  task->kind = kind;
  task->url = url;
  task->body = body;
  task->timeout_seconds = timeout_seconds;
  task->window = window;
  task->message = message;
  task->request_id = request_id;
  task->user_value = user_value;
  task->header_lines = header_lines;
  task->upload_parts = upload_parts;
  task->completion = &HttpRequestWrapper::PostResult;

  Registry& registry = Workers();
  // Held until the thread is stored in its Worker. StopAll therefore either finds a complete entry
  // to join or has already set stopping, which refuses this one.
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.stopping) return false;
  // Finished threads are not joined on their own; without this they would pile up until
  // RunningCount or StopAll.
  ReapFinished(registry);
  // Entered before the thread starts, because the lambda keeps a reference to it.
  Worker& worker = registry.workers.emplace_back();
  try {
    RequestTask* owned = task.get();
    worker.thread = std::thread([owned, &worker] {
      RequestThreadProc(owned);
      worker.done.store(true, std::memory_order_release);
    });
    // Given up only once the thread exists. If its construction throws, the unique_ptr still owns
    // the task and frees it; after a successful start the thread may already have deleted it, so
    // it is not touched here.
    task.release();
  } catch (const std::system_error& e) {
    LOG(ERROR) << "request thread not started: " << e.what();
    // The lock is still held, so the last entry is the one just added.
    registry.workers.pop_back();
    return false;
  }
  return true;
}

unsigned HttpRequestWrapper::RequestThreadProc(RequestTask* task) {
  // Takes over the task, which is freed when the thread function ends.
  std::unique_ptr<RequestTask> owned(task);
  std::string body, error_text;
  int http_status = 0;
  bool success = task->kind == 2 ? PerformFormUpload(*task, &body, &error_text, &http_status)
                                 : PerformJsonPost(*task, &body, &error_text, &http_status);
  // Runs after failures as well, so a window that still exists learns of a failed request too.
  task->completion(success, error_text, body, task->window, task->message, task->request_id, task->user_value,
                   http_status);
  return 0;
}

// True means the transfer completed, not that the service agreed: an HTTP 500 reply also returns
// true, with 500 in http_status. If no handle can be made it returns early, with status 0 and no
// tracking event.
bool HttpRequestWrapper::PerformJsonPost(const RequestTask& task, std::string* body, std::string* error_text,
                                         int* http_status) {
  CURL* handle = curl_easy_init();
  if (!handle) {
    *error_text = "init curl error";
    return false;
  }
  ApplyBusinessCurlOptions(handle, task.timeout_seconds, !HasCookieLine(task.header_lines));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(handle, CURLOPT_URL, task.url.c_str());

  curl_slist* headers = curl_slist_append(nullptr, kContentTypeLine);
  std::string host_line = BusinessHostHeaderLine();
  if (!host_line.empty()) headers = AppendLine(headers, host_line);
  for (const auto& line : task.header_lines) headers = AppendLine(headers, line);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);

  if (task.kind == 0) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // The explicit size sends the body whole even if it contains zero bytes. libcurl does not copy
    // POSTFIELDS data, so task.body has to stay unchanged until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(task.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, task.body.c_str());
  }

  CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  *http_status = static_cast<int>(status);
  // libcurl reads the list during the transfer, so it can be freed only now.
  curl_slist_free_all(headers);

  bool success = false;
  if (result != CURLE_OK) {
    TransferFailed(result, error_text);
  } else {
    // Matches "login" anywhere in the URL and does not look at the HTTP status. The old lines are
    // replaced, so a login that leaves no cookies empties the list. The cookies must be read
    // before the handle is cleaned up.
    if (task.url.find("login") != std::string::npos) {
      curl_slist* cookies = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
        std::lock_guard<std::mutex> lock(g_cookie_list_mutex);
        g_cookie_list.clear();
        for (curl_slist* item = cookies; item; item = item->next) g_cookie_list.emplace_back(item->data);
      }
      curl_slist_free_all(cookies);
    }
    success = true;
  }
  curl_easy_cleanup(handle);

  TrackFailure(task, *body, result, *http_status);
  return success;
}

// Unlike the JSON POST, an upload neither refills the cookie list nor sends a tracking event. The
// multipart content type is left to libcurl, which has to add the boundary.
bool HttpRequestWrapper::PerformFormUpload(const RequestTask& task, std::string* body, std::string* error_text,
                                           int* http_status) {
  CURL* handle = curl_easy_init();
  if (!handle) {
    *error_text = "init curl error";
    return false;
  }
  curl_mime* form = curl_mime_init(handle);
  for (const auto& part : task.upload_parts) {
    // A part that cannot be sent is left out; the others still go.
    bool ok = false;
    // Checked before a part is added, so an unreadable file leaves no empty field in the form.
    if (!part.is_file || IsReadableFile(part.file_path)) {
      if (curl_mimepart* field = curl_mime_addpart(form)) {
        ok = curl_mime_name(field, part.name.c_str()) == CURLE_OK &&
             (part.is_file ? curl_mime_filedata(field, part.file_path.c_str())
                           : curl_mime_data(field, part.value.data(), part.value.size())) == CURLE_OK;
      }
    }
    if (!ok) LOG(ERROR) << "curl_formadd err " << (part.is_file ? part.file_path : part.value);
  }

  curl_slist* headers = nullptr;
  for (const auto& line : task.header_lines) headers = AppendLine(headers, line);
  std::string host_line = BusinessHostHeaderLine();
  if (!host_line.empty()) headers = AppendLine(headers, host_line);
  // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for the
  // server's go-ahead before the upload.
  headers = curl_slist_append(headers, "Expect:");

  ApplyBusinessCurlOptions(handle, task.timeout_seconds, !HasCookieLine(task.header_lines));
  curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(handle, CURLOPT_URL, task.url.c_str());

  CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  *http_status = static_cast<int>(status);
  // The form and the headers are in use until the transfer is over, so both are freed after it.
  curl_mime_free(form);
  curl_slist_free_all(headers);

  bool success = result == CURLE_OK;
  if (!success) TransferFailed(result, error_text);
  curl_easy_cleanup(handle);
  return success;
}

// Runs on the request thread. The record is on the heap because PostMessageW returns before the
// window has handled the message; after a successful post it must not be touched here, as the
// window may already have deleted it.
void HttpRequestWrapper::PostResult(bool success, const std::string& error_text, const std::string& body,
                                    HWND window, UINT message, uint16_t request_id, intptr_t user_value,
                                    int http_status) {
  if (!IsWindow(window)) {
    LOG(ERROR) << "fatal error";
    return;
  }
  auto* result = new HttpRequestResult();
  result->success = success;
  result->error_text = error_text;
  result->body = body;
  result->window = window;
  result->message = message;
  result->request_id = request_id;
  result->user_value = user_value;
  result->http_status = http_status;
  if (!PostMessageW(window, message, static_cast<WPARAM>(request_id), reinterpret_cast<LPARAM>(result))) {
    // The window went between the check and the post.
    LOG(ERROR) << "fatal error";
    delete result;
  }
}

void HttpRequestWrapper::StopAll() {
  Registry& registry = Workers();
  std::list<Worker> running;
  {
    // The flag, the abort and the removal of the workers happen under one lock, so no request can
    // slip in between them.
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.stopping = true;
    SetBusinessTransfersAborted(true);
    // Splicing moves the list nodes and not the Workers, so the threads' references stay valid.
    running.splice(running.end(), registry.workers);
  }
  // Joined without the lock, so that a start attempted meanwhile is refused at once instead of
  // blocking. The threads deliver with PostMessageW, which does not wait for the window, so
  // joining from a window's own thread cannot deadlock on delivery.
  for (auto& worker : running) worker.thread.join();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Reset only after the joins; an earlier reset could let a running transfer continue. Afterwards
  // new requests can start again.
  SetBusinessTransfersAborted(false);
  registry.stopping = false;
}

size_t HttpRequestWrapper::RunningCount() {
  Registry& registry = Workers();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Reaped first, so that threads already done are not counted.
  ReapFinished(registry);
  return registry.workers.size();
}

std::string GetClientVersionString() {
  // Built on the first call and reused, so the file version is read once.
  static const std::string version = [] {
    int major = 0, minor = 0, build = 0, revision = 0;
    GetOwnFileVersion(&major, &minor, &build, &revision);
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", major, minor, build, revision);
    return std::string(buffer);
  }();
  return version;
}

std::string GetClientTypeString() { return "PcStudent"; }

std::string GetCookieFilePath() { return WideToAnsi(GetUserDataPath(L"tvrjorvo_st/cookie/")) + "cookie"; }

std::string CalcMd5Hex(const void* data, int length) {
  // Cast to size_t, a negative length would become a huge one: -1 turns into the largest size.
  if (length < 0) return "";
  return Md5Hex(data, static_cast<size_t>(length));
}

std::string BusinessHostHeaderLine() {
  return HttpDns::Instance().HostHeaderLine(Configure::Instance().GetBaseUrl());
}

void ForgetLoginCookies() {
  {
    // The lock covers only the list and is released before the cookie store is cleared.
    std::lock_guard<std::mutex> lock(g_cookie_list_mutex);
    g_cookie_list.clear();
  }
  ClearBusinessCookies();
}

std::vector<std::string> CopyCookieList() {
  std::lock_guard<std::mutex> lock(g_cookie_list_mutex);
  // The copy is made before the lock is released, so a refill cannot change the list halfway
  // through.
  return g_cookie_list;
}
