#include "common/record_store.h"

#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>

#include "common/string_util.h"

std::string RecordFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

// The answer is whether the table exists afterwards (a CREATE changes no
// row, so its count says nothing). `code` gets the wrapper's code on failure.
bool CreateTable(CppSQLite3DB& db, const TableSpec& table, int* code) {
  try {
    db.execDML(table.create_sql);
    return db.tableExists(table.name);
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: CreateTable failed with errcode: %d, errstr: %s", e);
    if (code) *code = e.errorCode();
    return false;
  }
}

namespace {

// Only a file SQLite cannot read as a database is worth throwing away; a
// lock held elsewhere or an I/O error says nothing about the rows inside.
bool IsDamagedFile(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

void RemoveDatabaseFiles(const std::string& path) {
  std::remove(path.c_str());
  // A hot journal of the old file must not be rolled into the new one.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

}  // namespace

bool OpenStore(CppSQLite3DB& db, const std::wstring& folder, const char* file_name, const std::vector<TableSpec>& tables) {
  const std::string path = WideToUtf8(folder) + file_name;
  db.setBusyTimeout(kRecordBusyTimeoutMs);

  bool ready = true;
  int failure = 0;
  try {
    db.open(path.c_str());
    for (const TableSpec& table : tables) {
      if (db.tableExists(table.name)) continue;
      int code = 0;
      if (!CreateTable(db, table, &code)) {
        ready = false;
        if (failure == 0) failure = code;
      }
    }
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Init db failed. errcode:%d, err msg: %s", e);
    ready = false;
    failure = e.errorCode();
  }
  if (ready) return true;

  if (!IsDamagedFile(failure)) {
    RECORD_LOG("WARNING: DB kept, not recreated after errcode: %d", failure);
    return false;
  }

  RECORD_LOG("DB failed Create one");
  db.close();
  RemoveDatabaseFiles(path);
  try {
    db.open(path.c_str());
  } catch (const CppSQLite3Exception& e) {
    LOG_FAILURE("ERROR: Init db failed. errcode:%d, err msg: %s", e);
    return false;
  }
  bool created = true;
  for (const TableSpec& table : tables) created = CreateTable(db, table) && created;
  if (created) {
    RECORD_LOG("DB Create succeed!!");
    return true;
  }
  RECORD_LOG("ERROR: DB Create failed!!");
  db.close();
  return false;
}

