// The working part of dovrel: finds a run's copied log files, keeps one
// upload record per file and hands the pending ones to the upload SDK with
// the identification headers. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "record_db.h"
#include "upload_record_db_info.h"

struct SystemInfo {
  std::string os_name;
  std::string cpu;     // "<name> <speed>MHz", empty when unknown
  std::string memory;  // "Memory:  <total>MB Total, <free>MB Free"
  std::string env;
  std::string ver;
  std::string key;
};

class LogUploader {
 public:
  static constexpr const char* kDefaultUserValue = "88888888";

  // Reads and logs the processor and memory facts.
  LogUploader();

  void SetEnv(const std::string& env);
  void SetVer(const std::string& ver);
  void SetKey(const std::string& key);

  // Opens both stores and starts the SDK; false when any of it fails.
  bool Init(const std::string& backup_root, const std::string& run_id);
  // Records the run folder's new files, then tries every pending one once.
  void UploadRound();
  bool UploadFile(const std::string& path, const UserStateRecord& user);

  // The headers that go with the file at `path` for `user`.
  std::map<std::string, std::string> Headers(const std::string& path, const UserStateRecord& user) const;
  // The first user-state row, with the "88888888" stand-ins when it has no
  // user id.
  UserStateRecord CurrentUser();

  UploadRecordDb& UploadRecords() { return upload_db_; }
  const SystemInfo& Info() const { return info_; }

 private:
  SystemInfo info_;
  std::string backup_root_;
  std::string run_id_;
  UploadRecordDb upload_db_;
  UserStateDb user_db_;
};

// A copied file worth uploading: the client's INFO log or a zip archive,
// carrying the copy mark "v2".
bool IsUploadCandidate(const std::string& name);

// The phone number as it may appear in our log: its last four digits.
std::string MaskPhone(const std::string& phone);
// The class id as it may appear in our log: the phone number in it (it is
// the phone number followed by a date until a course is entered) masked.
std::string MaskClassId(const std::string& class_id, const std::string& phone);

// Runs upload rounds until nothing is pending (or the count fails), at most
// four, calling `pause` after each round that leaves work. Returns the round
// counter as the program reports it.
int RunUploadRounds(LogUploader& uploader, const std::function<void()>& pause);
