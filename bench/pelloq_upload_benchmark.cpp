// Throughput of pelloq's chunked upload of a 64 MiB file to the stand-in
// service on 127.0.0.1, against one `curl --data-binary` request of the
// same file to a plain sink on the same server. Needs the devserver program
// beside this one (it is built with the benchmarks).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CFileUploader.h"

extern char** environ;

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr char kFileName[] = "bench.c1.0.mp3";

struct Stand {
  std::string dir;
  std::string file;
  pid_t pid = -1;
  int port = 0;
} g_stand;

double g_pelloq_bps = 0;
double g_curl_bps = 0;

std::string SelfDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

pid_t Spawn(const std::vector<std::string>& args, int stdout_fd) {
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

bool StartStand() {
  char pattern[] = "/tmp/pelloq-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_stand.dir = pattern;
  std::filesystem::create_directories(g_stand.dir + "/www");
  g_stand.file = g_stand.dir + "/" + kFileName;
  {
    std::mt19937_64 gen(5);
    std::vector<uint64_t> data(kFileSize / 8);
    for (auto& v : data) v = gen();
    std::ofstream(g_stand.file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), kFileSize);
  }
  int out[2];
  if (pipe(out) != 0) return false;
  std::string server = SelfDir() + "/devserver";
  g_stand.pid = Spawn({server, "--port", "0", "--root", g_stand.dir, "--store", g_stand.dir + "/store", "--log",
                       g_stand.dir + "/requests.log"},
                      out[1]);
  close(out[1]);
  if (g_stand.pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", server.c_str());
    return false;
  }
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  close(out[0]);
  const char prefix[] = "devserver listening on http://127.0.0.1:";
  if (line.compare(0, sizeof prefix - 1, prefix) != 0) return false;
  g_stand.port = std::atoi(line.c_str() + sizeof prefix - 1);
  return true;
}

void StopStand() {
  if (g_stand.pid > 0) {
    kill(g_stand.pid, SIGTERM);
    waitpid(g_stand.pid, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(g_stand.dir, ec);
}

std::string BaseUrl() { return "http://127.0.0.1:" + std::to_string(g_stand.port); }

void BM_PelloqUpload(benchmark::State& state) {
  Kavmo::UploaderLog log;
  Kavmo::CTrackImpl track;  // not started: events are dropped
  log.Init(g_stand.dir + "/");
  Kavmo::CFileUploader uploader(log, track);
  uploader.OpenStore(g_stand.dir + "/");
  Kavmo::MediaUploadRecord record;
  record.file_name = kFileName;
  record.course_id = "c1";
  record.uid = "42";
  record.role = "0";
  record.type = "4";
  record.server_addr = BaseUrl() + "/upload";
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool ok = uploader.UploadFile(record);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  g_pelloq_bps = seconds > 0 ? state.iterations() * kFileSize / seconds : 0;
}

void BM_CurlDataBinary(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = Spawn({"curl", "-s", "-o", "/dev/null", "--data-binary", "@" + g_stand.file, BaseUrl() + "/_test/sink"}, -1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  g_curl_bps = seconds > 0 ? state.iterations() * kFileSize / seconds : 0;
}

BENCHMARK(BM_PelloqUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDataBinary)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!StartStand()) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    StopStand();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopStand();
  if (g_pelloq_bps > 0 && g_curl_bps > 0) {
    std::printf("pelloq upload: %.1f MiB/s, curl --data-binary: %.1f MiB/s, ratio %.2f (goal >= 0.50)\n",
                g_pelloq_bps / 1048576, g_curl_bps / 1048576, g_pelloq_bps / g_curl_bps);
  }
  return 0;
}
