// Requests under the registered prefixes reach the browser process as
// "cef-intercept:<original URL>" (the web process rewrites them). The
// client's GetResourceHandler answers them on the IO thread; without a
// handler the layer fetches the original URL itself.
#include <curl/curl.h>
#include <libsoup/soup.h>

#include <cstring>
#include <mutex>
#include <map>

#include "browser.h"
#include "cef/cef_task.h"
#include "common/curl_policy.h"
#include "runtime.h"

namespace cef_internal {
namespace {

// What a job hands from the IO thread to Deliver on the UI thread. A status of 0 stands for no
// response at all, and Deliver turns it into an error. It is also the starting value, so a fetch
// that fails needs no extra marking.
struct Result {
  int status = 0;
  std::string status_text;
  std::string mime;
  CefResponse::HeaderMap headers;
  std::string body;
};

// One intercepted request. The WebKit request is touched on the UI thread
// only; the handler on the IO thread only.
class ResourceJob : public CefCallback {
 public:
  // Takes its own reference on the WebKit request, because the answer comes after the scheme
  // callback has returned. Deliver or Abort gives it back and sets req_ to null.
  ResourceJob(WebKitURISchemeRequest* req, CefRefPtr<CefBrowser> browser, CefRefPtr<CefRequest> request)
      : req_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(req))), browser_(browser), request_(request) {}
  ~ResourceJob() override {
    if (req_) g_object_unref(req_);
  }

  // IO thread.
  void Start() {
    CefRefPtr<CefClient> client = ClientOf(browser_);
    CefRefPtr<CefRequestHandler> rh = client ? client->GetRequestHandler() : nullptr;
    if (rh) handler_ = rh->GetResourceHandler(browser_, browser_ ? browser_->GetMainFrame() : nullptr, request_);
    // Reached with a null handler_ when there is no client, no request handler, or the handler
    // declined this request.
    if (!handler_) {
      Fetch();
      Finish();
      return;
    }
    // If ProcessRequest returns true, nothing more happens here: the job waits for Continue or
    // Cancel, which may already have been called from inside ProcessRequest.
    if (!handler_->ProcessRequest(request_, this)) {
      result_.status = 0;
      Finish();
    }
  }

  // CefCallback: from ProcessRequest, or from a read that had to wait.
  void Continue() override {
    // Posts even when already on the IO thread, so Step does not run inside a ProcessRequest or
    // ReadResponse call that is still on the stack. The captured reference keeps the job alive
    // until the task has run.
    CefRefPtr<ResourceJob> self(this);
    CefPostTask(TID_IO, [self] { self->Step(); });
  }
  void Cancel() override {
    CefRefPtr<ResourceJob> self(this);
    CefPostTask(TID_IO, [self] {
      self->result_.status = 0;
      self->Finish();
    });
  }

  // UI thread, at shutdown.
  void Abort() {
    // A null req_ means the request was already answered; WebKit gets one answer per request.
    if (!req_) return;
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "shut down");
    webkit_uri_scheme_request_finish_error(req_, e);
    g_error_free(e);
    g_object_unref(req_);
    req_ = nullptr;
  }

 private:
  void Step() {
    // A Continue that arrives after Finish ends here; handler_ is null by then and must not be
    // used.
    if (done_) return;
    // Step runs again after every wait, but the response headers are read on its first run only.
    if (!headers_read_) {
      headers_read_ = true;
      CefRefPtr<CefResponse> response = CefResponse::Create();
      int64_t length = -1;
      CefString redirect;
      handler_->GetResponseHeaders(response, length, redirect);
      result_.status = response->GetStatus();
      result_.status_text = response->GetStatusText().ToString();
      result_.mime = response->GetMimeType().ToString();
      response->GetHeaderMap(result_.headers);
      remaining_ = length;
      // A length of 0 means there is no body and a status of 0 means failure, so ReadResponse is
      // not called for either. A negative length stays in remaining_ and means "unknown".
      if (length == 0 || result_.status == 0) {
        Finish();
        return;
      }
    }
    char buf[64 * 1024];
    for (;;) {
      // With 100000 bytes left the first read asks for 65536. If that is filled, the next asks for
      // 34464, and then want is 0 and the loop ends. With an unknown length each read asks for the
      // full buffer until ReadResponse returns false.
      int want = static_cast<int>(remaining_ < 0 ? sizeof(buf) : std::min<int64_t>(remaining_, sizeof(buf)));
      if (want == 0) break;
      int got = 0;
      if (!handler_->ReadResponse(buf, want, got, this)) break;
      if (got <= 0) return;  // the handler calls Continue when data is there
      result_.body.append(buf, static_cast<size_t>(got));
      if (remaining_ > 0) remaining_ -= got;
    }
    Finish();
  }

  static size_t OnBody(char* p, size_t size, size_t n, void* data) {
    static_cast<std::string*>(data)->append(p, size * n);
    // curl treats a count that differs from the bytes it passed as a write error and stops the
    // transfer.
    return size * n;
  }
  // curl calls this for each header line, including those of redirects it follows. A new status
  // line clears the map, so only the last response's headers remain. "X-A: b" with its line end is
  // stored as name "X-A" and value "b"; the blank line at the end has no colon and is ignored.
  static size_t OnHeader(char* p, size_t size, size_t n, void* data) {
    auto* r = static_cast<Result*>(data);
    std::string line(p, size * n);
    size_t colon = line.find(':');
    if (line.rfind("HTTP/", 0) == 0) {
      r->headers.clear();
    } else if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r->headers.emplace(name, value);
    }
    return size * n;
  }

  // Blocks the IO worker for the whole transfer, so other IO tasks, and a Stop of the worker, wait
  // behind it.
  void Fetch() {
    CURL* c = curl_easy_init();
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_URL, request_->GetURL().c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // Keeps curl from using signals for its timeouts, which does not work reliably in a process
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    // Called after the options above, so it has the last word on any of them that it also sets.
    ApplyCurlPolicy(c);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &result_.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &result_);
    // On a failed transfer status stays 0, so Deliver reports an error and ignores body bytes
    // already collected.
    if (curl_easy_perform(c) == CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
      result_.status = static_cast<int>(code);
      char* type = nullptr;
      curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
      // Drops the parameters: "text/html; charset=utf-8" becomes "text/html". The full value is
      // still among the headers.
      if (type) result_.mime = std::string(type).substr(0, std::string(type).find(';'));
    }
    curl_easy_cleanup(c);
  }

  // Ends the IO part once; later calls return at done_. Dropping handler_ also breaks the
  // reference cycle that arises when the handler keeps this job as its callback. If the UI post is
  // refused during shutdown, CancelPendingResourceJobs answers WebKit instead.
  void Finish() {
    if (done_) return;
    done_ = true;
    handler_ = nullptr;
    CefRefPtr<ResourceJob> self(this);
    CefPostTask(TID_UI, [self] { self->Deliver(); });
  }

  void Deliver();

  WebKitURISchemeRequest* req_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefRequest> request_;
  CefRefPtr<CefResourceHandler> handler_;
  bool headers_read_ = false;
  bool done_ = false;
  int64_t remaining_ = -1;
  Result result_;
  IMPLEMENT_REFCOUNTING(ResourceJob);
};

// UI thread.
std::map<ResourceJob*, CefRefPtr<ResourceJob>>& Pending() {
  // Owns the jobs not yet answered, so that shutdown can find them. It is never freed, so no
  // destructor runs for it at process exit.
  static auto* s = new std::map<ResourceJob*, CefRefPtr<ResourceJob>>();
  return *s;
}

void ResourceJob::Deliver() {
  CefRefPtr<ResourceJob> keep(this);
  // Takes the job off the shutdown list. If Abort came first, req_ is null and there is nothing
  // left to answer.
  Pending().erase(this);
  if (!req_) return;
  if (result_.status == 0) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no response");
    webkit_uri_scheme_request_finish_error(req_, e);
    g_error_free(e);
  } else {
    // g_bytes_new copies the body and the stream holds its own reference to the copy, so WebKit
    // can go on reading after the job is gone.
    GBytes* bytes = g_bytes_new(result_.body.data(), result_.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resp =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(result_.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(result_.status),
                                          result_.status_text.empty() ? nullptr : result_.status_text.c_str());
    if (!result_.mime.empty()) webkit_uri_scheme_response_set_content_type(resp, result_.mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& kv : result_.headers) {
      // Header values never carry line breaks into the response.
      std::string v = kv.second.ToString();
      for (char& ch : v)
        if (ch == '\r' || ch == '\n') ch = ' ';
      soup_message_headers_append(h, kv.first.c_str(), v.c_str());
    }
    // The header map replaces the response's headers: the type goes in it too.
    if (!result_.mime.empty() && !soup_message_headers_get_one(h, "Content-Type"))
      soup_message_headers_replace(h, "Content-Type", result_.mime.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(req_, resp);
    g_object_unref(resp);
  }
  g_object_unref(req_);
  req_ = nullptr;
}

void OnInterceptRequest(WebKitURISchemeRequest* req, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(req);
  std::string prefix = std::string(kInterceptScheme) + ":";
  // "cef-intercept:" has 14 characters, so the original URL starts at offset 14. A URI without it
  // gives an empty string, which matches no prefix because empty prefixes are not registered.
  std::string original = uri.rfind(prefix, 0) == 0 ? uri.substr(prefix.size()) : std::string();
  bool known = false;
  for (const auto& p : InterceptPrefixes())
    if (original.rfind(p, 0) == 0) known = true;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(req);
  CefRefPtr<CefBrowser> browser = view ? BrowserForView(view) : nullptr;
  if (!known || !browser) {
    // Only rewritten requests of our own browsers are answered here.
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not an intercepted request");
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(original);
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  request->SetMethod(method ? method : "GET");
  CefRequest::HeaderMap headers;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) headers.emplace(name, value);
  }
  request->SetHeaderMap(headers);
  CefRefPtr<ResourceJob> job = new ResourceJob(req, browser, request);
  // Entered before the post, so the job is already listed when its Deliver runs later on this
  // thread.
  Pending()[job.get()] = job;
  if (!CefPostTask(TID_IO, [job] { job->Start(); })) {
    Pending().erase(job.get());
    job->Abort();
  }
}

}  // namespace

void RegisterInterceptScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kInterceptScheme, OnInterceptRequest, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  // Pages loaded under other schemes may then make cross-origin requests to this one; the next
  // call keeps such requests from counting as mixed content on secure pages.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kInterceptScheme);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kInterceptScheme);
}

void CancelPendingResourceJobs() {
  std::map<ResourceJob*, CefRefPtr<ResourceJob>> all;
  // Empties the shared map first, while the local one keeps every job alive through its Abort. A
  // Deliver still queued then finds req_ null and does nothing.
  all.swap(Pending());
  for (auto& kv : all) kv.second->Abort();
}

}  // namespace cef_internal
