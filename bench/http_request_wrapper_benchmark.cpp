// 1,000 asynchronous business requests posted at once to the stand-in on
// 127.0.0.1, each answered to a window as WM_HTTP_RESPONSE: requests per
// second until the last message and the median time from post to message.
// Needs the devserver program beside this one (it is built with the
// benchmarks).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpRequestWrapper.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 1000;
constexpr UINT kQuitMessage = WM_USER + 1;

struct Stand {
  std::string dir;
  pid_t pid = -1;
  int port = 0;
} g_stand;

std::string SelfDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// Sources are compiled by absolute path: the fixtures sit beside them.
std::string DataRoot() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().string() + "/devserver/data";
}

bool StartStand() {
  char pattern[] = "/tmp/http-wrapper-bench-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  g_stand.dir = pattern;
  int out[2];
  if (pipe(out) != 0) return false;
  std::vector<std::string> args = {SelfDir() + "/devserver", "--port", "0", "--root", DataRoot(), "--store",
                                   g_stand.dir + "/store", "--log", g_stand.dir + "/requests.log"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  int rc = posix_spawn(&g_stand.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    g_stand.pid = -1;
    close(out[0]);
    return false;
  }
  std::string line;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  char c;
  while (Clock::now() < deadline) {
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

// What the receiving window records; touched by the UI thread while a
// round runs and by the benchmark after it has ended.
struct Round {
  std::vector<Clock::time_point> posted;
  std::vector<Clock::time_point> arrived;
  int failures = 0;
  int count = 0;
  std::mutex mutex;
  std::condition_variable all_in;
} g_round;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kQuitMessage) {
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
  }
  if (message != WM_HTTP_RESPONSE) return DefWindowProcW(hwnd, message, wparam, lparam);
  auto* result = reinterpret_cast<HttpRequestResult*>(lparam);
  {
    std::lock_guard<std::mutex> lock(g_round.mutex);
    g_round.arrived[static_cast<size_t>(result->user_value)] = Clock::now();
    if (!result->success || result->http_status != 200) ++g_round.failures;
    ++g_round.count;
  }
  delete result;
  g_round.all_in.notify_all();
  return 0;
}

void BM_AsyncRequests(benchmark::State& state) {
  std::promise<HWND> made;
  std::thread ui([&made] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"http_wrapper_bench";
    RegisterClassExW(&wc);
    made.set_value(CreateWindowExW(0, L"http_wrapper_bench", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  HWND window = made.get_future().get();
  std::string url = "http://127.0.0.1:" + std::to_string(g_stand.port) + "/checkVersion";
  std::vector<std::string> lines = {"Cookie: tavrin_session=", "ClientVersion:PcStudent-" + GetClientVersionString()};
  std::string body = "{\"cur_version\":\"" + GetClientVersionString() + "\",\"phone_no\":\"\"}\n";
  std::vector<double> latencies_ms;
  double total_seconds = 0;
  int failures = 0;

  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(g_round.mutex);
      g_round.posted.assign(kRequests, {});
      g_round.arrived.assign(kRequests, {});
      g_round.count = g_round.failures = 0;
    }
    auto start = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
      g_round.posted[i] = Clock::now();
      if (!HttpRequestWrapper::PostJsonAsync(url, body, lines, 30, window, WM_HTTP_RESPONSE, RSP_FLAG_CHECK_VERSION,
                                             i)) {
        state.SkipWithError("request thread not started");
      }
    }
    std::unique_lock<std::mutex> lock(g_round.mutex);
    if (!g_round.all_in.wait_for(lock, std::chrono::seconds(120), [] { return g_round.count == kRequests; })) {
      state.SkipWithError("not every result arrived");
      break;
    }
    total_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    failures += g_round.failures;
    for (int i = 0; i < kRequests; ++i) {
      latencies_ms.push_back(std::chrono::duration<double, std::milli>(g_round.arrived[i] - g_round.posted[i]).count());
    }
  }
  HttpRequestWrapper::StopAll();
  PostMessageW(window, kQuitMessage, 0, 0);
  ui.join();

  if (!latencies_ms.empty() && total_seconds > 0) {
    std::sort(latencies_ms.begin(), latencies_ms.end());
    state.counters["requests_per_s"] = state.iterations() * kRequests / total_seconds;
    state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
    state.counters["p99_ms"] = latencies_ms[latencies_ms.size() * 99 / 100];
    state.counters["max_ms"] = latencies_ms.back();
    // Failed transfers (time-outs when the stand-in's accept queue
    // overflows) still deliver a message; they are counted, not hidden.
    state.counters["failed"] = failures;
  }
}

BENCHMARK(BM_AsyncRequests)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  return 0;
}
