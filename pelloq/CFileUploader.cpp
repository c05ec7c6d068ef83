#include "CFileUploader.h"

#include <curl/curl.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <vector>

#include "common/curl_policy.h"
#include "common/httpclient/ThreadPool.h"

namespace Kavmo {
namespace {

constexpr int kMaxRewinds = 3;

std::string Base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

bool FileMd5(const std::string& path, std::string* hex) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  std::vector<unsigned char> buffer(65536);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) EVP_DigestUpdate(ctx, buffer.data(), n);
  std::fclose(f);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  static const char digits[] = "0123456789abcdef";
  hex->clear();
  for (unsigned i = 0; i < length; ++i) {
    hex->push_back(digits[digest[i] >> 4]);
    hex->push_back(digits[digest[i] & 15]);
  }
  return true;
}

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long long WallMicroseconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Reads exactly length bytes at offset.
bool ReadAt(FILE* file, uint32_t offset, uint32_t length, char* buffer) {
  return fseeko(file, offset, SEEK_SET) == 0 && std::fread(buffer, 1, length, file) == length;
}

bool ParseDecimal(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

// True when the host has at least one IPv4 address.
bool ResolvesToIpv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  bool ok = rc == 0 && found != nullptr;
  if (found) freeaddrinfo(found);
  return ok;
}

// One request on the uploader's own multi handle. while_out runs once:
// as soon as the whole body is sent and the answer is awaited, or when the
// transfer ended before that.
template <class WhileOut>
CURLcode Transfer(CURLM* multi, CURL* h, curl_off_t length, WhileOut&& while_out) {
  if (curl_multi_add_handle(multi, h) != CURLM_OK) {
    while_out();
    return CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_OK;
  bool waited_for = false;
  for (int running = 1; running > 0;) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    curl_off_t sent = 0;
    if (!waited_for && curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && sent >= length) {
      waited_for = true;
      while_out();
    }
    if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == h) result = message->data.result;
  }
  curl_multi_remove_handle(multi, h);
  if (!waited_for) while_out();
  return result;
}

}  // namespace

std::string UploadVerifyValue(const std::string& course_id, const std::string& uid, long long time_us) {
  std::string framed;
  for (const std::string& piece : {course_id, uid, std::to_string(time_us)}) {
    std::string encoded = Base64(piece);
    framed.push_back(static_cast<char>(encoded.size()));
    framed += encoded;
  }
  return Base64(framed);
}

bool ParseUploadRange(const std::string& body, uint64_t* a, uint64_t* b, uint64_t* c) {
  size_t dash = body.find('-');
  if (dash == std::string::npos) return false;
  size_t slash = body.find('/', dash + 1);
  if (slash == std::string::npos) return false;
  if (!ParseDecimal(body.substr(0, dash), a) || !ParseDecimal(body.substr(dash + 1, slash - dash - 1), b) ||
      !ParseDecimal(body.substr(slash + 1), c)) {
    return false;
  }
  return *c != 0;
}

std::string SavedUploadAddress(const std::string& url, long port) {
  // scheme://host[:port]/path; only the port changes, so an https upload
  // stays https and keeps the name its certificate is checked against.
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  size_t host_start = scheme_end + 3;
  size_t path_start = url.find('/', host_start);
  std::string authority = url.substr(host_start, path_start == std::string::npos ? std::string::npos : path_start - host_start);
  std::string path = path_start == std::string::npos ? "/upload" : url.substr(path_start);
  size_t colon = authority.rfind(':');
  std::string host = colon == std::string::npos ? authority : authority.substr(0, colon);
  return url.substr(0, host_start) + host + ":" + std::to_string(port) + path;
}

int CFileUploader::TrackStepOf(const std::string& type) {
  static const std::pair<const char*, int> steps[] = {{"2", 601},  {"4", 602},  {"20", 621}, {"21", 622},
                                                      {"3", 611},  {"5", 612},  {"22", 631}, {"23", 632}};
  for (const auto& s : steps) {
    if (type == s.first) return s.second;
  }
  return -1;
}

CFileUploader::CFileUploader() : CFileUploader(UploaderLog::GetInstance(), CTrackImpl::GetInstance()) {}

CFileUploader::CFileUploader(UploaderLog& log, CTrackImpl& track)
    : log_(log), track_(track), store_(std::make_shared<MediaRecordInfoDB>()) {}

bool CFileUploader::OpenStore(const std::string& working_folder) {
  folder_ = working_folder;
  return store_->Init(working_folder);
}

void CFileUploader::Track(int code, const TrackDetail& detail) { track_.Track(step_, code, detail); }

bool CFileUploader::UploadFile(const MediaUploadRecord& record) {
  step_ = TrackStepOf(record.type);
  const std::string path = folder_ + record.file_name;
  const char* name = record.file_name.c_str();

  std::string md5;
  if (!FileMd5(path, &md5)) {
    PELLOQ_LOG(log_, 2, "ERROR: open file %s for calculate md5 failed", name);
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file || fseeko(file.get(), 0, SEEK_END) != 0) {
    PELLOQ_LOG(log_, 2, "ERROR: Open file %s for upload failed.", name);
    Track(203);
    return false;
  }
  const uint32_t size = static_cast<uint32_t>(ftello(file.get()));
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  // Destroyed first: the handle is never left in it.
  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!curl || !multi) {
    PELLOQ_LOG(log_, 2, "ERROR: curl_easy_init failed.");
    Track(208);
    return false;
  }

  const std::string md5_header = "X-File-Md5: " + md5;
  const std::string auth_header =
      settings_.upload_credential.empty() ? "" : "Authorization: Basic " + Base64(settings_.upload_credential);
  const std::string session_header = "Session-ID: " + record.course_id + record.type;
  const std::string disposition_header = "Content-Disposition: attachment; filename=\"" + record.file_name + "\"";
  const std::string file_type_header = "X-Tavrin-File-Type: " + record.type;
  reply_body_.clear();
  reply_header_.clear();
  std::vector<char> chunk(kChunkSize);
  // While a chunk is on the wire, one helper thread reads the next chunk
  // and another commits the offsets of the chunks before, in order, so
  // neither waits between answer and request, and a slow commit (a
  // checkpoint of the store) holds no chunk back. The helpers have the
  // file, `ahead` and the store to themselves until their jobs are waited
  // for. They are handed their jobs, and the last answer is logged, once
  // the chunk is sent: none of it holds the request back.
  std::vector<char> ahead(kChunkSize);
  uint32_t ahead_at = UINT32_MAX;
  std::future<bool> ahead_read;
  // Each read ahead is claimed once: by its job, or here when the job has
  // not started by the time the chunk is needed, so a helper slow to be
  // scheduled on a busy machine never holds the upload back.
  std::atomic<uint64_t> ahead_claimed{0};
  uint64_t ahead_job = 0;
  // True when the job read its chunk; false when it failed or never will.
  auto take_ahead = [&]() -> bool {
    if (!ahead_read.valid()) return false;
    uint64_t unclaimed = ahead_job - 1;
    if (ahead_claimed.compare_exchange_strong(unclaimed, ahead_job)) {
      ahead_read = std::future<bool>();
      return false;
    }
    return ahead_read.get();
  };
  std::future<void> committed;
  bool commit_pending = false;
  uint32_t commit_offset = 0;
  std::string commit_addr;
  auto commit = [this, &record](uint32_t offset, const std::string& addr) {
    if (!store_->UpdateOffset(record, offset, addr)) PELLOQ_LOG(log_, 2, "%s", store_->LastError().c_str());
  };
  // Declared after what their jobs use: they are joined first.
  ThreadPool reader(1);
  ThreadPool committer(1);
  // The last 201 answer's log line and tracking, done while the next chunk is out.
  std::function<void()> report;
  // Waits for the helpers and commits what they were not yet given; before
  // the file or the store is used here, and before every return.
  auto settle = [&] {
    if (report) report();
    report = nullptr;
    take_ahead();
    if (committed.valid()) committed.wait();
    if (commit_pending) commit(commit_offset, commit_addr);
    commit_pending = false;
  };
  // An offset past the end would make a negative chunk; the server decides anew.
  uint32_t current = record.offset <= size ? record.offset : 0;
  std::string url = record.server_addr;
  std::string saved_addr = record.server_addr;
  const long long file_start = NowMs();
  int rewinds = 0;

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply_body_);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Append);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply_header_);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A whole chunk per send: fewer system calls per request.
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kChunkSize));
  ApplyCurlPolicy(h);
  // A dead server must not hold the uploader forever.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_s);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_limit);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, settings_.low_speed_time_s);

  for (;;) {
    const uint32_t end = size - current > kChunkSize ? current + kChunkSize : size;
    const uint32_t length = end - current;
    bool have_chunk = false;
    if (take_ahead() && ahead_at == current) {
      have_chunk = true;
      chunk.swap(ahead);
    }
    if (!have_chunk && !ReadAt(file.get(), current, length, chunk.data())) {
      settle();
      PELLOQ_LOG(log_, 2, "ERROR: Open file %s for upload failed.", name);
      Track(203);
      return false;
    }
    auto while_out = [&] {
      if (report) report();
      report = nullptr;
      if (commit_pending) {
        // Its jobs run first in, first out: waiting for the last waits for all.
        committed = committer.Push([&commit, offset = commit_offset, addr = commit_addr](int) { commit(offset, addr); });
        commit_pending = false;
      }
      // The answer normally asks for the bytes after these.
      ahead_at = end < size ? end : UINT32_MAX;
      if (ahead_at != UINT32_MAX) {
        const uint32_t ahead_length = size - end > kChunkSize ? kChunkSize : size - end;
        ++ahead_job;
        ahead_read = reader.Push(
            [&ahead_claimed, job = ahead_job, file = file.get(), at = end, ahead_length, buffer = ahead.data()](int) {
              uint64_t unclaimed = job - 1;
              return ahead_claimed.compare_exchange_strong(unclaimed, job) && ReadAt(file, at, ahead_length, buffer);
            });
      }
    };

    char range[96];
    std::snprintf(range, sizeof range, "X-Content-Range: bytes %u-%u/%u", current, end - 1, size);
    const std::string verify_header =
        "X-Tavrin-Verify: " + UploadVerifyValue(record.course_id, record.uid, WallMicroseconds());
    curl_slist* headers = nullptr;
    for (const std::string* line : {&md5_header, &auth_header, &session_header}) {
      if (!line->empty()) headers = curl_slist_append(headers, line->c_str());
    }
    headers = curl_slist_append(headers, range);
    headers = curl_slist_append(headers, verify_header.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/octet-stream");
    headers = curl_slist_append(headers, disposition_header.c_str());
    headers = curl_slist_append(headers, file_type_header.c_str());
    headers = curl_slist_append(headers, "X-Tavrin-Type: 2");
    // No wait for "100 Continue" before each chunk.
    headers = curl_slist_append(headers, "Expect:");

    for (const auto& pair : settings_.upload_fallbacks) {
      if (url != pair.known_url) continue;
      size_t host_start = url.find("://");
      host_start = host_start == std::string::npos ? 0 : host_start + 3;
      size_t colon = url.rfind(':');
      std::string host = colon > host_start ? url.substr(host_start, colon - host_start) : std::string();
      if (!ResolvesToIpv4(host)) url = pair.fallback_url;
      break;
    }

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, chunk.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(length));
    const long long request_start = NowMs();
    CURLcode rc = Transfer(multi.get(), h, length, while_out);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    long status = 0;
    const bool answered = rc == CURLE_OK && curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
    if (!answered || status != 201) settle();

    if (rc != CURLE_OK) {
      if (rc == CURLE_GOT_NOTHING) store_->UpdateOffset(record, 0, saved_addr);
      PELLOQ_LOG(log_, 2, "curl_easy_perform() failed: %s url: %s", curl_easy_strerror(rc), url.c_str());
      Track(track_.Ping().LastRtt() == -1 ? 209 : 211, TrackDetail::Error(rc, curl_easy_strerror(rc)));
      return false;
    }
    if (!answered) {
      PELLOQ_LOG(log_, 2, "ERROR: curl_easy_getinfo failed, raw http header:%s", reply_header_.c_str());
      return false;
    }
    const long long elapsed = std::max(1LL, NowMs() - request_start);
    const long long rate = static_cast<long long>(length) * 1000 / elapsed;
    const long long spend = (NowMs() - file_start) / 1000;

    if (status == 200) {
      PELLOQ_LOG(log_, 0, "upload file succeed for %s, spend_time: %lld s!!", name, spend);
      Track(0, TrackDetail::Progress(spend, rate, 100, size));
      return true;
    }
    if (status == 201) {
      uint64_t a = 0, b = 0, c = 0;
      if (!ParseUploadRange(reply_body_, &a, &b, &c)) {
        PELLOQ_LOG(log_, 2, "get_range_from_content failed, http response content:%s", reply_body_.c_str());
        Track(210, TrackDetail::Error(-1, reply_body_));
        settle();
        return false;
      }
      if (c != size) {
        PELLOQ_LOG(log_, 2,
                   "ERROR: Something wrong occur.file %s filesize not consistent... local size:%u, server size:%u, "
                   "responsedata:%s",
                   name, size, static_cast<uint32_t>(c), reply_body_.c_str());
        Track(210, TrackDetail::Error(-2, reply_body_));
        settle();
        return false;
      }
      const uint64_t next = b + 1;
      // A range past the end is never trusted; one that goes back is
      // followed a few times only, so a confused server cannot loop us.
      if (next > size || (next <= current && ++rewinds > kMaxRewinds)) {
        PELLOQ_LOG(log_, 2, "ERROR: unusable range from server for %s, sent offset:%u, responsedata:%s", name,
                   current, reply_body_.c_str());
        Track(210, TrackDetail::Error(-3, reply_body_));
        settle();
        return false;
      }
      report = [this, current, next = static_cast<uint32_t>(next), length, reply = reply_body_, rate, spend, size] {
        PELLOQ_LOG(log_, 0,
                   "INFO: Upload partly suc. uploaded_offset:%u, return_next_offset:%u, uploaded_size:%u, "
                   "responsedata:%s, rate: %d kb/s, total_spend_time: %lld s",
                   current, next, length, reply.c_str(), static_cast<int>(rate / 1024), spend);
        Track(201, TrackDetail::Progress(spend, rate, size ? static_cast<int64_t>(current) * 100 / size : 0, size));
      };
      current = static_cast<uint32_t>(next);

      char* ip = nullptr;
      long port = 0;
      if (curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip || !*ip ||
          curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port) != CURLE_OK || port <= 0) {
        PELLOQ_LOG(log_, 2, "ERROR: get upload ip and port failed!");
      } else {
        saved_addr = SavedUploadAddress(url, port);
        // Committed by the helper while the next chunk is sent.
        commit_pending = true;
        commit_offset = current;
        commit_addr = saved_addr;
      }
      reply_body_.clear();
      reply_header_.clear();
      if (stop_request_ && stop_request_()) {
        settle();
        PELLOQ_LOG(log_, 1, "Warning: Upload stopped!!");
        return false;
      }
      continue;
    }
    if (status == 400) {
      rapidjson::Document doc;
      doc.Parse(reply_body_.c_str(), reply_body_.size());
      if (!doc.HasParseError() && doc.IsObject() && doc.HasMember("status") && doc["status"].IsInt()) {
        const char* msg = doc.HasMember("msg") && doc["msg"].IsString() ? doc["msg"].GetString() : "";
        PELLOQ_LOG(log_, 2, "Error: upload failed, response: %d, msg: %s", doc["status"].GetInt(), msg);
      }
      store_->UpdateOffset(record, 0, saved_addr);
    }
    PELLOQ_LOG(log_, 2, "ERROR: http return code:%d, entire header:%s, content: %s", static_cast<int>(status),
               reply_header_.c_str(), reply_body_.c_str());
    Track(210, TrackDetail::Error(static_cast<int>(status), reply_header_ + "\r\n" + reply_body_));
    return false;
  }
}

}  // namespace Kavmo
