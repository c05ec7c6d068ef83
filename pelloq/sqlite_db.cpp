/*
 * Wraps the SQLite C calls so that a failed open, prepare, bind, step or exec surfaces as a
 * SqliteError. A database owns the connection and hands out statements; callers bind values, then
 * step through rows and read columns, or run to the end for a change count. Statements borrow the
 * connection pointer for messages and counts.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

namespace Kavmo {

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  // A throw here skips the destructor, yet nothing leaks: SQLite leaves the statement null when
  // preparing fails.
  if (rc != SQLITE_OK) Throw(rc);
}

// Finalizing null does nothing, so a moved-from statement can be destroyed.
SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

void SqliteStatement::Bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string may be gone before Step runs.
  int rc = sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Throw(rc);
}

void SqliteStatement::Bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) Throw(rc);
}

bool SqliteStatement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Throw(rc);
}

int SqliteStatement::Execute() {
  while (Step()) {
  }
  // SQLite counts the latest insert, update or delete on the connection; after another kind of
  // statement this is still the older count.
  return sqlite3_changes(db_);
}

std::string SqliteStatement::ColumnText(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  // SQL NULL reads as an empty string, the same as empty text.
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t SqliteStatement::ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqliteStatement::ExpandedSql() const {
  char* text = sqlite3_expanded_sql(stmt_);
  std::string result = text ? text : sqlite3_sql(stmt_);
  sqlite3_free(text);
  return result;
}

void SqliteStatement::Throw(int code) const {
  const char* message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  throw SqliteError(code, message ? message : "unknown error");
}

SqliteDatabase::~SqliteDatabase() { Close(); }

void SqliteDatabase::Open(const std::string& path) {
  Close();
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the message and needs closing, so the
    // text is copied first.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
    throw SqliteError(rc, message);
  }
}

void SqliteDatabase::Close() {
  // With close_v2 the connection lingers until its last statement is finalized, so a statement may
  // outlive this object.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void SqliteDatabase::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(Handle(), milliseconds); }

void SqliteDatabase::Exec(const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(Handle(), sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw SqliteError(rc, message);
  }
}

SqliteStatement SqliteDatabase::Prepare(const std::string& sql) { return SqliteStatement(Handle(), sql); }

sqlite3* SqliteDatabase::Handle() const {
  if (!db_) throw SqliteError(SQLITE_MISUSE, "database not open");
  return db_;
}

}  // namespace Kavmo
