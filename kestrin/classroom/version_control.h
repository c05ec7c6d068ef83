// The feature-support table: for each classroom feature, the lowest version
// of each peer client that supports it, shipped as the program's resource
// "version_control.json" and evaluated whenever the teacher's client
// announces itself. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class VersionControl {
 public:
  VersionControl() = default;
  ~VersionControl();

  // Rebuilds the enabled features for a peer client. A table that does not
  // parse enables nothing; a feature entry of the wrong shape is skipped.
  void Parse(int app_id, int app_version);
  bool IsFeatureEnabled(int func_type) const;
  // In the order found; a feature may occur more than once.
  const std::vector<int>& enabled_features() const { return enabled_features_; }
  // The table's bytes as the resource holds them.
  std::string& table_text() { return table_text_; }

 private:
  std::vector<int> enabled_features_;
  std::string table_text_;
};

// 2000 for "version_control.json", 0 for any other name.
int FindResourceIdByName(const std::string& name);
// The resource of that id and type 256 in the program's own module: true
// only when it exists and is not empty. The data stays the module's.
bool LoadRawResource(int id, DWORD& size, const void*& data);
// The table's bytes; false, the text untouched, when the name is unknown or
// the resource missing or empty.
bool LoadVersionControlJson(std::string& text);
