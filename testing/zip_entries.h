// The entries of a zip archive as the tests read them back (minizip): name
// -> content, in one map. Link PkgConfig::MINIZIP.
#pragma once

#include <minizip/unzip.h>

#include <map>
#include <string>

namespace testing_support {

inline std::map<std::string, std::string> ZipEntries(const std::string& path) {
  std::map<std::string, std::string> entries;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[256];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    std::string content(info.uncompressed_size, '\0');
    unzOpenCurrentFile(zip);
    if (!content.empty()) unzReadCurrentFile(zip, &content[0], static_cast<unsigned>(content.size()));
    unzCloseCurrentFile(zip);
    entries[name] = content;
  }
  unzClose(zip);
  return entries;
}

}  // namespace testing_support
