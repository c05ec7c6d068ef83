#pragma once

#include <set>
#include <string>

// Files of one download folder that finished downloading, kept in
// "hlp.xml" there. Used on its owner window's thread only.
class DownloadRecord {
 public:
  // Adds the names the folder's record holds; writes a fresh record when
  // it cannot be read.
  void Load(const std::string& folder);
  bool IsDone(const std::string& name) const;
  // Adds the name and rewrites the record.
  void MarkDone(const std::string& name);
  void Save();

 private:
  std::set<std::string> done;
  std::wstring record_path;
};
