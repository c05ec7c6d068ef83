// pelloq's persistent upload queue: one row per file to upload, with where
// its upload stands. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sqlite_db.h"

namespace Kavmo {

struct MediaUploadRecord {
  std::string file_name;  // plain name in the working folder (UTF-8); the key
  std::string course_id;
  std::string uid;
  std::string role;
  std::string type;
  std::string server_addr;  // where the next chunk goes
  uint32_t offset = 0;      // next byte to upload
  uint32_t flag = 0;        // one of the kRecord values below
};

// A record starts queued; it is marked started before its first chunk, so
// that its archive is never appended to afterwards, and refused when its
// file must not be uploaded at all (it then stays out of every round until
// the file is gone).
constexpr uint32_t kRecordQueued = 0;
constexpr uint32_t kRecordStarted = 1;
constexpr uint32_t kRecordRefused = 2;

class MediaRecordInfoDB {
 public:
  // The folder ends with a path separator; the file is folder + "record_info".
  bool Init(const std::string& folder);
  bool Insert(const MediaUploadRecord& record);
  bool Exists(const std::string& file_name);
  bool UpdateOffset(const MediaUploadRecord& record, uint32_t offset, const std::string& server_addr);
  bool Delete(const std::string& file_name);
  int FetchAll(std::vector<MediaUploadRecord>* records);
  int Count();
  // The record of that name; false when there is none or on an error.
  bool Find(const std::string& file_name, MediaUploadRecord* record);
  bool SetFlag(const std::string& file_name, uint32_t flag);
  // Records that are not refused; -1 on an error.
  int CountPending();
  bool CreateTable();
  std::string LastError() const { return last_error_; }

 private:
  void OpenFile();
  bool TableExists();

  SqliteDatabase db_;
  std::string path_;
  std::string last_error_;
};

}  // namespace Kavmo
