// The pieces every local record store shares: bound statements, table
// creation, and opening a store file that replaces it only when SQLite
// cannot read it as a database.
#pragma once

#include <CppSQLite3.h>
#include <glog/logging.h>

#include <string>
#include <vector>

struct TableSpec {
  const char* name;
  const char* create_sql;
};

constexpr int kRecordBusyTimeoutMs = 60000;

std::string RecordFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Failure lines are informational: "ERROR:" is part of the text.
#define RECORD_LOG(...) LOG(INFO) << RecordFormat(__VA_ARGS__)
#define LOG_FAILURE(pattern, e) RECORD_LOG(pattern, (e).errorCode(), (e).errorMessage())

inline void BindAll(CppSQLite3Statement&, int) {}

template <typename T, typename... Rest>
void BindAll(CppSQLite3Statement& stmt, int index, const T& value, const Rest&... rest) {
  stmt.bind(index, value);
  BindAll(stmt, index + 1, rest...);
}

// One changing statement; the rows it changed.
template <typename... Values>
int Exec(CppSQLite3DB& db, const char* sql, const Values&... values) {
  CppSQLite3Statement stmt = db.compileStatement(sql);
  BindAll(stmt, 1, values...);
  return stmt.execDML();
}

template <typename... Values>
CppSQLite3Query Query(CppSQLite3DB& db, const char* sql, const Values&... values) {
  CppSQLite3Statement stmt = db.compileStatement(sql);
  BindAll(stmt, 1, values...);
  return stmt.execQuery();
}

// True when the table exists afterwards; `code` gets the wrapper's code on
// failure.
bool CreateTable(CppSQLite3DB& db, const TableSpec& table, int* code = nullptr);

// Opens `folder` (UTF-16, ending with "/") + `file_name` and makes its
// tables ready; replaces a damaged file with a new one. True when every
// table is ready.
bool OpenStore(CppSQLite3DB& db, const std::wstring& folder, const char* file_name,
               const std::vector<TableSpec>& tables);
