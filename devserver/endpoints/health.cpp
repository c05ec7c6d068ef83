/*
 * Answers GET /health with a constant JSON body, using neither shared state nor the server
 * context.
 */
#include "server.h"

namespace devserver {
namespace {

void Register(httplib::Server& http, const ServerContext&) {
  http.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"status\":\"ok\"}", "application/json");
  });
}

ModuleRegistrar registrar("health", &Register);

}  // namespace
}  // namespace devserver
