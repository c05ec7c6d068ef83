// Files for the download clients: bodies of a given size, slow and stalled
// ones, redirect chains, chosen statuses, and a POST echo that reports what
// a request carried and sets cookies.
//
//   GET  /files/size/N[?status=S]        N bytes of the pattern (byte i is i % 251)
//   GET  /files/status/S                 status S with a short page
//   GET  /files/flaky/N/NAME[?status=S]  the first N requests of this path answer
//                                        status S (500); later ones serve www/NAME
//   GET  /files/picture/PATH            the board pictures of www/board/PATH (p1.png ..
//                                        p5.png, a/1.png and b/1.png: one name, two
//                                        pictures; broken.png is no picture; courseware
//                                        pages cdn1/pw1.jpg, pw2.jpg and cdn2/pw1.jpg ..
//                                        pw3.jpg: two CDN prefixes, pw3 missing under the
//                                        first, pw4 under both)
//   GET  /files/slow/N?chunk=K&delay_ms=D  N bytes, K at a time, D ms apart
//   GET  /files/stall?seconds=T&size=N   headers, then nothing for T seconds
//   GET  /files/redirect/N?to=PATH       N redirects (each sets cookie hopN), then PATH
//   GET  /files/redirect_to/ftp|file     a redirect to ftp://127.0.0.1:1/files/size/100
//                                        or to file://ROOT/www/index.html, which clients refuse
//   POST /files/echo[?cookie=NAME&value=V] what arrived, as JSON; sets cookie NAME
//   GET  /files/replay/PATH             www/replay/PATH, or the build's lesson audio
//                                        (C20240001/lesson.mp3, 20 s of 440 Hz);
//                                        COURSE/note.zip packs www/replay/COURSE/note/
//   GET  /_test/files/hits?path=P        how often path P was asked for
//   GET  /jorvo_audio_20200601.mp3       the speed test's 336,516 bytes, spread over
//                                        the time the control below sets (0: at once)
//   POST /_test/files/speed_pace?ms=T    that time, 0 to 10000 ms
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

constexpr long long kMaxSize = 256LL * 1024 * 1024;
constexpr long long kMaxStallSeconds = 120;

struct Hits {
  std::mutex mutex;
  std::map<std::string, long long> counts;
  long long Add(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    return ++counts[path];
  }
  long long Get(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = counts.find(path);
    return it == counts.end() ? 0 : it->second;
  }
};

Hits& SharedHits() {
  static Hits hits;
  return hits;
}

// One period of the pattern, long enough that any slice is a plain copy.
const std::string& Pattern() {
  static const std::string pattern = [] {
    std::string text(251 * 4096, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i % 251);
    return text;
  }();
  return pattern;
}

bool WritePattern(size_t offset, size_t length, httplib::DataSink& sink) {
  const std::string& pattern = Pattern();
  const size_t period = 251 * (pattern.size() / 251 - 1);
  while (length > 0) {
    size_t start = offset % 251;
    size_t n = std::min(length, period);
    if (!sink.write(pattern.data() + start, n)) return false;
    offset += n;
    length -= n;
  }
  return true;
}

long long Param(const httplib::Request& req, const char* name, long long fallback) {
  return req.has_param(name) ? ParamInt(req.get_param_value(name), fallback) : fallback;
}

bool HasNoBody(int status) { return status == 204 || status == 304 || status < 200; }

// A relative path of plain names, so it stays inside the folder.
bool IsPlainRelativePath(const std::string& path) {
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    if (!IsPlainName(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start))) {
      return false;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

const char* ContentTypeOf(const std::string& name) {
  auto ends_with = [&name](const std::string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends_with(".png")) return "image/png";
  if (ends_with(".jpg") || ends_with(".jpeg")) return "image/jpeg";
  return "application/octet-stream";
}

void Register(httplib::Server& http, const ServerContext& context) {
  http.Get(R"(/files/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    long long size = ParamInt(req.matches[1], -1);
    int status = static_cast<int>(Param(req, "status", 200));
    if (size < 0 || size > kMaxSize || status < 200 || status > 599) {
      res.status = 400;
      return;
    }
    res.status = status;
    if (HasNoBody(status)) return;
    if (size == 0) {
      res.set_content("", "application/octet-stream");
      return;
    }
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               return WritePattern(offset, length, sink);
                             });
  });

  http.Get(R"(/files/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    int status = static_cast<int>(ParamInt(req.matches[1], 0));
    if (status < 200 || status > 599) {
      res.status = 400;
      return;
    }
    res.status = status;
    if (!HasNoBody(status)) res.set_content("status page " + std::to_string(status), "text/plain");
  });

  const std::string www = context.root + "/www/";
  http.Get(R"(/files/flaky/(\d+)/(.+))", [www](const httplib::Request& req, httplib::Response& res) {
    const long long hit = SharedHits().Add(req.path);
    const long long failures = ParamInt(req.matches[1], 0);
    const int status = static_cast<int>(Param(req, "status", 500));
    const std::string name = req.matches[2];
    if (!IsPlainRelativePath(name) || status < 200 || status > 599) {
      res.status = 400;
      return;
    }
    if (hit <= failures) {
      res.status = status;
      if (!HasNoBody(status)) res.set_content("flaky failure " + std::to_string(status), "text/plain");
      return;
    }
    std::ifstream in(www + name, std::ios::binary);
    if (!in) {
      res.status = 404;
      return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(content, ContentTypeOf(name));
  });

  // A lesson's replay package, counted: www/replay/PATH, or what the build
  // made (the lesson audio, encoded with LAME) when named there.
  http.Get(R"(/files/replay/(.+))", [www](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    const std::string name = req.matches[1];
    if (!IsPlainRelativePath(name)) {
      res.status = 400;
      return;
    }
    // COURSE/note.zip packs the folder COURSE/note/, with ${BASE} in its
    // order file naming this server.
    const std::string note_tail = "/note.zip";
    if (name.size() > note_tail.size() && name.compare(name.size() - note_tail.size(), note_tail.size(), note_tail) == 0) {
      const std::string folder = www + "replay/" + name.substr(0, name.size() - note_tail.size()) + "/note";
      std::vector<std::pair<std::string, std::string>> entries;
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        entries.emplace_back(entry.path().filename().string(), Replace(bytes, "${BASE}", BaseOf(req)));
      }
      if (entries.empty()) {
        res.status = 404;
        return;
      }
      std::sort(entries.begin(), entries.end());
      res.set_content(StoredZip(entries), "application/zip");
      return;
    }
    std::ifstream in(std::string(DEVSERVER_GENERATED) + "/replay/" + name, std::ios::binary);
    if (!in) in.open(www + "replay/" + name, std::ios::binary);
    if (!in) {
      res.status = 404;
      return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(content, ContentTypeOf(name));
  });

  // Counted, unlike the static files, so tests see what was fetched.
  http.Get(R"(/files/picture/(.+))", [www](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    const std::string name = req.matches[1];
    std::ifstream in;
    if (IsPlainRelativePath(name)) in.open(www + "board/" + name, std::ios::binary);
    if (!in) {
      res.status = 404;
      return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(content, ContentTypeOf(name));
  });

  http.Get(R"(/files/slow/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    long long size = ParamInt(req.matches[1], -1);
    long long chunk = std::max(1LL, Param(req, "chunk", 1024));
    long long delay_ms = std::clamp(Param(req, "delay_ms", 100), 0LL, 5000LL);
    if (size < 0 || size > kMaxSize) {
      res.status = 400;
      return;
    }
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [chunk, delay_ms](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                               if (!sink.is_writable()) return false;
                               return WritePattern(offset, std::min<size_t>(length, chunk), sink);
                             });
  });

  http.Get("/files/stall", [](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    long long seconds = std::clamp(Param(req, "seconds", 30), 0LL, kMaxStallSeconds);
    long long size = std::clamp(Param(req, "size", 1024), 1LL, kMaxSize);
    res.set_content_provider(
        static_cast<size_t>(size), "application/octet-stream",
        [seconds](size_t offset, size_t length, httplib::DataSink& sink) {
          // Gives up early once the client has hung up.
          auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
          while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!sink.is_writable()) return false;
          }
          return WritePattern(offset, length, sink);
        });
  });

  http.Get(R"(/files/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    long long n = ParamInt(req.matches[1], 0);
    std::string to = req.has_param("to") ? req.get_param_value("to") : "/files/size/100";
    // Only paths of this server: the stand-in is no open redirector.
    if (to.empty() || to[0] != '/' || (to.size() > 1 && to[1] == '/')) {
      res.status = 400;
      return;
    }
    res.status = 302;
    res.set_header("Set-Cookie", "hop" + std::to_string(n) + "=1; Path=/");
    if (n > 1) {
      res.set_header("Location", "/files/redirect/" + std::to_string(n - 1) + "?to=" +
                                     httplib::detail::encode_query_param(to));
    } else {
      res.set_header("Location", to);
    }
    res.set_content("redirect " + std::to_string(n), "text/plain");
  });

  const std::string root = std::filesystem::absolute(context.root).lexically_normal().string();
  http.Get(R"(/files/redirect_to/(ftp|file))", [root](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    res.status = 302;
    if (req.matches[1] == "ftp")
      res.set_header("Location", "ftp://127.0.0.1:1/files/size/100");
    else
      res.set_header("Location", "file://" + root + "/www/index.html");
    res.set_content("redirect", "text/plain");
  });

  http.Post("/files/echo", [](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    Json::Value out;
    out["method"] = req.method;
    out["content_type"] = req.get_header_value("Content-Type");
    out["body"] = req.is_multipart_form_data() ? std::string() : req.body;
    Json::Value headers(Json::objectValue);
    for (const auto& header : req.headers) headers[header.first] = header.second;
    out["headers"] = headers;
    Json::Value files(Json::arrayValue);
    Json::Value fields(Json::objectValue);
    for (const auto& file : req.files) {
      if (file.second.filename.empty()) {
        fields[file.first] = file.second.content;
      } else {
        Json::Value item;
        item["name"] = file.first;
        item["filename"] = file.second.filename;
        item["size"] = static_cast<Json::UInt64>(file.second.content.size());
        item["md5"] = Md5Hex(file.second.content);
        files.append(item);
      }
    }
    out["files"] = files;
    out["fields"] = fields;
    if (req.has_param("cookie")) {
      res.set_header("Set-Cookie", req.get_param_value("cookie") + "=" + req.get_param_value("value") + "; Path=/");
    }
    res.set_content(ToJson(out), "application/json");
  });

  // The speed test's file, paced in 20 pieces.
  static std::atomic<long long> speed_pace_ms{0};
  http.Get("/jorvo_audio_20200601.mp3", [](const httplib::Request& req, httplib::Response& res) {
    SharedHits().Add(req.path);
    constexpr size_t kSize = 336516, kPieces = 20;
    const long long pace = speed_pace_ms.load();
    res.set_content_provider(kSize, "audio/mpeg", [pace](size_t offset, size_t length, httplib::DataSink& sink) {
      const size_t piece = kSize / kPieces + 1;
      if (pace > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pace / static_cast<long long>(kPieces)));
      if (!sink.is_writable()) return false;
      return WritePattern(offset, std::min(length, piece), sink);
    });
  });
  http.Post("/_test/files/speed_pace", [](const httplib::Request& req, httplib::Response& res) {
    speed_pace_ms = std::clamp(Param(req, "ms", 0), 0LL, 10000LL);
    res.set_content("{}", "application/json");
  });

  http.Get("/_test/files/hits", [](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.has_param("path") ? req.get_param_value("path") : std::string();
    res.set_content(std::to_string(SharedHits().Get(path)), "text/plain");
  });
}

ModuleRegistrar registrar("files", &Register);

}  // namespace
}  // namespace devserver
