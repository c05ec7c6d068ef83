// What the stand-in's pages heard from their host, kept per page id in
// arrival order: the courseware player (www/classroom/player.html) posts
// each call of its window.zbl_bridge.sendMessage as the JSON text of the
// call's arguments, the pre-class test (www/browser/pretest.html) its
// loads and the host's calls.
//
//   POST /_test/player/scripts?id=ID   one call (the body), from the page
//   GET  /_test/player/scripts?id=ID   {"scripts": [text, ...]}
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

constexpr size_t kMaxCalls = 10000;

struct State {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> calls;
};

State& Shared() {
  static State state;
  return state;
}

void Register(httplib::Server& http, const ServerContext&) {
  State& state = Shared();

  http.Post("/_test/player/scripts", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    std::vector<std::string>& calls = state.calls[req.get_param_value("id")];
    if (calls.size() < kMaxCalls) calls.push_back(req.body);
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/player/scripts", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value reply;
    reply["scripts"] = Json::Value(Json::arrayValue);
    auto it = state.calls.find(req.get_param_value("id"));
    if (it != state.calls.end())
      for (const std::string& call : it->second) reply["scripts"].append(call);
    res.set_content(ToJson(reply), "application/json");
  });
}

ModuleRegistrar registrar("player", &Register);

}  // namespace
}  // namespace devserver
