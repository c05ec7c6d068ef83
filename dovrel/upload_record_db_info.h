// dovrel's own store: one row per log file found in a run's backup folder,
// marked done once the file was uploaded (or has gone).
#pragma once

#include <string>
#include <vector>

#include "CppSQLite3.h"

struct UploadRecord {
  std::string file_name;  // the file's name in the run folder
  std::string file_dir;   // the run id: the folder under the backup root
  int is_delete = 0;      // 0 pending, 1 done
};

class UploadRecordDb {
 public:
  static constexpr const char* kFileName = "dovrel_upload";

  // `backup_root` ends with a separator; the file name is appended directly.
  // A file that is not a usable database is replaced by a fresh one.
  bool Open(const std::string& backup_root);
  bool Insert(const std::string& file_name, const std::string& run_id);
  bool HasPending(const std::string& file_name);
  bool MarkDone(const std::string& file_name);
  // Empties `records` first; the number of rows.
  int FetchPending(std::vector<UploadRecord>& records);
  // -1 when the count could not be read.
  int CountPending();

  const std::string& LastError() const { return last_error_; }
  CppSQLite3DB& Database() { return db_; }

 private:
  CppSQLite3DB db_;
  std::string last_error_;
};
