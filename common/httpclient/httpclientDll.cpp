/*
 * Runs HTTP requests on a pool of worker threads and reports through a delegate. PostRequest takes
 * ownership of a request and queues it; a worker's Perform sets up a fresh libcurl handle, runs
 * the transfer while Progress passes on the counts, and ends with OnResponse. Delegate calls
 * therefore come on worker threads, possibly several at once. CancelPending drops requests no
 * worker has taken yet, without a response, while destroying the client runs what is left and
 * waits for it.
 */
#include "common/httpclient/httpclientDll.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "common/curl_policy.h"
#include "common/httpclient/ThreadPool.h"

namespace httpclientDll {
namespace {

constexpr char kJsonContentType[] = "Content-Type:application/json;charset=UTF-8";

class HttpClientDllImpl : public HttpClientDll {
 public:
  HttpClientDllImpl(Delegate* delegate, int thread_count) : delegate_(delegate), pool_(thread_count) {}
  // Drains the pool while the other members still exist: left to member destruction, mutex_ would
  // go before pool_, and a delegate posting from OnResponse would lock a dead mutex.
  ~HttpClientDllImpl() override { pool_.Stop(true); }

  void PostRequest(Request* request) override {
    if (!request) return;
    std::unique_ptr<Request> owned(request);
    std::lock_guard<std::mutex> lock(mutex_);
    owned->owner = this;
    pool_.Push([this](int index, std::unique_ptr<Request> r) { Perform(index, std::move(r)); },
               std::move(owned));
  }

  void CancelPending() override {
    std::lock_guard<std::mutex> lock(mutex_);
    pool_.ClearQueue();
  }

  Delegate* delegate() const { return delegate_; }

 private:
  void Perform(int index, std::unique_ptr<Request> request);

  Delegate* delegate_;
  ThreadPool pool_;
  std::mutex mutex_;
};

struct DownloadFile {
  FILE* file = nullptr;
  bool write_failed = false;
};

size_t WriteToString(char* data, size_t size, size_t count, void* context) {
  static_cast<std::string*>(context)->append(data, size * count);
  return size * count;
}

// A short write ends the transfer with a write error: a disk that is full
// must not turn into a complete-looking download.
size_t WriteToFile(char* data, size_t size, size_t count, void* context) {
  auto* target = static_cast<DownloadFile*>(context);
  size_t written = std::fwrite(data, 1, size * count, target->file);
  if (written != size * count) target->write_failed = true;
  return written;
}

// libcurl calls this during curl_easy_perform, on the worker's thread; a non-zero return would
// abort the transfer. Only file downloads and multipart posts are reported, and a total is 0 while
// the size is unknown.
int Progress(void* context, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total, curl_off_t ul_now) {
  const Request* request = static_cast<const Request*>(context);
  auto* client = static_cast<HttpClientDllImpl*>(request->owner);
  HttpClientDll::Delegate* delegate = client ? client->delegate() : nullptr;
  if (!delegate) return 0;
  if (request->method == "GET" && !request->download_path.empty()) {
    delegate->OnDownloadProgress(*request, static_cast<double>(dl_total), static_cast<double>(dl_now));
  } else if (request->method == "POST" && request->body && request->body->kind == 1) {
    delegate->OnUploadProgress(*request, static_cast<double>(ul_total), static_cast<double>(ul_now));
  }
  return 0;
}

struct CurlHandles {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* form = nullptr;
  // libcurl keeps pointers to the header list and the form instead of copying them, so they are
  // released here, after the transfer. Members left null by an early failure are skipped.
  ~CurlHandles() {
    if (form) curl_mime_free(form);
    if (headers) curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

// Builds the multipart form; a part the library refuses (a file that
// cannot be read) fails the request with the library's number.
CURLcode BuildForm(CURL* curl, const RequestBody& body, curl_mime** form) {
  *form = curl_mime_init(curl);
  if (!*form) return CURLE_OUT_OF_MEMORY;
  for (const FormPart& part : body.parts) {
    curl_mimepart* mime_part = curl_mime_addpart(*form);
    if (!mime_part) return CURLE_OUT_OF_MEMORY;
    CURLcode rc = curl_mime_name(mime_part, part.name.c_str());
    if (rc == CURLE_OK) {
      rc = part.kind == 0 ? curl_mime_data(mime_part, part.value.data(), part.value.size())
                          : curl_mime_filedata(mime_part, part.value.c_str());
    }
    if (rc != CURLE_OK) return rc;
  }
  return CURLE_OK;
}

// response.code is -1 when the handle or the download file could not be made, a CURLcode when
// libcurl failed, and the HTTP status otherwise. A timeout gives 28, while a 404 answer is a
// completed transfer and gives 404.
void HttpClientDllImpl::Perform(int index, std::unique_ptr<Request> request) {
  std::printf("process id: %d task id: %d url: %s\n", index, request->id, request->url.c_str());
  std::fflush(stdout);

  Response response;
  response.name = request->name;
  response.tag = request->tag;
  response.id = request->id;
  response.url = request->url;

  CurlHandles h;
  DownloadFile download;
  CURLcode rc = CURLE_OK;
  bool transferred = false;
  h.curl = curl_easy_init();
  if (!h.curl) {
    response.code = -1;
    response.error = "libcurl init failed";
  } else {
    bool ready = true;
    if (request->method == "GET") {
      curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, "GET");
      if (!request->download_path.empty()) {
        response.download_path = request->download_path;
        download.file = std::fopen(request->download_path.c_str(), "wb");
        if (!download.file) {
          response.code = -1;
          response.error = "Failed to create file on the disk";
          ready = false;
        } else {
          curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
          curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &download);
          // Redirects are followed only for downloads, up to five; other requests report the 3xx
          // status itself.
          curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
          curl_easy_setopt(h.curl, CURLOPT_MAXREDIRS, 5L);
        }
      } else {
        curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &WriteToString);
        curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &response.body);
      }
    } else {
      curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
      curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &WriteToString);
      curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &response.body);
      // A POST without a body goes out as an empty JSON body rather than
      // with whatever the library would read from standard input.
      if (!request->body || request->body->kind == 0) {
        h.headers = curl_slist_append(h.headers, kJsonContentType);
        std::string data = request->body ? std::string(request->body->data.c_str()) : std::string();
        // The size has to be set before COPYPOSTFIELDS, which copies that many bytes at once. The
        // copy is needed because data is gone before curl_easy_perform runs.
        curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(data.size()));
        curl_easy_setopt(h.curl, CURLOPT_COPYPOSTFIELDS, data.c_str());
      } else {
        // A header name with nothing after the colon removes libcurl's own Expect header, so the
        // form is sent without waiting for a 100 Continue.
        h.headers = curl_slist_append(h.headers, "Expect:");
        rc = BuildForm(h.curl, *request->body, &h.form);
        if (rc == CURLE_OK) {
          curl_easy_setopt(h.curl, CURLOPT_MIMEPOST, h.form);
        } else {
          ready = false;
        }
      }
    }
    if (ready) {
      for (const std::string& line : request->headers) h.headers = curl_slist_append(h.headers, line.c_str());
      curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
      curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, static_cast<long>(request->timeout));
      curl_easy_setopt(h.curl, CURLOPT_URL, request->url.c_str());
      // Turns on the cookie engine; without it CURLINFO_COOKIELIST below would have nothing to
      // list.
      curl_easy_setopt(h.curl, CURLOPT_COOKIEFILE, "");
      ApplyCurlPolicy(h.curl);
      curl_easy_setopt(h.curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
      curl_easy_setopt(h.curl, CURLOPT_HEADER, 0L);
      curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h.curl, CURLOPT_XFERINFOFUNCTION, &Progress);
      curl_easy_setopt(h.curl, CURLOPT_XFERINFODATA, request.get());
      rc = curl_easy_perform(h.curl);
      transferred = true;
    }
    if (download.file) {
      // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close.
      // Closing before OnResponse also lets the delegate open the finished file.
      if (std::fclose(download.file) != 0) download.write_failed = true;
      download.file = nullptr;
      if (rc == CURLE_OK && download.write_failed) rc = CURLE_WRITE_ERROR;
    }
    // False only when the download file could not be opened, whose -1 and error text are already
    // set. A form that could not be built comes in through rc without a transfer.
    if (transferred || rc != CURLE_OK) {
      if (rc != CURLE_OK) {
        response.code = rc;
        response.body = curl_easy_strerror(rc);
      } else {
        curl_slist* cookies = nullptr;
        if (curl_easy_getinfo(h.curl, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
          for (curl_slist* c = cookies; c; c = c->next) response.cookies.emplace_back(c->data);
          curl_slist_free_all(cookies);
        }
        long status = 0;
        curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &status);
        response.code = static_cast<int>(status);
      }
    }
  }
  if (delegate_) delegate_->OnResponse(response);
}

}  // namespace

HttpClientDll* Create(HttpClientDll::Delegate* delegate, int thread_count) {
  // With no workers, requests stay queued until they are cancelled or the client is destroyed, and
  // get no response.
  return new (std::nothrow) HttpClientDllImpl(delegate, thread_count < 0 ? 0 : thread_count);
}

// Blocks until the queued requests have run. Calling it from a delegate callback would make a
// worker join itself.
void Destroy(HttpClientDll* client) { delete client; }

}  // namespace httpclientDll
