// 200 files of 1 MiB from the stand-in service on 127.0.0.1, through the
// queued downloader (HttpDownLoad, 3 workers), the pooled downloader
// (FileDownloader, 3 workers) and one curl process fetching the same URLs
// one after another. Needs the devserver program beside this one (it is
// built with the benchmarks). Goal: each downloader within 1.5 times
// curl's time.
#include <benchmark/benchmark.h>
#include <signal.h>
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
#include "bench/bench_devserver.h"

namespace {

constexpr int kFiles = 200;
constexpr size_t kFileSize = 1u << 20;

bench::DevServer g_stand;

double g_seconds[3] = {0, 0, 0};  // HttpDownLoad, FileDownloader, curl
int g_runs[3] = {0, 0, 0};

bool StartStand() {
  if (!g_stand.MakeDir("downloads-bench")) return false;
  std::filesystem::create_directories(g_stand.dir + "/www");
  std::filesystem::create_directories(g_stand.dir + "/out");
  return g_stand.Start(g_stand.dir);
}

std::string Url(int i) {
  return g_stand.BaseUrl() + "/files/size/" + std::to_string(kFileSize) +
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
    pid_t pid = bench::Spawn(args, -1);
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
  if (!bench::RunWithDevServer(&argc, argv, g_stand, StartStand)) return 1;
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
