// The homework window's wrong-answer analysis page: any course page path
// followed by "/history/correctHomework" serves www/homework/analysis.html,
// whose "send_report" answer a test sets beforehand.
//
//   GET  <path>/history/correctHomework?...  the page
//   POST /_test/homework/report_answer       {"type", "code", "message"} the
//                                            page notifies; an empty body
//                                            restores type 1, code 0
//   GET  /_test/homework/report_answer       the answer set
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

const char kSent[] = "{\"code\":0,\"message\":\"\",\"type\":1}";

struct State {
  std::mutex mutex;
  std::string answer = kSent;
};

void Register(httplib::Server& http, const ServerContext& context) {
  static State state;
  const std::string page = context.root + "/www/homework/analysis.html";

  http.Get(R"((/.*)?/history/correctHomework)", [page](const httplib::Request&, httplib::Response& res) {
    std::ifstream in(page, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    res.set_content(text.str(), "text/html; charset=utf-8");
  });

  http.Post("/_test/homework/report_answer", [](const httplib::Request& req, httplib::Response& res) {
    Json::Value answer;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(req.body);
    if (!req.body.empty() && (!Json::parseFromStream(builder, in, &answer, &errors) || !answer.isObject())) {
      res.status = 400;
      return;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    state.answer = req.body.empty() ? std::string(kSent) : ToJson(answer);
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/homework/report_answer", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    res.set_content(state.answer, "application/json");
  });
}

ModuleRegistrar registrar("homework", &Register);

}  // namespace
}  // namespace devserver
