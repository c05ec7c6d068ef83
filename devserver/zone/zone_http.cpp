// Test controls of the zone server on the HTTP side of the stand-in.
#include "server.h"
#include "util.h"
#include "zone/zone_server.h"

namespace devserver {
namespace {

void Answer(httplib::Response& res, const std::string& error) {
  if (!error.empty()) res.status = 400;
  Json::Value body;
  body["error"] = error;
  res.set_content(Json::FastWriter().write(body), "application/json");
}

ZoneServer* Zone(httplib::Response& res) {
  ZoneServer* zone = ZoneServer::Current();
  if (!zone) {
    res.status = 503;
    res.set_content("{\"error\":\"no zone server\"}", "application/json");
  }
  return zone;
}

void Register(httplib::Server& http, const ServerContext&) {
  // Body: the scenario as JSON lines; rooms whose script starts later play it.
  // "${BASE}" in a line becomes the stand-in's own address (the teacher's
  // chat pictures, data/zone/chat.jsonl).
  http.Post("/_test/zone/scenario", [](const httplib::Request& req, httplib::Response& res) {
    if (ZoneServer* zone = Zone(res)) Answer(res, zone->SetScenario(Replace(req.body, "${BASE}", BaseOf(req))));
  });
  // Body: one scenario line, played now into the room of member `uid`.
  http.Post("/_test/zone/act", [](const httplib::Request& req, httplib::Response& res) {
    if (ZoneServer* zone = Zone(res))
      Answer(res, zone->Act(ParamInt(req.get_param_value("uid"), 0), Replace(req.body, "${BASE}", BaseOf(req))));
  });
  // Cuts every connection of member `uid`.
  http.Post("/_test/zone/drop", [](const httplib::Request& req, httplib::Response& res) {
    if (ZoneServer* zone = Zone(res)) Answer(res, zone->Drop(ParamInt(req.get_param_value("uid"), 0)));
  });
  // Refuses the next `count` joins (default 1).
  http.Post("/_test/zone/refuse_join", [](const httplib::Request& req, httplib::Response& res) {
    if (ZoneServer* zone = Zone(res)) Answer(res, zone->RefuseJoins(ParamInt(req.get_param_value("count"), 1)));
  });
  http.Get("/_test/zone/received", [](const httplib::Request&, httplib::Response& res) {
    if (ZoneServer* zone = Zone(res)) res.set_content(zone->Received(), "application/json");
  });
}

ModuleRegistrar registrar("zone", &Register);

}  // namespace
}  // namespace devserver
