/*
 * Collects named events in memory and posts each as a JSON document from a single worker thread.
 * Reporting only appends under a lock, so callers never wait for the network; the worker takes the
 * whole queue at once and sends it in order, then sleeps. Events reported before Start stay queued
 * until the worker runs. A failed post is logged and the event is not queued again.
 */
#include "BiReporter.h"

#include <glog/logging.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>

#include "common/json_post.h"
#include "common/json_writer.h"
#include "common/version_util.h"

namespace {

constexpr const char kEventPrefix[] = "pc.1v1.fdstudent.";
constexpr auto kPassInterval = std::chrono::milliseconds(200);
// An endpoint that never answers must not hold the queue (or the exit) for
// long.
constexpr long kTransferTimeoutSeconds = 10;

}  // namespace

BiReporter& BiReporter::GetInstance() {
  static BiReporter instance;
  return instance;
}

// The version is read once and never changed, so BuildDocument can use it without a lock.
BiReporter::BiReporter() : version_(GetOwnFileVersionText()) { curl_global_init(CURL_GLOBAL_DEFAULT); }

BiReporter::~BiReporter() { Stop(); }

void BiReporter::Report(const std::string& name) { Push(BiEvent{name, {}}); }

void BiReporter::ReportWithArgs(const std::string& name, const std::map<std::string, std::string>& args) {
  Push(BiEvent{name, args});
}

void BiReporter::Push(BiEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.push_back(std::move(event));
}

std::vector<BiEvent> BiReporter::TakePending() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<BiEvent> taken;
  // The swap keeps the lock short, and sending happens outside it. Events pushed meanwhile wait
  // for the next pass.
  taken.swap(pending_);
  return taken;
}

bool BiReporter::Start(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // SendEvent reads the URL anew for each event, so a running worker uses the replacement from
    // its next event on.
    url_ = url;
  }
  if (running_.load()) return false;
  aborting_ = false;
  // Must be set before the thread starts, or WorkerLoop could see false and end at once.
  running_ = true;
  worker_ = std::make_shared<std::thread>(&BiReporter::WorkerLoop, this);
  return true;
}

void BiReporter::Stop() {
  if (!running_.load()) return;
  // Raised before the join, so Stop does not wait out a transfer of up to ten seconds.
  aborting_ = true;
  {
    // Without this lock the change could fall between the worker's check and its sleep; the
    // notification would be lost and the join delayed by up to 200 ms.
    std::lock_guard<std::mutex> lock(wake_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (worker_ && worker_->joinable()) worker_->join();
  worker_.reset();
  aborting_ = false;
}

void BiReporter::WorkerLoop() {
  while (running_.load()) {
    for (const BiEvent& event : TakePending()) SendEvent(event);
    std::unique_lock<std::mutex> lock(wake_mutex_);
    wake_.wait_for(lock, kPassInterval, [this] { return !running_.load(); });
  }
}

std::string BiReporter::BuildDocument(const BiEvent& event) const {
  Json::Value document;
  document["event_name"] = kEventPrefix + event.name;
  Json::Value common;
  common["os"] = "";
  common["uid"] = std::to_string(uid_.load());
  common["version"] = version_;
  common["platform"] = "pc";
  document["common_args"] = common;
  // The event_args member is left out altogether when there are no arguments.
  if (!event.args.empty()) {
    Json::Value args(Json::objectValue);
    for (const auto& arg : event.args) args[arg.first] = arg.second;
    document["event_args"] = args;
  }
  return WriteJsonCompact(document);
}

bool BiReporter::SendEvent(const BiEvent& event) {
  std::string url;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    url = url_;
  }
  bool sent = Post(url, BuildDocument(event));
  if (!sent) LOG(INFO) << "Bireport failed: " << kEventPrefix << event.name;
  return sent;
}

bool BiReporter::Post(const std::string& url, const std::string& body) {
  JsonPostLimits limits;
  limits.total = kTransferTimeoutSeconds;
  // Stop ends a transfer in flight, a new one at once.
  const CURLcode code = PostJson(url, body, limits, [this] { return aborting_.load(); });
  // Not logged here; SendEvent still logs the failed event by name.
  if (code == CURLE_FAILED_INIT) return false;
  if (code != CURLE_OK) LOG(INFO) << "Bireport Failed: " << curl_easy_strerror(code);
  return code == CURLE_OK;
}
