#include "BiReporter.h"

#include <glog/logging.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>

#include "common/curl_policy.h"
#include "common/json_writer.h"
#include "common/version_util.h"

namespace {

constexpr const char kEventPrefix[] = "pc.1v1.fdstudent.";
constexpr auto kPassInterval = std::chrono::milliseconds(200);
// An endpoint that never answers must not hold the queue (or the exit) for
// long.
constexpr long kTransferTimeoutSeconds = 10;

std::string VersionText() {
  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", major, minor, build, revision);
  return text;
}

}  // namespace

BiReporter& BiReporter::GetInstance() {
  static BiReporter instance;
  return instance;
}

BiReporter::BiReporter() : version_(VersionText()) { curl_global_init(CURL_GLOBAL_DEFAULT); }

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
  taken.swap(pending_);
  return taken;
}

bool BiReporter::Start(const std::string& url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    url_ = url;
  }
  if (running_.load()) return false;
  aborting_ = false;
  running_ = true;
  worker_ = std::make_shared<std::thread>(&BiReporter::WorkerLoop, this);
  return true;
}

void BiReporter::Stop() {
  if (!running_.load()) return;
  aborting_ = true;
  {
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

size_t BiReporter::OnReply(char* data, size_t size, size_t count, void* self) {
  static_cast<BiReporter*>(self)->reply_.append(data, size * count);
  return size * count;
}

int BiReporter::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<BiReporter*>(self)->aborting_.load() ? 1 : 0;
}

bool BiReporter::Post(const std::string& url, const std::string& body) {
  CURL* transfer = curl_easy_init();
  if (!transfer) return false;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(transfer, CURLOPT_URL, url.c_str());
  curl_easy_setopt(transfer, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(transfer, CURLOPT_POST, 1L);
  curl_easy_setopt(transfer, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(transfer, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &BiReporter::OnReply);
  curl_easy_setopt(transfer, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(transfer, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(transfer, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  ApplyCurlPolicy(transfer);
  // Stop aborts through the progress call, which libcurl makes about once a
  // second even while nothing arrives, and at once for a new transfer.
  curl_easy_setopt(transfer, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(transfer, CURLOPT_XFERINFOFUNCTION, &BiReporter::OnProgress);
  curl_easy_setopt(transfer, CURLOPT_XFERINFODATA, this);

  CURLcode code = curl_easy_perform(transfer);
  if (code != CURLE_OK) LOG(INFO) << "Bireport Failed: " << curl_easy_strerror(code);
  curl_slist_free_all(headers);
  curl_easy_cleanup(transfer);
  reply_.clear();
  return code == CURLE_OK;
}
