/*
 * Keeps the upload queue in one SQLite table: Insert adds a pending row, the pending queries read
 * rows whose is_delete is 0, and MarkDone sets it to 1 without removing the row. Open has to
 * succeed before the other methods are used, since they all work on the connection it sets up.
 * Database exceptions raised in those methods are caught there and become a return value plus a
 * text in last_error_, which a later success does not clear.
 */
#include "upload_record_db_info.h"

#include <glog/logging.h>

#include <cstdio>

#include "db_text.h"
#include "record_store.h"

namespace {

constexpr const char* kTable = "record_table";
// file_name has no unique constraint, so one name can have several rows, such as a done one and a
// new pending one.
constexpr const char* kCreate =
    "create table record_table (file_name varchar(512) not null, file_dir varchar(512) not null, "
    "is_delete int not null)";
constexpr const char* kInsert = "insert into record_table (file_name, file_dir, is_delete) values (?, ?, 0)";
constexpr const char* kHasPending = "select 1 as found from record_table where file_name = ? and is_delete = 0 limit 1";
// Matches on the name alone, so every row with that name is marked, whatever its file_dir or
// current flag.
constexpr const char* kMarkDone = "update record_table set is_delete = 1 where file_name = ?";
// Ordering by rowid returns the rows in the order they were inserted.
constexpr const char* kFetchPending =
    "select file_name, file_dir, is_delete from record_table where is_delete = 0 order by rowid";
constexpr const char* kCountPending = "select count(*) as n from record_table where is_delete = 0";

}  // namespace

bool UploadRecordDb::Open(const std::string& backup_root) {
  LOG(INFO) << "InitUploadRecode DB : " << backup_root;
  // The store is ours alone: an unusable file starts afresh.
  return OpenRecordStore(db_, backup_root + kFileName, RecordTable{kTable, kCreate}, UnusableStore::kStartAfresh,
                         last_error_, false);
}

// Does not look for an existing pending row; a caller that wants only one per name asks HasPending
// first.
bool UploadRecordDb::Insert(const std::string& file_name, const std::string& run_id) {
  try {
    CppSQLite3Statement stmt = db_.compileStatement(kInsert);
    stmt.bind(1, file_name);
    stmt.bind(2, run_id);
    return stmt.execDML() > 0;
  } catch (const CppSQLite3Exception& e) {
    last_error_ =
        DbErrorText("ERROR: Insert_new_record sql failed with errcode: %d, errstr: %s", e.errorCode(), e.errorMessage());
    return false;
  }
}

// False means either no pending row or a failed query; the failure also sets last_error_.
bool UploadRecordDb::HasPending(const std::string& file_name) {
  try {
    CppSQLite3Statement stmt = db_.compileStatement(kHasPending);
    stmt.bind(1, file_name);
    return !stmt.execQuery().eof();
  } catch (const CppSQLite3Exception& e) {
    last_error_ = DbErrorText("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.errorCode(), e.errorMessage());
    return false;
  }
}

bool UploadRecordDb::MarkDone(const std::string& file_name) {
  try {
    CppSQLite3Statement stmt = db_.compileStatement(kMarkDone);
    stmt.bind(1, file_name);
    // SQLite counts matched rows even if the value stays the same, so marking a name twice returns
    // true both times. Zero means that the name has no row.
    if (stmt.execDML() > 0) return true;
    char text[1024];
    std::snprintf(text, sizeof text, "WARNING: Delete_record failed. execute '%s' return 0", kMarkDone);
    last_error_ = text;
    return false;
  } catch (const CppSQLite3Exception& e) {
    last_error_ = DbErrorText("ERROR: delete_record failed with errcode: %d, errstr: %s", e.errorCode(), e.errorMessage());
    return false;
  }
}

// If reading fails midway, the rows read so far stay in `records` and are counted in the result.
int UploadRecordDb::FetchPending(std::vector<UploadRecord>& records) {
  records.clear();
  try {
    CppSQLite3Query query = db_.execQuery(kFetchPending);
    for (; !query.eof(); query.nextRow()) {
      UploadRecord record;
      record.file_name = query.getStringField("file_name");
      record.file_dir = query.getStringField("file_dir");
      record.is_delete = query.getIntField("is_delete");
      records.push_back(record);
    }
  } catch (const CppSQLite3Exception& e) {
    last_error_ = DbErrorText("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.errorCode(), e.errorMessage());
  }
  return static_cast<int>(records.size());
}

int UploadRecordDb::CountPending() {
  try {
    CppSQLite3Query query = db_.execQuery(kCountPending);
    // The name "n" has to match the alias in kCountPending.
    return query.eof() ? 0 : query.getIntField("n");
  } catch (const CppSQLite3Exception& e) {
    last_error_ = DbErrorText("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.errorCode(), e.errorMessage());
    return -1;
  }
}
