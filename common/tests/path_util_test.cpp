/*
 * Covers the rules for path text and the helpers that create, measure and delete folders. The text
 * tests need no disk, while the FolderTree tests work on real files of known sizes below a
 * TempDataRoot. The file sizes are chosen so that a sum shows which files were counted. Several
 * cases mix slashes and backslashes, because the helpers accept both.
 */
#include "common/path_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/string_util.h"
#include "testing/temp_data_root.h"

namespace {

// The stream closes on return, so the full size is on disk when a helper measures the file.
void WriteFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

// Asks stat directly because DirectoryExists is true for a plain file as well and could not prove
// that a folder was made.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(NormalizePath, Table) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Users\\a\\b\\", "C:/Users/a/b"},
      {"C:\\", "C:/"},
      {"C:/.", "C:/"},
      {"a//b/./c/.", "a/b/c"},
      {"a///b", "a/b"},
      {"a/././b", "a/b"},
      {"./a", "a"},
      {"/", "/"},
      {"/.", "/"},
      {"//", "/"},
      {".", "."},
      {"a/../b", "a/../b"},
      {"Mixed/Case/", "Mixed/Case"},
      {"\\\\srv\\share\\dir", "\\\\srv\\share/dir"},
      {"\\\\srv", "\\\\srv"},
      {"", ""},
      {"/home/u/.config/", "/home/u/.config"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.input), c.expected) << c.input;
}

TEST(PathParts, FileNameAndParent) {
  EXPECT_EQ(GetFileName("a\\b\\c.txt"), "c.txt");
  EXPECT_EQ(GetFileName("c.txt"), "c.txt");
  // A separator at the end is ignored, so the folder's own name comes back and not an empty
  // string.
  EXPECT_EQ(GetFileName("a/b/"), "b");
  EXPECT_EQ(GetParentPath("c.txt"), "");
  EXPECT_EQ(GetParentPath("a/b/c.txt"), "a/b");
  // A file directly under the root gives the same empty parent as a bare name, so a caller cannot
  // tell the two apart.
  EXPECT_EQ(GetParentPath("/c.txt"), "");
}

TEST(UserDataPath, CreatesTheSubFolderWithItsParentsUnderTheDataRoot) {
  testing_support::TempDataRoot root;
  std::wstring path = GetUserDataPath(L"tvrjorvo_st/config/");
  // The closing slash of the request is kept, so a file name can be appended to the result
  // directly.
  EXPECT_EQ(path, AnsiToWide(root.path() + "/tvrjorvo_st/config/"));
  EXPECT_TRUE(IsFolder(root.path() + "/tvrjorvo_st"));
  EXPECT_TRUE(IsFolder(root.path() + "/tvrjorvo_st/config"));
  // Asking again changes nothing and gives the same text.
  EXPECT_EQ(GetUserDataPath(L"tvrjorvo_st/config/"), path);
  EXPECT_EQ(GetUserDataPath(L"tvrjorvo_st/课件/"), AnsiToWide(root.path() + "/tvrjorvo_st/课件/"));
  EXPECT_TRUE(IsFolder(root.path() + "/tvrjorvo_st/课件"));
}

TEST(UserDataPath, FallsBackToTheProgramFolder) {
  using path_util_detail::JoinUserDataPath;
  const std::string app_data = "/home/u//.config/";
  // The doubled slash inside the data folder is collapsed while the one at the end stays.
  EXPECT_EQ(JoinUserDataPath(&app_data, "/opt/x", "tvrjorvo_st/cookie/"), "/home/u/.config/tvrjorvo_st/cookie/");
  // A null data folder selects the program folder, with appdata put in between.
  EXPECT_EQ(JoinUserDataPath(nullptr, "/opt/x/bin", "tvrjorvo_st/cookie/"),
            "/opt/x/bin/appdata/tvrjorvo_st/cookie/");
}

TEST(ExeDirectory, IsTheFolderOfThisProgram) {
  std::string dir = GetExeDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '/');
  // readlink adds no terminating zero, so the buffer starts zeroed and its last byte is held back.
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(dir + "/" + GetFileName(self), self);
}

// Builds a small tree three levels deep. GoogleTest creates a new fixture object per test, so a
// test may delete the tree without disturbing the others.
class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = root_.path() + "/tree";
    // A fatal failure in SetUp keeps the test body from running on a tree that is not there.
    ASSERT_TRUE(CreateDirectories(base_ + "/sub/deeper"));
    WriteFile(base_ + "/a.txt", 10);
    WriteFile(base_ + "/b.log", 20);
    WriteFile(base_ + "/noext", 5);
    WriteFile(base_ + "/sub/c.txt", 300);
    WriteFile(base_ + "/sub/deeper/d.txt", 4000);
  }
  testing_support::TempDataRoot root_;
  std::string base_;
};

TEST_F(FolderTree, CreateDirectoriesMakesEveryLevelAndRefusesRoots) {
  EXPECT_TRUE(IsFolder(base_ + "/sub/deeper"));
  EXPECT_TRUE(CreateDirectories(base_ + "/sub"));  // already there
  EXPECT_TRUE(CreateDirectories(base_ + "\\x\\y\\"));
  EXPECT_TRUE(IsFolder(base_ + "/x/y"));
  // A bare drive or a network share is not something that can be created, so these are refused, as
  // is an empty path.
  EXPECT_FALSE(CreateDirectories("C:"));
  EXPECT_FALSE(CreateDirectories("\\\\srv\\c$"));
  EXPECT_FALSE(FileExists("C:"));
  EXPECT_FALSE(CreateDirectories(""));
  // A file in the way cannot become a folder.
  EXPECT_FALSE(CreateDirectories(base_ + "/a.txt/z"));
}

TEST_F(FolderTree, ExistsAnswersForFilesAndFolders) {
  EXPECT_TRUE(FileExists(base_ + "/a.txt"));
  // Despite its name, this asks whether anything exists at the path, be it a file or a folder.
  EXPECT_TRUE(DirectoryExists(base_ + "/a.txt"));
  EXPECT_TRUE(FileExists(base_ + "/sub/"));
  EXPECT_TRUE(DirectoryExists(base_ + "//sub"));
  EXPECT_FALSE(FileExists(base_ + "/missing"));
}

TEST_F(FolderTree, DirectorySizeCountsEveryLevel) {
  // The pattern *.* follows the Windows convention and also matches noext, which has no dot; the
  // sum is 4335.
  EXPECT_EQ(GetDirectorySize(base_, "*.*"), 10u + 20 + 5 + 300 + 4000);
  EXPECT_EQ(GetDirectorySize(base_ + "/", "*.txt"), 10u + 300 + 4000);
  EXPECT_EQ(GetDirectorySize(base_ + "/sub", "*.*"), 4300u);
  // A missing folder gives 0, the same as an empty one.
  EXPECT_EQ(GetDirectorySize(base_ + "/missing", "*.*"), 0u);
}

TEST_F(FolderTree, DeleteFilesInDirectoryLeavesSubFolders) {
  EXPECT_TRUE(DeleteFilesInDirectory(base_));
  EXPECT_FALSE(FileExists(base_ + "/a.txt"));
  EXPECT_FALSE(FileExists(base_ + "/noext"));
  EXPECT_TRUE(FileExists(base_ + "/sub/c.txt"));
  EXPECT_TRUE(FileExists(base_ + "/sub/deeper/d.txt"));
  // A folder that is not there counts as success here, whereas RemoveDirectoryTree returns false
  // for it.
  EXPECT_TRUE(DeleteFilesInDirectory(base_ + "/missing"));
}

TEST_F(FolderTree, DeleteDirectoryContentsKeepsTheFolders) {
  // Unlike DeleteFilesInDirectory, this empties the lower levels too; the folders themselves
  // remain.
  EXPECT_TRUE(DeleteDirectoryContents(base_));
  EXPECT_EQ(GetDirectorySize(base_, "*.*"), 0u);
  EXPECT_TRUE(IsFolder(base_ + "/sub/deeper"));
  EXPECT_TRUE(DeleteDirectoryContents(base_ + "/missing"));
}

TEST_F(FolderTree, RemoveDirectoryTreeRemovesEverything) {
  EXPECT_TRUE(RemoveDirectoryTree(base_));
  EXPECT_FALSE(FileExists(base_));
  EXPECT_FALSE(RemoveDirectoryTree(base_));
}

TEST_F(FolderTree, TreeHelpersDoNotFollowLinksOutOfTheTree) {
  const std::string outside = root_.path() + "/outside";
  ASSERT_TRUE(CreateDirectories(outside));
  WriteFile(outside + "/keep.txt", 7);
  ASSERT_EQ(symlink(outside.c_str(), (base_ + "/link").c_str()), 0);
  // The link itself has to go so that its folder can be removed, but what it points to must stay.
  EXPECT_TRUE(RemoveDirectoryTree(base_));
  EXPECT_TRUE(FileExists(outside + "/keep.txt"));
}

TEST_F(FolderTree, RemoveFileReportsFailureOnStandardOutput) {
  RemoveFile(base_ + "/a.txt");
  EXPECT_FALSE(FileExists(base_ + "/a.txt"));
  ::testing::internal::CaptureStdout();
  RemoveFile(base_ + "/missing.txt");
  std::string printed = ::testing::internal::GetCapturedStdout();
  // rfind with position 0 tests for a prefix without searching the rest of the text.
  EXPECT_EQ(printed.rfind("cannot delete file '" + base_ + "/missing.txt':\n", 0), 0u) << printed;
  // The prefix takes 35 characters besides base_, so a longer text than 40 means that a reason of
  // at least six characters follows.
  EXPECT_GT(printed.size(), base_.size() + 40);
}

}  // namespace
