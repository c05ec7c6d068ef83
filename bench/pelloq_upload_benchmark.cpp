// Throughput of pelloq's chunked upload of a 64 MiB file to the stand-in
// service on 127.0.0.1, against one `curl --data-binary` request of the
// same file to a plain sink on the same server. Needs the devserver program
// beside this one (it is built with the benchmarks).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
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
#include "bench/bench_devserver.h"

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr char kFileName[] = "bench.c1.0.mp3";

bench::DevServer g_stand;
std::string g_file;  // the uploaded file, in the stand's folder

double g_pelloq_bps = 0;
double g_curl_bps = 0;

bool StartStand() {
  if (!g_stand.MakeDir("pelloq-bench")) return false;
  std::filesystem::create_directories(g_stand.dir + "/www");
  g_file = g_stand.dir + "/" + kFileName;
  {
    std::mt19937_64 gen(5);
    std::vector<uint64_t> data(kFileSize / 8);
    for (auto& v : data) v = gen();
    std::ofstream(g_file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), kFileSize);
  }
  return g_stand.Start(g_stand.dir);
}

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
  record.server_addr = g_stand.BaseUrl() + "/upload";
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
    pid_t pid = bench::Spawn({"curl", "-s", "-o", "/dev/null", "--data-binary", "@" + g_file, g_stand.BaseUrl() + "/_test/sink"}, -1);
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
  if (!bench::RunWithDevServer(&argc, argv, g_stand, StartStand)) return 1;
  if (g_pelloq_bps > 0 && g_curl_bps > 0) {
    std::printf("pelloq upload: %.1f MiB/s, curl --data-binary: %.1f MiB/s, ratio %.2f (goal >= 0.50)\n",
                g_pelloq_bps / 1048576, g_curl_bps / 1048576, g_pelloq_bps / g_curl_bps);
  }
  return 0;
}
