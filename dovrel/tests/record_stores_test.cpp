/*
 * Checks the two SQLite stores against real files in a temporary folder. An upload row goes from
 * Insert through the pending queries to MarkDone, and the failure tests read the false, 0 or -1
 * result together with LastError. The two stores differ on a file that is no database: the upload
 * store is replaced and opens, while the user-state store refuses and leaves the bytes alone.
 * Expectations on error prefixes, and on one whole warning, tie these tests to the message texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "record_db.h"
#include "testing/temp_data_root.h"
#include "upload_record_db_info.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so comparing with non-empty content also
// proves that the file still exists.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream closes on return, so the whole content is on disk before a store opens the file.
void WriteAll(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

class RecordStoresTest : public ::testing::Test {
 protected:
  // Open appends the file name directly, so the slash has to be added here.
  std::string Folder() const { return root_.path() + "/"; }
  // gtest builds a new fixture for each test. Stores declared in a test body are destroyed before
  // this member is.
  testing_support::TempDataRoot root_;
};

TEST_F(RecordStoresTest, UploadRecordsFromPendingToDone) {
  UploadRecordDb db;
  ASSERT_TRUE(db.Open(Folder()));
  EXPECT_TRUE(fs::exists(Folder() + "dovrel_upload"));
  EXPECT_EQ(0, db.CountPending());
  EXPECT_FALSE(db.HasPending("a_1_v2.txt"));

  ASSERT_TRUE(db.Insert("a_1_v2.txt", "{run}"));
  ASSERT_TRUE(db.Insert("b_1_v2.zip", "{run}"));
  EXPECT_TRUE(db.HasPending("a_1_v2.txt"));
  EXPECT_EQ(2, db.CountPending());

  EXPECT_TRUE(db.MarkDone("a_1_v2.txt"));
  EXPECT_FALSE(db.HasPending("a_1_v2.txt"));
  std::vector<UploadRecord> pending;
  ASSERT_EQ(1, db.FetchPending(pending));
  EXPECT_EQ("b_1_v2.zip", pending[0].file_name);
  EXPECT_EQ("{run}", pending[0].file_dir);
  EXPECT_EQ(0, pending[0].is_delete);

  // No row matches, so the update changes 0 rows. The expected text quotes the SQL, so rewording
  // that statement breaks this check.
  EXPECT_FALSE(db.MarkDone("never-seen.txt"));
  EXPECT_EQ("WARNING: Delete_record failed. execute 'update record_table set is_delete = 1 where file_name = ?' return 0",
            db.LastError());
}

// MarkDone flips a flag and keeps the row, and file names need not be unique. The second Insert
// therefore gives two rows, one done and one pending.
TEST_F(RecordStoresTest, AFileFoundAgainAfterItsUploadGetsASecondPendingRow) {
  UploadRecordDb db;
  ASSERT_TRUE(db.Open(Folder()));
  ASSERT_TRUE(db.Insert("a_1_v2.txt", "{run}"));
  ASSERT_TRUE(db.MarkDone("a_1_v2.txt"));
  ASSERT_FALSE(db.HasPending("a_1_v2.txt"));
  ASSERT_TRUE(db.Insert("a_1_v2.txt", "{run}"));
  EXPECT_EQ(1, db.CountPending());
  // CountPending filters out done rows, so the total needs a query of its own.
  CppSQLite3Query rows = db.Database().execQuery("select count(*) as n from record_table");
  EXPECT_EQ(2, rows.getIntField("n"));
}

// The quote would end a string literal if names were pasted into the SQL; bound as a parameter, it
// is matched like any other character.
TEST_F(RecordStoresTest, QuotesInNamesAreData) {
  UploadRecordDb db;
  ASSERT_TRUE(db.Open(Folder()));
  const std::string name = "x'; drop table record_table; --.txt";
  ASSERT_TRUE(db.Insert(name, "{run}"));
  EXPECT_TRUE(db.HasPending(name));
  EXPECT_TRUE(db.MarkDone(name));
  EXPECT_EQ(0, db.CountPending());
}

TEST_F(RecordStoresTest, ADroppedTableFailsTheCount) {
  UploadRecordDb db;
  ASSERT_TRUE(db.Open(Folder()));
  ASSERT_TRUE(db.Insert("a_1_v2.txt", "{run}"));
  db.Database().execDML("drop table record_table");
  EXPECT_EQ(-1, db.CountPending());
  EXPECT_EQ(0u, db.LastError().rfind("ERROR: Fetch record failed with errcode: ", 0)) << db.LastError();
  EXPECT_FALSE(db.Insert("b_1_v2.txt", "{run}"));
  EXPECT_EQ(0u, db.LastError().rfind("ERROR: Insert_new_record sql failed with errcode: ", 0)) << db.LastError();
  std::vector<UploadRecord> pending;
  // A failed fetch also returns 0, as an empty queue does; only CountPending tells the two apart,
  // with -1.
  EXPECT_EQ(0, db.FetchPending(pending));
}

TEST_F(RecordStoresTest, AnUnusableUploadStoreStartsAfresh) {
  // 4096 letters lack the SQLite file header, so the file can't be read as a database.
  WriteAll(Folder() + "dovrel_upload", std::string(4096, 'g'));
  UploadRecordDb db;
  ASSERT_TRUE(db.Open(Folder()));
  // Open succeeded, yet the first failure stays readable: a non-empty LastError doesn't mean that
  // Open failed.
  EXPECT_EQ(0u, db.LastError().rfind("ERROR: Init db failed. errcode:", 0)) << db.LastError();
  EXPECT_EQ(0, db.CountPending());
  EXPECT_TRUE(db.Insert("a_1_v2.txt", "{run}"));

  // Reopening keeps what is there.
  UploadRecordDb again;
  ASSERT_TRUE(again.Open(Folder()));
  EXPECT_EQ(1, again.CountPending());
}

TEST_F(RecordStoresTest, AMissingUserStateFileIsCreatedEmpty) {
  UserStateDb db;
  ASSERT_TRUE(db.Open(Folder()));
  EXPECT_TRUE(fs::exists(Folder() + "user_state"));
  std::vector<UserStateRecord> rows;
  EXPECT_EQ(0, db.FetchAll(rows));
}

TEST_F(RecordStoresTest, UserStateRowsAreReadByColumnName) {
  {
    // The inner scope destroys this connection before UserStateDb opens the same file.
    CppSQLite3DB main_program;
    main_program.open((Folder() + "user_state").c_str());
    // Columns in another order than ours: only the names count.
    main_program.execDML(
        "create table class_state_table (user_id varchar(512) not null, phone_no varchar(512) not null, "
        "class_id varchar(512) not null, user_name varchar(512) not null)");
    // Without a column list the values follow the declared order: '42' is user_id and 'Li' is
    // user_name.
    main_program.execDML("insert into class_state_table values ('42', '13812345678', 'c-9', 'Li')");
    main_program.execDML("insert into class_state_table values ('43', '13900000000', 'c-10', 'Wu')");
  }
  UserStateDb db;
  ASSERT_TRUE(db.Open(Folder()));
  std::vector<UserStateRecord> rows;
  ASSERT_EQ(2, db.FetchAll(rows));
  EXPECT_EQ("Li", rows[0].user_name);
  EXPECT_EQ("c-9", rows[0].class_id);
  EXPECT_EQ("13812345678", rows[0].phone_no);
  EXPECT_EQ("42", rows[0].user_id);
  EXPECT_EQ("Wu", rows[1].user_name);
}

TEST_F(RecordStoresTest, AnUnusableUserStateFileIsLeftAsItIs) {
  const std::string garbage(4096, 'g');
  WriteAll(Folder() + "user_state", garbage);
  UserStateDb db;
  EXPECT_FALSE(db.Open(Folder()));
  EXPECT_EQ(0u, db.LastError().rfind("ERROR: Init db failed. errcode:", 0)) << db.LastError();
  EXPECT_EQ(garbage, ReadAll(Folder() + "user_state"));
}

}  // namespace
