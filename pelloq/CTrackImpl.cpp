/*
 * Builds JSON events from shared metadata and sends them over HTTP with libcurl. Track stamps and
 * queues an event on the caller's thread, while SendLoop posts the front one and removes it only
 * once the server has accepted it, so order survives failures. TrackNow skips the queue and posts
 * on the caller's thread. One mutex guards the metadata and another the queue. Start also sets the
 * pinger going, and Stop ends both threads and empties the queue.
 */
#include "CTrackImpl.h"

#include <curl/curl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/time.h>

#include "common/curl_policy.h"

namespace Kavmo {
namespace {

constexpr int kSendIntervalMs = 200;
constexpr long kTrackNowTimeoutMs = 3000;
// Sent in place of a room or user id of 0, which here means not set.
constexpr uint32_t kUnsetId = 88888888;

int64_t NowMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

size_t CollectReply(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // libcurl takes a count other than the one it passed as a write error and ends the transfer.
  return size * count;
}

}  // namespace

const char* EnvironmentName(int environment) {
  switch (environment) {
    case 1:
      return "rd";
    case 2:
      return "qa";
    case 3:
      return "pd";
    default:
      return "unkown";
  }
}

TrackDetail TrackDetail::Progress(int64_t total_time, int64_t speed, int64_t ratio, int64_t file_size) {
  TrackDetail d;
  d.kind = kTrackProgress;
  d.total_time = total_time;
  d.speed = speed;
  d.ratio = ratio;
  d.file_size = file_size;
  return d;
}

TrackDetail TrackDetail::Error(int code, const std::string& detail) {
  TrackDetail d;
  d.kind = kTrackError;
  d.code = code;
  d.detail = detail;
  return d;
}

CTrackImpl& CTrackImpl::GetInstance() {
  static CTrackImpl track;
  return track;
}

CTrackImpl::CTrackImpl() : ping_(std::make_shared<CPing>()) {
  curl_global_init(CURL_GLOBAL_ALL);
  ping_->SetHost(settings_.ping_host);
}

CTrackImpl::~CTrackImpl() {
  // The sender uses libcurl, so it must be joined before the global cleanup.
  Stop();
  curl_global_cleanup();
}

void CTrackImpl::SetSettings(const UploaderSettings& settings) {
  settings_ = settings;
  ping_->SetHost(settings.ping_host);
}

bool CTrackImpl::Start() {
  if (running_.load()) return false;
  ping_->Start();
  running_ = true;
  sender_ = std::make_shared<std::thread>(&CTrackImpl::SendLoop, this);
  return true;
}

void CTrackImpl::Stop() {
  if (!running_.load()) return;
  {
    // Taking the queue mutex keeps this change from slipping between SendLoop's test and its wait,
    // which would delay the stop by up to 200 ms.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (sender_ && sender_->joinable()) sender_->join();
  sender_.reset();
  ping_->Stop();
  // Events still queued at stop are dropped.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.clear();
}

void CTrackImpl::SetEnvironment(int environment) {
  std::lock_guard<std::mutex> lock(meta_mutex_);
  environment_ = environment;
}
void CTrackImpl::SetTerminal(int terminal) {
  std::lock_guard<std::mutex> lock(meta_mutex_);
  terminal_ = terminal;
}
void CTrackImpl::SetClientVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(meta_mutex_);
  client_version_ = version;
}
void CTrackImpl::SetOrderId(const std::string& order_id) {
  std::lock_guard<std::mutex> lock(meta_mutex_);
  order_id_ = order_id;
}
void CTrackImpl::SetRoomId(uint32_t room_id) {
  std::lock_guard<std::mutex> lock(meta_mutex_);
  room_id_ = room_id;
}
void CTrackImpl::SetUserId(uint32_t user_id) {
  std::lock_guard<std::mutex> lock(meta_mutex_);
  user_id_ = user_id;
}

size_t CTrackImpl::QueueSize() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return queue_.size();
}

// Holds meta_mutex_ throughout, so no setter can change a value halfway through an event. The time
// is taken here, so a retry sends the original one.
std::string CTrackImpl::BuildEvent(int step, int code, const TrackDetail& detail) const {
  std::lock_guard<std::mutex> lock(meta_mutex_);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  // Environment 2 with order 123 gives "qa123", and with no order "qa8888888888".
  std::string order = std::string(EnvironmentName(environment_)) + (order_id_.empty() ? "8888888888" : order_id_);
  w.StartObject();
  w.Key("order_id");
  w.String(order.c_str(), static_cast<rapidjson::SizeType>(order.size()));
  w.Key("ver");
  w.Int(event_version_);
  w.Key("terminal");
  w.Int(terminal_);
  w.Key("ts");
  w.Int64(NowMs());
  w.Key("body");
  w.StartObject();
  w.Key("step");
  w.Int(step);
  w.Key("roomid");
  w.Uint(room_id_ ? room_id_ : kUnsetId);
  w.Key("uid");
  w.Uint(user_id_ ? user_id_ : kUnsetId);
  w.Key("code");
  w.Int(code);
  w.Key("delay");
  w.Int64(0);
  w.Key("client_ver");
  w.String(client_version_.c_str(), static_cast<rapidjson::SizeType>(client_version_.size()));
  w.Key("mark");
  w.StartObject();
  switch (detail.kind) {
    case kTrackProgress:
      w.Key("total_time");
      w.Int64(detail.total_time);
      w.Key("speed");
      w.Int64(detail.speed);
      w.Key("ratio");
      w.Int64(detail.ratio);
      w.Key("file_size");
      w.Int64(detail.file_size);
      break;
    case kTrackError:
      w.Key("code");
      w.Int(detail.code);
      w.Key("detail");
      w.String(detail.detail.c_str(), static_cast<rapidjson::SizeType>(detail.detail.size()));
      break;
    case kTrackCrash:
      w.Key("phone_number");
      w.String(phone_number_.c_str(), static_cast<rapidjson::SizeType>(phone_number_.size()));
      w.Key("crash_info");
      w.String(detail.crash_info.c_str(), static_cast<rapidjson::SizeType>(detail.crash_info.size()));
      break;
    default:
      break;
  }
  w.EndObject();
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// False means the event was not queued: tracking is stopped or 1000 events already wait. The event
// is built before queue_mutex_ is taken, so the two mutexes are not held together.
bool CTrackImpl::Track(int step, int code, const TrackDetail& detail) {
  if (!running_.load()) return false;
  std::string event = BuildEvent(step, code, detail);
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (queue_.size() >= kMaxQueue) return false;
  queue_.push_back(std::move(event));
  return true;
}

// Works without Start, but can block the caller for up to 3 seconds. BuildEvent locks and
// allocates, so this is for ordinary code, not a signal handler. The kind is forced to crash
// whatever the caller set.
bool CTrackImpl::TrackNow(const TrackDetail& detail) {
  TrackDetail crash = detail;
  crash.kind = kTrackCrash;
  return Post(BuildEvent(702, 1, crash), kTrackNowTimeoutMs);
}

void CTrackImpl::SendLoop() {
  while (running_.load()) {
    std::string front;
    bool have = false;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (!queue_.empty()) {
        // Copied so the lock is free during the post and Track can go on adding at the back.
        front = queue_.front();
        have = true;
      }
    }
    // A failed or refused post leaves the event in front, and later ones wait behind it. Only this
    // thread pops while running, so the front is still the event just sent.
    if (have && Post(front, 0)) {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (!queue_.empty()) queue_.pop_front();
    }
    std::unique_lock<std::mutex> lock(queue_mutex_);
    // Waits after every round, sent or not, so at most about five events leave a second.
    wake_.wait_for(lock, std::chrono::milliseconds(kSendIntervalMs), [this] { return !running_.load(); });
  }
}

// True only when the reply is a JSON object whose integer code is 0; a completed transfer alone
// isn't enough. A timeout_ms of 0 sets no limit on the whole transfer, leaving the connect and
// low-speed limits to end it.
bool CTrackImpl::Post(const std::string& event, long timeout_ms) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  std::string reply;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, settings_.tracking_url.c_str());
  ApplyCurlPolicy(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps this pointer and doesn't copy the data, so event must outlive curl_easy_perform.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, event.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(event.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectReply);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A sender stuck on a dead peer would hold up the queue and the stop.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings_.low_speed_limit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings_.low_speed_time_s);
  if (timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return false;
  rapidjson::Document doc;
  doc.Parse(reply.c_str(), reply.size());
  // The order matters: rapidjson asserts when a missing member is read or GetInt meets another
  // type.
  return !doc.HasParseError() && doc.IsObject() && doc.HasMember("code") && doc["code"].IsInt() &&
         doc["code"].GetInt() == 0;
}

}  // namespace Kavmo
