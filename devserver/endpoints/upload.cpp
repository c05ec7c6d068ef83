// The media upload endpoint: 256 KiB chunks with identification headers,
// 201 with the range held so far, 200 once the whole file matches its MD5.
// Completed files land in <store>/upload/<Session-ID>/<file name>; a
// course's note package and audio become its replay package.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <openssl/evp.h>

#include "endpoints/replay_packages.h"
#include "server.h"
#include "util.h"

namespace devserver {
namespace {

struct Partial {
  uint64_t size = 0;
  std::string md5;
  uint64_t held = 0;
  std::string path;
  // Open for the whole upload: no open and close per chunk.
  std::shared_ptr<int> fd;
  // Hashed as chunks arrive in order, so completion need not reread the
  // file; a chunk sent again over held bytes falls back to a full reread.
  std::shared_ptr<EVP_MD_CTX> hash;
  uint64_t hashed = 0;
};

std::shared_ptr<int> OpenPart(const std::string& path) {
  return std::shared_ptr<int>(new int(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), [](int* fd) {
    if (*fd >= 0) close(*fd);
    delete fd;
  });
}

bool WriteAt(int fd, const char* data, uint64_t length, uint64_t offset) {
  while (length > 0) {
    ssize_t n = pwrite(fd, data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

std::shared_ptr<EVP_MD_CTX> NewHash() {
  std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  return ctx;
}

std::string FinishHash(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 15]);
  }
  return hex;
}

struct State {
  std::mutex mutex;
  std::string folder;
  // "user:password" the uploads must carry: <root>/upload/credential, the
  // same as the uploader's shipped setting.
  std::string credential;
  std::map<std::string, Partial> partials;
  Json::Value chunks{Json::arrayValue};
  // Controls for the next chunks.
  long long fail_count = 0;
  int fail_status = 500;
  std::string fail_body;
  long long drop_count = 0;
  // Off the answer's path: a completed file is answered at once and its
  // MD5 checked when the chunk list is next read, so a client is timed
  // without the stand-in's hashing.
  bool hash_after = false;
  struct Check {
    Json::ArrayIndex chunk;
    std::string path;
    std::string md5;
  };
  std::vector<Check> checks;
};

State& Shared() {
  static State state;
  return state;
}

// Shuts the request's own connection so the client gets no answer at all.
void DropConnection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2) continue;
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one or more digits at *at, then the separator (none when 0).
bool TakeNumber(const std::string& text, size_t* at, char separator, uint64_t* value) {
  size_t start = *at;
  while (*at < text.size() && IsDigit(text[*at])) ++*at;
  if (*at == start) return false;
  *value = std::strtoull(text.c_str() + start, nullptr, 10);
  if (separator == 0) return *at == text.size();
  if (*at == text.size() || text[*at] != separator) return false;
  ++*at;
  return true;
}

// "bytes a-b/c"
bool ParseRange(const std::string& text, uint64_t* a, uint64_t* b, uint64_t* c) {
  static const std::string prefix = "bytes ";
  size_t at = prefix.size();
  return text.compare(0, at, prefix) == 0 && TakeNumber(text, &at, '-', a) && TakeNumber(text, &at, '/', b) &&
         TakeNumber(text, &at, 0, c);
}

bool IsMd5Hex(const std::string& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); });
}

// Microseconds since the epoch: 16 digits or more.
bool IsTimeStamp(const std::string& text) {
  return text.size() >= 16 && std::all_of(text.begin(), text.end(), IsDigit);
}

// `attachment; filename="<name>"`, the name without quotes.
bool ParseDisposition(const std::string& text, std::string* name) {
  static const std::string prefix = "attachment; filename=\"";
  if (text.size() < prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 || text.back() != '"') return false;
  *name = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  return name->find('"') == std::string::npos;
}

// Three Base64 pieces, each after one character holding its length.
bool ParseVerify(const std::string& header, std::string pieces[3]) {
  std::string framed;
  if (!Base64Decode(header, &framed)) return false;
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    if (at >= framed.size()) return false;
    size_t length = static_cast<unsigned char>(framed[at++]);
    if (at + length > framed.size() || !Base64Decode(framed.substr(at, length), &pieces[i])) return false;
    at += length;
  }
  return at == framed.size();
}

void Answer(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, status == 201 ? "text/plain" : "application/json");
}

void Refuse(httplib::Response& res, int code, const std::string& message, Json::Value* chunk) {
  Json::Value body;
  body["status"] = code;
  body["msg"] = message;
  (*chunk)["refused"] = message;
  Answer(res, 400, ToJson(body));
}

std::string HeldRange(const Partial& p) {
  return "0-" + std::to_string(p.held - 1) + "/" + std::to_string(p.size);
}

void HandleChunk(State& state, const httplib::Request& req, const std::string& body, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(state.mutex);
  Json::Value chunk;
  for (const char* name : {"X-File-Md5", "Session-ID", "X-Content-Range", "Content-Type", "Content-Disposition",
                           "X-Tavrin-File-Type", "X-Tavrin-Type"}) {
    chunk["headers"][name] = req.get_header_value(name);
  }
  chunk["bytes"] = static_cast<Json::UInt64>(body.size());
  struct Record {
    State& state;
    Json::Value& chunk;
    httplib::Response& res;
    ~Record() {
      chunk["status"] = res.status;
      state.chunks.append(std::move(chunk));
    }
  } record{state, chunk, res};

  if (state.drop_count > 0) {
    --state.drop_count;
    chunk["dropped"] = true;
    DropConnection(req);
    Answer(res, 500, "{}");
    return;
  }
  if (state.fail_count > 0) {
    --state.fail_count;
    chunk["failed"] = true;
    Answer(res, state.fail_status, state.fail_body);
    return;
  }

  bool auth_ok = !state.credential.empty() &&
                 req.get_header_value("Authorization") == "Basic " + Base64Encode(state.credential);
  chunk["auth_ok"] = auth_ok;
  chunk["has_auth"] = req.has_header("Authorization");
  if (!auth_ok) {
    Answer(res, 401, "{\"status\":401,\"msg\":\"bad credential\"}");
    return;
  }
  std::string md5 = req.get_header_value("X-File-Md5");
  std::string session = req.get_header_value("Session-ID");
  std::string file_type = req.get_header_value("X-Tavrin-File-Type");
  uint64_t a = 0, b = 0, c = 0;
  std::string name;
  std::string pieces[3];
  bool verify_ok = ParseVerify(req.get_header_value("X-Tavrin-Verify"), pieces) &&
                   session.compare(0, pieces[0].size(), pieces[0]) == 0 &&
                   session.substr(pieces[0].size()) == file_type && !pieces[1].empty() && IsTimeStamp(pieces[2]);
  chunk["verify_ok"] = verify_ok;
  chunk["course_id"] = pieces[0];
  chunk["uid"] = pieces[1];
  if (!IsMd5Hex(md5)) return Refuse(res, 4001, "bad X-File-Md5", &chunk);
  if (!IsPlainName(session)) return Refuse(res, 4001, "bad Session-ID", &chunk);
  if (!ParseRange(req.get_header_value("X-Content-Range"), &a, &b, &c)) return Refuse(res, 4001, "bad X-Content-Range", &chunk);
  if (req.get_header_value("Content-Type") != "application/octet-stream") return Refuse(res, 4001, "bad Content-Type", &chunk);
  if (!ParseDisposition(req.get_header_value("Content-Disposition"), &name) || !IsPlainName(name)) {
    return Refuse(res, 4001, "bad Content-Disposition", &chunk);
  }
  if (req.get_header_value("X-Tavrin-Type") != "2") return Refuse(res, 4001, "bad X-Tavrin-Type", &chunk);
  if (!verify_ok) return Refuse(res, 4003, "bad X-Tavrin-Verify", &chunk);
  // The course's replay package is not whole until this upload is.
  const std::string course = pieces[0];
  if (IsPlainName(course)) ReplayUploadBegun(course);
  uint64_t length = body.size();
  // b is a - 1 (modulo 2^32) for an empty chunk, as at the end of an empty file.
  uint64_t expected_b = length ? a + length - 1 : static_cast<uint32_t>(a - 1);
  if (a + length > c || b != expected_b) return Refuse(res, 4001, "range does not match the body", &chunk);

  std::string key = session + "/" + name;
  Partial& p = state.partials[key];
  if (p.path.empty() || p.size != c || p.md5 != md5) {
    std::string path = state.folder + "/" + session + "." + name + ".part";
    p = Partial{c, md5, 0, path, OpenPart(path), NewHash(), 0};
  }
  if (a > p.held) {
    if (p.held == 0) {
      state.partials.erase(key);
      return Refuse(res, 4002, "no partial upload to continue", &chunk);
    }
    Answer(res, 201, HeldRange(p));
    return;
  }
  if (*p.fd < 0 || !WriteAt(*p.fd, body.data(), length, a)) {
    state.partials.erase(key);
    Json::Value answer;
    answer["status"] = 500;
    answer["msg"] = "cannot store the chunk";
    Answer(res, 500, ToJson(answer));
    return;
  }
  if (state.hash_after) {
    p.hash.reset();
  } else if (p.hash && a == p.hashed) {
    EVP_DigestUpdate(p.hash.get(), body.data(), length);
    p.hashed += length;
  } else if (a < p.hashed) {
    p.hash.reset();
  }
  p.held = std::max(p.held, a + length);
  if (p.held < p.size) {
    Answer(res, 201, HeldRange(p));
    return;
  }
  std::string part = p.path;
  if (state.hash_after) {
    state.partials.erase(key);
    std::string done_dir = state.folder + "/" + session;
    std::filesystem::create_directories(done_dir);
    std::filesystem::rename(part, done_dir + "/" + name);
    state.checks.push_back({state.chunks.size(), done_dir + "/" + name, md5});
    if (IsPlainName(course)) ReplayUploadDone(course, file_type, done_dir + "/" + name);
    chunk["completed"] = true;
    Answer(res, 200, "{\"status\":0,\"msg\":\"ok\"}");
    return;
  }
  std::string got = p.hash && p.hashed == p.size ? FinishHash(p.hash.get()) : Md5HexOfFile(part);
  state.partials.erase(key);
  if (got != md5) {
    std::remove(part.c_str());
    return Refuse(res, 4004, "md5 mismatch", &chunk);
  }
  std::string done_dir = state.folder + "/" + session;
  std::filesystem::create_directories(done_dir);
  std::filesystem::rename(part, done_dir + "/" + name);
  if (IsPlainName(course)) ReplayUploadDone(course, file_type, done_dir + "/" + name);
  chunk["completed"] = true;
  Answer(res, 200, "{\"status\":0,\"msg\":\"ok\"}");
}

void Register(httplib::Server& http, const ServerContext& context) {
  State& state = Shared();
  state.folder = context.store + "/upload";
  std::filesystem::create_directories(state.folder);
  std::ifstream credential(context.root + "/upload/credential");
  std::getline(credential, state.credential);

  // Bodies are read here, one at a time, into one buffer kept between
  // requests: the library's own reading grows a new buffer step by step,
  // and touching fresh memory for a whole file sent in one request costs
  // more than the client being measured.
  http.Post("/upload", [&state](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    constexpr uint64_t kMostReserved = 256u << 20;
    static std::mutex body_mutex;
    static std::string body;
    std::lock_guard<std::mutex> one_at_a_time(body_mutex);
    body.clear();
    body.reserve(std::min<uint64_t>(kMostReserved, std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10)));
    reader([](const char* data, size_t length) {
      body.append(data, length);
      return true;
    });
    HandleChunk(state, req, body, res);
  });

  // A plain sink for throughput comparisons: counts and drops the body.
  http.Post("/_test/sink", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
    uint64_t received = 0;
    reader([&received](const char*, size_t length) {
      received += length;
      return true;
    });
    res.set_content("{\"received\":" + std::to_string(received) + "}", "application/json");
  });

  // ?status=N&count=K, body = the reply text: the next K chunks get it, unstored.
  http.Post("/_test/upload/fail", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.fail_count = ParamInt(req.get_param_value("count"), 1);
    state.fail_status = static_cast<int>(ParamInt(req.get_param_value("status"), 500));
    state.fail_body = req.body;
    res.set_content("{}", "application/json");
  });
  // The next K chunks are read and then answered with nothing: the connection is shut.
  http.Post("/_test/upload/drop", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.drop_count = ParamInt(req.get_param_value("count"), 1);
    res.set_content("{}", "application/json");
  });
  // Forgets every partial upload, as a server that restarted.
  http.Post("/_test/upload/restart", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const auto& item : state.partials) std::remove(item.second.path.c_str());
    state.partials.clear();
    res.set_content("{}", "application/json");
  });
  // ?after=1: completed files are hashed after their answer (see State).
  http.Post("/_test/upload/hash", [&state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.hash_after = ParamInt(req.get_param_value("after"), 0) != 0;
    res.set_content("{}", "application/json");
  });
  // Clears the controls and the chunk list.
  http.Post("/_test/upload/reset", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.fail_count = 0;
    state.drop_count = 0;
    state.hash_after = false;
    state.checks.clear();
    state.chunks = Json::Value(Json::arrayValue);
    res.set_content("{}", "application/json");
  });
  // A completing chunk whose file was hashed after its answer gains "md5_ok".
  http.Get("/_test/upload/chunks", [&state](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(state.mutex);
    for (const State::Check& check : state.checks) state.chunks[check.chunk]["md5_ok"] = Md5HexOfFile(check.path) == check.md5;
    state.checks.clear();
    res.set_content(ToJson(state.chunks), "application/json");
  });
}

ModuleRegistrar registrar("upload", &Register);

}  // namespace
}  // namespace devserver
