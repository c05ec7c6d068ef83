/*
 * Checks the user-state store through its free functions, which work on one store shared by the
 * process, opened on a folder with OpenUserStateDb. The first fixture opens it in a fresh data
 * root before each test and covers saving, finding, updating and deleting rows. The second leaves
 * the opening to the test body, so that a damaged, occupied or unreachable file can be prepared
 * first and the log lines of the opening captured. Where the file itself matters, a second SQLite
 * connection sets it up or looks into it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_db.h"
#include "record_db_test_support.h"
#include "testing/temp_data_root.h"

using namespace record_db_test;

// Found by argument lookup, so beside the record type.
static bool operator==(const UserStateRecord& a, const UserStateRecord& b) {
  return a.user_name == b.user_name && a.class_id == b.class_id && a.phone_no == b.phone_no && a.user_id == b.user_id;
}

// googletest finds this by argument lookup too and prints the fields of a record when a comparison
// fails, instead of its raw bytes.
static void PrintTo(const UserStateRecord& r, std::ostream* os) {
  *os << "{" << r.user_name << ", " << r.class_id << ", " << r.phone_no << ", " << r.user_id << "}";
}

namespace {

class UserStateStoreTest : public ::testing::Test {
 protected:
  // root_ is a member and so exists before SetUp runs, which puts ClassInfoFolder inside the
  // temporary root. Opening again here moves the shared store away from the previous test's file.
  void SetUp() override { OpenUserStateDb(ClassInfoFolder()); }

  std::vector<UserStateRecord> Rows() {
    std::vector<UserStateRecord> rows;
    FetchUserStates(rows);
    return rows;
  }

  testing_support::TempDataRoot root_;
};

TEST_F(UserStateStoreTest, NewFileHasTheTableTheUploaderReads) {
  CppSQLite3DB peer;
  peer.open(StorePath("user_state").c_str());
  const std::vector<Column> expected = {
      {"user_name", "varchar(512)", true},
      {"class_id", "varchar(512)", true},
      {"phone_no", "varchar(512)", true},
      {"user_id", "varchar(512)", true},
  };
  // The column order counts as well, since the lists are compared entry by entry.
  EXPECT_EQ(ColumnsOf(peer, "class_state_table"), expected);
  EXPECT_EQ(RowCount(peer, "class_state_table"), 0);
}

TEST_F(UserStateStoreTest, OneRunKeepsExactlyTheCurrentUsersRow) {
  // Start-up: empty the table, save the placeholder.
  DeleteAllUserStates();
  // The arguments are phone, class, name, user id, while a record lists name, class, phone, user
  // id. A save of ("1", "c", "n", "u") therefore reads back as {"n", "c", "1", "u"}.
  EXPECT_TRUE(SaveUserState("88888888", "", "", ""));
  EXPECT_TRUE(FindUserState("88888888"));
  EXPECT_EQ(CountUserStates(), 1);

  // Sign-in: a number the table does not hold replaces the placeholder.
  EXPECT_TRUE(SaveUserState("13800000000", "1380000000020240105", "小明", "42"));
  EXPECT_FALSE(FindUserState("88888888"));
  EXPECT_EQ(Rows(), (std::vector<UserStateRecord>{{"小明", "1380000000020240105", "13800000000", "42"}}));

  // Entering a course updates the row in place.
  EXPECT_TRUE(SaveUserState("13800000000", "course-7", "小明", "43"));
  EXPECT_EQ(Rows(), (std::vector<UserStateRecord>{{"小明", "course-7", "13800000000", "43"}}));

  // The row is matched by user name: another name changes nothing.
  EXPECT_FALSE(SaveUserState("13800000000", "course-8", "someone else", "44"));
  // The number is known, so the save takes the update path. The update looks for the name "someone
  // else", matches no row and reports false, leaving even the user id at 43.
  EXPECT_EQ(Rows(), (std::vector<UserStateRecord>{{"小明", "course-7", "13800000000", "43"}}));

  // A second account leaves only its own row.
  EXPECT_TRUE(SaveUserState("13900000000", "c", "小红", "50"));
  EXPECT_EQ(Rows(), (std::vector<UserStateRecord>{{"小红", "c", "13900000000", "50"}}));

  // The uploader, from its own connection, takes the first row by column name.
  CppSQLite3DB peer;
  peer.open(StorePath("user_state").c_str());
  // No order is given, so taking the first row is only sound because a save under a new number
  // leaves a single row.
  CppSQLite3Query first = peer.execQuery("select * from class_state_table");
  ASSERT_FALSE(first.eof());
  EXPECT_EQ(first.getStringField("phone_no"), "13900000000");
  EXPECT_EQ(first.getStringField("class_id"), "c");
}

TEST_F(UserStateStoreTest, DeleteAllEmptiesATableOfSeveralRows) {
  // Numbers need not be unique in the table: "2" goes in twice, making four rows.
  for (const char* phone : {"1", "2", "2", "3"}) ASSERT_TRUE(InsertUserState({"n", "c", phone, "u"}));
  EXPECT_EQ(CountUserStates(), 4);
  StoreLog log;
  // Rows are deleted by number, one call for each row that was there: "1", "2" (which takes both),
  // "2" again and "3". Only the third call matches nothing, hence exactly one warning.
  DeleteAllUserStates();
  EXPECT_EQ(CountUserStates(), 0);
  // The second "2" finds its rows already gone.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARNING: Delete_record failed. execute 'delete from class_state_table where phone_no = ?' return 0"}));
}

TEST_F(UserStateStoreTest, DeletingAnUnknownNumberWarnsWithTheStatementOnly) {
  ASSERT_TRUE(InsertUserState({"n", "c", "111", "u"}));
  StoreLog log;
  EXPECT_FALSE(DeleteUserState("999"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARNING: Delete_record failed. execute 'delete from class_state_table where phone_no = ?' return 0"}));
  EXPECT_TRUE(DeleteUserState("111"));
  EXPECT_EQ(CountUserStates(), 0);
}

TEST_F(UserStateStoreTest, AwkwardTextIsStoredByteForByteAndNeverAsSql) {
  // The texts hold what would do harm if pasted into a statement or used as a format: quotes, a
  // statement end with a comment mark, and percent directives. The last record checks text outside
  // ASCII.
  const std::vector<UserStateRecord> values = {
      {"O'Brien", "it''s", "'; drop table class_state_table; --", "1"},
      {"100%", "%s%d%n", "x' or '1'='1", "%%"},
      {"张三", "课程-一", "电话", "用户"},
  };
  for (const UserStateRecord& value : values) ASSERT_TRUE(InsertUserState(value));
  EXPECT_EQ(Rows(), values);

  // Pasted into the statement, this would make the condition true for every row. Bound as a value,
  // it is only a number nobody has, while the next line finds the similar text that really is
  // stored.
  EXPECT_FALSE(FindUserState("' or '1'='1"));
  EXPECT_TRUE(FindUserState("x' or '1'='1"));
  EXPECT_FALSE(DeleteUserState("' or phone_no like '%"));
  // A pasted "like '%'" would have emptied the table; all three rows are still there.
  EXPECT_EQ(CountUserStates(), 3);
  // The row is found by the name 张三, and the phone is among the values replaced: 电话 becomes 电话2.
  // The row keeps its third place.
  EXPECT_TRUE(UpdateUserState("电话2", "课程-二", "张三", "用户2"));
  EXPECT_EQ(Rows()[2], (UserStateRecord{"张三", "课程-二", "电话2", "用户2"}));
}

TEST_F(UserStateStoreTest, FetchReplacesWhatTheListHeld) {
  ASSERT_TRUE(InsertUserState({"a", "b", "c", "d"}));
  std::vector<UserStateRecord> rows = {{"old", "old", "old", "old"}, {"x", "x", "x", "x"}};
  EXPECT_EQ(FetchUserStates(rows), 1);
  EXPECT_EQ(rows, (std::vector<UserStateRecord>{{"a", "b", "c", "d"}}));
}

TEST_F(UserStateStoreTest, ReopeningKeepsTheRowAndLogsNothing) {
  ASSERT_TRUE(SaveUserState("1", "c", "n", "u"));
  StoreLog log;
  // The store is opened a second time on a file that already has its table. An empty log shows
  // that this is no error and does not lead to the file being replaced.
  OpenUserStateDb(ClassInfoFolder());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(Rows(), (std::vector<UserStateRecord>{{"n", "c", "1", "u"}}));
}

// ---- opening and recovery, each from a file set up before the store opens it

class UserStateOpenTest : public ::testing::Test {
 protected:
  testing_support::TempDataRoot root_;
  // Collects from before the test body opens the store, so the lines of the opening are included.
  StoreLog log_;
};

TEST_F(UserStateOpenTest, AFileThatIsNoDatabaseIsReplacedByAnEmptyStore) {
  WriteFile(StorePath("user_state"), std::string(4096, 'z'));
  OpenUserStateDb(ClassInfoFolder());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                              "ERROR: Init db failed. errcode:26, err msg: file is not a database",
                              "DB failed Create one",
                              "DB Create succeed!!",
                          }));
  EXPECT_EQ(CountUserStates(), 0);
  EXPECT_TRUE(SaveUserState("1", "c", "n", "u"));
}

TEST_F(UserStateOpenTest, ACorruptDatabaseIsReplaced) {
  {
    // The block closes this connection, so the finished file is on disk before its bytes are read.
    CppSQLite3DB db;
    db.open(StorePath("user_state").c_str());
    db.execDML("create table class_state_table (user_name varchar(512) not null, class_id varchar(512) not null, "
               "phone_no varchar(512) not null, user_id varchar(512) not null)");
  }
  // Keep the 100-byte header, wreck the schema page behind it.
  std::string bytes;
  {
    std::ifstream in(StorePath("user_state"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(bytes.size(), 4096u);
  // The header survives, so SQLite still takes the file for a database and fails on the page
  // content: error 11 (SQLITE_CORRUPT), not the 26 of a file without a header. Both codes lead to
  // replacement.
  for (size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  WriteFile(StorePath("user_state"), bytes);

  OpenUserStateDb(ClassInfoFolder());
  std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 tests for a prefix, leaving the rest of SQLite's message open.
  EXPECT_EQ(lines[0].rfind("ERROR: Init db failed. errcode:11, err msg: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "DB failed Create one");
  EXPECT_EQ(lines[2], "DB Create succeed!!");
  EXPECT_TRUE(InsertUserState({"n", "c", "1", "u"}));
}

TEST_F(UserStateOpenTest, AFileThatFailsForAnotherReasonIsKeptWithItsRows) {
  // A readable database whose table name is taken by something else: the
  // CREATE fails, but nothing says the file is damaged, so its rows stay.
  {
    CppSQLite3DB db;
    db.open(StorePath("user_state").c_str());
    db.execDML("create table precious (v text); insert into precious values ('keep me');"
               "create view class_state_table as select v from precious");
  }
  OpenUserStateDb(ClassInfoFolder());
  std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("ERROR: CreateTable failed with errcode: 1, errstr: ", 0), 0u) << lines[0];
  // Code 1 is a general SQL error and does not point to damage, so the file is kept, unlike after
  // 11 or 26.
  EXPECT_EQ(lines[1], "WARNING: DB kept, not recreated after errcode: 1");

  CppSQLite3DB peer;
  peer.open(StorePath("user_state").c_str());
  EXPECT_EQ(RowCount(peer, "precious"), 1);
}

TEST_F(UserStateOpenTest, AStoreThatCannotOpenFailsEveryOperationQuietlyToTheCaller) {
  // A folder that does not exist: the file cannot be made.
  OpenUserStateDb(ClassInfoFolder() + L"missing/");
  std::vector<std::string> lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  // Code 14 is SQLITE_CANTOPEN, which also leaves the store without a replacement.
  EXPECT_EQ(lines[0].rfind("ERROR: Init db failed. errcode:14, ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "WARNING: DB kept, not recreated after errcode: 14");
  // Cleared so that the lines of the operations below start at index 0.
  log_.clear();

  std::vector<UserStateRecord> rows = {{"kept", "", "", ""}};
  EXPECT_FALSE(InsertUserState({"n", "c", "1", "u"}));
  EXPECT_FALSE(FindUserState("1"));
  EXPECT_FALSE(DeleteUserState("1"));
  EXPECT_FALSE(UpdateUserState("1", "c", "n", "u"));
  EXPECT_EQ(CountUserStates(), 0);
  EXPECT_EQ(FetchUserStates(rows), 0);
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(CreateUserStateTable());
  EXPECT_FALSE(SaveUserState("1", "c", "n", "u"));

  // One entry for each call above, in the same order, so a call moved there must move here too.
  // Counting and fetching log the same text, which is why it stands twice.
  const std::vector<std::string> prefixes = {
      "ERROR: Insert_new_record sql failed with errcode: 1000, errstr: ",
      "ERROR: Find_record failed with errcode: 1000, errstr: ",
      "ERROR: delete_record failed with errcode: 1000, errstr: ",
      "ERROR: Update_record failed with errcode: 1000, errstr: ",
      "ERROR: Fetch record failed with errcode: 1000, errstr: ",
      "ERROR: Fetch record failed with errcode: 1000, errstr: ",
      "ERROR: CreateTable failed with errcode: 1000, errstr: ",
  };
  lines = log_.lines();
  // At least as many, not exactly: the final SaveUserState has no entry of its own here, and lines
  // it logs come after those compared.
  ASSERT_GE(lines.size(), prefixes.size());
  for (size_t i = 0; i < prefixes.size(); ++i) EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
}

}  // namespace
