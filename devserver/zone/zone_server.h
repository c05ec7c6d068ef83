// The stand-in's zone server: rooms of members over the SDK's framed TCP
// protocol, delivery to everyone or to one user, ink and video relay, and a
// scripted teacher that plays a scenario into a room once a student joins.
// Everything received is logged for the tests.
#pragma once

#include <json/json.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace devserver {

class ZoneServer {
 public:
  ZoneServer();
  ~ZoneServer();
  ZoneServer(const ZoneServer&) = delete;
  ZoneServer& operator=(const ZoneServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free one) and serves on a thread of its
  // own. log_path: the received-frames log (JSON lines). scenario_path: the
  // teacher's scenario (JSON lines), may be missing. Returns the port, -1.
  int Start(int port, const std::string& log_path, const std::string& scenario_path);
  void Stop();

  // Controls for the tests, run on the server's thread.
  // Replaces the scenario for rooms whose script has not started.
  std::string SetScenario(const std::string& lines);
  // Plays one scenario line now into the room of `uid`.
  std::string Act(int uid, const std::string& line);
  // Closes every connection of `uid` without a word, as a network cut does.
  std::string Drop(int uid);
  // The next `count` joins are refused, whoever sends them.
  std::string RefuseJoins(int count);
  // Everything received so far, as a JSON array.
  std::string Received();

  // The process's one server, for the HTTP controls.
  static ZoneServer* Current();

 private:
  struct State;
  std::string Call(std::function<std::string(State&)> fn);
  void Loop();

  State* state_;
  std::thread thread_;
};

}  // namespace devserver
