/*
 * Matches a JSON table against a peer's application id and version and keeps the function types
 * that peer supports. The table text must be filled in before Parse; IsFeatureEnabled then
 * searches the result of the latest Parse.
 */
#include "common/version_control.h"

#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <cstdint>

#include "common/JsonRead.h"

VersionControl::~VersionControl() = default;

void VersionControl::Parse(int app_id, int app_version) {
  // Cleared before parsing, so a bad table cannot leave the previous peer's features enabled.
  enabled_features_.clear();
  Json::Value table;
  if (!json_read::Parse(table_text_, &table) || !table.isArray()) {
    LOG(WARNING) << "feature-support table is not a JSON array: nothing is supported";
    return;
  }
  for (const Json::Value& feature : table) {
    int func_type = 0;
    std::string feature_desc;
    if (!feature.isObject() || !json_read::Int(feature, "funcType", &func_type) ||
        !json_read::Text(feature, "desc", &feature_desc) || !feature["support"].isArray()) {
      continue;
    }
    for (const Json::Value& entry : feature["support"]) {
      int entry_app_id = 0;
      int64_t entry_version = 0;
      std::string entry_desc;
      if (!entry.isObject() || !json_read::Int(entry, "appId", &entry_app_id) ||
          !json_read::Int64(entry, "appVersion", &entry_version) || !json_read::Text(entry, "desc", &entry_desc)) {
        continue;
      }
      // The entry's version is a minimum: 5 accepts peers 5 and 6 but not 4. Comparing in 64 bits
      // keeps large table values from wrapping.
      if (entry_app_id == app_id && entry_version <= static_cast<int64_t>(app_version)) {
        LOG(INFO) << entry_desc << "support: " << feature_desc;
        enabled_features_.push_back(func_type);
      }
    }
  }
}

bool VersionControl::IsFeatureEnabled(int func_type) const {
  return std::find(enabled_features_.begin(), enabled_features_.end(), func_type) != enabled_features_.end();
}
