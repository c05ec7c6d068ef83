// Shared by the reporting tests: log lines of one source file, bounded
// waits, and reads of the stand-in's analytics and report controls.
#pragma once

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/JsonRead.h"
#include "testing/devserver_fixture.h"

namespace report_test {

// Collects the lines logged from one source file while alive.
class LogLines : public google::LogSink {
 public:
  explicit LogLines(std::string file) : file_(std::move(file)) { google::AddLogSink(this); }
  ~LogLines() override { google::RemoveLogSink(this); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  void send(google::LogSeverity severity, const char*, const char* base_filename, int, const google::LogMessageTime&,
            const char* message, size_t message_len) override {
    if (file_ != base_filename) return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({severity, std::string(message, message_len)});
  }

  // Lines that start with `prefix`, in order, with their severity.
  std::vector<std::pair<google::LogSeverity, std::string>> Starting(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<google::LogSeverity, std::string>> found;
    for (const auto& line : lines_) {
      if (line.second.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    }
    return found;
  }
  std::string All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& line : lines_) all += line.second + "\n";
    return all;
  }

 private:
  std::string file_;
  mutable std::mutex mutex_;
  std::vector<std::pair<google::LogSeverity, std::string>> lines_;
};

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline Json::Value GetJson(const testing_support::DevServer& server, const std::string& path) {
  std::string body;
  EXPECT_EQ(server.Get(path, &body), 200) << path;
  Json::Value value;
  EXPECT_TRUE(json_read::Parse(body, &value)) << body;
  return value;
}

// The parsed bodies of the usage events of that name the stand-in received.
inline std::vector<Json::Value> UsageEvents(const testing_support::DevServer& server, const std::string& name) {
  std::vector<Json::Value> found;
  const Json::Value all = GetJson(server, "/_test/analytics/events");
  for (const Json::Value& e : all["events"]) {
    Json::Value body;
    if (json_read::Parse(e["body"].asString(), &body) && body["event_name"].asString() == "pc.1v1.fdstudent." + name)
      found.push_back(body);
  }
  return found;
}

}  // namespace report_test
