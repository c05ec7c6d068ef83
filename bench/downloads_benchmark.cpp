// 200 files of 1 MiB from the stand-in service on 127.0.0.1, through the
// queued downloader (HttpDownLoad, 3 workers), the pooled downloader
// (FileDownloader, 3 workers) and one curl process fetching the same URLs
// one after another. Needs the devserver program beside this one (it is
// built with the benchmarks). Goal: each downloader within 1.5 times
// curl's time.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "http-helper/HttpDownLoad.h"
#include "http-helper/HttpDownLoader.h"

extern char** environ;

namespace {

constexpr int kFiles = 200;
constexpr size_t kFileSize = 1u << 20;

struct Stand {
  std::string dir;
  pid_t pid = -1;
  int port = 0;
} g_stand;

double g_seconds[3] = {0, 0, 0};  // HttpDownLoad, FileDownloader, curl
int g_runs[3] = {0, 0, 0};

std::string SelfDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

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
  char pattern[] = "/tmp/downloads-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_stand.dir = pattern;
  std::filesystem::create_directories(g_stand.dir + "/www");
  std::filesystem::create_directories(g_stand.dir + "/out");
  int out[2];
  if (pipe(out) != 0) return false;
  std::string server = SelfDir() + "/devserver";
  g_stand.pid = Spawn({server, "--port", "0", "--root", g_stand.dir, "--store", g_stand.dir + "/store", "--log",
                       g_stand.dir + "/requests.log"},
                      out[1]);
  close(out[1]);
  if (g_stand.pid < 0) {
    close(out[0]);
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

std::string Url(int i) {
  return "http://127.0.0.1:" + std::to_string(g_stand.port) + "/files/size/" + std::to_string(kFileSize) +
         "?n=" + std::to_string(i);
}
std::string Target(int i) { return g_stand.dir + "/out/f" + std::to_string(i); }

// Counts completions from the workers.
struct Done {
  std::mutex mutex;
  std::condition_variable cv;
  int finished = 0;
  int failed = 0;
  void Add(bool ok) {
    std::lock_guard<std::mutex> lock(mutex);
    ok ? ++finished : ++failed;
    cv.notify_all();
  }
  bool WaitAll() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(300), [&] { return finished + failed >= kFiles; }) && failed == 0;
  }
};

struct QueuedNotify : HttpDownloadNotify, Done {
  void OnDownloadProgress(int, int, int, std::string, std::string) override {}
  void OnDownloadFailed(int, const char*, int, std::string, std::string) override { Add(false); }
  void OnDownloadFinished(int, std::string, std::string) override { Add(true); }
};

struct PooledDelegate : httpclient::FileDownloader::Delegate, Done {
  void OnDownloadDone(httpclient::FileDownloader::Task, int result) override { Add(result == 0); }
};

void Finish(benchmark::State& state, int which, double seconds) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileSize);
  g_seconds[which] += seconds;
  g_runs[which] += static_cast<int>(state.iterations());
}

void BM_HttpDownLoad(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    QueuedNotify notify;
    auto start = std::chrono::steady_clock::now();
    {
      HttpDownLoad downloader;
      downloader.Start(3);
      for (int i = 0; i < kFiles; ++i) downloader.AddTask(&notify, i, true, Url(i), Target(i));
      if (!notify.WaitAll()) state.SkipWithError("a download failed");
      downloader.StopAll();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Finish(state, 0, seconds);
}

void BM_FileDownloader(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    PooledDelegate delegate;
    auto start = std::chrono::steady_clock::now();
    {
      httpclient::FileDownloader downloader(&delegate);
      for (int i = 0; i < kFiles; ++i) {
        httpclient::FileDownloader::Task task;
        task.id = i;
        task.name = "bench";
        task.url = Url(i);
        task.local_path = Target(i);
        downloader.AddTask(task);
      }
      if (!delegate.WaitAll()) state.SkipWithError("a download failed");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Finish(state, 1, seconds);
}

void BM_Curl(benchmark::State& state) {
  std::vector<std::string> args = {"curl", "-s", "--fail"};
  for (int i = 0; i < kFiles; ++i) {
    args.push_back("-o");
    args.push_back(Target(i));
    args.push_back(Url(i));
  }
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = Spawn(args, -1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Finish(state, 2, seconds);
}

BENCHMARK(BM_HttpDownLoad)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileDownloader)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  auto mibps = [](int which) {
    return g_seconds[which] > 0 ? g_runs[which] * double(kFiles) * kFileSize / 1048576 / g_seconds[which] : 0;
  };
  if (mibps(2) > 0) {
    const char* names[2] = {"HttpDownLoad", "FileDownloader"};
    for (int which = 0; which < 2; ++which) {
      if (mibps(which) <= 0) continue;
      std::printf("%s: %.1f MiB/s, curl: %.1f MiB/s, time ratio %.2f (goal <= 1.50)\n", names[which], mibps(which),
                  mibps(2), mibps(2) / mibps(which));
    }
  }
  return 0;
}
