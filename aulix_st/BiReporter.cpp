/*
 * Queues usage events under a lock and posts each as JSON from one background thread. Report and
 * ReportWithArgs only append to the list; Run swaps the whole list out once a round, and SendEvent
 * builds and posts each entry. The address, ids and course are read when an event is sent, not
 * when it is queued, so Start and SetCourseId also affect events already waiting.
 */
#include "BiReporter.h"

#include <glog/logging.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "common/json_post.h"
#include "common/json_writer.h"
#include "common/version_util.h"

namespace {

constexpr auto kRoundPause = std::chrono::milliseconds(200);
// A dead endpoint must not hold the queue: no connection within this, or
// less than one byte a second for this long, ends the transfer.
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kLowSpeedSeconds = 30;

}  // namespace

BiReporter* BiReporter::GetInstance() {
  static BiReporter instance;
  return &instance;
}

BiReporter::BiReporter() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  system_.version = GetOwnFileVersionText();
}

BiReporter::~BiReporter() { Stop(); }

void BiReporter::Report(const std::string& name) { ReportWithArgs(name, {}); }

void BiReporter::ReportWithArgs(const std::string& name, const std::map<std::string, std::string>& args) {
  std::lock_guard<std::mutex> lock(lock_);
  pending_.push_back(BiEvent{name, args});
}

bool BiReporter::Start(const std::string& event_url, int uid, int student) {
  std::lock_guard<std::mutex> guard(stop_mutex_);
  {
    // Stored even when the worker already runs, so a second Start redirects later sends although
    // it returns false.
    std::lock_guard<std::mutex> lock(lock_);
    url_ = event_url;
    uid_ = uid;
    student_ = student;
  }
  if (running_.load()) return false;
  // Set before the thread exists, since Run leaves at once if it reads false.
  running_ = true;
  worker_ = std::thread(&BiReporter::Run, this);
  return true;
}

void BiReporter::SetCourseId(const std::string& course_id) {
  std::lock_guard<std::mutex> lock(lock_);
  course_id_ = course_id;
}

void BiReporter::Stop() {
  std::lock_guard<std::mutex> guard(stop_mutex_);
  if (!running_.load()) return;
  {
    // running_ changes under wake_mutex_ so that the change cannot fall between Run's test of it
    // and its sleep, which would lose the wake-up and cost the full pause.
    std::lock_guard<std::mutex> lock(wake_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void BiReporter::Run() {
  while (running_.load()) {
    std::list<BiEvent> round;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Takes the list in one step, so reporters do not wait for lock_ during a transfer.
      round.swap(pending_);
    }
    for (const BiEvent& event : round) SendEvent(event);
    std::unique_lock<std::mutex> lock(wake_mutex_);
    wake_.wait_for(lock, kRoundPause, [this] { return !running_.load(); });
  }
}

std::string BiReporter::BuildEvent(const BiEvent& event) {
  int32_t uid = 0, student = 0;
  std::string course_id;
  {
    std::lock_guard<std::mutex> lock(lock_);
    uid = uid_;
    student = student_;
    course_id = course_id_;
  }
  Json::Value document;
  document["event_name"] = (student ? "pc.1v1.fdstudent." : "pc.1v1.fdteacher.") + event.name;
  Json::Value common;
  common["os"] = system_.os;
  common["uid"] = std::to_string(uid);
  common["version"] = system_.version;
  common["platform"] = "pc";
  document["common_args"] = common;
  // An explicit object, so an event without arguments is written as {} and not null.
  Json::Value args(Json::objectValue);
  for (const auto& arg : event.args) args[arg.first] = arg.second;
  // Comes after the caller's arguments, so a set course id replaces a course_id passed in args.
  if (!course_id.empty()) args["course_id"] = course_id;
  document["event_args"] = args;
  return WriteJsonCompact(document);
}

bool BiReporter::SendEvent(const BiEvent& event) {
  std::string url;
  {
    std::lock_guard<std::mutex> lock(lock_);
    url = url_;
  }
  return PostJson(url, BuildEvent(event));
}

bool BiReporter::PostJson(const std::string& url, const std::string& text) {
  JsonPostLimits limits;
  limits.connect = kConnectTimeoutSeconds;
  limits.low_speed = kLowSpeedSeconds;
  // Stop ends a transfer in progress.
  const CURLcode code = ::PostJson(url, text, limits, [this] { return !running_.load(); });
  if (code != CURLE_OK) LOG(INFO) << "Bireport Failed: " << curl_easy_strerror(code);
  return code == CURLE_OK;
}
