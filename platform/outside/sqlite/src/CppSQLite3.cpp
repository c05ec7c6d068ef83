/*
 * Turns SQLite's C calls into objects that throw on failure and release compiled statements by
 * reference counting. A database compiles text into a shared handle; a statement binds values to
 * it and runs it; a query holds the same handle and reads the row it stands on. That handle has a
 * single cursor, so rerunning or resetting a statement moves its query too. The first step is
 * taken when a query is made, so eof() is already meaningful before nextRow().
 */
#include "CppSQLite3.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace cppsqlite3_detail {

// Shared by a statement and the queries it runs, so neither outlives the
// compiled statement.
struct StatementHandle {
  StatementHandle(sqlite3* d, sqlite3_stmt* s) : db(d), stmt(s) {}
  ~StatementHandle() { sqlite3_finalize(stmt); }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;

  // Borrowed, not closed here. After sqlite3_close_v2 SQLite keeps the connection allocated until
  // its last statement is finalized.
  sqlite3* db;
  sqlite3_stmt* stmt;
};

}  // namespace cppsqlite3_detail

namespace {

using cppsqlite3_detail::StatementHandle;

// One connection may be shared by several threads; holding the connection's
// own mutex from a call to the read of its error text keeps another thread's
// error from being reported as ours. The mutex is recursive (and absent when
// the library is built single-threaded, where entering it does nothing).
class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

[[noreturn]] void ThrowSqlite(sqlite3* db, int rc) {
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The mask drops SQLite's extended bits: 2067 (a unique constraint) becomes 19,
  // SQLITE_CONSTRAINT. The result stays within 0 to 255 and cannot collide with CPPSQLITE_ERROR.
  throw CppSQLite3Exception(rc & 0xff, text ? text : "");
}

[[noreturn]] void ThrowOwn(const std::string& message) {
  throw CppSQLite3Exception(CPPSQLITE_ERROR, message);
}

// Compiles only the first statement in the text and points tail, when given, just past it. The
// caller holds the connection lock, so the error text read on failure belongs to this call.
std::shared_ptr<StatementHandle> Prepare(sqlite3* db, const char* sql, const char** tail) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, tail);
  if (rc != SQLITE_OK) ThrowSqlite(db, rc);
  if (!stmt) return nullptr;  // only blanks or comments
  return std::make_shared<StatementHandle>(db, stmt);
}

// Steps to the end. The caller holds the connection lock.
void RunToEnd(StatementHandle& handle) {
  int rc;
  while ((rc = sqlite3_step(handle.stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    // Copy code and text before the reset: the message buffer belongs to the connection and later
    // calls may overwrite it.
    int code = sqlite3_errcode(handle.db);
    std::string text = sqlite3_errmsg(handle.db);
    sqlite3_reset(handle.stmt);
    throw CppSQLite3Exception(code & 0xff, text);
  }
}

}  // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, std::string message)
    : code_(code), message_(std::move(message)) {}

// ---- query

CppSQLite3Query::CppSQLite3Query(std::shared_ptr<StatementHandle> stmt, bool eof)
    : stmt_(std::move(stmt)), eof_(eof) {}

CppSQLite3Query::~CppSQLite3Query() { finalize(); }

// A defaulted move would drop the old handle without resetting a statement that still shares it,
// so finalize() runs first.
CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
  if (this != &other) {
    finalize();
    stmt_ = std::move(other.stmt_);
    eof_ = other.eof_;
    other.eof_ = true;
  }
  return *this;
}

bool CppSQLite3Query::eof() const {
  if (!stmt_) ThrowOwn("query has no prepared statement");
  return eof_;
}

void CppSQLite3Query::nextRow() {
  if (!stmt_) ThrowOwn("query has no prepared statement");
  // Stepping a finished statement again would make SQLite restart it from the first row.
  if (eof_) return;
  ConnectionLock lock(stmt_->db);
  int rc = sqlite3_step(stmt_->stmt);
  if (rc == SQLITE_ROW) return;
  // Set before the error check, so that after a failed step too there is no current row and
  // further calls do nothing.
  eof_ = true;
  if (rc != SQLITE_DONE) {
    int code = sqlite3_errcode(stmt_->db);
    std::string text = sqlite3_errmsg(stmt_->db);
    sqlite3_reset(stmt_->stmt);
    throw CppSQLite3Exception(code & 0xff, text);
  }
}

int CppSQLite3Query::numFields() const {
  if (!stmt_) ThrowOwn("query has no prepared statement");
  return sqlite3_column_count(stmt_->stmt);
}

// Compares names case-sensitively and takes the first match: for "select 1 as n, 2 as n" the name
// n gives 0. Needs no current row, since names come from the compiled statement.
int CppSQLite3Query::fieldIndex(const char* name) const {
  if (!stmt_) ThrowOwn("query has no prepared statement");
  if (name) {
    int count = sqlite3_column_count(stmt_->stmt);
    for (int i = 0; i < count; ++i) {
      const char* column = sqlite3_column_name(stmt_->stmt, i);
      if (column && std::strcmp(column, name) == 0) return i;
    }
  }
  ThrowOwn(std::string("invalid field name requested: ") + (name ? name : "(null)"));
}

sqlite3_stmt* CppSQLite3Query::checkedRow() const {
  if (!stmt_) ThrowOwn("query has no prepared statement");
  if (eof_) ThrowOwn("query has no current row");
  return stmt_->stmt;
}

bool CppSQLite3Query::fieldIsNull(const char* name) const {
  sqlite3_stmt* stmt = checkedRow();
  return sqlite3_column_type(stmt, fieldIndex(name)) == SQLITE_NULL;
}

std::string CppSQLite3Query::getStringField(const char* name, const char* null_value) const {
  sqlite3_stmt* stmt = checkedRow();
  int index = fieldIndex(name);
  // The type is asked first because it is undefined once sqlite3_column_text has converted the
  // value.
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return null_value ? null_value : "";
  const unsigned char* text = sqlite3_column_text(stmt, index);
  // Asked after the text, so it counts the bytes of the UTF-8 form; zero bytes inside the value
  // survive.
  int bytes = sqlite3_column_bytes(stmt, index);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
}

int CppSQLite3Query::getIntField(const char* name, int null_value) const {
  sqlite3_stmt* stmt = checkedRow();
  int index = fieldIndex(name);
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return null_value;
  return sqlite3_column_int(stmt, index);
}

void CppSQLite3Query::finalize() {
  if (!stmt_) return;
  // A statement that outlives this query is made ready for its next run and
  // stops holding the read lock.
  if (stmt_.use_count() > 1) {
    ConnectionLock lock(stmt_->db);
    sqlite3_reset(stmt_->stmt);
  }
  stmt_.reset();
  eof_ = true;
}

// ---- statement

CppSQLite3Statement::CppSQLite3Statement(std::shared_ptr<StatementHandle> stmt) : stmt_(std::move(stmt)) {}

sqlite3_stmt* CppSQLite3Statement::checked() const {
  if (!stmt_) ThrowOwn("statement is not prepared");
  return stmt_->stmt;
}

// Parameters can be bound only while the statement is reset. After execQuery() SQLite answers
// SQLITE_MISUSE until the query is finalized or the statement reset.
void CppSQLite3Statement::bind(int param, const std::string& value) {
  sqlite3_stmt* stmt = checked();
  ConnectionLock lock(stmt_->db);
  // SQLITE_TRANSIENT makes SQLite take its own copy, which the const char* overload relies on: it
  // passes a temporary string.
  int rc = sqlite3_bind_text64(stmt, param, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) ThrowSqlite(stmt_->db, rc);
}

void CppSQLite3Statement::bind(int param, const char* value) {
  if (!value) {
    bindNull(param);
    return;
  }
  bind(param, std::string(value));
}

void CppSQLite3Statement::bind(int param, int value) {
  sqlite3_stmt* stmt = checked();
  ConnectionLock lock(stmt_->db);
  int rc = sqlite3_bind_int(stmt, param, value);
  if (rc != SQLITE_OK) ThrowSqlite(stmt_->db, rc);
}

void CppSQLite3Statement::bindNull(int param) {
  sqlite3_stmt* stmt = checked();
  ConnectionLock lock(stmt_->db);
  int rc = sqlite3_bind_null(stmt, param);
  if (rc != SQLITE_OK) ThrowSqlite(stmt_->db, rc);
}

int CppSQLite3Statement::execDML() {
  checked();
  ConnectionLock lock(stmt_->db);
  // The connection's total, not sqlite3_changes(): that one keeps the count
  // of the last INSERT, UPDATE or DELETE across a CREATE.
  int before = sqlite3_total_changes(stmt_->db);
  RunToEnd(*stmt_);
  // Rows changed by triggers count as well. The lock spans both readings, so other threads'
  // changes on this connection stay out.
  int changed = sqlite3_total_changes(stmt_->db) - before;
  // Bindings survive this reset; a rerun uses the same values unless they are bound anew.
  sqlite3_reset(stmt_->stmt);
  return changed;
}

CppSQLite3Query CppSQLite3Statement::execQuery() {
  sqlite3_stmt* stmt = checked();
  ConnectionLock lock(stmt_->db);
  sqlite3_reset(stmt);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return CppSQLite3Query(stmt_, false);
  if (rc == SQLITE_DONE) return CppSQLite3Query(stmt_, true);
  int code = sqlite3_errcode(stmt_->db);
  std::string text = sqlite3_errmsg(stmt_->db);
  sqlite3_reset(stmt);
  throw CppSQLite3Exception(code & 0xff, text);
}

// Unlike the resets inside execDML() and execQuery(), this one also clears the bindings, so
// parameters read as NULL until bound again.
void CppSQLite3Statement::reset() {
  sqlite3_stmt* stmt = checked();
  ConnectionLock lock(stmt_->db);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

void CppSQLite3Statement::finalize() { stmt_.reset(); }

// ---- database

CppSQLite3DB::~CppSQLite3DB() { close(); }

sqlite3* CppSQLite3DB::checked() const {
  if (!db_) ThrowOwn("database not open");
  return db_;
}

void CppSQLite3DB::open(const char* path) {
  if (!path) ThrowOwn("no database path");
  // The old connection goes before the new one is tried, so a failed open leaves the object
  // closed. A null path throws earlier and leaves it untouched.
  close();
  sqlite3* db = nullptr;
  // FULLMUTEX: one handle may be used from several threads.
  int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even on failure; it carries the error and still has to be
    // closed.
    int code = db ? sqlite3_errcode(db) : rc;
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw CppSQLite3Exception(code & 0xff, text);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

void CppSQLite3DB::close() {
  if (!db_) return;
  // close_v2 waits for statements still held by queries instead of failing.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void CppSQLite3DB::setBusyTimeout(int milliseconds) {
  busy_timeout_ms_ = milliseconds;
  if (db_) sqlite3_busy_timeout(db_, busy_timeout_ms_);
}

// The name is matched case-sensitively and views do not count. A null name binds NULL, which
// equals nothing, so the answer is false.
bool CppSQLite3DB::tableExists(const char* table) {
  CppSQLite3Statement stmt = compileStatement("select count(*) as n from sqlite_master where type='table' and name=?");
  stmt.bind(1, table);
  CppSQLite3Query query = stmt.execQuery();
  return !query.eof() && query.getIntField("n") > 0;
}

int CppSQLite3DB::execDML(const char* sql) {
  sqlite3* db = checked();
  if (!sql) ThrowOwn("no statement text");
  ConnectionLock lock(db);
  int before = sqlite3_total_changes(db);
  const char* next = sql;
  // Each statement is compiled after the previous one has run, so an insert can use a table
  // created earlier in the text. If one fails, those before it stay in effect unless the text
  // opened a transaction.
  while (next && *next) {
    const char* tail = nullptr;
    std::shared_ptr<StatementHandle> stmt = Prepare(db, next, &tail);
    if (stmt) RunToEnd(*stmt);
    next = tail;
  }
  return sqlite3_total_changes(db) - before;
}

CppSQLite3Query CppSQLite3DB::execQuery(const char* sql) {
  // The temporary statement dies here, leaving the query as sole owner of the handle.
  return compileStatement(sql).execQuery();
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const char* sql) {
  sqlite3* db = checked();
  if (!sql) ThrowOwn("no statement text");
  ConnectionLock lock(db);
  // No tail is requested: anything after the first statement is ignored.
  std::shared_ptr<StatementHandle> stmt = Prepare(db, sql, nullptr);
  if (!stmt) ThrowOwn("empty statement");
  return CppSQLite3Statement(std::move(stmt));
}
