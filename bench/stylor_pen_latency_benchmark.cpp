// Pen samples from a virtual pen through the pen engine to a window: a
// listener posts every segment, the window's handler takes it. Reports the
// median and 99th percentile time from the vendor library entering its
// callback (robot pen) or firing its event (tstudy pen, which also crosses
// into the UI thread's apartment) to the handler running. The two pens take
// turns; the closing line is the slower one's median against the 100 us
// budget.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_summary.h"
#include "pens/RobotVirtualPen.h"
#include "pens/TstudyVirtualPen.h"
#include "stylor/Stylor.h"

namespace {

constexpr UINT kSegmentMessage = 6124;
constexpr int kSamples = 100000;
constexpr int kBatch = 64;  // in flight at once, about what a pen sends per frame

// Posted with each segment; the window's handler deletes it.
struct SegmentRecord {
  int x0, y0, x1, y1;
  long long callback_start_ns;
};

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<long long>* g_latencies = nullptr;
// Every run's latencies in microseconds, for the closing line.
std::vector<double> g_robot_us, g_tstudy_us;

void Report(benchmark::State& state, std::vector<long long>& latencies, std::vector<double>* all_us) {
  std::sort(latencies.begin(), latencies.end());
  state.counters["segments"] = static_cast<double>(latencies.size());
  state.counters["median_us"] = latencies[latencies.size() / 2] / 1000.0;
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] / 1000.0;
  for (long long ns : latencies) all_us->push_back(ns / 1000.0);
}
std::atomic<int> g_handled{0};

LRESULT CALLBACK SegmentWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kSegmentMessage) {
    auto* record = reinterpret_cast<SegmentRecord*>(wparam);
    g_latencies->push_back(NowNs() - record->callback_start_ns);
    delete record;
    ++g_handled;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class PostingListener : public Stylor::Stylor::Delegate {
 public:
  explicit PostingListener(HWND window) : window_(window) {}
  void OnPenDown() override {}
  void OnPenUp() override {}
  void OnPenSegment(int x0, int y0, int x1, int y1, int) override {
    auto* record = new SegmentRecord{x0, y0, x1, y1, RobotVirtualPen_CallbackStartNs()};
    if (!PostMessageW(window_, kSegmentMessage, reinterpret_cast<WPARAM>(record), 0)) delete record;
  }
  void OnPenMove(int, int, int) override {}
  void OnPenHover(int, int) override {}
  void OnDeviceConnected(std::string) override {}
  void OnDeviceDisconnected(std::string) override {}

 protected:
  HWND window() const { return window_; }

 private:
  HWND window_;
};

void PumpUntil(int handled) {
  MSG msg;
  while (g_handled.load() < handled && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

void BM_PenSegmentToWindow(benchmark::State& state) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = SegmentWindowProc;
  wc.lpszClassName = L"StylorBenchWindow";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, L"StylorBenchWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    state.SkipWithError("no window");
    return;
  }

  RobotVirtualPen_Reset();
  RobotVirtualPen_Plug("bench", 7, 16000, 11600);
  Stylor::Stylor* pen = Stylor::CreateDigitalPen();
  pen->SetMode(1);
  PostingListener listener(window);
  pen->AddDelegate(&listener, false);

  std::vector<long long> latencies;
  latencies.reserve(kSamples);
  g_latencies = &latencies;
  for (auto _ : state) {
    latencies.clear();
    g_handled = 0;
    // Every sample is 10 board units from the last, so each one after the
    // first two makes a segment.
    int expected = 0;
    for (int i = 0; i < kSamples; i += kBatch) {
      for (int j = i; j < std::min(i + kBatch, kSamples); ++j) {
        const int x = (j % 790) * 20;
        const int y = (j / 790) * 40;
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
  }
  pen->RemoveDelegate(&listener);
  Stylor::DestroyDigitalStylor(pen);
  DestroyWindow(window);
  UnregisterClassW(L"StylorBenchWindow", nullptr);
  RobotVirtualPen_Reset();
  g_latencies = nullptr;

  if (latencies.empty()) {
    state.SkipWithError("no segment reached the window");
    return;
  }
  Report(state, latencies, &g_robot_us);
}

// When each tstudy sample was fired, by sample index. Written by the vendor
// thread before it fires the sample, read on the UI thread after the event
// arrived (ordered by the message queue's lock).
std::vector<long long>* g_fire_ns = nullptr;

// Runs on the UI thread, where the tstudy pen's events arrive. Every sample
// after the first of the stroke makes one segment, so segment i is sample i + 1.
class TstudyPostingListener : public PostingListener {
 public:
  using PostingListener::PostingListener;
  void OnPenSegment(int x0, int y0, int x1, int y1, int) override {
    auto* record = new SegmentRecord{x0, y0, x1, y1, (*g_fire_ns)[++segments_]};
    if (!PostMessageW(window(), kSegmentMessage, reinterpret_cast<WPARAM>(record), 0)) delete record;
  }
  void Restart() { segments_ = 0; }

 private:
  size_t segments_ = 0;
};

// Pumps until `handled` segments arrived; false after 30 s without them all.
bool PumpWithDeadline(int handled) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  MSG msg;
  while (g_handled.load() < handled) {
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    win32_WaitMessageTimeout(100);
  }
  return true;
}

void BM_TstudySegmentToWindow(benchmark::State& state) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = SegmentWindowProc;
  wc.lpszClassName = L"StylorTstudyBenchWindow";
  RegisterClassExW(&wc);
  HWND window =
      CreateWindowExW(0, L"StylorTstudyBenchWindow", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  RobotVirtualPen_Reset();
  TstudyVirtualPen_SetRegistered(1);
  Stylor::Stylor* pen = Stylor::CreateDigitalPen();
  pen->SetMode(0);  // opens the tstudy pen in this thread's apartment
  TstudyPostingListener listener(window);
  pen->AddDelegate(&listener, false);

  std::vector<long long> latencies;
  latencies.reserve(kSamples);
  std::vector<long long> fire_ns(kSamples, 0);
  g_latencies = &latencies;
  g_fire_ns = &fire_ns;
  bool complete = true;
  for (auto _ : state) {
    latencies.clear();
    listener.Restart();
    g_handled = 0;
    std::atomic<bool> stop{false};
    // The vendor's thread fires a batch, then waits for the window to catch up.
    std::thread vendor([&] {
      TstudyVirtualPen_Down();
      for (int i = 0; i < kSamples && !stop.load(); i += kBatch) {
        const int end = std::min(i + kBatch, kSamples);
        for (int j = i; j < end; ++j) {
          fire_ns[j] = NowNs();
          TstudyVirtualPen_Point((j % 690) * 10, (j / 690) * 30, 1);
        }
        while (g_handled.load() < end - 1 && !stop.load()) std::this_thread::yield();
      }
      TstudyVirtualPen_Up();
    });
    complete = PumpWithDeadline(kSamples - 1);
    stop = true;
    vendor.join();
  }
  pen->RemoveDelegate(&listener);
  Stylor::DestroyDigitalStylor(pen);
  DestroyWindow(window);
  UnregisterClassW(L"StylorTstudyBenchWindow", nullptr);
  g_latencies = nullptr;
  g_fire_ns = nullptr;

  if (!complete || latencies.empty()) {
    state.SkipWithError("not every segment reached the window");
    return;
  }
  Report(state, latencies, &g_tstudy_us);
}

// The two pens in turn, three runs each.
void RegisterInTurn() {
  for (int run = 0; run < 3; ++run) {
    benchmark::RegisterBenchmark("BM_PenSegmentToWindow", BM_PenSegmentToWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TstudySegmentToWindow", BM_TstudySegmentToWindow)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterInTurn();
  if (!bench::RunRegistered(&argc, argv)) return 1;
  if (g_robot_us.empty() || g_tstudy_us.empty()) return 1;
  constexpr double kBudgetUs = 100;
  const double robot = bench::Median(g_robot_us), tstudy = bench::Median(g_tstudy_us);
  bench::PrintClosing(bench::Figure("segment to window, medians of every segment: robot pen", robot, "us", 1) + " (p99" +
                          bench::Figure("", bench::Percentile(g_robot_us, 0.99), "us),", 1) +
                          bench::Figure(" tstudy pen", tstudy, "us", 1) + " (p99" +
                          bench::Figure("", bench::Percentile(g_tstudy_us, 0.99), "us);", 1) +
                          " the slower / the 100 us budget",
                      std::max(robot, tstudy) / kBudgetUs, "<= 1.00");
  return 0;
}
