/*
 * Checks how log files are named and copied into a backup folder, using real files under a
 * temporary root. BackupName is tested alone with fixed ticks; CopyLogFolder picks its own tick,
 * so its results are matched by the start and end of each name.
 */
#include "CopyLogFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "testing/temp_data_root.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing copy fails the content check
// and not the read.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The tick and "_v2" go in front of the last extension: "dump.zip" with 4294967295, the largest
// 32-bit value, gives "dump_4294967295_v2.zip". A name without a dot has no place for them and
// gives an empty string.
TEST(BackupNameTest, SuffixGoesBeforeTheLastDot) {
  const struct {
    const char* name;
    unsigned long tick;
    const char* expected;
  } cases[] = {
      {"a.b.log.20170301.txt", 1234, "a.b.log.20170301_1234_v2.txt"},
      {"tvrjorvo.host.user.log.INFO.20240101-120000.77.txt", 9, "tvrjorvo.host.user.log.INFO.20240101-120000.77_9_v2.txt"},
      {"dump.zip", 4294967295ul, "dump_4294967295_v2.zip"},
      {".hidden", 1, "_1_v2.hidden"},
      {"noextension", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, BackupName(c.name, c.tick)) << c.name;
}

// A dotted folder above the run folder must not catch the suffix.
TEST(CopyLogFolderTest, CopiesEveryFileUnderItsBackupName) {
  testing_support::TempDataRoot root;
  const fs::path source = fs::path(root.path()) / "x.y" / "logs" / "{1}";
  const fs::path destination = fs::path(root.path()) / "x.y" / "logsbak" / "{1}";
  fs::create_directories(source / "sub.dir");
  fs::create_directories(destination);
  WriteAll(source / "a.b.log.20170301.txt", "first");
  WriteAll(source / "crash.zip", "zip");
  WriteAll(source / "README", "no dot");
  // A logger's link to its latest file is no log of its own.
  fs::create_symlink(source / "a.b.log.20170301.txt", source / "UNKNOWN.INFO");

  CopyLogFolder(source.string(), destination.string());

  std::set<std::string> copied;
  for (const auto& entry : fs::directory_iterator(destination)) copied.insert(entry.path().filename().string());
  // Of the five entries in the source only two are copied: the subfolder and the link are passed
  // over, and README has no dot to take a suffix.
  ASSERT_EQ(2u, copied.size());
  for (const std::string& name : copied) {
    const bool log = name.rfind("a.b.log.20170301_", 0) == 0 && name.size() > 7 &&
                     name.compare(name.size() - 7, 7, "_v2.txt") == 0;
    // The tick between the two parts isn't known here. "_v2.zip" is seven characters long, hence
    // the 7.
    const bool zip = name.rfind("crash_", 0) == 0 && name.compare(name.size() - 7, 7, "_v2.zip") == 0;
    EXPECT_TRUE(log || zip) << name;
    EXPECT_EQ(log ? "first" : "zip", ReadAll(destination / name));
  }
  // The sources stay.
  EXPECT_EQ("first", ReadAll(source / "a.b.log.20170301.txt"));
}

TEST(CopyLogFolderTest, AMissingSourceCopiesNothing) {
  testing_support::TempDataRoot root;
  const fs::path destination = fs::path(root.path()) / "bak";
  fs::create_directories(destination);
  CopyLogFolder((fs::path(root.path()) / "missing").string(), destination.string());
  EXPECT_TRUE(fs::is_empty(destination));
}

// The missing destination isn't created either, so the copy fails as a whole and the source must
// come through untouched.
TEST(CopyLogFolderTest, AMissingDestinationLosesNoSource) {
  testing_support::TempDataRoot root;
  const fs::path source = fs::path(root.path()) / "logs";
  fs::create_directories(source);
  WriteAll(source / "a.txt", "a");
  CopyLogFolder(source.string(), (fs::path(root.path()) / "nowhere").string());
  EXPECT_EQ("a", ReadAll(source / "a.txt"));
  EXPECT_FALSE(fs::exists(fs::path(root.path()) / "nowhere"));
}

}  // namespace
