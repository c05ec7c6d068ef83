// The feature-support table: for each classroom feature, the lowest version
// of each peer client that supports it, evaluated whenever the teacher's
// client announces itself. Each deliverable ships its own table as a
// resource and loads it into table_text(). UI thread only.
#pragma once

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
