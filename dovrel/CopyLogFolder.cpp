/*
 * Copies the regular files of one folder, without descending into subfolders, and marks each
 * copy's name with the tick count. Filesystem errors arrive as error codes, so one bad file is
 * logged and the loop goes on.
 */
#include "CopyLogFolder.h"

#include <glog/logging.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>

std::string BackupName(const std::string& name, unsigned long tick) {
  // Only the name's own dots count: the folders above may have some too.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::string();
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%lu_v2", tick);
  // The suffix goes in front of the last dot, so the extension survives; ".log" with tick 5 gives
  // "_5_v2.log".
  return name.substr(0, dot) + suffix + name.substr(dot);
}

void CopyLogFolder(const std::string& source, const std::string& destination) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) {
    LOG(WARNING) << "copy failed !!!!!!!!" << source << "error " << error.value();
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string source_path = source + "/" + name;
    // Links (a logger's "latest file" pointers) are not logs of their own.
    std::error_code kind_error;
    // The link test is needed because is_regular_file follows links and would accept one that
    // points to a file.
    if (it->is_symlink(kind_error) || !it->is_regular_file(kind_error)) continue;
    const std::string target_name = BackupName(name, GetTickCount());
    if (target_name.empty()) continue;
    const std::string target_path = destination + "/" + target_name;
    LOG(INFO) << " src : " << source_path << " dst: " << target_path;
    std::error_code copy_error;
    fs::copy_file(source_path, target_path, fs::copy_options::overwrite_existing, copy_error);
    if (copy_error) LOG(WARNING) << "copy failed !!!!!!!!" << source_path << "error " << copy_error.value();
  }
  // A failed increment turns the iterator into the end iterator, so a broken listing leaves the
  // loop normally and shows up here.
  if (error) LOG(WARNING) << "copy failed !!!!!!!!" << source << "error " << error.value();
}
