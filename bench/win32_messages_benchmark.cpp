// Posting and dispatching on one thread, and the cross-thread send round trip.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

LRESULT CALLBACK BenchProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER) return static_cast<LRESULT>(wparam) + 1;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND MakeWindow() {
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BenchProc;
    wc.lpszClassName = L"win32_messages_benchmark";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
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
    for (int i = 0; i < batch; ++i) {
      GetMessageW(&msg, nullptr, 0, 0);
      DispatchMessageW(&msg);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  DestroyWindow(hwnd);
}
BENCHMARK(BM_PostDispatch)->Arg(1)->Arg(256);

// A UI thread in GetMessage; the benchmark thread sends to its window.
void BM_CrossThreadSend(benchmark::State& state) {
  std::atomic<HWND> hwnd{nullptr};
  std::thread ui([&] {
    hwnd = MakeWindow();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(hwnd);
  });
  while (!hwnd.load()) std::this_thread::yield();
  DWORD ui_thread = GetWindowThreadProcessId(hwnd, nullptr);
  WPARAM n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SendMessageW(hwnd, WM_USER, n++, 0));
  }
  state.SetItemsProcessed(state.iterations());
  PostThreadMessageW(ui_thread, WM_QUIT, 0, 0);
  ui.join();
}
BENCHMARK(BM_CrossThreadSend)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
