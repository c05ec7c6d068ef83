// pelloq's own plain-text log, cut into one file per upload record, and the
// upload of finished log files with the course and user they belong to.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "UploaderSettings.h"

namespace Kavmo {

class UploaderLog {
 public:
  struct PendingEntry {
    std::string file_name;
    std::string order;
    std::string uid;
  };

  // The process-wide log, created on first use.
  static UploaderLog& GetInstance();

  UploaderLog() = default;
  // Closes the current file and deletes it.
  ~UploaderLog();
  UploaderLog(const UploaderLog&) = delete;
  UploaderLog& operator=(const UploaderLog&) = delete;

  void SetSettings(const UploaderSettings& settings) { settings_ = settings; }

  // The working folder ends with a path separator; logs go to its "log/".
  bool Init(const std::string& working_folder);
  // Levels: 0 information, 1 warning, 2 error.
  bool Print(unsigned level, const char* source_file, unsigned line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  void BindCurrentFile(const std::string& order, const std::string& uid);
  bool Rotate();
  int PendingCount();
  int ListPending(std::vector<PendingEntry>* list);
  void RemoveEntry(const std::string& file_name);
  void UploadRound();
  bool UploadLogFile(const PendingEntry& entry);

  const std::string& log_folder() const { return log_folder_; }
  std::string current_file_name();

 private:
  bool OpenNewFile();
  bool CloseCurrent(bool remove);
  std::string OrderPath() const { return log_folder_ + "order.dat"; }

  UploaderSettings settings_;
  std::string log_folder_;
  std::mutex write_lock_;  // the current file and its name
  std::string current_name_;
  FILE* file_ = nullptr;
  long long last_stamp_ = 0;
  std::mutex order_lock_;  // order.dat
  std::string reply_;
};

// A plain name in the log folder: no separators, no "." or "..".
bool IsPlainFileName(const std::string& name);

}  // namespace Kavmo

#define PELLOQ_LOG(log, level, ...) (log).Print((level), __FILE__, __LINE__, __VA_ARGS__)
