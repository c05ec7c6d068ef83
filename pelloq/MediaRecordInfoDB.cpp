/*
 * Keeps the upload queue in a single SQLite table, record_table. Init opens or rebuilds the file
 * and has to succeed before the row methods are used; each of those prepares one statement, binds
 * its values and runs it. The public methods catch SqliteError and turn it into a failure result
 * plus a text in last_error_, which a later success does not clear. The column order ties the
 * create statement, Insert and ReadRow together.
 */
#include "MediaRecordInfoDB.h"

#include <cstdio>

namespace Kavmo {
namespace {

// A statement that meets another connection's lock waits up to 60000 ms, one minute, before it
// fails as busy.
constexpr int kBusyTimeoutMs = 60000;

// The format must take the int first and the string second. Longer results are cut to 1023 bytes
// plus the terminating zero.
std::string Format(const char* format, int code, const std::string& text) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, code, text.c_str());
  return buffer;
}

// Reads by position, so the row must come from "select *" on record_table, whose columns 0 to 7
// follow the create statement. The offset travels as 64 bits: 3000000000, too big for a signed
// 32-bit int, comes back intact.
MediaUploadRecord ReadRow(const SqliteStatement& row) {
  MediaUploadRecord r;
  r.file_name = row.ColumnText(0);
  r.course_id = row.ColumnText(1);
  r.uid = row.ColumnText(2);
  r.role = row.ColumnText(3);
  r.type = row.ColumnText(4);
  r.server_addr = row.ColumnText(5);
  r.offset = static_cast<uint32_t>(row.ColumnInt64(6));
  r.flag = static_cast<uint32_t>(row.ColumnInt64(7));
  return r;
}

}  // namespace

// Lets SqliteError pass to Init, which decides whether the file gets replaced.
void MediaRecordInfoDB::OpenFile() {
  db_.Open(path_);
  db_.SetBusyTimeout(kBusyTimeoutMs);
  // The offset is written after every chunk: in a write-ahead log a commit
  // costs no sync of its own, and a power cut loses at most the last
  // offsets, which the server's answer puts right on the next run.
  db_.Exec("pragma journal_mode=WAL");
  // Unlike the WAL mode, this setting is not stored in the file, so each open has to repeat it.
  db_.Exec("pragma synchronous=NORMAL");
}

// Makes two attempts: the file as it is, then a fresh one. A failed CreateTable on the first
// attempt also leads to the replacement, not only a thrown error.
bool MediaRecordInfoDB::Init(const std::string& folder) {
  path_ = folder + "record_info";
  try {
    OpenFile();
    if (TableExists() || CreateTable()) return true;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Init db failed. errcode:%d, err msg: %s", e.code(), e.what());
  }
  // A file we cannot use is replaced; its rows are lost.
  db_.Close();
  // The -wal and -shm files belong to the old database and must go with it, or SQLite could take
  // them for the new file's own. A missing one is no error here.
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  try {
    OpenFile();
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Init db failed. errcode:%d, err msg: %s", e.code(), e.what());
    return false;
  }
  return CreateTable();
}

// Does not catch SqliteError; Init and CreateTable call it inside their own try blocks.
bool MediaRecordInfoDB::TableExists() {
  auto stmt = db_.Prepare("select count(*) from sqlite_master where type='table' and name=?");
  stmt.Bind(1, std::string("record_table"));
  return stmt.Step() && stmt.ColumnInt64(0) > 0;
}

// The statement has no "if not exists", so it fails on a table that is already there; Init asks
// TableExists first.
bool MediaRecordInfoDB::CreateTable() {
  try {
    db_.Exec(
        "create table record_table(file_name varchar(512) not null, course_id varchar(512) not null, "
        "uid varchar(512) not null, role varchar(512) not null, type varchar(256) not null, "
        "server_addr varchar(256) not null, offset int not null, flag int not null)");
    return TableExists();
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: CreateTable failed with errcode: %d, errstr: %s", e.code(), e.what());
    return false;
  }
}

// The table has no unique key: inserting a name twice gives two rows, and the updates and Delete
// then act on both.
bool MediaRecordInfoDB::Insert(const MediaUploadRecord& record) {
  try {
    auto stmt = db_.Prepare("insert into record_table values(?, ?, ?, ?, ?, ?, ?, ?)");
    stmt.Bind(1, record.file_name);
    stmt.Bind(2, record.course_id);
    stmt.Bind(3, record.uid);
    stmt.Bind(4, record.role);
    stmt.Bind(5, record.type);
    stmt.Bind(6, record.server_addr);
    stmt.Bind(7, static_cast<int64_t>(record.offset));
    stmt.Bind(8, static_cast<int64_t>(record.flag));
    return stmt.Execute() == 1;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Insert_new_record sql failed with errcode: %d, errstr: %s", e.code(), e.what());
    return false;
  }
}

// False means either no such row or an error; only the error writes last_error_.
bool MediaRecordInfoDB::Exists(const std::string& file_name) {
  try {
    auto stmt = db_.Prepare("select * from record_table where file_name=?");
    stmt.Bind(1, file_name);
    return stmt.Step();
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.code(), e.what());
    return false;
  }
}

// Only file_name is taken from the record; the new offset and address come from the other
// arguments, and the record itself is not changed.
bool MediaRecordInfoDB::UpdateOffset(const MediaUploadRecord& record, uint32_t offset,
                                     const std::string& server_addr) {
  try {
    auto stmt = db_.Prepare("update record_table set server_addr=?, offset=? where file_name=?");
    stmt.Bind(1, server_addr);
    stmt.Bind(2, static_cast<int64_t>(offset));
    stmt.Bind(3, record.file_name);
    // No row changed means the name is not in the table. That is reported as a warning with the
    // expanded statement, so the bound values show in the text.
    if (stmt.Execute() > 0) return true;
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, "WARNING: Update_record failed. execute '%s' return 0",
                  stmt.ExpandedSql().c_str());
    last_error_ = buffer;
    return false;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Update_record failed with errcode: %d, errstr: %s", e.code(), e.what());
    return false;
  }
}

bool MediaRecordInfoDB::Delete(const std::string& file_name) {
  try {
    auto stmt = db_.Prepare("delete from record_table where file_name=?");
    stmt.Bind(1, file_name);
    if (stmt.Execute() > 0) return true;
    char buffer[2048];
    std::snprintf(buffer, sizeof buffer, "WARNING: Delete_record failed. execute '%s' return 0",
                  stmt.ExpandedSql().c_str());
    last_error_ = buffer;
    return false;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: delete_record failed with errcode: %d, errstr: %s", e.code(), e.what());
    return false;
  }
}

// An error halfway keeps the rows read so far and returns their number, so the result alone does
// not tell a short list from a full one.
int MediaRecordInfoDB::FetchAll(std::vector<MediaUploadRecord>* records) {
  records->clear();
  try {
    auto stmt = db_.Prepare("select * from record_table");
    while (stmt.Step()) records->push_back(ReadRow(stmt));
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.code(), e.what());
  }
  return static_cast<int>(records->size());
}

// Counts refused records too, unlike CountPending. An empty table gives 0, an error -1.
int MediaRecordInfoDB::Count() {
  try {
    auto stmt = db_.Prepare("select * from record_table");
    int count = 0;
    while (stmt.Step()) ++count;
    return count;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.code(), e.what());
    return -1;
  }
}

// The output record is written only when a row was found; otherwise it keeps its old values.
bool MediaRecordInfoDB::Find(const std::string& file_name, MediaUploadRecord* record) {
  try {
    auto stmt = db_.Prepare("select * from record_table where file_name=?");
    stmt.Bind(1, file_name);
    if (!stmt.Step()) return false;
    *record = ReadRow(stmt);
    return true;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.code(), e.what());
    return false;
  }
}

// A name without a row gives false but, unlike in UpdateOffset, leaves last_error_ as it was.
bool MediaRecordInfoDB::SetFlag(const std::string& file_name, uint32_t flag) {
  try {
    auto stmt = db_.Prepare("update record_table set flag=? where file_name=?");
    stmt.Bind(1, static_cast<int64_t>(flag));
    stmt.Bind(2, file_name);
    return stmt.Execute() > 0;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Update_record failed with errcode: %d, errstr: %s", e.code(), e.what());
    return false;
  }
}

// With flags 0, 1, 2 and 2 in the table the result is 2, since kRecordRefused is 2.
int MediaRecordInfoDB::CountPending() {
  try {
    auto stmt = db_.Prepare("select count(*) from record_table where flag<>?");
    stmt.Bind(1, static_cast<int64_t>(kRecordRefused));
    return stmt.Step() ? static_cast<int>(stmt.ColumnInt64(0)) : 0;
  } catch (const SqliteError& e) {
    last_error_ = Format("ERROR: Fetch record failed with errcode: %d, errstr: %s", e.code(), e.what());
    return -1;
  }
}

}  // namespace Kavmo
