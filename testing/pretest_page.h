// The stand-in's pre-class test page (www/browser/pretest.html) as the
// classroom tests drive it: its address, what it recorded of its loads and
// the host's calls, and the bodies of the test commands.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/devserver_fixture.h"

namespace pretest_page {

inline std::string Page(const testing_support::DevServer& server, const std::string& query) {
  return server.base_url() + "/www/browser/pretest.html?" + query;
}

// What the page with this id recorded: {"call", "arg"} in order.
inline std::vector<Json::Value> PageCalls(const testing_support::DevServer& server, const std::string& id) {
  std::string body;
  server.Get("/_test/player/scripts?id=" + id, &body);
  const Json::Value root = kavmo_test::ParseJson(body);
  std::vector<Json::Value> out;
  for (const Json::Value& call : root["scripts"]) out.push_back(kavmo_test::ParseJson(call.asString()));
  return out;
}

// {"action": "PreTest", "cmd": cmd} with one more member when named.
inline Json::Value PreTest(int cmd, const char* member = nullptr, const std::string& value = std::string()) {
  Json::Value body;
  body["action"] = "PreTest";
  body["cmd"] = cmd;
  if (member) body[member] = value;
  return body;
}

// The student's 901 of a command without members, as the zone server logs it.
inline std::string StudentSent(int cmd) {
  return "{\"MsgType\":901,\"body\":{\"action\":\"PreTest\",\"cmd\":" + std::to_string(cmd) + "}}\n";
}

}  // namespace pretest_page
