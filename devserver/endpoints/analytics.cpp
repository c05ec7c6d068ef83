// The analytics endpoint, the customer-service report and the outside
// address echo. Analytics events and reports are kept in memory for the
// tests; a path that holds its request until released plays an endpoint
// that hangs, and a script of behaviours plays a flaky report service.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sstream>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

constexpr auto kMaxHold = std::chrono::seconds(30);
// Longer than the report's three-second limit.
constexpr auto kReportStall = std::chrono::milliseconds(4000);

struct State {
  std::mutex mutex;
  std::condition_variable released_cv;
  long long release_generation = 0;
  Json::Value events{Json::arrayValue};
  long long held = 0;  // requests that reached the hanging path
  Json::Value reports{Json::arrayValue};
  std::deque<std::string> plan;  // behaviours of the next reports
  std::string refuse_msg = "refused";
};

State& Shared() {
  static State state;
  return state;
}

bool ParseJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, out, &errors);
}

Json::Value Headers(const httplib::Request& req) {
  Json::Value headers(Json::arrayValue);
  for (const auto& header : req.headers) {
    Json::Value pair(Json::arrayValue);
    pair.append(header.first);
    pair.append(header.second);
    headers.append(pair);
  }
  return headers;
}

// Waits until the next release or the hold limit, whichever comes first.
void Hold(State& state, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit) {
  long long generation = state.release_generation;
  state.released_cv.wait_for(lock, limit, [&] { return state.release_generation != generation; });
}

void Register(httplib::Server& http, const ServerContext& context) {
  State& state = Shared();
  RequestLog* log = context.log;

  http.Post("/event", [&state](const httplib::Request& req, httplib::Response& res) {
    Json::Value entry;
    entry["body"] = req.body;
    entry["content_type"] = req.get_header_value("Content-Type");
    entry["n"] = req.get_param_value("n");  // lets a test tell its addresses apart
    std::lock_guard<std::mutex> lock(state.mutex);
    state.events.append(entry);
    res.set_content("{\"code\":0}", "application/json");
  });

  http.Post("/_test/analytics/hang", [&state](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(state.mutex);
    ++state.held;
    Json::Value entry;
    entry["body"] = req.body;
    entry["held"] = true;
    state.events.append(entry);
    Hold(state, lock, kMaxHold);
    res.set_content("{\"code\":0}", "application/json");
  });

  // Ends every held request (analytics and report stalls).
  http.Post("/_test/analytics/release", [&state](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      ++state.release_generation;
    }
    state.released_cv.notify_all();
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/analytics/events", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value reply;
    reply["events"] = state.events;
    reply["held"] = static_cast<Json::Int64>(state.held);
    res.set_content(ToJson(reply), "application/json");
  });

  http.Post("/setCustomerService", [&state, log](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(state.mutex);
    Json::Value entry;
    entry["body"] = req.body;
    entry["headers"] = Headers(req);
    state.reports.append(entry);
    std::string behaviour = "ok";
    if (!state.plan.empty()) {
      behaviour = state.plan.front();
      state.plan.pop_front();
    }
    // The profile holds a phone number: only its size is logged.
    if (log) log->Write("customer service report bytes=" + std::to_string(req.body.size()) + " as " + behaviour);
    if (behaviour == "stall") {
      Hold(state, lock, kReportStall);
    } else if (behaviour == "not_json") {
      res.set_content("<html>busy</html>", "text/html");
      return;
    } else if (behaviour == "refuse") {
      Json::Value reply;
      reply["success"] = false;
      reply["msg"] = state.refuse_msg;
      res.set_content(ToJson(reply), "application/json");
      return;
    }
    Json::Value body;
    bool object = ParseJson(req.body, &body) && body.isObject();
    Json::Value reply;
    reply["success"] = object;
    reply["msg"] = object ? "ok" : "not a JSON object";
    res.set_content(ToJson(reply), "application/json");
  });

  // plan: comma-separated behaviours of the next reports, each "ok",
  // "stall" (no answer within the report's limit), "not_json" or "refuse"
  // (success false with msg).
  http.Post("/_test/customer_service/script", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.plan.clear();
    std::istringstream in(req.get_param_value("plan"));
    std::string step;
    while (std::getline(in, step, ',')) {
      if (!step.empty()) state.plan.push_back(step);
    }
    if (req.has_param("msg")) state.refuse_msg = req.get_param_value("msg");
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/customer_service/reports", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value reply;
    reply["reports"] = state.reports;
    res.set_content(ToJson(reply), "application/json");
  });

  // The outside-address echo: the caller's address as the service sees it.
  http.Get("/ip", [](const httplib::Request& req, httplib::Response& res) {
    Json::Value reply;
    reply["origin"] = req.remote_addr;
    res.set_content(ToJson(reply), "application/json");
  });
  http.Get("/_test/ip/not_json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>no</html>", "text/html");
  });
  http.Get("/_test/ip/no_origin", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"address\":\"10.0.0.1\"}", "application/json");
  });
  // Valid JSON, but past the 1023 bytes a client keeps.
  http.Get("/_test/ip/long", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"pad\":\"" + std::string(1100, 'x') + "\",\"origin\":\"10.0.0.2\"}", "application/json");
  });
  http.Get("/_test/ip/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/json");
  });
}

ModuleRegistrar registrar("analytics", &Register);

}  // namespace
}  // namespace devserver
