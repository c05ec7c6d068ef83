/*
 * Sends the business requests and turns their outcome into result codes, user texts and parsed
 * JSON. Synchronous calls go through Perform, which builds a fresh curl handle and header list for
 * each transfer; PostJudged adds the check of the reply on top. Asynchronous calls only complete
 * the URL and hand over to HttpRequestWrapper. The session value is held twice, once for each
 * route, and SetSessionValues keeps both copies equal.
 */
#include "http-helper/HttpBusiness.h"

#include <glog/logging.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/string_util.h"
#include "http-helper/BusinessCurl.h"

HttpBusiness g_http_business;

const char kBadReplyText[] = "接口返回异常内容";

namespace {

constexpr char kContentTypeLine[] = "Content-Type:application/json;charset=UTF-8";

// libcurl passes an untyped pointer; this adapter restores the string type set through
// CURLOPT_WRITEDATA.
size_t WriteCallback(char* data, size_t size, size_t count, void* target) {
  return AppendReplyToString(data, size, count, static_cast<std::string*>(target));
}

// The tick count is printed as a signed 32-bit number, as the service has
// always received it (negative after 2^31 ms of uptime).
int TickCount32() { return static_cast<int>(GetTickCount()); }

}  // namespace

HttpClient::HttpClient()
    : client_version_line_("ClientVersion:" + GetClientTypeString() + "-" + GetClientVersionString()) {}

HttpClient::~HttpClient() {
  // Perform resets handle_ to null when it finishes, so normally nothing is left to free here.
  if (handle_) curl_easy_cleanup(handle_);
}

int HttpClient::Post(const std::string& path, const std::string& body, std::string& error_text,
                     std::string& reply) {
  std::string url = base_url_;
  // Adds the slash itself: path "a/b" follows the base URL as "/a/b", while "/a/b" would give two
  // slashes. PostJsonAsync expects the opposite.
  if (!path.empty()) url += "/" + path;
  return Perform(url, &body, error_text, reply);
}

int HttpClient::Get(const std::string& url, std::string& error_text, std::string& reply) {
  return Perform(url, nullptr, error_text, reply);
}

// A null `body` means GET, which also leaves out the host and client version lines. `reply` is
// appended to, so the caller passes an empty string to get this answer alone.
int HttpClient::Perform(const std::string& url, const std::string* body, std::string& error_text,
                        std::string& reply) {
  handle_ = curl_easy_init();
  if (!handle_) return kFailed;
  // With a session the request sends its own Cookie line, alone.
  ApplyBusinessCurlOptions(handle_, timeout_, session_value_.empty());
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &WriteCallback);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());

  // curl_slist_append copies its text, so one buffer can serve both the logid and the cookie line.
  // Each is cut at 1023 bytes.
  char line[1024];
  curl_slist* headers = curl_slist_append(nullptr, kContentTypeLine);
  if (body) {
    std::string host_line = BusinessHostHeaderLine();
    if (!host_line.empty()) headers = curl_slist_append(headers, HeaderSafe(host_line).c_str());
  }
  // Prefix "s7-" at tick 5000 gives "logid:s7-5000".
  std::snprintf(line, sizeof line, "logid:%s%d", HeaderSafe(logid_prefix_).c_str(), TickCount32());
  headers = curl_slist_append(headers, line);
  if (body) headers = curl_slist_append(headers, client_version_line_.c_str());
  if (!session_value_.empty()) {
    std::snprintf(line, sizeof line, "Cookie: tavrin_session=%s", HeaderSafe(session_value_).c_str());
    headers = curl_slist_append(headers, line);
  }
  // libcurl keeps only the pointer, so the list may be freed only after the transfer has ended.
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers);

  if (body) {
    // Sent up to its first zero byte, as a C string would be.
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    // A body of "ab", a zero byte and "cd" is sent as 2 bytes. CURLOPT_POSTFIELDS does not copy,
    // so `body` must stay unchanged until the transfer ends.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(std::strlen(body->c_str())));
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body->c_str());
  } else {
    curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, "GET");
  }

  CURLcode code = curl_easy_perform(handle_);
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle_);
  handle_ = nullptr;

  if (code == CURLE_OK) return kDone;
  // Every failure but a timeout gets this text, including a transfer ended by the abort switch.
  error_text = kHttpNetworkErrorText;
  if (code == CURLE_OPERATION_TIMEDOUT) {
    error_text = kHttpTimeoutText;
    return kTimedOut;
  }
  return kFailed;
}

HttpBusiness::HttpBusiness() = default;

HttpBusiness::~HttpBusiness() = default;

std::string HttpBusiness::WriteBody(const Json::Value& body) { return WriteJsonCompact(body); }

// Uses the second copy of the session value; set_session_value alone would change the synchronous
// requests but not this line.
std::string HttpBusiness::CookieLine() const {
  return "Cookie: tavrin_session=" + HeaderSafe(second_session_value_);
}

// Unlike the line built in Perform, this one has a space after the colon and no prefix: "logid:
// 5000".
std::string HttpBusiness::LogIdLine() {
  char line[1024];
  std::snprintf(line, sizeof line, "logid: %d", TickCount32());
  return line;
}

bool HttpBusiness::PostJsonAsync(const std::string& path, const std::string& body,
                                 const std::vector<std::string>& header_lines, int timeout_seconds, HWND window,
                                 uint16_t request_id, intptr_t user_value) {
  // No slash is added here, so `path` must bring its own.
  return HttpRequestWrapper::PostJsonAsync(base_url() + path, body, header_lines, timeout_seconds, window,
                                           WM_HTTP_RESPONSE, request_id, user_value);
}

bool HttpBusiness::UploadFileAsync(const std::string& upload_path,
                                   const std::vector<HttpRequestWrapper::FormPart>& parts,
                                   const std::vector<std::string>& header_lines, int timeout_seconds, HWND window,
                                   uint16_t request_id, intptr_t user_value) {
  return HttpRequestWrapper::UploadFileAsync(base_url() + "/" + upload_path, header_lines, parts, timeout_seconds,
                                             window, WM_HTTP_RESPONSE, request_id, user_value);
}

bool HttpBusiness::PostJudged(const std::string& path, const std::string& body, bool set_parse_text,
                              std::string& message, Json::Value* reply, std::string* raw, bool log_parse_error) {
  std::string text;
  if (Post(path, body, message, text) != kDone) return false;
  // Copied before parsing, so the caller gets the raw text even when the reply turns out to be
  // bad.
  if (raw) *raw = text;
  Json::Value parsed;
  std::string msg;
  bool success = false;
  // The order matters: members are read only once the text has parsed as an object. "data" may be
  // absent, but if present it has to be an object or an array.
  bool good = json_read::Parse(text, &parsed) && parsed.isObject() && json_read::Text(parsed, "msg", &msg) &&
              json_read::Bool(parsed, "success", &success) &&
              (!json_read::Has(parsed, "data") || parsed["data"].isObject() || parsed["data"].isArray());
  if (!good) {
    // Without `set_parse_text` the message keeps what the caller passed in, as a completed Post
    // does not touch it.
    if (set_parse_text) message = kBadReplyText;
    if (log_parse_error) LOG(ERROR) << "parse error:" << text;
    return false;
  }
  message = Utf8ToAnsi(msg);
  // Filled for a refusal too: {"msg":"no","success":false} stores the reply, sets the message to
  // "no" and returns false.
  if (reply) *reply = std::move(parsed);
  return success;
}

// An empty value makes Perform drop its own Cookie line and use the shared cookie store again.
void HttpBusiness::SetSessionValues(const std::string& value) {
  std::string safe = HeaderSafe(value);
  set_session_value(safe);
  second_session_value_ = safe;
}

std::string GetSessionValue() { return g_http_business.second_session_value(); }

void SetSessionValue(const std::string& value) { g_http_business.SetSessionValues(value); }

bool SetHttpBaseUrl(const std::string& url) {
  g_http_business.set_base_url(url);
  return true;
}

size_t AppendReplyToString(void* data, size_t size, size_t count, std::string* target) {
  if (target) target->append(static_cast<const char*>(data), size * count);
  // Reports all bytes as taken even without a target, because any other count makes libcurl abort
  // the transfer.
  return size * count;
}

std::string Int32ToString(int value) {
  // The longest value, "-2147483648", needs 12 bytes with its terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

std::string Int64ToString(int64_t value) {
  // The longest value, "-9223372036854775808", needs 21 bytes with its terminator.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  return buffer;
}
