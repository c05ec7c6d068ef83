// 1,000 asynchronous business requests posted at once to the stand-in on
// 127.0.0.1, each answered to a window as WM_HTTP_RESPONSE: requests per
// second until the last message, the median and 99th percentile time from
// post to message and the failures, against the same requests sent at once
// by one curl process, the two in turn.
// Needs the devserver program beside this one (it is built with the
// benchmarks).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpRequestWrapper.h"
#include "bench/bench_devserver.h"
#include "bench/bench_summary.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 1000;
constexpr UINT kQuitMessage = WM_USER + 1;

bench::DevServer g_stand;

// The build names the stand-in's fixture folder: the compiler cache makes
// __FILE__ relative.
std::string DataRoot() { return DEVSERVER_DATA_DIR; }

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

// The UI thread with the window the results go to.
class ResultWindow {
 public:
  ResultWindow() {
    std::promise<HWND> made;
    ui_ = std::thread([&made] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = L"http_wrapper_bench";
      RegisterClassExW(&wc);
      made.set_value(CreateWindowExW(0, L"http_wrapper_bench", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    window_ = made.get_future().get();
  }
  ~ResultWindow() {
    HttpRequestWrapper::StopAll();
    PostMessageW(window_, kQuitMessage, 0, 0);
    ui_.join();
  }
  HWND window() const { return window_; }

 private:
  HWND window_ = nullptr;
  std::thread ui_;
};

std::string Body() { return "{\"cur_version\":\"" + GetClientVersionString() + "\",\"phone_no\":\"\"}\n"; }
std::vector<std::string> HeaderLines() {
  return {"Cookie: tavrin_session=", "ClientVersion:PcStudent-" + GetClientVersionString()};
}

// Milliseconds from the first post to the last message; every request's
// latency goes to `latencies`, the failed ones are counted.
double OurRound(HWND window, std::vector<double>* latencies, int* failures) {
  const std::string url = g_stand.BaseUrl() + "/checkVersion";
  const std::string body = Body();
  const std::vector<std::string> lines = HeaderLines();
  {
    std::lock_guard<std::mutex> lock(g_round.mutex);
    g_round.posted.assign(kRequests, {});
    g_round.arrived.assign(kRequests, {});
    g_round.count = g_round.failures = 0;
  }
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    g_round.posted[i] = Clock::now();
    if (!HttpRequestWrapper::PostJsonAsync(url, body, lines, 30, window, WM_HTTP_RESPONSE, RSP_FLAG_CHECK_VERSION, i)) {
      std::fprintf(stderr, "request thread not started\n");
      return -1;
    }
  }
  std::unique_lock<std::mutex> lock(g_round.mutex);
  if (!g_round.all_in.wait_for(lock, std::chrono::seconds(120), [] { return g_round.count == kRequests; })) {
    std::fprintf(stderr, "not every result arrived\n");
    return -1;
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  *failures += g_round.failures;
  for (int i = 0; i < kRequests; ++i) {
    latencies->push_back(std::chrono::duration<double, std::milli>(g_round.arrived[i] - g_round.posted[i]).count());
  }
  return ms;
}

// The same requests from one curl process, all at once.
double CurlRound(int* failures) {
  const std::string config = g_stand.dir + "/curl.cfg", body = g_stand.dir + "/body.json";
  std::ofstream(body, std::ios::binary) << Body();
  {
    std::ofstream out(config);
    for (int i = 0; i < kRequests; ++i) {
      out << "url = \"" << g_stand.BaseUrl() << "/checkVersion\"\n";
      for (const std::string& line : HeaderLines()) out << "header = \"" << line << "\"\n";
      // The stand-in gives each open connection a worker: curl must not keep them.
      out << "header = \"Connection: close\"\n";
      out << "header = \"Content-Type: application/json\"\ndata-binary = \"@" << body << "\"\n"
          << "output = \"/dev/null\"\nsilent\nmax-time = 30\nwrite-out = \"%{http_code}\\n\"\n";
      if (i + 1 < kRequests) out << "next\n";
    }
  }
  const std::string codes_path = g_stand.dir + "/codes.txt";
  FILE* codes = std::fopen(codes_path.c_str(), "w");
  if (!codes) return -1;
  auto start = Clock::now();
  pid_t pid = bench::Spawn({"curl", "-s", "--no-progress-meter", "--parallel", "--parallel-immediate", "--parallel-max", std::to_string(kRequests),
                            "--config", config},
                           fileno(codes));
  std::fclose(codes);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::ifstream in(codes_path);
  std::string code;
  int answered = 0;
  while (in >> code) {
    ++answered;
    if (code != "200") ++*failures;
  }
  *failures += kRequests - answered;
  return ms;
}

}  // namespace

int main() {
  if (!StartStand()) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    g_stand.Stop();
    return 1;
  }
  std::vector<double> latencies;
  int our_failures = 0, curl_failures = 0;
  bench::Paired runs;
  {
    ResultWindow results;
    runs = bench::Interleave(
        5, [&] { return OurRound(results.window(), &latencies, &our_failures); },
        [&] { return CurlRound(&curl_failures); });
  }
  g_stand.Stop();
  if (runs.failed) return 1;
  const double ours = runs.Ours(), curl = runs.Anchor();
  std::printf("%d asynchronous requests at once, medians of %zu rounds:\n", kRequests, runs.ours.size());
  std::printf("HttpRequestWrapper: %.0f requests/s, latency median %.1f ms, p99 %.1f ms, max %.1f ms, failed %d\n",
              kRequests * 1000.0 / ours, bench::Median(latencies), bench::Percentile(latencies, 0.99),
              bench::Percentile(latencies, 1.0), our_failures);
  bench::PrintClosing(bench::Figure("all answered in", ours, "ms", 1) + "," +
                          bench::Figure(" curl --parallel", curl, "ms", 1) + " (" + std::to_string(curl_failures) +
                          " failed), failed " + std::to_string(our_failures) + bench::Figure(", p99", bench::Percentile(latencies, 0.99), "ms", 1),
                      ours / curl, "none failed");
  return our_failures == 0 ? 0 : 1;
}
