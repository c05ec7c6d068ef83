// Moved beside the other test helpers; the classroom library's tests use it too.
#pragma once

#include <string>
#include <vector>

#include "testing/report_test_support.h"

namespace report_test {

// The program's analytics events of that name the stand-in received, as
// parsed bodies, in order.
inline std::vector<Json::Value> ProgramEvents(const testing_support::DevServer& server, const std::string& name) {
  std::vector<Json::Value> found;
  const Json::Value all = GetJson(server, "/_test/analytics/events");
  for (const Json::Value& e : all["events"]) {
    Json::Value body;
    if (json_read::Parse(e["body"].asString(), &body) && body["event_name"].asString() == "pc.1v1.fdstudent." + name)
      found.push_back(body);
  }
  return found;
}

}  // namespace report_test
