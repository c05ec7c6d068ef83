// The process's one class-info store: made at the first call on the
// "classinfo" folder of the data root, replacing a "courselog" file that is
// not a database. A program of its own, since the store lives until exit.
#include <gtest/gtest.h>

#include "record_db.h"
#include "record_db_test_support.h"

namespace {

TEST(ClassInfoStoreInstanceTest, TheFirstCallOpensTheStoreAndReplacesADamagedFile) {
  record_db_test::WriteFile(record_db_test::StorePath("courselog"), "not a database, not even close" + std::string(4096, '.'));
  record_db_test::StoreLog log;
  ClassInfoStore& store = ClassInfoStore::GetInstance();
  EXPECT_EQ(&store, &ClassInfoStore::GetInstance());
  EXPECT_EQ(store.window, nullptr);
  std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "DB Create succeed!!");

  std::vector<CourseLogRecord> records;
  EXPECT_EQ(store.course_log.FetchAll(records), 0);
  store.AddCourseLog(3, 30, "C3");
  CppSQLite3DB check;
  check.open(record_db_test::StorePath("courselog").c_str());
  EXPECT_EQ(record_db_test::RowCount(check, "courselog_table"), 1);
}

}  // namespace
