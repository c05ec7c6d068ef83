// What a courseware page is told of its snapshots, by both programs'
// snapshot tools: HANDLE_SCREENSHOT with the collected pictures or with
// the one picture of an answer at once.
#pragma once

#include <string>
#include <vector>

#include "common/json_writer.h"

struct SnapshotResult {
  int operation;    // 3 insert now, 4 insert new
  std::string url;  // UTF-8
};

// An array of {"operate": operation - 2, "url": …} in the given order, or
// null when there are none.
inline std::string SnapshotResultsJson(const std::vector<SnapshotResult>& results) {
  if (results.empty()) return "null";
  std::string json = "[";
  for (size_t i = 0; i < results.size(); ++i) {
    json += (i ? ",{\"operate\":" : "{\"operate\":") + std::to_string(results[i].operation - 2) +
            ",\"url\":" + JsonStringLiteral(results[i].url) + "}";
  }
  return json + "]";
}

inline std::string SnapshotUrlJson(const std::string& url) { return "{\"url\":" + JsonStringLiteral(url) + "}"; }

// Texts are UTF-8 already: the system code page is.
inline std::string SnapshotAnswerScript(const std::string& json) {
  return "window.zbl_bridge.sendMessage('HANDLE_SCREENSHOT'," + json + ")";
}
