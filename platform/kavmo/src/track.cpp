// The usage tracker: events are queued by any thread and posted one by one
// as JSON to the tracking URL by one worker, so callers never wait on the
// network.
#include <curl/curl.h>
#include <json/json.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/curl_policy.h"

#include "internal.h"

namespace kavmo_impl {
namespace {

// When this many events wait, the new one is refused and the older ones stay.
constexpr size_t kQueueLimit = 256;
constexpr long kTransferTimeoutMs = 5000;
// Stop sends what is queued for at most this long.
constexpr int64_t kDrainMs = 3000;

// Claiming every byte lets libcurl carry on; a smaller count would abort the transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// One mutex guards the identity fields, the queue and the flags. Setters change only events queued
// afterwards, because each event is turned into text when it is queued.
class Track : public Kavmo::CTrack {
 public:
  ~Track() override { Stop(); }

  void SetEnv(Kavmo::ZoneFrameEnv env) override { Set([&] { env_ = env; }); }
  void SetTerminal(Kavmo::TerminalType terminal) override { Set([&] { terminal_ = terminal; }); }
  void SetClientVersion(const char* version) override { Set([&] { version_ = version ? version : ""; }); }
  void SetUserPhoneNumber(const char* phone) override { Set([&] { phone_ = phone ? phone : ""; }); }
  void SetUid(int uid) override { Set([&] { uid_ = uid; }); }
  void SetOrderInfo(const char* course_id, unsigned int room_id) override {
    Set([&] {
      course_id_ = course_id ? course_id : "";
      room_id_ = room_id;
    });
  }

  bool Start() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return true;
    // Read once per start: a changed track_url takes effect at the next Start after a Stop.
    url_ = Kavmo::GetSdkSettings().track_url;
    running_ = true;
    stopping_ = false;
    worker_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!running_) return;
      stopping_ = true;
      drain_until_ = NowMs() + kDrainMs;
    }
    // The mutex is free here because the worker needs it to drain the queue and leave; joining
    // while holding it would deadlock.
    wake_.notify_all();
    worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    // Events left after the drain time are dropped, so a later Start does not send them.
    queue_.clear();
  }

  // True means queued, not delivered. False means the tracker is not running, is stopping or is
  // full.
  bool TrackOrderState(Kavmo::TrackStep step, Kavmo::TrackCode code, int value, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_ || queue_.size() >= kQueueLimit) return false;
    Json::Value event;
    event["env"] = env_;
    event["terminal"] = terminal_;
    event["client_version"] = version_;
    event["uid"] = uid_;
    event["phone"] = phone_;
    event["course_id"] = course_id_;
    event["room_id"] = room_id_;
    event["step"] = step;
    event["code"] = code;
    event["value"] = value;
    event["text"] = text ? text : "";
    // Wall-clock seconds at queueing, so a slow network does not shift the event's time.
    event["time"] = static_cast<Json::Int64>(time(nullptr));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    queue_.push_back(Json::writeString(builder, event));
    wake_.notify_all();
    return true;
  }

 private:
  template <typename F>
  void Set(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
  }

  void Run() {
    CURL* curl = curl_easy_init();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ends on an empty queue only when stopping, so an empty queue here means the work
      // is done.
      if (queue_.empty() || (stopping_ && NowMs() >= drain_until_)) break;
      std::string body = std::move(queue_.front());
      queue_.pop_front();
      std::string url = url_;
      long timeout = kTransferTimeoutMs;
      // While stopping, a transfer gets only the drain time left: with 1500 ms to go, 5000 becomes
      // 1500. The floor of 1 matters because libcurl takes 0 as no timeout.
      if (stopping_) timeout = std::max<long>(1, std::min<long>(timeout, static_cast<long>(drain_until_ - NowMs())));
      // Unlocked during the transfer, so callers can keep queueing; the body and URL are local
      // copies.
      lock.unlock();
      Post(curl, url, body, timeout);
      lock.lock();
    }
    lock.unlock();
    if (curl) curl_easy_cleanup(curl);
  }

  static void Post(CURL* curl, const std::string& url, const std::string& body, long timeout_ms) {
    if (!curl) return;
    curl_easy_reset(curl);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json;charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    ApplyCurlPolicy(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying, so body must live until the transfer returns.
    // The header list is likewise freed only afterwards.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Keeps libcurl from using signals for timeouts, which does not suit a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_perform(curl);
    curl_slist_free_all(headers);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::thread worker_;
  bool running_ = false;
  bool stopping_ = false;
  // On the NowMs clock; it has meaning only while stopping_ is set.
  int64_t drain_until_ = 0;
  std::string url_;
  int env_ = 0;
  int terminal_ = 0;
  std::string version_;
  std::string phone_;
  int uid_ = 0;
  std::string course_id_;
  unsigned room_id_ = 0;
};

}  // namespace
}  // namespace kavmo_impl

namespace Kavmo {
CTrack* CTrack::GetInstance() {
  static kavmo_impl::Track track;
  return &track;
}
}  // namespace Kavmo
