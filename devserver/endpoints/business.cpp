// The business API of the main program: sign-in, init data, the version
// check and every other request path, answered from the fixtures in
// <root>/business/, plus paths that misbehave on purpose (a stall, a 500
// with HTML, a reply that is not JSON, a failure status) and a switch that
// makes any path misbehave for a test. Every request is kept in memory for
// the tests and logged with its secrets masked.
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "endpoints/replay_packages.h"
#include "server.h"
#include "util.h"

namespace devserver {
namespace {

constexpr long long kMaxStallMs = 30000;

struct State {
  std::mutex mutex;
  Json::Value received{Json::arrayValue};
  std::set<std::string> sessions;
  Json::Value accounts{Json::arrayValue};
  std::string init_data;  // with ${BASE} still in it
  Json::Value check_version;
  Json::Value replies{Json::objectValue};  // path -> "data" object, ${BASE} still in it
  std::map<std::string, std::string> tmp_data;
  std::map<std::string, std::string> uploads;  // MD5 -> the uploaded file
  // Chosen by /_test/business/fail: path -> how to fail and how often.
  struct Failure {
    std::string mode;
    long long remaining = -1;  // -1: until cleared
    long long stall_ms = 0;
    std::string reply;  // mode "reply": this text as the answer
  };
  std::map<std::string, Failure> failures;
};

State& Shared() {
  static State state;
  return state;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ParseJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, out, &errors);
}

std::string NewSessionValue() {
  static std::mutex mutex;
  static std::random_device device;
  std::lock_guard<std::mutex> lock(mutex);
  static const char kHex[] = "0123456789abcdef";
  std::string value;
  for (int i = 0; i < 32; ++i) value.push_back(kHex[device() & 15]);
  return value;
}

// The value of the tavrin_session cookie among every Cookie header.
std::string SessionOf(const httplib::Request& req) {
  std::string found;
  auto range = req.headers.equal_range("Cookie");
  for (auto it = range.first; it != range.second; ++it) {
    std::istringstream in(it->second);
    std::string pair;
    while (std::getline(in, pair, ';')) {
      size_t start = pair.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      pair = pair.substr(start);
      if (pair.compare(0, 15, "tavrin_session=") == 0) found = pair.substr(15);
    }
  }
  return found;
}

bool IsSecretKey(const std::string& key) {
  for (const char* secret : {"passwd", "phone_no", "iphone", "password", "token"})
    if (key == secret) return true;
  return false;
}

void MaskSecrets(Json::Value* value) {
  if (value->isObject()) {
    for (const auto& key : value->getMemberNames()) {
      if (IsSecretKey(key)) {
        (*value)[key] = "***";
      } else {
        MaskSecrets(&(*value)[key]);
      }
    }
  } else if (value->isArray()) {
    for (auto& item : *value) MaskSecrets(&item);
  }
}

// Secrets at any depth of a JSON body and in form fields.
std::string MaskedBody(const httplib::Request& req) {
  Json::Value value;
  if (ParseJson(req.body, &value) && (value.isObject() || value.isArray())) {
    MaskSecrets(&value);
    return ToJson(value);
  }
  if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == 0) {
    std::string out;
    std::istringstream in(req.body);
    std::string field;
    while (std::getline(in, field, '&')) {
      std::string key = httplib::detail::decode_url(field.substr(0, field.find('=')), true);
      if (!out.empty()) out += '&';
      out += IsSecretKey(key) ? field.substr(0, field.find('=')) + "=***" : field;
    }
    return out;
  }
  return req.body;
}

// Whether the bytes are well-formed UTF-8 (JSON text can carry only that).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

void Keep(State& state, const ServerContext& context, const httplib::Request& req) {
  Json::Value entry;
  entry["method"] = req.method;
  entry["path"] = req.path;
  // A binary upload (a JPEG) is kept by its size: its bytes would spoil
  // the JSON of every later read of the requests.
  if (IsUtf8(req.body)) {
    entry["body"] = req.body;
  } else {
    entry["body"] = "";
    entry["body_size"] = static_cast<Json::UInt64>(req.body.size());
  }
  Json::Value headers(Json::arrayValue);
  for (const auto& header : req.headers) {
    Json::Value pair(Json::arrayValue);
    pair.append(header.first);
    pair.append(header.second);
    headers.append(pair);
  }
  entry["headers"] = headers;
  // A multipart body's parts: the fields' text, the files' names and
  // digests (the digest names the stored upload).
  for (const auto& file : req.files) {
    Json::Value part;
    part["name"] = file.second.name;
    part["filename"] = file.second.filename;
    part["size"] = static_cast<Json::UInt64>(file.second.content.size());
    if (file.second.filename.empty() && IsUtf8(file.second.content)) part["content"] = file.second.content;
    else part["md5"] = Md5Hex(file.second.content);
    entry["files"].append(part);
  }
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.received.append(entry);
  }
  if (context.log) context.log->Write("business " + req.path + " body=" + MaskedBody(req));
}

void Reply(httplib::Response& res, const Json::Value& value) { res.set_content(ToJson(value), "application/json"); }

Json::Value Failure(int status_code, const std::string& msg) {
  Json::Value reply;
  reply["success"] = false;
  reply["statusCode"] = status_code;
  reply["msg"] = msg;
  return reply;
}

Json::Value Success(const Json::Value& data) {
  Json::Value reply;
  reply["success"] = true;
  reply["statusCode"] = 0;
  reply["msg"] = "";
  reply["data"] = data;
  return reply;
}

// Answers with the failure a test chose for this path; false when none.
bool Misbehave(State& state, const httplib::Request& req, httplib::Response& res) {
  State::Failure failure;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.failures.find(req.path);
    if (it == state.failures.end()) return false;
    failure = it->second;
    if (it->second.remaining > 0 && --it->second.remaining == 0) state.failures.erase(it);
  }
  if (failure.mode == "not_json") {
    res.set_content("this is not JSON", "text/plain");
  } else if (failure.mode == "error500") {
    res.status = 500;
    res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
  } else if (failure.mode == "reply") {
    res.set_content(failure.reply, "application/json");
  } else if (failure.mode == "stall") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(failure.stall_ms, kMaxStallMs)));
    Reply(res, Failure(0, "late"));
  } else {
    Reply(res, Failure(1, "服务繁忙"));
  }
  return true;
}

// The fixture's "data" object of a path (the request's by default) with the
// stand-in's own address in it.
Json::Value FixtureData(State& state, const httplib::Request& req, std::string path = std::string()) {
  if (path.empty()) path = req.path;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.replies.isMember(path)) return Json::Value(Json::objectValue);
    text = ToJson(state.replies[path]);
  }
  Json::Value data;
  ParseJson(Replace(text, "${BASE}", BaseOf(req)), &data);
  return data;
}

// A JSON body as an object; an empty object for anything else.
Json::Value BodyObject(const httplib::Request& req) {
  Json::Value body;
  if (!ParseJson(req.body, &body) || !body.isObject()) return Json::Value(Json::objectValue);
  return body;
}

// What an upload received, and where the file would now be found.
Json::Value UploadData(const httplib::Request& req) {
  Json::Value data;
  Json::Value parts(Json::arrayValue);
  for (const auto& file : req.files) {
    Json::Value part;
    part["name"] = file.second.name;
    part["filename"] = file.second.filename;
    part["size"] = static_cast<Json::UInt64>(file.second.content.size());
    if (file.second.filename.empty()) part["content"] = file.second.content;
    if (file.second.name == "file") data["url"] = BaseOf(req) + "/www/uploads/" + Md5Hex(file.second.content);
    parts.append(part);
  }
  data["parts"] = parts;
  return data;
}

void Register(httplib::Server& http, const ServerContext& context) {
  State& state = Shared();
  std::string folder = context.root + "/business";
  ParseJson(ReadText(folder + "/accounts.json"), &state.accounts);
  state.init_data = ReadText(folder + "/init_data.json");
  ParseJson(ReadText(folder + "/check_version.json"), &state.check_version);
  ParseJson(ReadText(folder + "/replies.json"), &state.replies);

  // Every request path without a behaviour of its own: the fixture's data
  // in the success envelope.
  for (const auto& path : state.replies.getMemberNames()) {
    if (path == "/connectClassRoom" || path == "/connectClassRoomV2" || path == "/getTmpData" ||
        path == "/setTmpData" || path == "/commonUploadFile" || path == "/getCourseFile") {
      continue;
    }
    http.Post(path, [&state, context](const httplib::Request& req, httplib::Response& res) {
      Keep(state, context, req);
      if (Misbehave(state, req, res)) return;
      Reply(res, Success(FixtureData(state, req)));
    });
  }
  // The classroom reply carries the server clock beside "data".
  http.Post("/connectClassRoom", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    Json::Value reply = Success(FixtureData(state, req));
    reply["time_stamp"] = static_cast<Json::Int64>(std::time(nullptr));
    Reply(res, reply);
  });
  // The second-generation room: its times are offsets from now in the
  // fixture, so a lesson is always under way.
  http.Post("/connectClassRoomV2", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    const Json::Int64 now = static_cast<Json::Int64>(std::time(nullptr));
    Json::Value data = FixtureData(state, req);
    for (const char* key : {"start_time", "end_time", "rest_start_time", "rest_end_time"}) {
      if (data[key].isInt64()) data[key] = now + data[key].asInt64();
    }
    Json::Value reply = Success(data);
    reply["time_stamp"] = now;
    Reply(res, reply);
  });
  // A course whose recordings the media uploader sent replays from them,
  // with the classroom's courseware cover; one whose package is not whole
  // has none; any other course gets the fixture's package.
  http.Post("/getCourseFile", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    const Json::Value body = BodyObject(req);
    const std::string course = body["course_id"].isString() ? body["course_id"].asString() : "";
    ReplayPackage package;
    const ReplayPackageState found = IsPlainName(course) ? FindReplayPackage(course, &package) : ReplayPackageState::kNone;
    if (found == ReplayPackageState::kNone) return Reply(res, Success(FixtureData(state, req)));
    Json::Value data;
    data["course_id"] = course;
    if (found == ReplayPackageState::kOffered) {
      const std::string files = BaseOf(req) + "/replay_packages/" + course;
      data["note"] = files + "/note.zip";
      data["audio"] = files + "/audio.mp3";
      data["courseware"]["cover"] = FixtureData(state, req, "/connectClassRoom")["couserware_info"]["cover"];
    }
    Reply(res, Success(data));
  });
  http.Post("/setTmpData", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    Json::Value body = BodyObject(req);
    if (!body["key"].isString() || !body["value"].isString()) {
      Reply(res, Failure(400, "请求参数错误"));
      return;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    state.tmp_data[body["key"].asString()] = body["value"].asString();
    Reply(res, Success(Json::Value(Json::objectValue)));
  });
  http.Post("/getTmpData", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    Json::Value body = BodyObject(req);
    if (!body["key"].isString()) {
      Reply(res, Failure(400, "请求参数错误"));
      return;
    }
    Json::Value data;
    data["key"] = body["key"];
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.tmp_data.find(body["key"].asString());
    data["value"] = it == state.tmp_data.end() ? "" : it->second;
    Reply(res, Success(data));
  });
  // Uploads: "uploadFile" and the init data's upload_url.
  for (const char* path : {"/uploadFile", "/uploadPicture", "/commonUploadFile"}) {
    http.Post(path, [&state, context](const httplib::Request& req, httplib::Response& res) {
      Keep(state, context, req);
      if (Misbehave(state, req, res)) return;
      if (!req.has_file("file")) {
        Reply(res, Failure(400, "缺少文件"));
        return;
      }
      {
        std::lock_guard<std::mutex> lock(state.mutex);
        const std::string& content = req.get_file_value("file").content;
        state.uploads[Md5Hex(content)] = content;
      }
      Reply(res, Success(UploadData(req)));
    });
  }
  http.Get(R"(/www/uploads/([0-9a-f]{32}))", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.uploads.find(req.matches[1].str());
    if (it == state.uploads.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });

  http.Post("/login", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    Json::Value body;
    if (!ParseJson(req.body, &body) || !body.isObject() || !body["phone_no"].isString() ||
        !body["passwd"].isString()) {
      Reply(res, Failure(400, "请求参数错误"));
      return;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const auto& account : state.accounts) {
      if (account["phone_no"] == body["phone_no"] && account["passwd"] == body["passwd"]) {
        std::string session = NewSessionValue();
        state.sessions.insert(session);
        res.set_header("Set-Cookie", "tavrin_session=" + session + "; Path=/; HttpOnly");
        Json::Value reply;
        reply["success"] = true;
        reply["statusCode"] = 0;
        reply["msg"] = "登录成功";
        reply["data"] = account["data"];
        Reply(res, reply);
        return;
      }
    }
    Reply(res, Failure(1001, "账号或密码错误"));
  });

  http.Post("/getInitData", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    std::string session = SessionOf(req);
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value data;
    if (session.empty() || !state.sessions.count(session)) {
      Reply(res, Failure(401, "请先登录"));
      return;
    }
    if (!ParseJson(Replace(state.init_data, "${BASE}", BaseOf(req)), &data)) {
      Reply(res, Failure(500, "fixture init_data.json is not JSON"));
      return;
    }
    Json::Value reply;
    reply["success"] = true;
    reply["statusCode"] = 0;
    reply["msg"] = "";
    reply["data"] = data;
    Reply(res, reply);
  });

  http.Post("/checkVersion", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value reply = state.check_version;
    reply["time_stamp"] = static_cast<Json::Int64>(std::time(nullptr));
    Reply(res, reply);
  });

  // Paths that misbehave, for the client's failure paths.
  http.Post("/_test/business/stall", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    long long ms = std::min(ParamInt(req.get_param_value("ms"), 10000), kMaxStallMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Reply(res, Failure(0, "late"));
  });
  http.Post("/_test/business/error500", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    res.status = 500;
    res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
  });
  http.Post("/_test/business/not_json", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    res.set_content("this is not JSON", "text/plain");
  });
  // A refused request: ?code=N&msg=TEXT (msg left out when not given).
  http.Post("/_test/business/status", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    Json::Value reply;
    reply["success"] = false;
    reply["statusCode"] = static_cast<Json::Int64>(ParamInt(req.get_param_value("code"), 3));
    if (req.has_param("msg")) reply["msg"] = req.get_param_value("msg");
    Reply(res, reply);
  });
  // Accepts anything, multipart uploads included, and says what it got.
  http.Post("/_test/business/accept", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    Json::Value reply;
    reply["success"] = true;
    reply["statusCode"] = 0;
    reply["msg"] = "";
    Json::Value files(Json::arrayValue);
    for (const auto& file : req.files) {
      Json::Value part;
      part["name"] = file.second.name;
      part["filename"] = file.second.filename;
      part["content"] = file.second.content;
      files.append(part);
    }
    reply["data"]["parts"] = files;
    Reply(res, reply);
  });

  // A GET that is kept like the business posts.
  http.Get("/_test/business/page", [&state, context](const httplib::Request& req, httplib::Response& res) {
    Keep(state, context, req);
    if (Misbehave(state, req, res)) return;
    res.set_content("<html><body>template</body></html>", "text/html");
  });

  http.Get("/_test/business/received", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value reply;
    reply["requests"] = state.received;
    Reply(res, reply);
  });
  // Makes a request path fail: ?path=/reportLog&mode=refuse|not_json|
  // error500|stall[&ms=N][&count=N], or answer with the posted text
  // (mode=reply). Without count it lasts until cleared; without mode the
  // path's failure is lifted.
  http.Post("/_test/business/fail", [&state](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.get_param_value("path");
    if (path.empty() || path[0] != '/') {
      res.status = 400;
      Reply(res, Failure(400, "path"));
      return;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!req.has_param("mode")) {
      state.failures.erase(path);
    } else {
      State::Failure failure;
      failure.mode = req.get_param_value("mode");
      failure.remaining = ParamInt(req.get_param_value("count"), -1);
      failure.stall_ms = ParamInt(req.get_param_value("ms"), 10000);
      failure.reply = req.body;
      if (failure.remaining == 0) {
        state.failures.erase(path);
      } else {
        state.failures[path] = failure;
      }
    }
    Reply(res, Json::Value(Json::objectValue));
  });
  http.Post("/_test/business/clear", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.received = Json::Value(Json::arrayValue);
    state.failures.clear();
    state.tmp_data.clear();
    Reply(res, Json::Value(Json::objectValue));
  });
}

ModuleRegistrar registrar("business", &Register);

}  // namespace
}  // namespace devserver
