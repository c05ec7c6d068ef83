/*
 * Checks the chat record functions on a SQLite file in a temporary data root. They take no store
 * argument and work on whatever the latest OpenChatRecordDb call opened, so each test opens its
 * own folder before anything else. Rows are inserted, found, fetched and deleted by course, and
 * the log lines are compared as closely as the results. Unlike the canvas store, a fetch here
 * empties the caller's list first and keeps equal rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_db.h"
#include "record_db_test_support.h"
#include "testing/temp_data_root.h"

using namespace record_db_test;

// Found by argument lookup, so beside the record type.
static bool operator==(const ChatRecord& a, const ChatRecord& b) {
  return a.role_type == b.role_type && a.class_id == b.class_id && a.chat_content == b.chat_content;
}

// gtest calls this to show a record when a comparison fails. The wide text is turned into UTF-8
// because the stream takes bytes.
static void PrintTo(const ChatRecord& r, std::ostream* os) {
  *os << "{" << r.role_type << ", " << r.class_id << ", " << WideToUtf8(r.chat_content) << "}";
}

namespace {

const char kZeroRowWarning[] = "WARNING: Delete_record failed. execute 'delete from chat_record_table where class_id = ?' return 0";

class ChatStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenChatRecordDb(ClassInfoFolder()); }

  void Insert(const std::vector<ChatRecord>& rows) {
    for (const ChatRecord& row : rows) ASSERT_TRUE(InsertChatRecord(row));
  }

  // Also checks at each use that the returned count agrees with the rows delivered.
  std::vector<ChatRecord> Fetch(const std::string& class_id) {
    std::vector<ChatRecord> rows;
    int count = FetchChatRecords(rows, class_id);
    EXPECT_EQ(count, static_cast<int>(rows.size()));
    return rows;
  }

  testing_support::TempDataRoot root_;
};

TEST(ChatStoreOpenTest, AFolderWithoutTheFileGetsAnEmptyTableAndNoLogLine) {
  testing_support::TempDataRoot root;
  StoreLog log;
  OpenChatRecordDb(ClassInfoFolder());
  EXPECT_TRUE(log.lines().empty());

  CppSQLite3DB peer;
  peer.open(StorePath("chat_record").c_str());
  const std::vector<Column> expected = {
      {"role_type", "varchar(512)", true},
      {"class_id", "varchar(512)", true},
      {"chat_content", "varchar(512)", true},
  };
  EXPECT_EQ(ColumnsOf(peer, "chat_record_table"), expected);
  EXPECT_EQ(RowCount(peer, "chat_record_table"), 0);
}

TEST_F(ChatStoreTest, FetchByCourseOrEverythingInInsertionOrder) {
  Insert({{"tc", "A", L"hello"}, {"st", "B", L"hi"}, {"st", "A", L"老师好"}, {"tc", "A", L"hello"}});

  // The row "hello" is stored twice for course A and comes back twice, with the row between them
  // still in its place.
  EXPECT_EQ(Fetch("A"), (std::vector<ChatRecord>{{"tc", "A", L"hello"}, {"st", "A", L"老师好"}, {"tc", "A", L"hello"}}));
  // An empty course id stands for all courses.
  EXPECT_EQ(Fetch(""), (std::vector<ChatRecord>{{"tc", "A", L"hello"},
                                                 {"st", "B", L"hi"},
                                                 {"st", "A", L"老师好"},
                                                 {"tc", "A", L"hello"}}));

  std::vector<ChatRecord> rows = {{"st", "old", L"left over"}};
  EXPECT_EQ(FetchChatRecords(rows, "no-such-course"), 0);
  // The list is emptied even though no row matches.
  EXPECT_TRUE(rows.empty());

  EXPECT_TRUE(FindChatRecord("B"));
  EXPECT_FALSE(FindChatRecord("C"));
  // Pasted into the SQL text, this id would make the condition true for every row. Bound as a
  // value, it is just a course nobody has.
  EXPECT_FALSE(FindChatRecord("' or '1'='1"));
}

TEST_F(ChatStoreTest, TextRoundTripsAndOnlyUnencodableUnitsChange) {
  const std::vector<ChatRecord> rows = {
      {"st", "it's", L"it's 'quoted'"},
      {"st", "100%", L"50% off %s %d"},
      {"tc", "课", L"中文，标点。😀"},
  };
  Insert(rows);
  EXPECT_EQ(Fetch(""), rows);

  // A lone surrogate has no encoding: it comes back as the replacement character.
  Insert({{"st", "bad", std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b"}});
  EXPECT_EQ(Fetch("bad"), (std::vector<ChatRecord>{{"st", "bad", L"a\uFFFDb"}}));
}

TEST_F(ChatStoreTest, ClearDeletesPerRowAndWarnsForEachRowAlreadyGone) {
  struct Case {
    const char* what;
    std::vector<std::string> courses;  // one row each, in this order
    // Always the number of rows less the number of different courses: 3 - 1 for the second case, 5
    // - 3 for the third.
    size_t warnings;
  };
  const std::vector<Case> cases = {
      {"empty table", {}, 0},
      {"three rows of one course", {"A", "A", "A"}, 2},
      {"two courses interleaved", {"A", "B", "A", "B", "C"}, 2},
  };
  for (const Case& c : cases) {
    // Each case relies on the clear of the one before it to start from an empty table.
    for (const std::string& course : c.courses) ASSERT_TRUE(InsertChatRecord({"st", course, L"x"}));
    StoreLog log;
    // Clearing reads the rows and then deletes by course once for each row. For A, B, A, B, C the
    // first A and B remove two rows each, the next two deletes find nothing and warn, and C
    // removes the last.
    ClearChatRecords();
    EXPECT_TRUE(Fetch("").empty()) << c.what;
    EXPECT_EQ(log.lines(), std::vector<std::string>(c.warnings, kZeroRowWarning)) << c.what;
  }
}

TEST_F(ChatStoreTest, DeleteOfACourseWithoutRowsIsFalseWithTheWarning) {
  Insert({{"st", "A", L"x"}});
  StoreLog log;
  EXPECT_FALSE(DeleteChatRecords("B"));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{kZeroRowWarning}));
  EXPECT_TRUE(DeleteChatRecords("A"));
  EXPECT_FALSE(FindChatRecord("A"));
}

TEST(ChatStoreFailureTest, AStoreThatCannotOpenAnswersFalseAndZero) {
  testing_support::TempDataRoot root;
  OpenChatRecordDb(ClassInfoFolder() + L"missing/");
  StoreLog log;
  // Not empty, so the check after the fetch can tell a cleared list from an untouched one.
  std::vector<ChatRecord> rows = {{"st", "A", L"kept?"}};
  EXPECT_FALSE(InsertChatRecord({"st", "A", L"x"}));
  EXPECT_FALSE(FindChatRecord("A"));
  EXPECT_FALSE(DeleteChatRecords("A"));
  EXPECT_EQ(FetchChatRecords(rows, "A"), 0);
  EXPECT_TRUE(rows.empty());
  // This begins with a fetch, which fails and logs the second of the two equal fetch lines
  // expected below. With no rows to go through, no delete follows.
  ClearChatRecords();
  EXPECT_FALSE(CreateChatRecordTable());

  const std::vector<std::string> prefixes = {
      "ERROR: Insert_new_record sql failed with errcode: 1000, errstr: ",
      "ERROR: Find_record failed with errcode: 1000, errstr: ",
      "ERROR: delete_record failed with errcode: 1000, errstr: ",
      "ERROR: Fetch record failed with errcode: 1000, errstr: ",
      "ERROR: Fetch record failed with errcode: 1000, errstr: ",
      "ERROR: CreateTable failed with errcode: 1000, errstr: ",
  };
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), prefixes.size());
  for (size_t i = 0; i < prefixes.size(); ++i) EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
}

TEST(ChatStoreOpenTest, AFileThatIsNoDatabaseIsReplaced) {
  testing_support::TempDataRoot root;
  std::wstring folder = ClassInfoFolder();
  WriteFile(StorePath("chat_record"), std::string(2048, '\x7f'));
  StoreLog log;
  OpenChatRecordDb(folder);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "ERROR: Init db failed. errcode:26, err msg: file is not a database",
                             "DB failed Create one",
                             "DB Create succeed!!",
                         }));
  // An insert that works shows that the new file has its table and that the store is open on it.
  EXPECT_TRUE(InsertChatRecord({"st", "A", L"x"}));
}

}  // namespace
