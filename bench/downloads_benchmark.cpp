// 200 files of 1 MiB from the stand-in service on 127.0.0.1, through the
// queued downloader (HttpDownLoad, 3 workers), the pooled downloader
// (FileDownloader, 3 workers) and one curl process fetching the same URLs
// one after another. Needs the devserver program beside this one (it is
// built with the benchmarks). The three take turns. Goal: each downloader
// within 1.5 times curl's time.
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
#include "bench/bench_summary.h"

namespace {

constexpr int kFiles = 200;
// The shift gives 1048576 bytes, the 1 MiB that Url asks the service for.
constexpr size_t kFileSize = 1u << 20;

bench::DevServer g_stand;


// MakeDir goes first because both subfolders and the argument of Start are built from g_stand.dir.
// The out folder has to exist before a run, since curl's -o does not create folders.
bool StartStand() {
  if (!g_stand.MakeDir("downloads-bench")) return false;
  std::filesystem::create_directories(g_stand.dir + "/www");
  std::filesystem::create_directories(g_stand.dir + "/out");
  return g_stand.Start(g_stand.dir);
}

// The size is the same for every file and only the query differs, so no two files of a run share a
// URL: Url(7) ends in /files/size/1048576?n=7.
std::string Url(int i) {
  return g_stand.BaseUrl() + "/files/size/" + std::to_string(kFileSize) +
         "?n=" + std::to_string(i);
}
// The path depends only on i, so every run of each of the three ways writes to the same 200 paths.
std::string Target(int i) { return g_stand.dir + "/out/f" + std::to_string(i); }

// Counts completions from the workers.
struct Done {
  std::mutex mutex;
  std::condition_variable cv;
  int finished = 0;
  int failed = 0;
  // Each completion raises exactly one of the two counters. Notifying under the lock means the
  // waiter cannot leave WaitAll, and let this object go, before notify_all has returned.
  void Add(bool ok) {
    std::lock_guard<std::mutex> lock(mutex);
    ok ? ++finished : ++failed;
    cv.notify_all();
  }
  // Failures count towards the total, so 199 finished and 1 failed end the wait at once with false
  // instead of running into the 300 second limit. A timeout also gives false.
  bool WaitAll() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(300), [&] { return finished + failed >= kFiles; }) && failed == 0;
  }
};

// Only the two final callbacks count; counting progress too would end the wait early.
struct QueuedNotify : HttpDownloadNotify, Done {
  void OnDownloadProgress(int, int, int, std::string, std::string) override {}
  void OnDownloadFailed(int, const char*, int, std::string, std::string) override { Add(false); }
  void OnDownloadFinished(int, std::string, std::string) override { Add(true); }
};

struct PooledDelegate : httpclient::FileDownloader::Delegate, Done {
  void OnDownloadDone(httpclient::FileDownloader::Task, int result) override { Add(result == 0); }
};

// Seconds for all the files through the queued downloader; -1 on a failure.
double QueuedRun() {
  // Declared outside the inner block so that it outlives the downloader, which holds its address
  // in every task.
  QueuedNotify notify;
  auto start = std::chrono::steady_clock::now();
  bool ok;
  {
    HttpDownLoad downloader;
    downloader.Start(3);
    for (int i = 0; i < kFiles; ++i) downloader.AddTask(&notify, i, true, Url(i), Target(i));
    ok = notify.WaitAll();
    // Stopping happens before the clock is read, so the time covers starting, downloading and
    // shutting down the workers.
    downloader.StopAll();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

// Works as QueuedRun does, but success is a result of 0 and the downloader's destructor ends the
// work, still inside the timed part.
double PooledRun() {
  PooledDelegate delegate;
  auto start = std::chrono::steady_clock::now();
  bool ok;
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
    ok = delegate.WaitAll();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

double CurlRun() {
  std::vector<std::string> args = {"curl", "-s", "--fail"};
  for (int i = 0; i < kFiles; ++i) {
    // curl pairs each -o with a URL in order, so every file needs its own.
    args.push_back("-o");
    args.push_back(Target(i));
    args.push_back(Url(i));
  }
  // The argument list is built before the clock starts; the time covers the process from spawn to
  // exit.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = bench::Spawn(args, -1);
  int status = 0;
  // The order matters: waitpid needs a real pid, and the exit status has meaning only after a
  // normal exit. A curl ended by a signal counts as a failure.
  bool ok = pid >= 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

}  // namespace

int main() {
  if (!StartStand()) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    g_stand.Stop();
    return 1;
  }
  // In turn: queued, pooled, curl, five times.
  constexpr int kRepetitions = 5;
  const char* names[3] = {"HttpDownLoad", "FileDownloader", "curl"};
  // The order must match names, and index 2 must stay curl, because the summary divides by
  // seconds[2].
  double (*runs[3])() = {QueuedRun, PooledRun, CurlRun};
  std::vector<double> seconds[3];
  int rc = 0;
  // The break below leaves only the inner loop; the test of rc stops the remaining repetitions.
  for (int i = 0; i < kRepetitions && rc == 0; ++i) {
    for (int which = 0; which < 3; ++which) {
      double s = runs[which]();
      if (s < 0) {
        std::fprintf(stderr, "%s: a download failed\n", names[which]);
        rc = 1;
        break;
      }
      seconds[which].push_back(s);
    }
  }
  g_stand.Stop();
  if (rc) return rc;
  // This comes to 200 MiB, so a median of 0.5 s prints as 400 MiB/s.
  const double mib = double(kFiles) * kFileSize / 1048576;
  const double curl = bench::Median(seconds[2]);
  std::printf("%d files of 1 MiB, medians of %d runs\n", kFiles, kRepetitions);
  for (int which = 0; which < 2; ++which) {
    const double ours = bench::Median(seconds[which]);
    bench::PrintClosing(bench::Figure(names[which], mib / ours, "MiB/s", 1) + "," + bench::Figure(" curl", mib / curl, "MiB/s", 1) +
                            "; time " + names[which] + " / curl",
                        ours / curl, "<= 1.50");
  }
  return 0;
}
