// The quality-tracking endpoint: stores every event it accepts, in memory
// and as lines of <store>/tracking/events.jsonl.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

// Takes JSON objects posted to one route, keeps them, and lets a test refuse some posts or read
// back what was kept. Register prepares the shared State before adding the routes, and each
// handler holds its mutex while it works on that state.
struct State {
  std::mutex mutex;
  Json::Value events{Json::arrayValue};
  long long attempts = 0;
  long long fail_next = 0;
  std::string file;
};

State& Shared() {
  static State state;
  return state;
}

void Register(httplib::Server& http, const ServerContext& context) {
  State& state = Shared();
  std::filesystem::create_directories(context.store + "/tracking");
  state.file = context.store + "/tracking/events.jsonl";

  http.Post("/tracking", [&state](const httplib::Request& req, httplib::Response& res) {
    Json::Value event;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(req.body);
    std::lock_guard<std::mutex> lock(state.mutex);
    // Counted ahead of both refusals, so with two failures set, three good posts leave attempts at
    // 3 and one stored event.
    ++state.attempts;
    // Runs before parsing, so a malformed body also uses up one failure. The refusal shows in the
    // body's code.
    if (state.fail_next > 0) {
      --state.fail_next;
      res.set_content("{\"code\":1,\"msg\":\"try again\"}", "application/json");
      return;
    }
    if (!Json::parseFromStream(builder, in, &event, &errors) || !event.isObject()) {
      res.set_content("{\"code\":2,\"msg\":\"not a JSON object\"}", "application/json");
      return;
    }
    state.events.append(event);
    // The temporary stream closes at the end of this statement, so the line is flushed before the
    // handler returns.
    std::ofstream(state.file, std::ios::app) << req.body << "\n";
    res.set_content("{\"code\":0,\"msg\":\"ok\"}", "application/json");
  });

  // Refuse the next `count` events (default 1) with a non-zero code.
  http.Post("/_test/tracking/fail", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    // Replaces what is left of an earlier count; 0 ends the refusals.
    state.fail_next = ParamInt(req.get_param_value("count"), 1);
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/tracking/events", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value reply;
    reply["attempts"] = static_cast<Json::Int64>(state.attempts);
    reply["events"] = state.events;
    res.set_content(ToJson(reply), "application/json");
  });
}

ModuleRegistrar registrar("tracking", &Register);

}  // namespace
}  // namespace devserver
