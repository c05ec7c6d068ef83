// Robot virtual-pen samples through the pen engine and the classroom's pen
// input handler to the WM_PEN_SEGMENT record handled in a window: the time
// from the vendor library entering its callback to the window's handler
// taking the record. The anchor, measured in turn in the same run, is the
// pen engine's own path: a bare listener that posts each segment to a
// window. The closing line is our median against the 0.2 ms goal.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "pens/RobotVirtualPen.h"
#include "stylor/Stylor.h"
#include "tools/PenHandler.h"

namespace {

constexpr int kSamples = 100000;
constexpr int kBatch = 64;  // in flight at once, about what a pen sends per frame
constexpr int kColumns = 790;
constexpr UINT kAnchorMessage = WM_USER + 7000;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sample j is at board (x, y) = ((j % 790) * 10, (j / 790) * 20).
int SampleAt(int x, int y) { return (y / 20) * kColumns + x / 10; }

// When the library entered its callback for each sample: written on the
// pen thread before the record is posted, read by the window after it came
// (ordered by the queue's lock).
std::vector<long long> g_start_ns;
std::vector<long long>* g_latencies = nullptr;
std::atomic<int> g_handled{0};
std::vector<double> g_ours_us, g_anchor_us;

struct AnchorRecord {
  int x0, y0, x1, y1;
  long long start_ns;
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PEN_SEGMENT) {
    auto* record = reinterpret_cast<PenSegment*>(wparam);
    g_latencies->push_back(NowNs() - g_start_ns[SampleAt(record->x1, record->y1)]);
    std::free(record);
    ++g_handled;
    return 0;
  }
  if (msg == kAnchorMessage) {
    auto* record = reinterpret_cast<AnchorRecord*>(wparam);
    g_latencies->push_back(NowNs() - record->start_ns);
    delete record;
    ++g_handled;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The handler as the classroom has it; only the stamp is added.
class StampedHandler : public PenHandler {
 public:
  StampedHandler() : PenHandler(nullptr) {}
  void OnPenMove(int x, int y, int pressure) override {
    g_start_ns[SampleAt(x, y)] = RobotVirtualPen_CallbackStartNs();
    PenHandler::OnPenMove(x, y, pressure);
  }
};

// The pen engine's own path, as its benchmark measures it.
class PostingListener : public Stylor::Stylor::Delegate {
 public:
  void SetTargetWindow(HWND window) { window_ = window; }
  void OnPenDown() override {}
  void OnPenUp() override {}
  void OnPenSegment(int x0, int y0, int x1, int y1, int) override {
    auto* record = new AnchorRecord{x0, y0, x1, y1, RobotVirtualPen_CallbackStartNs()};
    if (!PostMessageW(window_, kAnchorMessage, reinterpret_cast<WPARAM>(record), 0)) delete record;
  }
  void OnPenMove(int, int, int) override {}
  void OnPenHover(int, int) override {}
  void OnDeviceConnected(std::string) override {}
  void OnDeviceDisconnected(std::string) override {}

 private:
  HWND window_ = nullptr;
};

void PumpUntil(int handled) {
  MSG msg;
  while (g_handled.load() < handled && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

// One stroke of kSamples samples through `listener`, which posts to the
// window it is given; the latencies in us.
template <class Listener>
bool RunStroke(Listener* listener, std::vector<double>* out) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = L"PenHandlerBenchWindow";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!window) return false;
  listener->SetTargetWindow(window);

  RobotVirtualPen_Reset();
  RobotVirtualPen_Plug("bench", 7, 16000, 11600);
  Stylor::Stylor* pen = Stylor::CreateDigitalPen();
  pen->SetMode(1);
  pen->AddDelegate(listener, false);

  std::vector<long long> latencies;
  latencies.reserve(kSamples);
  g_latencies = &latencies;
  g_start_ns.assign(kSamples, 0);
  g_handled = 0;
  // Both paths make one record per sample after the first two: the pen
  // engine's segments start at the second move, the handler anchors on the
  // first (the down point is no move).
  int expected = 0;
  for (int i = 0; i < kSamples; i += kBatch) {
    for (int j = i; j < std::min(i + kBatch, kSamples); ++j) {
      const int x = (j % kColumns) * 20, y = (j / kColumns) * 40;  // raw: twice the board's
      if (j == 0)
        RobotVirtualPen_Down(x, y);
      else
        RobotVirtualPen_Move(x, y);
      if (j >= 2) ++expected;
    }
    PumpUntil(expected);
  }
  RobotVirtualPen_Up(0, 0);
  RobotVirtualPen_WaitIdle(5000);
  pen->RemoveDelegate(listener);
  Stylor::DestroyDigitalStylor(pen);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  DestroyWindow(window);
  UnregisterClassW(wc.lpszClassName, nullptr);
  RobotVirtualPen_Reset();
  g_latencies = nullptr;
  if (latencies.empty()) return false;
  for (long long ns : latencies) out->push_back(ns / 1000.0);
  return true;
}

void Report(benchmark::State& state, const std::vector<double>& us, size_t from) {
  std::vector<double> run(us.begin() + static_cast<long>(from), us.end());
  state.counters["segments"] = static_cast<double>(run.size());
  state.counters["median_us"] = bench::Median(run);
  state.counters["p99_us"] = bench::Percentile(run, 0.99);
}

void BM_PenHandlerToWindow(benchmark::State& state) {
  for (auto _ : state) {
    const size_t from = g_ours_us.size();
    StampedHandler handler;
    if (!RunStroke(&handler, &g_ours_us)) {
      state.SkipWithError("no record reached the window");
      return;
    }
    Report(state, g_ours_us, from);
  }
}

void BM_EngineListenerToWindow(benchmark::State& state) {
  for (auto _ : state) {
    const size_t from = g_anchor_us.size();
    PostingListener listener;
    if (!RunStroke(&listener, &g_anchor_us)) {
      state.SkipWithError("no segment reached the window");
      return;
    }
    Report(state, g_anchor_us, from);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int run = 0; run < 3; ++run) {
    benchmark::RegisterBenchmark("BM_PenHandlerToWindow", BM_PenHandlerToWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_EngineListenerToWindow", BM_EngineListenerToWindow)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  if (!bench::RunRegistered(&argc, argv)) return 1;
  if (g_ours_us.empty() || g_anchor_us.empty()) return 1;
  constexpr double kGoalUs = 200;
  const double ours = bench::Median(g_ours_us), anchor = bench::Median(g_anchor_us);
  bench::PrintClosing(bench::Figure("sample to the 6124 record in the window, medians of every record: pen handler",
                                    ours, "us", 1) +
                          " (p99" + bench::Figure("", bench::Percentile(g_ours_us, 0.99), "us),", 1) +
                          bench::Figure(" anchor pen engine listener", anchor, "us", 1) + " (p99" +
                          bench::Figure("", bench::Percentile(g_anchor_us, 0.99), "us);", 1) +
                          " pen handler / the 200 us goal",
                      ours / kGoalUs, "<= 1.00");
  return 0;
}
