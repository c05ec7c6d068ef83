// The stand-in service for benchmarks that talk HTTP: the devserver program
// built beside the benchmark, on a port it picks itself, its store and
// request log in the benchmark's temporary folder. Header-only: benchmarks
// are built without the test fixtures.
#pragma once

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline std::string SelfDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// Found on PATH unless args[0] holds a slash; stdout_fd < 0 keeps ours.
inline pid_t Spawn(const std::vector<std::string>& args, int stdout_fd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

struct DevServer {
  std::string dir;  // the benchmark's temporary folder, removed by Stop
  pid_t pid = -1;
  int port = 0;
  int zone_port = 0;  // its zone server's

  // Makes "/tmp/<name>-XXXXXX" as dir.
  bool MakeDir(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    dir = pattern;
    return true;
  }

  // Serves the files under root; true once it has said its port.
  bool Start(const std::string& root) {
    int out[2];
    if (pipe(out) != 0) return false;
    std::string server = SelfDir() + "/devserver";
    pid = Spawn({server, "--port", "0", "--root", root, "--store", dir + "/store", "--log", dir + "/requests.log"},
                out[1]);
    close(out[1]);
    if (pid < 0) {
      std::fprintf(stderr, "cannot start %s\n", server.c_str());
      close(out[0]);
      return false;
    }
    // Its first line names the web port, its second the zone server's.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto read_line = [&](std::string* line) {
      char c;
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        if (read(out[0], &c, 1) != 1) return false;
        if (c == '\n') return true;
        line->push_back(c);
      }
      return false;
    };
    std::string line, zone_line;
    const bool read_both = read_line(&line) && read_line(&zone_line);
    close(out[0]);
    const char prefix[] = "devserver listening on http://127.0.0.1:";
    if (line.compare(0, sizeof prefix - 1, prefix) != 0) return false;
    port = std::atoi(line.c_str() + sizeof prefix - 1);
    const char zone_prefix[] = "devserver zone listening on 127.0.0.1:";
    if (read_both && zone_line.compare(0, sizeof zone_prefix - 1, zone_prefix) == 0) {
      zone_port = std::atoi(zone_line.c_str() + sizeof zone_prefix - 1);
    }
    return true;
  }

  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Runs the registered benchmarks with the service up (start() makes the
// folder and starts it) and stops it after; false, said on stderr, when it
// did not start.
template <class Start>
bool RunWithDevServer(int* argc, char** argv, DevServer& server, Start start) {
  benchmark::Initialize(argc, argv);
  if (!start()) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    server.Stop();
    return false;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  server.Stop();
  return true;
}

}  // namespace bench
