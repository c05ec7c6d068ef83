// The uploader's log upload endpoint: multipart posts, kept in memory and
// under <store>/devlog/ for the tests.
#include <deque>
#include <filesystem>
#include <mutex>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

// The mutex guards received and replies, which the handlers change while the server runs. The
// folder is set before the routes are added and only read afterwards.
struct State {
  std::mutex mutex;
  Json::Value received{Json::arrayValue};
  std::deque<std::string> replies;  // queued replies for the next posts
  std::string folder;
};

// The static outlives Register, so the handlers can go on using the reference they capture.
State& Shared() {
  static State state;
  return state;
}

void Register(httplib::Server& http, const ServerContext& context) {
  State& state = Shared();
  state.folder = context.store + "/devlog";
  std::filesystem::create_directories(state.folder);

  http.Post("/devLogUpload", [&state](const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data() || !req.has_file("file")) {
      res.status = 400;
      res.set_content("{\"statusCode\":400,\"msg\":\"multipart with a file expected\"}", "application/json");
      return;
    }
    Json::Value entry;
    Json::Value fields(Json::objectValue);
    for (const auto& item : req.files) {
      // The file's content goes to disk, so only the other parts are listed here. If a part name
      // repeats, the last one wins.
      if (item.first == "file") continue;
      fields[item.first] = item.second.content;
    }
    auto file = req.get_file_value("file");
    entry["fields"] = fields;
    entry["file_name"] = file.filename;
    entry["size"] = static_cast<Json::UInt64>(file.content.size());

    // Held from picking the number to appending the entry, so two posts at once cannot get the
    // same stored name.
    std::lock_guard<std::mutex> lock(state.mutex);
    // The number of entries kept so far makes names unique: two posts of a.log become 0_a.log and
    // 1_a.log. A third with a name that IsPlainName refuses becomes 2_unnamed, while file_name
    // still shows what was sent.
    std::string stored = std::to_string(state.received.size()) + "_" +
                         (IsPlainName(file.filename) ? file.filename : std::string("unnamed"));
    WriteFile(state.folder + "/" + stored, file.content);
    entry["stored"] = stored;
    state.received.append(entry);
    std::string reply = "{\"statusCode\":0,\"msg\":\"ok\"}";
    // The entry is already kept by now, so a queued reply changes only the answer's text.
    if (!state.replies.empty()) {
      reply = state.replies.front();
      state.replies.pop_front();
    }
    res.set_content(reply, "application/json");
  });

  // Body = the reply text for the next `count` posts (default 1).
  http.Post("/_test/devlog/reply", [&state](const httplib::Request& req, httplib::Response& res) {
    long long count = ParamInt(req.get_param_value("count"), 1);
    std::lock_guard<std::mutex> lock(state.mutex);
    // Adds behind replies still waiting; a count of 0 or less queues nothing.
    for (long long i = 0; i < count; ++i) state.replies.push_back(req.body);
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/devlog/received", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    res.set_content(ToJson(state.received), "application/json");
  });
}

ModuleRegistrar registrar("log_upload", &Register);

}  // namespace
}  // namespace devserver
