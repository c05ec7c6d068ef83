// The trajectory endpoints of the canvas record uploader: course status,
// trajectory data, progress notices and the picture upload, under
// /trajectory (the uploader's base URL in the tests) so that they stay
// apart from the business module's answers. Keeps what it receives;
// scripted failures for the tests.
//
//   POST /_test/trajectory/course  {"course_id": "c", "course_status": 10}
//   POST /_test/trajectory/fail    {"path": "/trajectory/setTrajectoryData", "count": 5,
//                                   "status": 500, "body": "..."}
//   GET  /_test/trajectory/received  every request as {"path", "body", "cookie",
//                                    and for uploads "filename", "md5", "size"}
//   POST /_test/trajectory/clear
#include <json/json.h>

#include <map>
#include <mutex>
#include <string>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

// Answers four trajectory routes with fixed success replies, while tests script failures, set
// course statuses and read back what was sent. Each of the four handlers builds an entry and
// passes it to Receive, which records it and may answer with a scripted failure; only when that
// returns false does the handler form its own answer. The handlers share one State behind a mutex.
// Receive takes that mutex itself, so a caller must not already hold it.
struct Failure {
  long long count = 0;
  int status = 200;
  std::string body;
};

struct State {
  std::mutex mutex;
  // A course with no entry here is reported with status 20.
  std::map<std::string, int> course_status;
  // Keyed by request path. An entry whose count has run down to 0 stays in the map but no longer
  // answers.
  std::map<std::string, Failure> failures;
  Json::Value received{Json::arrayValue};
};

State& Shared() {
  static State state;
  return state;
}

bool ParseJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), value, &errors);
}

// Records the request; true (with the reply filled) when a scripted failure
// answers it.
bool Receive(const httplib::Request& req, httplib::Response& res, Json::Value entry) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  entry["path"] = req.path;
  entry["cookie"] = req.get_header_value("Cookie");
  // Recorded before the failure lookup, so requests that a scripted failure answers are listed
  // too.
  state.received.append(entry);
  auto it = state.failures.find(req.path);
  // With a count of 2, the first two requests leave 1 and then 0 and get the scripted reply; the
  // third returns false here and is handled normally.
  if (it == state.failures.end() || it->second.count <= 0) return false;
  --it->second.count;
  res.status = it->second.status;
  res.set_content(it->second.body, "application/json");
  return true;
}

void Accept(httplib::Response& res, const Json::Value& data) {
  Json::Value reply;
  reply["statusCode"] = 0;
  reply["msg"] = "";
  reply["data"] = data;
  res.set_content(ToJson(reply), "application/json");
}

void Register(httplib::Server& http, const ServerContext&) {
  http.Post("/trajectory/getCourseInfo", [](const httplib::Request& req, httplib::Response& res) {
    Json::Value body;
    // The result can be ignored: a body that is not an object gives an empty course below, and the
    // request is still recorded and answered.
    ParseJson(req.body, &body);
    Json::Value entry;
    entry["body"] = req.body;
    if (Receive(req, res, entry)) return;
    std::string course = body.isObject() ? body["course_id"].asString() : std::string();
    int status = 20;
    {
      // Receive has released the mutex by now, so it is locked again for the lookup; std::mutex is
      // not recursive, and one lock held across both would hang.
      std::lock_guard<std::mutex> lock(Shared().mutex);
      auto it = Shared().course_status.find(course);
      if (it != Shared().course_status.end()) status = it->second;
    }
    Json::Value data;
    data["course_id"] = course;
    data["course_status"] = status;
    Accept(res, data);
  });

  // Both routes keep the body as raw text without parsing it, so a malformed one is recorded and
  // accepted as well.
  for (const char* path : {"/trajectory/setTrajectoryData", "/trajectory/updateTrajectoryData"}) {
    http.Post(path, [](const httplib::Request& req, httplib::Response& res) {
      Json::Value entry;
      entry["body"] = req.body;
      if (Receive(req, res, entry)) return;
      Accept(res, Json::Value(Json::objectValue));
    });
  }

  http.Post("/trajectory/uploadPicture", [](const httplib::Request& req, httplib::Response& res) {
    Json::Value entry;
    // Stays empty when there is no "file" part, which is how the check below tells a missing file
    // from an empty one: zero bytes still have an MD5.
    std::string md5;
    if (req.has_file("file")) {
      const auto file = req.get_file_value("file");
      md5 = Md5Hex(file.content);
      entry["filename"] = file.filename;
      entry["md5"] = md5;
      entry["size"] = static_cast<Json::UInt64>(file.content.size());
    }
    // Comes before the missing-file check, so an upload without a file is recorded too and can use
    // up a scripted failure.
    if (Receive(req, res, entry)) return;
    if (md5.empty()) {
      res.status = 400;
      return;
    }
    Json::Value data;
    // Built from the content's hash, so the same picture gets the same URL whatever its file name.
    data["url"] = "http://127.0.0.1/pictures/" + md5 + ".png";
    Accept(res, data);
  });

  http.Post("/_test/trajectory/course", [](const httplib::Request& req, httplib::Response& res) {
    Json::Value body;
    if (!ParseJson(req.body, &body) || !body.isObject()) {
      res.status = 400;
      return;
    }
    std::lock_guard<std::mutex> lock(Shared().mutex);
    // Overwrites an earlier status for the course. A missing course_status reads as 0, not as the
    // default of 20.
    Shared().course_status[body["course_id"].asString()] = body["course_status"].asInt();
    res.set_content("{}", "application/json");
  });

  http.Post("/_test/trajectory/fail", [](const httplib::Request& req, httplib::Response& res) {
    Json::Value body;
    if (!ParseJson(req.body, &body) || !body.isObject()) {
      res.status = 400;
      return;
    }
    Failure failure;
    // A missing count reads as 0, which leaves the path without failures.
    failure.count = body["count"].asInt64();
    failure.status = body.get("status", 200).asInt();
    failure.body = body.get("body", "").asString();
    std::lock_guard<std::mutex> lock(Shared().mutex);
    // Replaces the path's earlier script instead of adding to its count. The path has to equal the
    // request's path exactly to match in Receive.
    Shared().failures[body["path"].asString()] = failure;
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/trajectory/received", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    res.set_content(ToJson(Shared().received), "application/json");
  });

  http.Post("/_test/trajectory/clear", [](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(Shared().mutex);
    // An explicit array, because a default Json::Value is null and the received list would then
    // read as null instead of [].
    Shared().received = Json::Value(Json::arrayValue);
    Shared().failures.clear();
    Shared().course_status.clear();
    res.set_content("{}", "application/json");
  });
}

ModuleRegistrar registrar("trajectory", &Register);

}  // namespace
}  // namespace devserver
