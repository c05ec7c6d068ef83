// GET /replay_packages/<course>/note.zip and .../audio.mp3 serve a
// package's files; /_test/replay_packages lists what is known.
#include "endpoints/replay_packages.h"

#include <json/json.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "server.h"
#include "util.h"

namespace devserver {
namespace {

// What is known of one course. The two paths arrive in separate calls and stay empty until then.
struct Entry {
  bool begun = false;
  ReplayPackage package;
};

struct State {
  std::mutex mutex;
  std::map<std::string, Entry> courses;
};

State& Shared() {
  static State state;
  return state;
}

// The note and audio types do not overlap, so ReplayUploadDone can take a type that passed its
// check and is no note as audio.
bool IsNote(const std::string& type) { return type == "2" || type == "3"; }
bool IsAudio(const std::string& type) { return type == "4" || type == "5"; }

// Reads the whole file into memory before answering. An empty path or a file that cannot be opened
// gives 404.
void Serve(const std::string& path, const char* content_type, httplib::Response& res) {
  std::ifstream in(path, std::ios::binary);
  if (path.empty() || !in) {
    res.status = 404;
    res.set_content("no such package file", "text/plain");
    return;
  }
  std::stringstream body;
  body << in.rdbuf();
  res.set_content(body.str(), content_type);
}

void Register(httplib::Server& http, const ServerContext&) {
  http.Get(R"(/replay_packages/([^/]+)/(note\.zip|audio\.mp3))", [](const httplib::Request& req, httplib::Response& res) {
    ReplayPackage package;
    // Fills a copy under the lock, so the file is read without holding it. Either file is served
    // only once both are known: note.zip stays 404 while the audio is missing.
    if (FindReplayPackage(req.matches[1], &package) != ReplayPackageState::kOffered) {
      res.status = 404;
      res.set_content("no such package", "text/plain");
      return;
    }
    if (req.matches[2] == "note.zip") return Serve(package.note_path, "application/zip", res);
    Serve(package.audio_path, "audio/mpeg", res);
  });
  http.Get("/_test/replay_packages", [](const httplib::Request&, httplib::Response& res) {
    State& state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    Json::Value all(Json::objectValue);
    // Unfinished courses are listed too, with an empty string for a path not yet known.
    for (const auto& [course, entry] : state.courses) {
      all[course]["note"] = entry.package.note_path;
      all[course]["audio"] = entry.package.audio_path;
    }
    res.set_content(ToJson(all), "application/json");
  });
}

ModuleRegistrar registrar("replay_packages", &Register);

}  // namespace

// Adds the course if it is new; paths already recorded for it stay.
void ReplayUploadBegun(const std::string& course) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.courses[course].begun = true;
}

// Other types return before the map is touched, so they create no course. A later path of the same
// kind replaces the earlier one: type 3 after type 2 leaves the path of type 3.
void ReplayUploadDone(const std::string& course, const std::string& type, const std::string& path) {
  if (!IsNote(type) && !IsAudio(type)) return;
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  Entry& entry = state.courses[course];
  entry.begun = true;
  (IsNote(type) ? entry.package.note_path : entry.package.audio_path) = path;
}

// Writes *package only when it returns kOffered. After a type 2 upload alone the course is
// kUnfinished; a type 4 upload then makes it kOffered. It takes the mutex itself, so a caller must
// not already hold it.
ReplayPackageState FindReplayPackage(const std::string& course, ReplayPackage* package) {
  State& state = Shared();
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.courses.find(course);
  if (it == state.courses.end() || !it->second.begun) return ReplayPackageState::kNone;
  if (it->second.package.note_path.empty() || it->second.package.audio_path.empty())
    return ReplayPackageState::kUnfinished;
  *package = it->second.package;
  return ReplayPackageState::kOffered;
}

}  // namespace devserver
