// 1,000 asynchronous business requests posted at once to the stand-in on
// 127.0.0.1, each answered to a window as WM_HTTP_RESPONSE: requests per
// second until the last message and the median time from post to message.
// Needs the devserver program beside this one (it is built with the
// benchmarks).
#include <benchmark/benchmark.h>
#include <signal.h>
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
#include "bench/bench_devserver.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 1000;
constexpr UINT kQuitMessage = WM_USER + 1;

bench::DevServer g_stand;

// Sources are compiled by absolute path: the fixtures sit beside them.
std::string DataRoot() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().string() + "/devserver/data";
}

bool StartStand() { return g_stand.MakeDir("http-wrapper-bench") && g_stand.Start(DataRoot()); }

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
  std::string url = g_stand.BaseUrl() + "/checkVersion";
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
  if (!bench::RunWithDevServer(&argc, argv, g_stand, StartStand)) return 1;
  return 0;
}
