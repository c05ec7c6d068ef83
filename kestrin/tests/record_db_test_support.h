// Shared by the record store tests: the lines the stores log, and a second
// connection to a store's file for setting up and inspecting rows.
#pragma once

#include <glog/logging.h>

#include <fstream>
#include <mutex>
#include <strings.h>
#include <string>
#include <vector>

#include "CppSQLite3.h"
#include "common/path_util.h"
#include "common/string_util.h"

namespace record_db_test {

// Collects the informational lines of the stores (record_db.cpp and the
// shared opening in record_store.cpp) while alive.
class StoreLog : public google::LogSink {
 public:
  StoreLog() { google::AddLogSink(this); }
  ~StoreLog() override { google::RemoveLogSink(this); }
  StoreLog(const StoreLog&) = delete;
  StoreLog& operator=(const StoreLog&) = delete;

  void send(google::LogSeverity severity, const char*, const char* base_filename, int,
            const google::LogMessageTime&, const char* message, size_t message_len) override {
    const std::string file = base_filename;
    if (severity != google::GLOG_INFO || (file != "record_db.cpp" && file != "record_store.cpp")) return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message, message_len);
  }

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The stores' folder inside the test's data root, as the start-up hands it
// over (created on the way, ending in a slash).
inline std::wstring ClassInfoFolder() { return GetUserDataPath(L"tvrjorvo_st/classinfo/"); }

inline std::string StorePath(const char* file_name) { return WideToUtf8(ClassInfoFolder()) + file_name; }

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

struct Column {
  std::string name;
  std::string type;
  bool not_null;
  // SQLite reports its own type names ("int") in capitals; case means nothing to it.
  bool operator==(const Column& o) const { return name == o.name && strcasecmp(type.c_str(), o.type.c_str()) == 0 && not_null == o.not_null; }
};

inline std::vector<Column> ColumnsOf(CppSQLite3DB& db, const std::string& table) {
  std::vector<Column> columns;
  CppSQLite3Query query = db.execQuery(("pragma table_info(" + table + ")").c_str());
  for (; !query.eof(); query.nextRow())
    columns.push_back({query.getStringField("name"), query.getStringField("type"), query.getIntField("notnull") != 0});
  return columns;
}

inline std::vector<std::string> TablesInOrder(CppSQLite3DB& db) {
  std::vector<std::string> names;
  CppSQLite3Query query = db.execQuery("select name from sqlite_master where type = 'table' order by rowid");
  for (; !query.eof(); query.nextRow()) names.push_back(query.getStringField("name"));
  return names;
}

inline int RowCount(CppSQLite3DB& db, const std::string& table) {
  return db.execQuery(("select count(*) as n from " + table).c_str()).getIntField("n");
}

}  // namespace record_db_test
