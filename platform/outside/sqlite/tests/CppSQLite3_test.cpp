/*
 * Exercises the CppSQLite3 wrapper against real database files in a temporary directory. Each case
 * gets a fresh fixture whose handle is not open yet, so a test opens it itself, often through a
 * helper that also creates a two-column table. Rows go in through bound statements and come back
 * through forward-only queries. Failures are compared as integer codes: the wrapper's own checks
 * against CPPSQLITE_ERROR, engine errors against the SQLite constants. Later cases cover locks,
 * object lifetimes, reopening and sharing one handle between threads.
 */
#include "CppSQLite3.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

class CppSQLite3Test : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return root_.path() + "/" + name; }

  // Call it once per test: the table stays in the file, so a second create would throw.
  void OpenWithTable() {
    db_.open(PathOf("db").c_str());
    // The not null on name is what makes an insert that gives only n fail with a constraint error.
    // SQLite does not enforce the 512, so much longer texts still fit.
    db_.execDML("create table t (name varchar(512) not null, n int)");
  }

  // Each call compiles its own statement, so concurrent callers share db_ but no bindings.
  // Parameter indexes start at 1.
  int Insert(const std::string& name, int n) {
    CppSQLite3Statement stmt = db_.compileStatement("insert into t (name, n) values (?, ?)");
    stmt.bind(1, name);
    stmt.bind(2, n);
    return stmt.execDML();
  }

  // Runs fn and returns the code of the CppSQLite3Exception it throws, or -1.
  template <typename Fn>
  static int CodeOf(Fn fn) {
    // Other exception types pass through and fail the test. The -1 cannot be mistaken for a SQLite
    // result code, as those are not negative.
    try {
      fn();
    } catch (const CppSQLite3Exception& e) {
      return e.errorCode();
    }
    return -1;
  }

  // Declared before db_ because members are destroyed in reverse order: the handle goes first,
  // then the owner of the directory its file lives in.
  testing_support::TempDataRoot root_;
  CppSQLite3DB db_;
};

TEST_F(CppSQLite3Test, OpenCreatesTheFileAndTablesCanBeTested) {
  db_.open(PathOf("fresh").c_str());
  EXPECT_TRUE(db_.isOpen());
  EXPECT_TRUE(std::ifstream(PathOf("fresh")).good());
  EXPECT_FALSE(db_.tableExists("t"));
  db_.execDML("create table t (name text)");
  EXPECT_TRUE(db_.tableExists("t"));
  EXPECT_FALSE(db_.tableExists("T2"));
  // A name with a quote is a bound value, not statement text.
  EXPECT_FALSE(db_.tableExists("t' or '1'='1"));
}

TEST_F(CppSQLite3Test, ExecDmlCountsChangedRows) {
  OpenWithTable();
  EXPECT_EQ(Insert("a", 1), 1);
  EXPECT_EQ(Insert("b", 1), 1);
  EXPECT_EQ(Insert("c", 2), 1);
  // A CREATE right after an insert still reports no changed row.
  EXPECT_EQ(db_.execDML("create table other (x int)"), 0);

  CppSQLite3Statement update = db_.compileStatement("update t set n = ? where n = ?");
  update.bind(1, 5);
  update.bind(2, 1);
  // Rows a and b hold n = 1 and become 5; c keeps 2.
  EXPECT_EQ(update.execDML(), 2);
  // Reused with new values after the first run.
  update.bind(1, 6);
  update.bind(2, 99);
  // No row has n = 99, so the count must be 0 and not the 2 of the previous run.
  EXPECT_EQ(update.execDML(), 0);

  // Removes a and b, which leaves only c for the next delete and nothing for the last one.
  EXPECT_EQ(db_.execDML("delete from t where n = 5"), 2);
  EXPECT_EQ(db_.execDML("delete from t"), 1);
  EXPECT_EQ(db_.execDML("delete from t"), 0);
}

TEST_F(CppSQLite3Test, TextRoundTripsByteForByte) {
  OpenWithTable();
  // Each value tries one way text can get damaged: quotes, printf-style specifiers, multi-byte
  // UTF-8, an embedded zero, a length of 307200 bytes, and no bytes at all. The explicit 10 counts
  // 3 + 1 + 6 bytes; without it the string would end at the zero.
  const std::vector<std::string> values = {
      "it's a 'quoted' text",
      "100% of %s and %d",
      "中文课堂 聊天",
      std::string("nul\0inside", 10),
      std::string(300 * 1024, 'x'),
      "",
  };
  for (const std::string& value : values) ASSERT_EQ(Insert(value, 0), 1);

  // The rowids grow with each insert here, so this order is the order of the vector.
  CppSQLite3Query query = db_.execQuery("select name from t order by rowid");
  std::vector<std::string> read;
  for (; !query.eof(); query.nextRow()) read.push_back(query.getStringField("name"));
  // Comparing whole vectors also catches a missing or an extra row.
  EXPECT_EQ(read, values);
}

TEST_F(CppSQLite3Test, NullColumnsReadAsTheNullValue) {
  db_.open(PathOf("db").c_str());
  db_.execDML("create table t (name text, n int)");
  CppSQLite3Statement stmt = db_.compileStatement("insert into t values (?, ?)");
  stmt.bindNull(1);
  stmt.bindNull(2);
  ASSERT_EQ(stmt.execDML(), 1);

  CppSQLite3Query query = db_.execQuery("select * from t");
  ASSERT_FALSE(query.eof());
  EXPECT_TRUE(query.fieldIsNull("name"));
  EXPECT_EQ(query.getStringField("name"), "");
  // The second argument is what a null column yields; without it text reads as empty and a number
  // as 0.
  EXPECT_EQ(query.getStringField("name", "none"), "none");
  EXPECT_EQ(query.getIntField("n"), 0);
  EXPECT_EQ(query.getIntField("n", -7), -7);
  EXPECT_EQ(query.numFields(), 2);
  query.nextRow();
  EXPECT_TRUE(query.eof());
  query.nextRow();  // stepping past the end stays at the end
  EXPECT_TRUE(query.eof());
}

TEST_F(CppSQLite3Test, OwnChecksThrowCode1000) {
  OpenWithTable();
  Insert("a", 1);
  CppSQLite3DB closed;
  CppSQLite3Query no_statement;
  CppSQLite3Statement not_prepared;
  struct Case {
    const char* what;
    std::function<void()> fn;
  };
  // The lambdas capture by reference and run only in the loop below, so the objects above must
  // outlive this vector. "where 0" matches no row, which puts that query at its end at once; a
  // text of only blanks and a comment compiles to no statement in SQLite.
  const std::vector<Case> cases = {
      {"execDML on a closed handle", [&] { closed.execDML("create table x (a int)"); }},
      {"execQuery on a closed handle", [&] { closed.execQuery("select 1"); }},
      {"tableExists on a closed handle", [&] { closed.tableExists("t"); }},
      {"compileStatement on a closed handle", [&] { closed.compileStatement("select 1"); }},
      {"query without statement", [&] { no_statement.eof(); }},
      {"statement not prepared", [&] { not_prepared.execDML(); }},
      {"bind on a statement not prepared", [&] { not_prepared.bind(1, 1); }},
      {"unknown column", [&] { db_.execQuery("select name from t").getStringField("nope"); }},
      {"read at the end of rows", [&] { db_.execQuery("select name from t where 0").getIntField("name"); }},
      {"empty statement", [&] { db_.compileStatement("  -- nothing"); }},
  };
  // A case that throws nothing shows up as -1, and the label tells which one it was.
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.fn), CPPSQLITE_ERROR) << c.what;
  // close on a handle that was never opened does nothing.
  closed.close();
}

TEST_F(CppSQLite3Test, SqliteFailuresCarrySqliteCodes) {
  OpenWithTable();
  EXPECT_EQ(CodeOf([&] { db_.execDML("create tabel"); }), SQLITE_ERROR);
  EXPECT_EQ(CodeOf([&] { db_.execDML("insert into t (n) values (1)"); }), SQLITE_CONSTRAINT);
  EXPECT_EQ(CodeOf([&] { db_.compileStatement("select * from missing"); }), SQLITE_ERROR);
  try {
    db_.execQuery("select * from missing");
    ADD_FAILURE() << "no exception";
  } catch (const CppSQLite3Exception& e) {
    // SQLite names the missing table in its message, so finding the name shows that the engine's
    // text reaches the exception.
    EXPECT_NE(std::string(e.errorMessage()).find("missing"), std::string::npos) << e.errorMessage();
  }

  CppSQLite3DB nowhere;
  // SQLite creates a missing file but not the folders above it.
  EXPECT_EQ(CodeOf([&] { nowhere.open(PathOf("no/such/folder/db").c_str()); }), SQLITE_CANTOPEN);
  EXPECT_FALSE(nowhere.isOpen());

  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before SQLite opens it.
  std::ofstream(PathOf("text")) << "this is plain text and certainly no database file at all, padded to be long enough";
  CppSQLite3DB not_a_db;
  not_a_db.open(PathOf("text").c_str());  // SQLite reads lazily: opening succeeds
  EXPECT_EQ(CodeOf([&] { not_a_db.tableExists("t"); }), SQLITE_NOTADB);
}

TEST_F(CppSQLite3Test, BusyTimeoutIsKeptAndALockedFileFailsBusy) {
  // The default, in milliseconds, read before any open.
  EXPECT_EQ(db_.busyTimeout(), 60000);
  OpenWithTable();

  CppSQLite3DB holder;
  holder.open(PathOf("db").c_str());
  // Holds the lock on the file until the commit below, which shuts out the separate connection of
  // waiter.
  holder.execDML("begin exclusive");

  CppSQLite3DB waiter;
  // Set before the open, so the value has to survive it. It also keeps the test short: with the
  // default, the insert would wait up to a minute before failing.
  waiter.setBusyTimeout(20);
  waiter.open(PathOf("db").c_str());
  EXPECT_EQ(waiter.busyTimeout(), 20);
  EXPECT_EQ(CodeOf([&] { waiter.execDML("insert into t values ('x', 1)"); }), SQLITE_BUSY);

  holder.execDML("commit");
  // The same handle works again once the lock is gone; the busy failure does not stick.
  EXPECT_EQ(waiter.execDML("insert into t values ('x', 1)"), 1);
}

TEST_F(CppSQLite3Test, QueryOutlivesItsStatementAndTheClosedHandle) {
  OpenWithTable();
  Insert("a", 1);
  Insert("b", 2);
  // Lives outside the block so that it outlasts stmt. By the first read below, the statement
  // object is destroyed and the handle closed.
  CppSQLite3Query query;
  {
    CppSQLite3Statement stmt = db_.compileStatement("select name from t where n > ? order by n");
    stmt.bind(1, 0);
    query = stmt.execQuery();
  }
  db_.close();
  EXPECT_FALSE(db_.isOpen());
  ASSERT_FALSE(query.eof());
  EXPECT_EQ(query.getStringField("name"), "a");
  // Moving on after the close shows that the query can still advance, not just serve the row it
  // was already on.
  query.nextRow();
  EXPECT_EQ(query.getStringField("name"), "b");
}

TEST_F(CppSQLite3Test, ReopeningSwitchesFiles) {
  db_.open(PathOf("one").c_str());
  db_.execDML("create table only_in_one (a int)");
  // There is no close in between: opening an open handle has to let go of the first file.
  db_.open(PathOf("two").c_str());
  EXPECT_FALSE(db_.tableExists("only_in_one"));
  db_.open(PathOf("one").c_str());
  EXPECT_TRUE(db_.tableExists("only_in_one"));
}

TEST_F(CppSQLite3Test, OneHandleServesSeveralThreads) {
  OpenWithTable();
  constexpr int kThreads = 4;
  constexpr int kRowsEach = 50;
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so the counts
  // need no lock.
  std::vector<int> changed(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. An exception leaving this
    // lambda would terminate the whole test program.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRowsEach; ++i) changed[t] += Insert("row", t);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(changed[t], kRowsEach);
  CppSQLite3Query query = db_.execQuery("select count(*) as c from t");
  // 4 threads with 50 rows each give 200; a lost insert would show here even if its count had
  // looked right.
  EXPECT_EQ(query.getIntField("c"), kThreads * kRowsEach);
}

}  // namespace
