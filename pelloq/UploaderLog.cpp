/*
 * Writes the program's log files and uploads those that order.dat lists. Print appends lines to
 * the current file; BindCurrentFile enters that file in order.dat with an order and uid, and
 * Rotate closes it and opens the next, after which UploadRound can send it. write_lock_ guards the
 * open file and its name, order_lock_ each reading and rewriting of order.dat. Neither lock is
 * held during a transfer, so logging goes on meanwhile.
 */
#include "UploaderLog.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SystemFacts.h"
#include "common/curl_policy.h"

namespace Kavmo {
namespace {

// Both limits leave out the terminating zero, hence the + 1 on the buffers in Print.
constexpr size_t kMessageMax = 1023;
constexpr size_t kLineMax = 2047;
// In bytes: a log of exactly 1048576 is still sent, while one byte more gets it deleted unsent.
constexpr long long kLogUploadMax = 1048576;

long long NowMicroseconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// An empty file gives ok = true and an empty text; only a failed open clears ok.
std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = static_cast<bool>(in);
  std::stringstream s;
  if (*ok) s << in.rdbuf();
  return s.str();
}

// order.dat: one JSON object, read whole; a leading byte order mark is skipped.
bool ReadOrder(const std::string& path, rapidjson::Document* doc) {
  bool ok = false;
  std::string text = ReadFile(path, &ok);
  if (!ok) return false;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  doc->Parse(text.c_str(), text.size());
  return !doc->HasParseError() && doc->IsObject();
}

void WriteOrder(const std::string& path, const rapidjson::Document& doc) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  // Written beside and renamed, so a crash never leaves half a list.
  std::string temp = path + ".tmp";
  {
    // The inner block closes the stream, which flushes it, before the rename puts the new list in
    // place of the old one.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(buffer.GetString(), static_cast<std::streamsize>(buffer.GetSize()));
    if (!out) return;
  }
  std::rename(temp.c_str(), path.c_str());
}

// libcurl may deliver the reply in several pieces, so each is appended. Returning less than the
// size received would abort the transfer.
size_t CollectReply(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Not every file system records a creation time; the mask tells whether the field was filled, and
// 0 stands for unknown.
long long CreationTime(const std::string& path) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    return static_cast<long long>(sx.stx_btime.tv_sec);
  }
  return 0;
}

}  // namespace

// The explicit length 3 brings the zero byte into the set of refused characters; without it the
// literal would end before that byte.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

UploaderLog& UploaderLog::GetInstance() {
  static UploaderLog log;
  return log;
}

// Deletes the file still being written: only logs closed earlier by Rotate outlast a normal exit.
UploaderLog::~UploaderLog() {
  std::lock_guard<std::mutex> lock(write_lock_);
  CloseCurrent(true);
}

// The folder must end with a separator. A failure to create the log folder shows up when
// OpenNewFile cannot open its file.
bool UploaderLog::Init(const std::string& working_folder) {
  if (working_folder.empty()) return false;
  log_folder_ = working_folder + "log/";
  std::error_code ec;
  std::filesystem::create_directories(log_folder_, ec);
  std::lock_guard<std::mutex> lock(write_lock_);
  return OpenNewFile();
}

// The caller holds write_lock_. A failed open leaves file_ and current_name_ untouched.
bool UploaderLog::OpenNewFile() {
  // Two files opened within one microsecond must not share a name.
  long long stamp = NowMicroseconds();
  // If the clock stands still or goes back, the stamp still grows: with a last stamp of 500 and a
  // clock at 480, the file gets 501.
  if (stamp <= last_stamp_) stamp = last_stamp_ + 1;
  last_stamp_ = stamp;
  std::string name = "rtc_client_" + std::to_string(stamp) + ".log";
  FILE* f = std::fopen((log_folder_ + name).c_str(), "wb");
  if (!f) return false;
  file_ = f;
  current_name_ = name;
  return true;
}

// Also expects write_lock_ to be held. The name is cleared last, since the removal needs it.
bool UploaderLog::CloseCurrent(bool remove) {
  if (!file_) return false;
  std::fclose(file_);
  file_ = nullptr;
  if (remove) std::remove((log_folder_ + current_name_).c_str());
  current_name_.clear();
  return true;
}

std::string UploaderLog::current_file_name() {
  std::lock_guard<std::mutex> lock(write_lock_);
  return current_name_;
}

// Formats into local buffers first and takes the lock only for the write. Returns false when no
// file is open.
bool UploaderLog::Print(unsigned level, const char* source_file, unsigned line, const char* format, ...) {
  if (!format) return false;
  char message[kMessageMax + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  timeval tv;
  gettimeofday(&tv, nullptr);
  tm local;
  localtime_r(&tv.tv_sec, &local);
  char text[kLineMax + 1];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d: log_level: %u, file: %s, line: %u, msg: %s\r\n",
                        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, static_cast<int>(tv.tv_usec / 1000), level,
                        BaseName(source_file ? source_file : "").c_str(), line, message);
  if (n < 0) return false;
  // snprintf returns the length the full line would have had, so 2100 is brought down to the 2047
  // bytes really in the buffer. A line cut this way loses its line end.
  size_t length = std::min(static_cast<size_t>(n), kLineMax);

  std::lock_guard<std::mutex> lock(write_lock_);
  if (!file_) return false;
  std::fwrite(text, 1, length, file_);
  // Flushed line by line, so that lines already written survive a crash of the process.
  std::fflush(file_);
  return true;
}

bool UploaderLog::Rotate() {
  // Logged before the lock is taken, because Print locks the same non-recursive mutex.
  PELLOQ_LOG(*this, 0, "close the current log file, start a new log");
  std::lock_guard<std::mutex> lock(write_lock_);
  CloseCurrent(false);
  return OpenNewFile();
}

// The name is fetched first, under write_lock_ alone, so the two locks are never held together
// here. A missing or unreadable order.dat starts a new list.
void UploaderLog::BindCurrentFile(const std::string& order, const std::string& uid) {
  std::string current = current_file_name();
  std::lock_guard<std::mutex> lock(order_lock_);
  rapidjson::Document doc;
  if (!ReadOrder(OrderPath(), &doc)) doc.SetObject();
  auto& alloc = doc.GetAllocator();
  // AddMember does not look for an existing key, so binding the same file again must drop its old
  // entry first.
  doc.RemoveMember(current.c_str());
  rapidjson::Value entry(rapidjson::kObjectType);
  entry.AddMember("order", rapidjson::Value(order.c_str(), alloc), alloc);
  entry.AddMember("uid", rapidjson::Value(uid.c_str(), alloc), alloc);
  doc.AddMember(rapidjson::Value(current.c_str(), alloc), entry, alloc);
  WriteOrder(OrderPath(), doc);
}

// The file is rewritten only if the entry was there.
void UploaderLog::RemoveEntry(const std::string& file_name) {
  std::lock_guard<std::mutex> lock(order_lock_);
  rapidjson::Document doc;
  if (!ReadOrder(OrderPath(), &doc) || !doc.HasMember(file_name.c_str())) return;
  doc.RemoveMember(file_name.c_str());
  WriteOrder(OrderPath(), doc);
}

// Counts every member of the list, without the checks ListPending makes and with the current
// file's entry included. An unreadable list counts as 0.
int UploaderLog::PendingCount() {
  std::lock_guard<std::mutex> lock(order_lock_);
  rapidjson::Document doc;
  if (!ReadOrder(OrderPath(), &doc)) return 0;
  return static_cast<int>(doc.MemberCount());
}

// Hands out copies, so UploadRound can call RemoveEntry, which takes order_lock_ itself, while
// walking the list.
int UploaderLog::ListPending(std::vector<PendingEntry>* list) {
  list->clear();
  std::lock_guard<std::mutex> lock(order_lock_);
  rapidjson::Document doc;
  if (!ReadOrder(OrderPath(), &doc)) return 0;
  for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
    // Entries without a string "order" and "uid" are passed over but stay in order.dat.
    if (!it->value.IsObject()) continue;
    auto order = it->value.FindMember("order");
    auto uid = it->value.FindMember("uid");
    if (order == it->value.MemberEnd() || uid == it->value.MemberEnd() || !order->value.IsString() ||
        !uid->value.IsString()) {
      continue;
    }
    list->push_back(PendingEntry{std::string(it->name.GetString(), it->name.GetStringLength()),
                                 order->value.GetString(), uid->value.GetString()});
  }
  return static_cast<int>(list->size());
}

void UploaderLog::UploadRound() {
  std::vector<PendingEntry> entries;
  ListPending(&entries);
  std::string current = current_file_name();
  for (const auto& entry : entries) {
    // The current file is still growing; its turn comes after Rotate.
    if (entry.file_name == current) continue;
    // The name becomes a path: anything but a plain name is dropped unread.
    if (!IsPlainFileName(entry.file_name)) {
      PELLOQ_LOG(*this, 2, "refused log entry name: %s", entry.file_name.c_str());
      RemoveEntry(entry.file_name);
      continue;
    }
    std::string path = log_folder_ + entry.file_name;
    struct stat st;
    // Missing, empty and oversized logs can never be sent, so both entry and file go instead of
    // being tried each round.
    if (stat(path.c_str(), &st) != 0 || st.st_size == 0 || st.st_size > kLogUploadMax) {
      RemoveEntry(entry.file_name);
      std::remove(path.c_str());
      continue;
    }
    if (UploadLogFile(entry)) {
      RemoveEntry(entry.file_name);
      std::remove(path.c_str());
    } else {
      // Entry and file both stay, so the next round tries again.
      PELLOQ_LOG(*this, 2, "upload log file: %s failed!!", entry.file_name.c_str());
    }
  }
}

// Success takes both a completed transfer and a JSON reply whose integer statusCode is 0; anything
// else returns false and leaves the file to the caller.
bool UploaderLog::UploadLogFile(const PendingEntry& entry) {
  PELLOQ_LOG(*this, 0, "begin upload log file: %s", entry.file_name.c_str());
  std::string path = log_folder_ + entry.file_name;
  bool ok = false;
  std::string content = ReadFile(path, &ok);
  if (!ok) {
    PELLOQ_LOG(*this, 2, "open file %s for read failed!!", entry.file_name.c_str());
    return false;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    PELLOQ_LOG(*this, 2, "curl easy init failed, upload file %s failed", entry.file_name.c_str());
    return false;
  }

  std::string create_time = std::to_string(CreationTime(path));
  std::string os = OsVersionName();
  std::string version = ProgramVersionText();
  curl_mime* form = curl_mime_init(curl);
  auto add_field = [form](const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    // curl_mime_data copies the bytes, so the value need not outlive the call.
    curl_mime_data(part, value.data(), value.size());
  };
  add_field("createTime", create_time);
  add_field("platform", "2");
  add_field("logType", "1");
  add_field("key", "RTC_Jorvo");
  add_field("os", os);
  add_field("version", version);
  add_field("v1", entry.order);
  add_field("uid", entry.uid);
  curl_mimepart* file_part = curl_mime_addpart(form);
  curl_mime_name(file_part, "file");
  curl_mime_data(file_part, content.data(), content.size());
  curl_mime_filename(file_part, entry.file_name.c_str());

  // The reply is collected in a member without a lock, so uploads must run one at a time.
  reply_.clear();
  curl_easy_setopt(curl, CURLOPT_URL, settings_.log_upload_url.c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectReply);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply_);
  curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  // Keeps libcurl from using signals for its timeouts, which is unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_s);
  // There is no limit on the total time; a transfer is given up only when it stays below this
  // speed for low_speed_time_s seconds.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_limit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings_.low_speed_time_s);
  ApplyCurlPolicy(curl);
  CURLcode rc = curl_easy_perform(curl);

  bool result = false;
  if (rc != CURLE_OK) {
    PELLOQ_LOG(*this, 2, "curl_easy_perform() failed: %s, upload file %s failed", curl_easy_strerror(rc),
               entry.file_name.c_str());
  } else {
    PELLOQ_LOG(*this, 0, "http response data:%s", reply_.c_str());
    rapidjson::Document doc;
    doc.Parse(reply_.c_str(), reply_.size());
    // The type is checked before GetInt, which requires an integer; a statusCode sent as "0"
    // counts as invalid.
    if (!doc.HasParseError() && doc.IsObject() && doc.HasMember("statusCode") && doc["statusCode"].IsInt()) {
      int code = doc["statusCode"].GetInt();
      if (code == 0) {
        PELLOQ_LOG(*this, 0, "upload file %s succeed!!", entry.file_name.c_str());
        result = true;
      } else {
        PELLOQ_LOG(*this, 2, "upload file %s failed, code: %d", entry.file_name.c_str(), code);
      }
    } else {
      PELLOQ_LOG(*this, 2, "http response data is invalid");
    }
  }
  // The form is in use until the transfer ends, so it is freed only here, on success and failure
  // alike.
  curl_mime_free(form);
  curl_easy_cleanup(curl);
  reply_.clear();
  return result;
}

}  // namespace Kavmo
