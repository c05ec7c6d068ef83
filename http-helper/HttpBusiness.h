// The business API client of the main program: a small synchronous client
// over libcurl and the process-wide business object every request goes
// through.
#pragma once

#include <curl/curl.h>
#include <json/json.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin/HttpRequestWrapper.h"

// Blocking POST of a JSON body and GET of a whole URL. Not re-entrant: one
// transfer per object at a time.
class HttpClient {
 public:
  enum Result { kDone = 0, kFailed = 1, kTimedOut = 2 };

  HttpClient();
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POST `body` to base URL + "/" + `path` (the base URL alone for an empty
  // path). The reply is appended to `reply`; `error_text` gets the failure
  // text. Any HTTP status counts as done.
  int Post(const std::string& path, const std::string& body, std::string& error_text, std::string& reply);
  // GET of a whole URL with this object's session value and log-id prefix.
  int Get(const std::string& url, std::string& error_text, std::string& reply);

  const std::string& base_url() const { return base_url_; }
  void set_base_url(const std::string& url) { base_url_ = url; }
  const std::string& session_value() const { return session_value_; }
  void set_session_value(const std::string& value) { session_value_ = value; }
  const std::string& logid_prefix() const { return logid_prefix_; }
  void set_logid_prefix(const std::string& prefix) { logid_prefix_ = prefix; }
  int timeout() const { return timeout_; }
  void set_timeout(int seconds) { timeout_ = seconds; }
  // "ClientVersion:PcStudent-a.b.c.d".
  const std::string& client_version_line() const { return client_version_line_; }

 private:
  int Perform(const std::string& url, const std::string* body, std::string& error_text, std::string& reply);

  std::string base_url_;
  CURL* handle_ = nullptr;
  std::string session_value_;
  std::string logid_prefix_;
  int timeout_ = 30;
  std::string client_version_line_;
};

// The one business object of the process (g_http_business). Used on the UI
// thread only; the asynchronous requests copy what they need.
class HttpBusiness : public HttpClient {
 public:
  HttpBusiness();
  ~HttpBusiness() override;

  // The request body: compact JSON, members in ascending key order, one
  // line feed at the end ("null\n" for a request without keys).
  static std::string WriteBody(const Json::Value& body);

  // Header lines handed to the asynchronous requests.
  std::string CookieLine() const;  // "Cookie: tavrin_session=" and the session value
  static std::string LogIdLine();  // "logid: " and the tick count

  // JSON POST to base URL + `path` (which starts with "/"), answered with
  // WM_HTTP_RESPONSE; true when the request thread was started.
  bool PostJsonAsync(const std::string& path, const std::string& body, const std::vector<std::string>& header_lines,
                     int timeout_seconds, HWND window, uint16_t request_id, intptr_t user_value);
  // Multipart upload to base URL + "/" + `upload_path`.
  bool UploadFileAsync(const std::string& upload_path, const std::vector<HttpRequestWrapper::FormPart>& parts,
                       const std::vector<std::string>& header_lines, int timeout_seconds, HWND window,
                       uint16_t request_id, intptr_t user_value);

  // The judged synchronous request: Post, then the reply's "msg" into
  // `message` and its "success" as the result. A transfer failure leaves
  // the failure text in `message`. A reply that does not parse, or whose
  // "msg", "success" or "data" has the wrong type, is a bad reply: false,
  // logged as "parse error:" and the reply, and `message` becomes
  // "接口返回异常内容" when `set_parse_text` is true. `reply` (optional)
  // receives the parsed reply, `raw` (optional) the raw text.
  bool PostJudged(const std::string& path, const std::string& body, bool set_parse_text, std::string& message,
                  Json::Value* reply = nullptr, std::string* raw = nullptr, bool log_parse_error = true);

  const std::string& second_session_value() const { return second_session_value_; }
  void SetSessionValues(const std::string& value);

  HttpRequestWrapper& wrapper() { return wrapper_; }

 private:
  std::string second_session_value_;
  HttpRequestWrapper wrapper_;
};

extern HttpBusiness g_http_business;

// The session value of g_http_business, "" before sign-in.
std::string GetSessionValue();
// Both session values of g_http_business. CR and LF are dropped: the value
// goes into header lines.
void SetSessionValue(const std::string& value);
// The business base URL of g_http_business; always true.
bool SetHttpBaseUrl(const std::string& url);

// libcurl's write callback: appends to `target` when it is set and never
// aborts a transfer.
size_t AppendReplyToString(void* data, size_t size, size_t count, std::string* target);

std::string Int32ToString(int value);
std::string Int64ToString(int64_t value);

// "接口返回异常内容": the reply text for a reply that does not parse.
extern const char kBadReplyText[];
