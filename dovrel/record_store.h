// Opening a record store: the SQLite file, a busy timeout, and its one
// table made when missing.
#pragma once

#include <string>

#include "CppSQLite3.h"

struct RecordTable {
  const char* name;
  const char* create;  // the statement that makes it
};

enum class UnusableStore {
  kFail,         // someone else's file: never deleted here
  kStartAfresh,  // ours alone: deleted with its journal and made again
};

// True once the table is there. Each failure's text goes to `last_error`
// (and to the log with `log_errors`); on false the database is closed.
bool OpenRecordStore(CppSQLite3DB& db, const std::string& path, const RecordTable& table, UnusableStore unusable,
                     std::string& last_error, bool log_errors);
