// The asynchronous HTTP client: a caller fills a heap Request, hands it to
// PostRequest and returns at once; a worker of the client's pool performs
// it with libcurl and reports a Response to the caller's Delegate on that
// worker thread. Made and freed only through Create and Destroy, which the
// main program and the classroom library both export.
#pragma once

#include <win32/types.h>

#include <string>
#include <utility>
#include <vector>

namespace httpclientDll {

class HttpClientDll;

struct TVR_EXPORT FormPart {
  FormPart() = default;
  FormPart(int kind_, std::string name_, std::string value_)
      : kind(kind_), name(std::move(name_)), value(std::move(value_)) {}
  // A file part: the classroom's uploads only send files.
  FormPart(std::string name_, std::string value_) : FormPart(1, std::move(name_), std::move(value_)) {}

  // 0: `value` is the contents; anything else: `value` is a file path.
  int kind = 0;
  std::string name;
  std::string value;
};

// Owned by the Request it is attached to.
struct TVR_EXPORT RequestBody {
  explicit RequestBody(int kind_) : kind(kind_) {}

  void SetData(const std::string& text) { data = text; }
  void AddPart(const FormPart& part) { parts.push_back(part); }

  // 0: `data` is a JSON body (sent up to its first zero byte); 1: a
  // multipart form of `parts` with upload progress; others: a form without.
  int kind = 0;
  std::string data;
  std::vector<FormPart> parts;
};

// Made with new by the caller; PostRequest takes it over and the worker
// that performs it frees it (or CancelPending / Destroy, unperformed).
struct TVR_EXPORT Request {
  Request() = default;
  Request(const Request& other) { *this = other; }
  Request& operator=(const Request& other) {
    if (this == &other) return *this;
    name = other.name;
    tag = other.tag;
    id = other.id;
    url = other.url;
    method = other.method;
    headers = other.headers;
    timeout = other.timeout;
    download_path = other.download_path;
    delete body;
    body = other.body ? new RequestBody(*other.body) : nullptr;
    owner = other.owner;
    return *this;
  }
  ~Request() { delete body; }

  void SetName(const std::string& text) { name = text; }
  void SetTag(const std::string& text) { tag = text; }
  void SetId(int value) { id = value; }
  void SetUrl(const std::string& text) { url = text; }
  void SetMethod(const std::string& text) { method = text; }
  void AddHeader(const std::string& line) { headers.push_back(line); }
  void SetTimeout(int seconds) { timeout = seconds; }
  void SetDownloadPath(const std::string& path) { download_path = path; }
  // Takes ownership.
  void SetBody(RequestBody* value) {
    if (value == body) return;
    delete body;
    body = value;
  }

  std::string name;
  std::string tag;
  int id = 0;
  std::string url;
  // Only exactly "GET" makes a GET; everything else is sent as a POST.
  std::string method = "POST";
  std::vector<std::string> headers;
  int timeout = 30;  // seconds, the whole transfer
  std::string download_path;
  RequestBody* body = nullptr;
  HttpClientDll* owner = nullptr;  // set by PostRequest
};

struct TVR_EXPORT Response {
  std::string name;
  std::string tag;
  int id = 0;
  // -1: failed before any transfer; a positive libcurl error number: the
  // transfer failed; otherwise the final HTTP status.
  int code = 0;
  std::string error;
  std::string body;
  // Cookies set during this transfer, one cookie-file line each.
  std::vector<std::string> cookies;
  std::string download_path;
  std::string url;
};

class TVR_EXPORT HttpClientDll {
 public:
  // Called on the client's worker threads, several at a time. The caller
  // owns its delegate and keeps it alive for the life of the client.
  class TVR_EXPORT Delegate {
   public:
    virtual void OnResponse(Response response) { (void)response; }
    virtual void OnDownloadProgress(Request request, double total, double now) {
      (void)request, (void)total, (void)now;
    }
    virtual void OnUploadProgress(Request request, double total, double now) {
      (void)request, (void)total, (void)now;
    }
    virtual ~Delegate() = default;
  };

  virtual void PostRequest(Request* request) = 0;
  // Drops every accepted request no worker has started, without a response.
  virtual void CancelPending() = 0;
  virtual ~HttpClientDll() = default;
};

// `delegate` may be null (outcomes are dropped); `thread_count` workers
// start at once (0: nothing is ever performed).
TVR_EXPORT HttpClientDll* Create(HttpClientDll::Delegate* delegate, int thread_count);
// Performs and delivers every accepted request, then joins the workers.
// Never from a delegate callback.
TVR_EXPORT void Destroy(HttpClientDll* client);

}  // namespace httpclientDll
