// Posting and dispatching on one thread, and the cross-thread send round
// trip: with the receiver busy in its loop, and with it idle (asleep in its
// message loop for 200 us before each send) against a bare
// condition-variable round trip between two threads, measured in turn.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_summary.h"

namespace {

// Answers WM_USER with wparam + 1 and no other work, so the time measured is that of the message
// path. BareRoundTrip's peer does the same sum.
LRESULT CALLBACK BenchProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER) return static_cast<LRESULT>(wparam) + 1;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND MakeWindow() {
  // A function-local static is initialized once even when several threads call in, so the class is
  // registered a single time for the process.
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BenchProc;
    wc.lpszClassName = L"win32_messages_benchmark";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  // The window belongs to the calling thread and its messages go to that thread's queue. That is
  // why the receivers below call this inside their own thread.
  return CreateWindowExW(0, L"win32_messages_benchmark", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                         nullptr, nullptr, nullptr);
}

// Posts a batch, then drains it through GetMessage/DispatchMessage.
void BM_PostDispatch(benchmark::State& state) {
  HWND hwnd = MakeWindow();
  const int batch = static_cast<int>(state.range(0));
  MSG msg;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) PostMessageW(hwnd, WM_USER, static_cast<WPARAM>(i), 0);
    // Takes as many messages as were posted, since GetMessageW blocks on an empty queue.
    for (int i = 0; i < batch; ++i) {
      GetMessageW(&msg, nullptr, 0, 0);
      DispatchMessageW(&msg);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  DestroyWindow(hwnd);
}
// One message at a time against a queue 256 deep; items processed counts messages, so the two
// rates compare directly.
BENCHMARK(BM_PostDispatch)->Arg(1)->Arg(256);

// A UI thread in GetMessage; the benchmark thread sends to its window.
void BM_CrossThreadSend(benchmark::State& state) {
  // Serves as both the handle and the ready signal: the sender spins until the UI thread has
  // stored its window.
  std::atomic<HWND> hwnd{nullptr};
  std::thread ui([&] {
    hwnd = MakeWindow();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // Only the thread that created a window can destroy it, so this follows the loop here instead
    // of standing in the benchmark thread.
    DestroyWindow(hwnd);
  });
  while (!hwnd.load()) std::this_thread::yield();
  DWORD ui_thread = GetWindowThreadProcessId(hwnd, nullptr);
  WPARAM n = 0;
  for (auto _ : state) {
    // A send to another thread's window returns only when that thread's procedure has answered, so
    // one iteration is one full round trip.
    benchmark::DoNotOptimize(SendMessageW(hwnd, WM_USER, n++, 0));
  }
  state.SetItemsProcessed(state.iterations());
  // WM_QUIT makes GetMessageW return 0 and ends the loop; without it the join would wait forever.
  PostThreadMessageW(ui_thread, WM_QUIT, 0, 0);
  ui.join();
}
// The sender mostly waits for the other thread, which its CPU time would not show, hence real
// time.
BENCHMARK(BM_CrossThreadSend)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

using Clock = std::chrono::steady_clock;
constexpr auto kIdle = std::chrono::microseconds(200);
// One run sleeps at least 200 x 200 us = 40 ms in all, and ten runs give 2000 samples a side.
constexpr int kSendsPerRun = 200;
constexpr double kGoalUs = 20;

double Us(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// A UI thread asleep in GetMessage between sends.
class IdleReceiver {
 public:
  IdleReceiver() {
    ui_ = std::thread([this] {
      hwnd_ = MakeWindow();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(hwnd_);
    });
    while (!hwnd_.load()) std::this_thread::yield();
  }
  ~IdleReceiver() {
    PostThreadMessageW(GetWindowThreadProcessId(hwnd_, nullptr), WM_QUIT, 0, 0);
    ui_.join();
  }
  // Appends to the caller's vector without clearing it. The clock starts after the sleep, so only
  // the send is timed.
  void Run(std::vector<double>* us) {
    for (int i = 0; i < kSendsPerRun; ++i) {
      std::this_thread::sleep_for(kIdle);
      auto start = Clock::now();
      benchmark::DoNotOptimize(SendMessageW(hwnd_, WM_USER, static_cast<WPARAM>(i), 0));
      us->push_back(Us(start, Clock::now()));
    }
  }

 private:
  std::atomic<HWND> hwnd_{nullptr};
  std::thread ui_;
};

// The same exchange with nothing but a mutex and a condition variable.
class BareRoundTrip {
 public:
  // The peer holds the mutex except while it waits, so flags and numbers are read and written only
  // under the lock.
  BareRoundTrip() {
    peer_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      for (;;) {
        cv_.wait(lock, [this] { return asked_ || stop_; });
        if (stop_) return;
        // Cleared at once, or the next wait would pass and answer the same question again.
        asked_ = false;
        answer_ = question_ + 1;
        answered_ = true;
        cv_.notify_all();
      }
    });
  }
  ~BareRoundTrip() {
    {
      // Setting the flag under the lock means the peer cannot miss it between testing the
      // condition and falling asleep. The lock must be released before the join, because the peer
      // needs it to wake.
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    peer_.join();
  }
  void Run(std::vector<double>* us) {
    for (int i = 0; i < kSendsPerRun; ++i) {
      std::this_thread::sleep_for(kIdle);
      auto start = Clock::now();
      {
        std::unique_lock<std::mutex> lock(m_);
        question_ = i;
        asked_ = true;
        cv_.notify_all();
        // Waiting gives up the mutex, which lets the peer in; question 7 comes back as 8.
        cv_.wait(lock, [this] { return answered_; });
        // Reset for the next round, which would otherwise take the old answer without waiting.
        answered_ = false;
        benchmark::DoNotOptimize(answer_);
      }
      us->push_back(Us(start, Clock::now()));
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool asked_ = false, answered_ = false, stop_ = false;
  int question_ = 0, answer_ = 0;
  std::thread peer_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!bench::RunRegistered(&argc, argv)) return 1;

  // Every send of every run counts; the two sides take turns run by run.
  IdleReceiver receiver;
  BareRoundTrip bare;
  std::vector<double> ours, anchor;
  // Used only for its alternation: the zeros are placeholders, and the samples collect in the two
  // vectors.
  bench::Interleave(
      10,
      [&] {
        receiver.Run(&ours);
        return 0.0;
      },
      [&] {
        bare.Run(&anchor);
        return 0.0;
      });
  const double median = bench::Median(ours);
  char share[48];
  // With medians of 15 us and 10 us this prints 1.50. It is for information; the closing ratio is
  // against the goal, here 15 / 20 = 0.75.
  std::snprintf(share, sizeof share, "; send / round trip %.2f", median / bench::Median(anchor));
  bench::PrintClosing(bench::Figure("idle receiver: cross-thread SendMessage median", median, "us", 1) + " (p99" +
                          bench::Figure("", bench::Percentile(ours, 0.99), "us)", 1) + "," +
                          bench::Figure(" condition-variable round trip median", bench::Median(anchor), "us", 1) +
                          share + "; send / the 20 us goal",
                      median / kGoalUs, "<= 1.00");
  return 0;
}
