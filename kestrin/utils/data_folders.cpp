/*
 * Empties a data folder but spares the folders still in use. DataFoldersInUse lists those, and
 * ClearDataFolder checks the path, normalises both sides and starts RemoveTreeExcept, which
 * deletes whole branches and goes down only into those that hold a folder to keep.
 */
#include "utils/data_folders.h"

#include <glog/logging.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "LogHelper.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "web_browser/MainContext.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& folder, const std::string& inner) {
  // The "/" after the prefix rules out siblings: "a/log" contains "a/log/1" but not "a/logs". A
  // folder does not contain itself.
  return inner.size() > folder.size() && inner.compare(0, folder.size(), folder) == 0 && inner[folder.size()] == '/';
}

// `folder` and `keep` are normalised.
void RemoveTreeExcept(const std::string& folder, const std::vector<std::string>& keep) {
  if (std::find(keep.begin(), keep.end(), folder) != keep.end()) return;
  if (std::none_of(keep.begin(), keep.end(), [&](const std::string& k) { return Contains(folder, k); })) {
    RemoveDirectoryTree(folder);
    return;
  }
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string child = folder + "/" + it->path().filename().string();
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a folder is removed as a link and its
    // target is not entered.
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
      RemoveTreeExcept(child, keep);
    } else {
      std::error_code remove_ec;
      fs::remove(child, remove_ec);
    }
  }
}

}  // namespace

bool IsDataFolderPath(const std::string& path) {
  return !path.empty() && DirectoryExists(path) && path.find("tvrjorvo") != std::string::npos;
}

std::vector<std::string> DataFoldersInUse() {
  std::vector<std::string> in_use;
  const LogHelper& logs = LogHelper::Instance();
  if (!logs.RunId().empty()) in_use.push_back(logs.RunFolder());
  // The context lives from before the runtime starts until after it is shut down.
  if (client::MainContext::Get()) in_use.push_back(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/cefcache/")));
  return in_use;
}

void ClearDataFolder(const std::string& path, const std::vector<std::string>& in_use) {
  LOG(INFO) << path;
  if (!IsDataFolderPath(path)) return;
  LOG(INFO) << "deleting...";
  std::vector<std::string> keep;
  // Paths are compared as text, so kept folders need the same normal form as the folder being
  // cleared.
  for (const std::string& folder : in_use) keep.push_back(NormalizePath(folder));
  RemoveTreeExcept(NormalizePath(path), keep);
}
