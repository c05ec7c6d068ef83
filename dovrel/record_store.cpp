/*
 * Opens a SQLite file and makes sure its one table is there, judging success by looking for the
 * table and not by whether the create statement worked. A store that can't be used is either left
 * alone or deleted and tried once more, as the caller chooses.
 */
#include "record_store.h"

#include <glog/logging.h>

#include <cstdio>

#include "db_text.h"

namespace {

constexpr int kBusyTimeoutMs = 60000;

bool TableExists(CppSQLite3DB& db, const RecordTable& table) {
  CppSQLite3Statement stmt =
      db.compileStatement("select count(*) as n from sqlite_master where type='table' and name=?");
  stmt.bind(1, table.name);
  CppSQLite3Query query = stmt.execQuery();
  return !query.eof() && query.getIntField("n") > 0;
}

void Fail(std::string& last_error, bool log_errors, const char* format, const CppSQLite3Exception& e) {
  last_error = DbErrorText(format, e.errorCode(), e.errorMessage());
  if (log_errors) LOG(ERROR) << last_error;
}

// Swallows the failure on purpose: the caller looks for the table again, so losing a race to
// create it still counts as success, though last_error keeps the text.
void CreateTable(CppSQLite3DB& db, const RecordTable& table, std::string& last_error, bool log_errors) {
  try {
    db.execDML(table.create);
  } catch (const CppSQLite3Exception& e) {
    // Another program may have made it at the same moment.
    Fail(last_error, log_errors, "ERROR: CreateTable failed with errcode: %d, errstr: %s", e);
  }
}

}  // namespace

bool OpenRecordStore(CppSQLite3DB& db, const std::string& path, const RecordTable& table, UnusableStore unusable,
                     std::string& last_error, bool log_errors) {
  const char* kInitFailed = "ERROR: Init db failed. errcode:%d, err msg: %s";
  db.setBusyTimeout(kBusyTimeoutMs);
  try {
    db.open(path.c_str());
    if (!TableExists(db, table)) CreateTable(db, table, last_error, log_errors);
    if (TableExists(db, table)) return true;
  } catch (const CppSQLite3Exception& e) {
    Fail(last_error, log_errors, kInitFailed, e);
  }
  // Closed before the choice below, so that no handle is open on the file when it is removed, and
  // kFail returns with the database closed.
  db.close();
  if (unusable == UnusableStore::kFail) return false;
  // The journal goes too, or SQLite would roll the new file back with it.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  try {
    db.open(path.c_str());
    CreateTable(db, table, last_error, log_errors);
    if (TableExists(db, table)) return true;
  } catch (const CppSQLite3Exception& e) {
    Fail(last_error, log_errors, kInitFailed, e);
  }
  db.close();
  return false;
}
