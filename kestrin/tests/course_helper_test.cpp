// Course stay times in course_info.ini of a temporary data folder.
#include "classroom/course_helper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/path_util.h"
#include "kestrin/tests/report_test_support.h"
#include "testing/temp_data_root.h"

namespace {

class CourseHelperTest : public ::testing::Test {
 protected:
  // Spelled out by hand instead of asked from the code under test, so a moved file makes the tests
  // fail.
  std::string Path() const { return root_.path() + "/tvrjorvo_st/config/course_info.ini"; }
  std::string Read() const {
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // An output stream does not create folders, so the parent comes first. A failed ASSERT here
  // leaves only this helper, not the calling test.
  void Write(const std::string& text) const {
    ASSERT_TRUE(CreateDirectories(GetParentPath(Path())));
    std::ofstream(Path(), std::ios::binary) << text;
  }

  // gtest builds a new fixture for each test, so each one starts with its own data folder.
  testing_support::TempDataRoot root_;
};

TEST_F(CourseHelperTest, WithoutAFileTheFlagIsWrittenAndNoId) {
  report_test::LogLines log("course_helper.cpp");
  EXPECT_EQ(course_helper::GetStayLonlyTime("123"), 0);
  // The lookup itself creates the file. It holds the cleared flag but neither id nor time, so a
  // failed lookup does not store the id asked for.
  EXPECT_EQ(Read(), "[StayLonlyTime]\nsend=0\n");
  ASSERT_EQ(log.Starting("Course id can't found : id = 123").size(), 1u);
}

TEST_F(CourseHelperTest, TheStoredCourseGivesItsTimeAnyOtherResetsTheFlag) {
  struct Case {
    const char* file;
    const char* course_id;
    int expected;
    const char* file_after;  // nullptr: unchanged, "": not checked
  };
  // Leading digits count, so 12abc gives 12 and abc gives 0. A time too large for an int stops at
  // 2147483647. Asking for 124 while 123 is stored gives 0 and turns send=1 into send=0, with id
  // and time kept.
  const Case cases[] = {
      {"[StayLonlyTime]\nid=123\ntime=45\nsend=1\n", "123", 45, nullptr},
      {"[StayLonlyTime]\nid=123\ntime=45\nsend=1\n", "124", 0, "[StayLonlyTime]\nid=123\ntime=45\nsend=0\n"},
      {"[StayLonlyTime]\nid=123\ntime=12abc\n", "123", 12, nullptr},
      {"[StayLonlyTime]\nid=123\ntime=abc\n", "123", 0, nullptr},
      {"[StayLonlyTime]\nid=123\n", "123", 0, nullptr},
      {"[StayLonlyTime]\nid=123\ntime=99999999999\n", "123", 2147483647, nullptr},
      {"[StayLonlyTime]\nid=课程7\ntime=8\n", "课程7", 8, nullptr},
      // A damaged file reads as defaults.
      {"\x01\x02 not an ini\n=\n[", "123", 0, ""},
  };
  for (const Case& c : cases) {
    Write(c.file);
    EXPECT_EQ(course_helper::GetStayLonlyTime(c.course_id), c.expected) << c.file;
    // With nullptr the file is compared with its own input, with "" the comparison is skipped, and
    // other text is the expected new content.
    if (!c.file_after || *c.file_after) {
      EXPECT_EQ(Read(), c.file_after ? c.file_after : c.file) << c.file;
    }
  }
}

TEST_F(CourseHelperTest, TheFoundLineNamesIdAndTime) {
  Write("[StayLonlyTime]\nid=123\ntime=45\n");
  report_test::LogLines log("course_helper.cpp");
  course_helper::GetStayLonlyTime("123");
  EXPECT_EQ(log.All(), "Course id found : id = 123 time : 45\n");
}

}  // namespace
