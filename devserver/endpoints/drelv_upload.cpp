// The upload SDK's log upload endpoint: one multipart post per file, the
// identification travelling as X-... headers. Kept in memory and under
// <store>/drelv/ for the tests.
#include <deque>
#include <filesystem>
#include <mutex>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

struct Reply {
  int status = 200;
  std::string body;
};

struct State {
  std::mutex mutex;
  Json::Value received{Json::arrayValue};
  std::deque<Reply> replies;  // queued replies for the next posts
  std::string folder;
};

State& Shared() {
  static State state;
  return state;
}

bool IsIdentificationHeader(const std::string& name) {
  return name.size() > 2 && (name[0] == 'X' || name[0] == 'x') && name[1] == '-';
}

void Register(httplib::Server& http, const ServerContext& context) {
  State& state = Shared();
  state.folder = context.store + "/drelv";
  std::filesystem::create_directories(state.folder);

  http.Post("/sdkLogUpload", [&state](const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data() || !req.has_file("file")) {
      res.status = 400;
      res.set_content("{\"code\":400,\"msg\":\"multipart with a file expected\"}", "application/json");
      return;
    }
    Json::Value headers(Json::objectValue);
    for (const auto& header : req.headers) {
      if (IsIdentificationHeader(header.first) || header.first == "Forward-Service-Name")
        headers[header.first] = header.second;
    }
    auto file = req.get_file_value("file");
    Json::Value entry;
    entry["headers"] = headers;
    entry["file_name"] = file.filename;
    entry["size"] = static_cast<Json::UInt64>(file.content.size());

    std::lock_guard<std::mutex> lock(state.mutex);
    Reply reply{200, "{\"code\":0,\"msg\":\"ok\"}"};
    if (!state.replies.empty()) {
      reply = state.replies.front();
      state.replies.pop_front();
    }
    // A refused post is not kept: the sender will try it again.
    if (reply.status == 200) {
      std::string stored = std::to_string(state.received.size()) + "_" +
                           (IsPlainName(file.filename) ? file.filename : std::string("unnamed"));
      WriteFile(state.folder + "/" + stored, file.content);
      entry["stored"] = stored;
      entry["reply"] = reply.body;
      state.received.append(entry);
    }
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  });

  // Body = the reply text for the next `count` posts (default 1), with the
  // HTTP status `status` (default 200).
  http.Post("/_test/drelv/reply", [&state](const httplib::Request& req, httplib::Response& res) {
    long long count = ParamInt(req.get_param_value("count"), 1);
    int status = static_cast<int>(ParamInt(req.get_param_value("status"), 200));
    std::lock_guard<std::mutex> lock(state.mutex);
    for (long long i = 0; i < count; ++i) state.replies.push_back(Reply{status, req.body});
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/drelv/received", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    res.set_content(ToJson(state.received), "application/json");
  });
}

ModuleRegistrar registrar("drelv_upload", &Register);

}  // namespace
}  // namespace devserver
