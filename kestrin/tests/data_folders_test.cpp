// The cache clean-up's guard and deletion step on real folders.
#include "utils/data_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "common/path_util.h"
#include "common/string_util.h"
#include "testing/temp_data_root.h"
#include "web_browser/MainContext.h"

namespace {

// The slash at the end of sub matters to the callers, which append file names directly to the
// result.
std::string DataPath(const wchar_t* sub) { return WideToAnsi(GetUserDataPath(sub)); }

void Touch(const std::string& path) {
  CreateDirectories(GetParentPath(path));
  std::ofstream(path) << "x";
}

TEST(IsDataFolderPath, AcceptsOnlyExistingFoldersOfTheDataFolder) {
  testing_support::TempDataRoot root;
  // This folder exists inside the temporary root but beside the data folder, so it is refused for
  // its place and not for being absent. The missing folder is likewise spelled out by hand, while
  // the accepted ones come from DataPath.
  const std::string outside = root.path() + "/elsewhere";
  CreateDirectories(outside);
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {"", false},
      {root.path() + "/tvrjorvo_st/missing/", false},
      {outside, false},
      {DataPath(L"tvrjorvo_st/logs/"), true},
      {DataPath(L"tvrjorvo_st/Images/"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDataFolderPath(c.path), c.accepted) << c.path;
}

TEST(ClearDataFolder, RemovesTheTreeButKeepsFoldersInUse) {
  testing_support::TempDataRoot root;
  const std::string logs = DataPath(L"tvrjorvo_st/logs/");
  const std::string cefcache = DataPath(L"tvrjorvo_st/cefcache/");
  const std::string images = DataPath(L"tvrjorvo_st/Images/");
  const std::string outside = root.path() + "/elsewhere";
  Touch(logs + "{OLD-RUN}/tvrjorvo.txt");
  Touch(logs + "{THIS-RUN}/tvrjorvo.txt");
  Touch(logs + "stray.txt");
  Touch(cefcache + "Cookies");
  Touch(images + "a/b/c.png");
  Touch(outside + "/keep.txt");
  // One entry has no slash at the end and the other has one; both forms must protect their folder.
  const std::vector<std::string> in_use = {logs + "{THIS-RUN}", cefcache};

  // All four folders get the same list. The logs folder loses the old run and the stray file but
  // must itself stay, as it holds the run in use. The outside folder is not in the list, so only
  // the guard on its place keeps it.
  for (const std::string& folder : {logs, cefcache, images, outside}) ClearDataFolder(folder, in_use);
  EXPECT_TRUE(FileExists(logs + "{THIS-RUN}/tvrjorvo.txt"));
  EXPECT_FALSE(DirectoryExists(logs + "{OLD-RUN}"));
  EXPECT_FALSE(FileExists(logs + "stray.txt"));
  EXPECT_TRUE(FileExists(cefcache + "Cookies"));
  // With nothing in use below it, the folder itself goes too, not just its content.
  EXPECT_FALSE(DirectoryExists(images));
  EXPECT_TRUE(FileExists(outside + "/keep.txt"));

  // Once nothing is in use the rest goes too; a missing folder is skipped.
  for (const std::string& folder : {logs, cefcache, images}) ClearDataFolder(folder, {});
  EXPECT_FALSE(DirectoryExists(logs));
  EXPECT_FALSE(DirectoryExists(cefcache));
}

TEST(DataFoldersInUse, HoldTheRuntimeCacheOnlyWhileTheRuntimeRuns) {
  testing_support::TempDataRoot root;
  const std::string cefcache = DataPath(L"tvrjorvo_st/cefcache/");
  // Asks for a new list on each call and compares whole strings, so the slash at the end of the
  // path counts.
  auto has_cache = [&] {
    std::vector<std::string> in_use = DataFoldersInUse();
    return std::find(in_use.begin(), in_use.end(), cefcache) != in_use.end();
  };
  EXPECT_FALSE(has_cache());
  {
    // The inner block ends the context's life before the last check, which expects the cache
    // folder to be released again.
    client::MainContextImpl context(nullptr);
    EXPECT_TRUE(has_cache());
  }
  EXPECT_FALSE(has_cache());
}

}  // namespace
