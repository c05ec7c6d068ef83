// Quality tracking of pelloq's uploads: each upload step becomes one JSON
// event, posted in order by a sender thread; a crash is posted at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CPing.h"
#include "UploaderSettings.h"

namespace Kavmo {

enum TrackDetailKind {
  kTrackNoDetail = 0,
  kTrackProgress = 5,
  kTrackError = 6,
  kTrackCrash = 7,
};

// The `mark` of an event; only the members of its kind are sent.
struct TrackDetail {
  int kind = kTrackNoDetail;
  int64_t total_time = 0;  // progress: seconds
  int64_t speed = 0;       // progress: bytes per second
  int64_t ratio = 0;       // progress: percent
  int64_t file_size = 0;   // progress: bytes
  int code = 0;            // error
  std::string detail;      // error
  std::string phone_number;  // crash
  std::string crash_info;    // crash

  static TrackDetail Progress(int64_t total_time, int64_t speed, int64_t ratio, int64_t file_size);
  static TrackDetail Error(int code, const std::string& detail);
};

class CTrackImpl {
 public:
  // Events queued and not yet sent beyond this are refused.
  static constexpr size_t kMaxQueue = 1000;

  // The process-wide tracker, created on first use.
  static CTrackImpl& GetInstance();

  CTrackImpl();
  ~CTrackImpl();
  CTrackImpl(const CTrackImpl&) = delete;
  CTrackImpl& operator=(const CTrackImpl&) = delete;

  // Set before Start.
  void SetSettings(const UploaderSettings& settings);

  bool Start();
  void Stop();
  bool Track(int step, int code, const TrackDetail& detail = TrackDetail());
  bool TrackNow(const TrackDetail& detail);

  void SetEnvironment(int environment);
  void SetTerminal(int terminal);
  void SetClientVersion(const std::string& version);
  void SetOrderId(const std::string& order_id);
  void SetRoomId(uint32_t room_id);
  void SetUserId(uint32_t user_id);

  std::string BuildEvent(int step, int code, const TrackDetail& detail) const;
  size_t QueueSize() const;
  CPing& Ping() { return *ping_; }
  bool running() const { return running_.load(); }

 private:
  void SendLoop();
  bool Post(const std::string& event, long timeout_ms);

  UploaderSettings settings_;
  std::atomic<bool> running_{false};
  std::shared_ptr<std::thread> sender_;
  mutable std::mutex queue_mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;

  mutable std::mutex meta_mutex_;  // the values every event carries
  int environment_ = 0;
  int terminal_ = 0;
  std::string client_version_;
  int event_version_ = 1;
  std::string order_id_;
  uint32_t room_id_ = 0;
  uint32_t user_id_ = 0;
  std::string phone_number_;

  std::shared_ptr<CPing> ping_;
};

// "rd", "qa", "pd", or "unkown" for any other value.
const char* EnvironmentName(int environment);

}  // namespace Kavmo
