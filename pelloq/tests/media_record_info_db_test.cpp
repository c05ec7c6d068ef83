/*
 * Exercises the store of upload records against a real database file in a temporary folder:
 * creation, row order, reopening, updates and deletes that match no row, a damaged file and use
 * before Init. Failures are checked twice, by the return value and by the start of the text in
 * LastError.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MediaRecordInfoDB.h"
#include "testing/temp_data_root.h"

namespace {

using Kavmo::MediaRecordInfoDB;
using Kavmo::MediaUploadRecord;

// The file name is what the tests look rows up by; the other fields are fixed so that they can be
// compared after a reopen.
MediaUploadRecord Record(const std::string& name, uint32_t offset = 0) {
  MediaUploadRecord r;
  r.file_name = name;
  r.course_id = "123";
  r.uid = "42";
  r.role = "0";
  r.type = "4";
  r.server_addr = "http://upload.example:23620/upload";
  r.offset = offset;
  return r;
}

class MediaRecordInfoDBTest : public ::testing::Test {
 protected:
  // The trailing slash matters: the file's path is formed by appending its name directly.
  std::string folder() const { return root_.path() + "/"; }
  testing_support::TempDataRoot root_;
};

TEST_F(MediaRecordInfoDBTest, InitCreatesTheFileAndAnEmptyTable) {
  MediaRecordInfoDB db;
  ASSERT_TRUE(db.Init(folder()));
  EXPECT_TRUE(std::filesystem::exists(folder() + "record_info"));
  EXPECT_EQ(db.Count(), 0);
  std::vector<MediaUploadRecord> all;
  EXPECT_EQ(db.FetchAll(&all), 0);
}

TEST_F(MediaRecordInfoDBTest, RowsKeepTableOrderAndSurviveAReopen) {
  {
    // The inner scope destroys this store before the next one opens the same file, so the rows
    // read later come from disk.
    MediaRecordInfoDB db;
    ASSERT_TRUE(db.Init(folder()));
    ASSERT_TRUE(db.Insert(Record("a.123.0.mp3")));
    ASSERT_TRUE(db.Insert(Record("b.123.1.zip")));
    // Values are bound, never spliced into the statement.
    ASSERT_TRUE(db.Insert(Record("x'); drop table record_table; --.1.0.mp3")));
    // 3000000000 lies above the signed 32-bit limit of 2147483647 but fits uint32_t, so a signed
    // conversion on the way in or out would show. The update also replaces the server address.
    ASSERT_TRUE(db.UpdateOffset(Record("b.123.1.zip"), 3000000000u, "http://127.0.0.1:9/upload"));
  }
  MediaRecordInfoDB db;
  ASSERT_TRUE(db.Init(folder()));
  std::vector<MediaUploadRecord> all;
  ASSERT_EQ(db.FetchAll(&all), 3);
  EXPECT_EQ(all[0].file_name, "a.123.0.mp3");
  // Updating the second row must not move it: order follows insertion.
  EXPECT_EQ(all[1].file_name, "b.123.1.zip");
  EXPECT_EQ(all[1].offset, 3000000000u);
  EXPECT_EQ(all[1].server_addr, "http://127.0.0.1:9/upload");
  EXPECT_EQ(all[2].file_name, "x'); drop table record_table; --.1.0.mp3");
  EXPECT_EQ(all[0].course_id, "123");
  EXPECT_EQ(all[0].uid, "42");
  EXPECT_EQ(all[0].type, "4");
  EXPECT_TRUE(db.Exists("a.123.0.mp3"));
  EXPECT_FALSE(db.Exists("missing"));
  EXPECT_EQ(db.Count(), 3);
  EXPECT_TRUE(db.Delete("a.123.0.mp3"));
  EXPECT_FALSE(db.Exists("a.123.0.mp3"));
  EXPECT_EQ(db.Count(), 2);
}

TEST_F(MediaRecordInfoDBTest, MissingRowsLeaveAWarning) {
  MediaRecordInfoDB db;
  ASSERT_TRUE(db.Init(folder()));
  // An update that matches no row is no SQL error; it is told by a change count of 0, which the
  // message repeats at its end.
  EXPECT_FALSE(db.UpdateOffset(Record("nothing.1.0.mp3"), 5, "http://h/upload"));
  EXPECT_EQ(db.LastError().rfind("WARNING: Update_record failed. execute '", 0), 0u) << db.LastError();
  EXPECT_NE(db.LastError().find("nothing.1.0.mp3"), std::string::npos);
  EXPECT_NE(db.LastError().find("' return 0"), std::string::npos);
  EXPECT_FALSE(db.Delete("nothing.1.0.mp3"));
  EXPECT_EQ(db.LastError().rfind("WARNING: Delete_record failed. execute '", 0), 0u) << db.LastError();
}

TEST_F(MediaRecordInfoDBTest, ADamagedFileIsReplacedByAnEmptyStore) {
  {
    std::ofstream damaged(folder() + "record_info", std::ios::binary);
    // These 4096 bytes lack the SQLite file header, which gives error 26, SQLITE_NOTADB.
    damaged << std::string(4096, 'x');
  }
  MediaRecordInfoDB db;
  // Init still succeeds, since an empty store takes the damaged file's place; only LastError tells
  // that this happened.
  ASSERT_TRUE(db.Init(folder()));
  EXPECT_EQ(db.LastError().rfind("ERROR: Init db failed. errcode:26", 0), 0u) << db.LastError();
  EXPECT_EQ(db.Count(), 0);
  EXPECT_TRUE(db.Insert(Record("a.1.0.mp3")));
  EXPECT_EQ(db.Count(), 1);
}

TEST_F(MediaRecordInfoDBTest, OperationsOnAnUnopenedStoreFailWithAnError) {
  MediaRecordInfoDB db;
  // -1 sets a failed count apart from 0, an empty table.
  EXPECT_EQ(db.Count(), -1);
  EXPECT_EQ(db.LastError().rfind("ERROR: Fetch record failed with errcode: ", 0), 0u);
  EXPECT_FALSE(db.Insert(Record("a.1.0.mp3")));
  EXPECT_EQ(db.LastError().rfind("ERROR: Insert_new_record sql failed with errcode: ", 0), 0u);
}

}  // namespace
