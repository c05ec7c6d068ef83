/*
 * Drives the classroom cache database against a real SQLite file below a temporary data root.
 * Tests open the store on one folder, save records and read them back through Fetch. Where Fetch
 * is not enough, a raw SQLite connection to the same file prepares a table beforehand or counts
 * rows afterwards.
 */
#include "tools/Classroom1v1DataDb.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using report_test::LogLines;

class CacheTest : public ::testing::Test {
 protected:
  std::wstring Folder() const { return GetUserDataPath(L"tvrjorvo_st/classinfo/"); }
  // The store is given only the folder and picks the file name itself, so this name must match its
  // choice for the raw connections to reach the same file.
  std::string File() const { return WideToUtf8(Folder()) + "classroom_data"; }

  testing_support::TempDataRoot root_;
};

TEST_F(CacheTest, FirstStartCreatesTheFileAndBothTables) {
  LogLines log("record_store.cpp");
  Classroom1v1DataDb db;
  ASSERT_TRUE(db.Open(Folder()));
  EXPECT_TRUE(FileExists(File()));
  EXPECT_TRUE(log.Starting("DB failed Create one").empty());
  EXPECT_TRUE(db.Save({"42", "TabList", "A"}));
  EXPECT_TRUE(db.SaveTabInfo({"42", "3", "{}"}));
}

TEST_F(CacheTest, MissingTabTableIsAddedAndRowsKept) {
  {
    // The inner block closes this connection before the store opens the file.
    CppSQLite3DB raw;
    CreateDirectories(WideToUtf8(Folder()));
    raw.open(File().c_str());
    raw.execDML(
        "create table classroom_info (course_id varchar(512) not null, type varchar(512) not null, "
        "content varchar(51200) not null)");
    raw.execDML("insert into classroom_info values ('42', 'TabList', 'kept')");
  }
  Classroom1v1DataDb db;
  ASSERT_TRUE(db.Open(Folder()));
  std::vector<ClassroomCacheRecord> rows;
  ASSERT_EQ(db.Fetch(rows, "42", "TabList"), 1);
  EXPECT_EQ(rows[0].content, "kept");
  EXPECT_TRUE(db.SaveTabInfo({"42", "3", "J"}));
}

TEST_F(CacheTest, SavesReplaceOneRowPerKey) {
  Classroom1v1DataDb db;
  ASSERT_TRUE(db.Open(Folder()));
  EXPECT_TRUE(db.Save({"42", "TabList", "A"}));
  EXPECT_TRUE(db.Save({"42", "TabList", "B"}));
  EXPECT_TRUE(db.Save({"42", "TabList", "B"}));  // same content: still a changed row
  EXPECT_TRUE(db.Save({"42", "TabStatus", "S"}));
  EXPECT_TRUE(db.Save({"43", "TabList", "C"}));
  std::vector<ClassroomCacheRecord> rows;
  ASSERT_EQ(db.Fetch(rows, "42", "TabList"), 1);
  EXPECT_EQ(rows[0].course_id, "42");
  EXPECT_EQ(rows[0].key, "TabList");
  EXPECT_EQ(rows[0].content, "B");
  // An empty course id selects every row and the key is ignored: two rows of 42 and one of 43 make
  // 3.
  EXPECT_EQ(db.Fetch(rows, "", "ignored"), 3);
  // The three rows of the previous call are still in the vector, so an empty result shows that
  // Fetch clears it first.
  EXPECT_EQ(db.Fetch(rows, "44", "TabList"), 0);
  EXPECT_TRUE(rows.empty());

  EXPECT_TRUE(db.SaveTabInfo({"42", "3", "J"}));
  EXPECT_TRUE(db.SaveTabInfo({"42", "4", "K"}));
  CppSQLite3DB raw;
  raw.open(File().c_str());
  CppSQLite3Query count = raw.execQuery("select count(*) as n from tab_list_info where course_id = '42'");
  EXPECT_EQ(count.getIntField("n"), 2);
}

TEST_F(CacheTest, ContentRoundTripsUnchanged) {
  Classroom1v1DataDb db;
  ASSERT_TRUE(db.Open(Folder()));
  // Covers SQL quoting, printf and LIKE characters, non-ASCII text, and 60003 bytes, more than the
  // declared varchar(51200), which SQLite does not enforce.
  const std::string values[] = {"it's \"quoted\"", "100% _of_ %s %d", std::string(60000, 'x') + "end", "课件"};
  for (const std::string& value : values) {
    ASSERT_TRUE(db.Save({"it's", "AllGraphics", value}));
    std::vector<ClassroomCacheRecord> rows;
    ASSERT_EQ(db.Fetch(rows, "it's", "AllGraphics"), 1);
    // A plain comparison with 40 bytes of context keeps a failure from printing the whole 60003
    // bytes.
    EXPECT_TRUE(rows[0].content == value) << value.substr(0, 40);
  }
}

TEST_F(CacheTest, GarbageFileIsRecreated) {
  CreateDirectories(WideToUtf8(Folder()));
  std::ofstream(File(), std::ios::binary) << std::string(4096, 'g');
  {
    LogLines log("record_store.cpp");
    Classroom1v1DataDb db;
    EXPECT_TRUE(db.Open(Folder()));
    EXPECT_EQ(log.Starting("DB Create succeed!!").size(), 1u);
    EXPECT_TRUE(db.Save({"42", "TabList", "A"}));
  }
  Classroom1v1DataDb db;
  ASSERT_TRUE(db.Open(Folder()));
  std::vector<ClassroomCacheRecord> rows;
  EXPECT_EQ(db.Fetch(rows, "42", "TabList"), 1);
}

TEST_F(CacheTest, ClosedStoreFailsEverything) {
  Classroom1v1DataDb db;
  // Starts with a row so that the empty vector below proves the failed Fetch cleared it.
  std::vector<ClassroomCacheRecord> rows{{"x", "y", "z"}};
  EXPECT_EQ(db.Fetch(rows, "42", "TabList"), 0);
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(db.Save({"42", "TabList", "A"}));
  EXPECT_FALSE(db.SaveTabInfo({"42", "3", "A"}));
  EXPECT_FALSE(db.Open(Folder() + std::wstring(1100, L'd') + L"/"));
}

}  // namespace
