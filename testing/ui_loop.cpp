/*
 * Hosts a message loop on a second thread and hands closures to it through a message-only window,
 * runner_. Run sends the closure's address and so blocks until RunnerProc has called it;
 * RunAfterPosted posts it and waits on a promise while pumping the caller's messages. PumpUntil is
 * the waiting loop for the calling thread, and PumpUntilOn evaluates its condition through Run.
 */
#include "testing/ui_loop.h"

#include <condition_variable>
#include <future>

namespace testing_support {

namespace {

const wchar_t kRunnerClass[] = L"testing_support.UiThreadRunner";

LRESULT CALLBACK RunnerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_APP) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    return 0;
  }
  if (msg == WM_APP + 1) {
    // A post returns no result to its sender, so the promise reports the end of the task.
    auto* done = reinterpret_cast<std::promise<void>*>(wparam);
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    done->set_value();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void RegisterRunnerClass() {
  static std::once_flag once;
  // A class name can be registered once per process, while several UiThread objects may be made.
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RunnerProc;
    wc.lpszClassName = kRunnerClass;
    RegisterClassExW(&wc);
  });
}

}  // namespace

UiThread::UiThread() {
  RegisterRunnerClass();
  std::promise<void> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, &started] {
    thread_id_ = GetCurrentThreadId();
    runner_ = CreateWindowExW(0, kRunnerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                              nullptr);
    // Releases the constructor after thread_id_ and runner_ are written, so that its caller finds
    // both set.
    started.set_value();
    Main();
  });
  ready.wait();
}

UiThread::~UiThread() {
  // A window must be destroyed on the thread that made it, and PostQuitMessage ends the loop of
  // the thread it runs on, which lets the join return.
  Run([this] {
    DestroyWindow(runner_);
    PostQuitMessage(0);
  });
  thread_.join();
}

void UiThread::Main() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void UiThread::Run(const std::function<void()>& task) {
  if (GetCurrentThreadId() == thread_id_) {
    task();
    return;
  }
  // A send, not a post: the caller waits and still handles sends to its own
  // windows, so a task that sends back to the test thread cannot deadlock.
  SendMessageW(runner_, WM_APP, 0, reinterpret_cast<LPARAM>(&task));
}

void UiThread::RunAfterPosted(const std::function<void()>& task) {
  if (GetCurrentThreadId() == thread_id_) {
    // With a zero timeout PumpUntil still empties the queue before it looks at the deadline, so
    // posted messages run ahead of the task.
    PumpUntil([] { return false; }, std::chrono::milliseconds(0));
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  if (!PostMessageW(runner_, WM_APP + 1, reinterpret_cast<WPARAM>(&done), reinterpret_cast<LPARAM>(&task))) return;
  // The caller's own windows keep working while it waits.
  PumpUntil([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::hours(1));
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (done()) return true;
    }
    if (done()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Short slices so a condition set by another thread without a message
    // is seen too.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // With 200 ms left this waits at most 5, with 3 left at most 3.
    win32_WaitMessageTimeout(static_cast<DWORD>(std::min<long long>(left, 5)));
  }
}

bool PumpUntilOn(UiThread& ui, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return PumpUntil(
      [&] {
        bool d = false;
        ui.Run([&] { d = done(); });
        return d;
      },
      timeout);
}

}  // namespace testing_support
