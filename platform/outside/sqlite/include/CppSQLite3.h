#pragma once

// A thin C++ face over SQLite 3: a database handle, compiled statements with
// bound parameters, forward-only queries and one exception type. Every
// failure throws CppSQLite3Exception; nothing here logs.

#include <exception>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// Code of the wrapper's own checks (no open database, no prepared statement,
// a column the query does not have, no current row). Failures of SQLite
// itself carry SQLite's result code.
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception : public std::exception {
 public:
  CppSQLite3Exception(int code, std::string message);

  int errorCode() const noexcept { return code_; }
  const char* errorMessage() const noexcept { return message_.c_str(); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int code_;
  std::string message_;
};

namespace cppsqlite3_detail {
struct StatementHandle;
}

// The rows of one statement, read front to back. Column values are copies,
// so they stay valid after the next nextRow().
class CppSQLite3Query {
 public:
  // A query without a statement: reading it throws the wrapper's code.
  CppSQLite3Query() = default;
  CppSQLite3Query(CppSQLite3Query&&) noexcept = default;
  CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
  ~CppSQLite3Query();

  bool eof() const;
  void nextRow();

  int numFields() const;
  // Index of the named column; throws when the query has no such column.
  int fieldIndex(const char* name) const;
  bool fieldIsNull(const char* name) const;
  // A NULL column reads as null_value.
  std::string getStringField(const char* name, const char* null_value = "") const;
  int getIntField(const char* name, int null_value = 0) const;

  void finalize();

 private:
  friend class CppSQLite3DB;
  friend class CppSQLite3Statement;
  CppSQLite3Query(std::shared_ptr<cppsqlite3_detail::StatementHandle> stmt, bool eof);

  sqlite3_stmt* checkedRow() const;

  std::shared_ptr<cppsqlite3_detail::StatementHandle> stmt_;
  bool eof_ = true;
};

// A compiled statement. Parameters are numbered from 1 as in SQLite; text is
// bound byte for byte with its length, so any content is safe.
class CppSQLite3Statement {
 public:
  CppSQLite3Statement() = default;
  CppSQLite3Statement(CppSQLite3Statement&&) noexcept = default;
  CppSQLite3Statement& operator=(CppSQLite3Statement&&) noexcept = default;
  CppSQLite3Statement(const CppSQLite3Statement&) = delete;
  CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
  ~CppSQLite3Statement() = default;

  void bind(int param, const std::string& value);
  void bind(int param, const char* value);
  void bind(int param, int value);
  void bindNull(int param);

  // Runs the statement to its end and returns the rows it changed (0 for a
  // statement that changes none); the statement is reset for another run.
  int execDML();
  // The query shares the statement: run it again only after the query is done.
  CppSQLite3Query execQuery();

  void reset();
  void finalize();

 private:
  friend class CppSQLite3DB;
  explicit CppSQLite3Statement(std::shared_ptr<cppsqlite3_detail::StatementHandle> stmt);

  sqlite3_stmt* checked() const;

  std::shared_ptr<cppsqlite3_detail::StatementHandle> stmt_;
};

class CppSQLite3DB {
 public:
  CppSQLite3DB() = default;
  ~CppSQLite3DB();
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;

  // Opens (creating when missing) the file at a UTF-8 path for reading and
  // writing, then applies the busy timeout. An open handle is closed first.
  void open(const char* path);
  // No effect when not open. Statements still alive finish with the handle.
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Kept on the handle and applied at every open.
  void setBusyTimeout(int milliseconds);
  int busyTimeout() const { return busy_timeout_ms_; }

  bool tableExists(const char* table);
  // Runs one or more statements without parameters; returns the rows changed.
  int execDML(const char* sql);
  CppSQLite3Query execQuery(const char* sql);
  CppSQLite3Statement compileStatement(const char* sql);

 private:
  sqlite3* checked() const;

  sqlite3* db_ = nullptr;
  int busy_timeout_ms_ = 60000;
};
