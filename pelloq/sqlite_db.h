// A thin layer over the SQLite C API for pelloq's record store: one
// connection, prepared statements with bound values, errors as exceptions.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace Kavmo {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const std::string& sql);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement& operator=(SqliteStatement&&) = delete;

  // Parameters are numbered from 1.
  void Bind(int index, const std::string& value);
  void Bind(int index, int64_t value);

  // True while a row is available.
  bool Step();
  // Runs to the end; the number of rows the statement changed.
  int Execute();

  std::string ColumnText(int column) const;
  int64_t ColumnInt64(int column) const;

  // The statement with its bound values, for messages.
  std::string ExpandedSql() const;

 private:
  [[noreturn]] void Throw(int code) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDatabase {
 public:
  SqliteDatabase() = default;
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  void Open(const std::string& path);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  void SetBusyTimeout(int milliseconds);

  void Exec(const std::string& sql);
  SqliteStatement Prepare(const std::string& sql);

 private:
  sqlite3* Handle() const;

  sqlite3* db_ = nullptr;
};

}  // namespace Kavmo
