// Shared by the download tests: the stand-in's file pattern, a log line
// collector and small file helpers.
#pragma once

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/devserver_fixture.h"

namespace download_test {

// What /files/size/N serves: byte i is i % 251.
inline std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // Byte 250 holds 250 and byte 251 starts again at 0. A 1000-byte chunk moves the phase by 1000 %
  // 251 = 247, so chunks written in the wrong order do not compare equal.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i % 251);
  return text;
}

// Tests by opening for reading, so a file that cannot be read counts as absent too.
inline bool Exists(const std::string& path) { return std::ifstream(path).good(); }

inline std::string ReadAll(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
  // so callers that must tell it from an empty file need Exists.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// How often the stand-in was asked for `path`.
inline long Hits(const testing_support::DevServer& server, const std::string& path) {
  std::string body;
  // A failed lookup gives -1, so a test that expects zero hits fails instead of passing by
  // accident.
  if (server.Get("/_test/files/hits?path=" + path, &body) != 200) return -1;
  return std::stol(body);
}

// Collects the lines logged from one source file while alive.
class LogLines : public google::LogSink {
 public:
  // Any logging thread may call send from here on, which is why registration comes after all
  // members are built and the destructor unregisters before they go away. The sink is registered
  // by address, hence no copies.
  explicit LogLines(std::string file) : file_(std::move(file)) { google::AddLogSink(this); }
  ~LogLines() override { google::RemoveLogSink(this); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  void send(google::LogSeverity severity, const char*, const char* base_filename, int, const google::LogMessageTime&,
            const char* message, size_t message_len) override {
    // Compares the name without its folder, so the constructor needs the bare file name.
    if (file_ != base_filename) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The message is not zero-terminated; its length has to be passed along.
    lines_.push_back({severity, std::string(message, message_len)});
  }

  bool Has(google::LogSeverity severity, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : lines_) {
      if (line.first == severity && line.second.find(text) != std::string::npos) return true;
    }
    return false;
  }

  size_t Count(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    // Adds one per matching line of whatever severity, even when the text occurs twice in it.
    for (const auto& line : lines_) n += line.second.find(text) != std::string::npos;
    return n;
  }

 private:
  std::string file_;
  mutable std::mutex mutex_;
  std::vector<std::pair<google::LogSeverity, std::string>> lines_;
};

// Waits, bounded, until `done` holds under `mutex`.
inline bool WaitUntil(std::mutex& mutex, std::condition_variable& cv, const std::function<bool()>& done,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::unique_lock<std::mutex> lock(mutex);
  // The condition is checked before the first sleep, so an earlier notification is not missed. It
  // runs with the mutex held and must not lock it again. On timeout the result is its final value.
  return cv.wait_for(lock, limit, done);
}

}  // namespace download_test
