/*
 * Tests window messages: posting, sending within and across threads, filters, quitting, and extra
 * descriptors that wake the loop. The windows share one class whose procedure, TestProc, answers a
 * few private messages with results that can be computed, so a reply shows whether and where the
 * handler ran. A window belongs to the thread that made it, which is why the cross-thread tests
 * create and destroy theirs inside UiThread::Run. Tests on the main thread share its queue, so a
 * message left behind could reach a later test.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "testing/ui_loop.h"

namespace {

using testing_support::PumpUntil;
using testing_support::UiThread;

constexpr UINT kAdd = WM_USER + 1;      // returns wParam + lParam
constexpr UINT kWhoAmI = WM_USER + 2;   // returns the handling thread's id
constexpr UINT kRecord = WM_USER + 3;   // lParam: int* deleted by the handler
constexpr UINT kRelay = WM_USER + 4;    // sends kAdd to the window in wParam
constexpr UINT kCount = WM_USER + 5;    // counts into g_count

std::atomic<int> g_count{0};

LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kAdd:
      return static_cast<LRESULT>(wparam) + lparam;
    case kWhoAmI:
      return GetCurrentThreadId();
    case kRecord:
      // Ownership travels with the message: after a successful post the handler frees the record,
      // after a failed one the poster does.
      delete reinterpret_cast<int*>(lparam);
      return 0;
    case kRelay:
      // The nested send yields 40 + 2 = 42 and the extra one makes 43, so the result proves that
      // the reply passed through this handler.
      return SendMessageW(reinterpret_cast<HWND>(wparam), kAdd, 40, 2) + 1;
    case kCount:
      ++g_count;
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The static's initialiser runs once, even when several threads arrive together, so the class
// isn't registered twice.
const wchar_t* TestClass() {
  static const wchar_t* name = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = L"message_test";
    RegisterClassExW(&wc);
    return L"message_test";
  }();
  return name;
}

HWND MakeWindow() {
  return CreateWindowExW(0, TestClass(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                         nullptr);
}

// Throws messages away without dispatching them, so no handler runs.
void DrainQueue() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(Message, PostToDestroyedWindowFailsSoTheCallerFreesItsRecord) {
  HWND hwnd = MakeWindow();
  ASSERT_TRUE(hwnd);
  ASSERT_TRUE(DestroyWindow(hwnd));
  auto* record = new int(7);
  if (!PostMessageW(hwnd, kRecord, 0, reinterpret_cast<LPARAM>(record))) delete record;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The same from a worker thread.
  BOOL posted = TRUE;
  // The join comes before the result is read, so a plain variable is enough.
  std::thread([&] { posted = PostMessageW(hwnd, kCount, 0, 0); }).join();
  EXPECT_FALSE(posted);
}

TEST(Message, IsWindowIsFalseForAnythingButALiveWindow) {
  HWND live = MakeWindow();
  HWND dead = MakeWindow();
  DestroyWindow(dead);
  // Besides null and a destroyed window, the list has near misses: an address one past a live
  // handle, and readable memory that is no window.
  const HWND cases[] = {nullptr,
                        dead,
                        reinterpret_cast<HWND>(1),
                        reinterpret_cast<HWND>(-1),
                        reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEADBEEF)),
                        reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(live) + 1),
                        reinterpret_cast<HWND>(&g_count)};
  for (HWND h : cases) {
    EXPECT_FALSE(IsWindow(h)) << h;
    // Posting to a null window addresses the calling thread's own queue and may succeed, so null
    // is excused here and DrainQueue clears up at the end.
    EXPECT_FALSE(PostMessageW(h, kCount, 0, 0) && h != nullptr) << h;
    // A handler would have answered 1 + 2 = 3, so 0 shows that none ran.
    EXPECT_EQ(SendMessageW(h, kAdd, 1, 2), 0) << h;
    RECT r;
    EXPECT_FALSE(GetWindowRect(h, &r)) << h;
  }
  EXPECT_TRUE(IsWindow(live));
  DestroyWindow(live);
  DrainQueue();
}

TEST(Message, PostedMessagesArriveInOrderAndDieWithTheirWindow) {
  HWND keep = MakeWindow();
  HWND doomed = MakeWindow();
  // The posts alternate, giving 0, 0, 1, 1, 2, 2 over the two windows. Destroying one has to take
  // out its entries from between the others without disturbing their order.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PostMessageW(keep, kAdd, static_cast<WPARAM>(i), 0));
    ASSERT_TRUE(PostMessageW(doomed, kAdd, static_cast<WPARAM>(i), 0));
  }
  DestroyWindow(doomed);
  std::vector<WPARAM> seen;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    EXPECT_NE(msg.hwnd, doomed);
    if (msg.message == kAdd) seen.push_back(msg.wParam);
  }
  EXPECT_EQ(seen, (std::vector<WPARAM>{0, 1, 2}));
  DestroyWindow(keep);
}

TEST(Message, PeekHonoursRemoveFlagWindowAndRangeFilters) {
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  PostMessageW(a, WM_USER + 10, 0, 0);
  PostMessageW(b, WM_USER + 20, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 30, 0, 0);
  MSG msg;
  // The message stays queued, which the final peek for WM_USER + 10 depends on.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 10u);
  ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 20u);
  EXPECT_FALSE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
  // A window of -1 selects thread messages alone, so the older message for the first window is
  // passed over.
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 30u);
  EXPECT_EQ(msg.hwnd, nullptr);
  // The range starts just above the one message still queued, so nothing matches.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 11, WM_USER + 40, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 10, WM_USER + 10, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(Message, GetMessageEndsOnQuitAndRejectsBadArguments) {
  HWND hwnd = MakeWindow();
  PostMessageW(hwnd, kCount, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  // Posted messages come before the quit.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kCount);
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  // The exit code given to PostQuitMessage arrives in wParam.
  EXPECT_EQ(msg.wParam, 3u);
  // Bad arguments give -1, which is non-zero, so a loop has to test for a result above 0.
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(static_cast<uintptr_t>(0xBAD0)), 0, 0), -1);
  DestroyWindow(hwnd);
}

TEST(Message, QuitIsSeenThroughAnyFilter) {
  PostQuitMessage(0);
  MSG msg;
  // The filter leaves out WM_QUIT, yet the call must return FALSE; otherwise a filtered loop would
  // block for good.
  EXPECT_EQ(GetMessageW(&msg, nullptr, WM_USER, WM_USER), FALSE);
}

TEST(Message, GetMessageWakesForAPostFromAnotherThread) {
  HWND hwnd = MakeWindow();
  std::thread poster([hwnd] { PostMessageW(hwnd, kAdd, 5, 0); });
  MSG msg;
  // The post may land before or after this wait begins, and both orders have to work.
  ASSERT_EQ(GetMessageW(&msg, hwnd, kAdd, kAdd), TRUE);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(DispatchMessageW(&msg), 5);
  poster.join();
  DestroyWindow(hwnd);
}

TEST(Message, SendAcrossThreadsRunsOnTheOwnerAndReturnsItsResult) {
  UiThread ui;
  HWND hwnd = nullptr;
  ui.Run([&] { hwnd = MakeWindow(); });
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(SendMessageW(hwnd, kAdd, 40, 2), 42);
  EXPECT_EQ(static_cast<DWORD>(SendMessageW(hwnd, kWhoAmI, 0, 0)), ui.thread_id());
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), ui.thread_id());
  // From several threads at once.
  std::vector<std::thread> senders;
  std::atomic<int> right{0};
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] {
      // Adds 1 for each correct reply: 4 threads with 100 sends each make 400. Varying both
      // operands would expose replies handed to the wrong sender.
      for (int k = 0; k < 100; ++k) right += SendMessageW(hwnd, kAdd, i, k) == i + k;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(right.load(), 400);
  ui.Run([&] { DestroyWindow(hwnd); });
  // The window is gone by now, so the answer is 0 instead of 2.
  EXPECT_EQ(SendMessageW(hwnd, kAdd, 1, 1), 0);
}

TEST(Message, SendersHandleSendsToTheirOwnWindowsWhileWaiting) {
  UiThread a, b;
  HWND wa = nullptr, wb = nullptr;
  a.Run([&] { wa = MakeWindow(); });
  b.Run([&] { wb = MakeWindow(); });
  // a -> b, and b's handler sends back to a while a waits.
  LRESULT nested = 0;
  // Thread a is blocked in its send when b's handler sends back to it. Unless a serves incoming
  // sends while it waits, both threads hang.
  a.Run([&] { nested = SendMessageW(wb, kRelay, reinterpret_cast<WPARAM>(wa), 0); });
  EXPECT_EQ(nested, 43);
  // Both threads send to each other at the same moment.
  std::atomic<int> arrived{0};
  LRESULT ra = 0, rb = 0;
  // Run returns after its work is done, so two extra threads are needed to keep both loops busy at
  // the same time.
  std::thread ta([&] {
    a.Run([&] {
      ++arrived;
      // A spin barrier: neither thread sends until both are inside their callbacks. Neither is
      // pumping messages then, so each reply has to come from within the other's wait.
      while (arrived.load() < 2) {
      }
      ra = SendMessageW(wb, kAdd, 1, 2);
    });
  });
  std::thread tb([&] {
    b.Run([&] {
      ++arrived;
      while (arrived.load() < 2) {
      }
      rb = SendMessageW(wa, kAdd, 3, 4);
    });
  });
  ta.join();
  tb.join();
  EXPECT_EQ(ra, 3);
  EXPECT_EQ(rb, 7);
  a.Run([&] { DestroyWindow(wa); });
  b.Run([&] { DestroyWindow(wb); });
}

TEST(Message, WindowsOfAnExitedThreadAreGone) {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  // The thread ends without destroying its window, so the checks below see what thread exit alone
  // cleans up.
  std::thread([&] {
    hwnd = MakeWindow();
    tid = GetCurrentThreadId();
  }).join();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageW(hwnd, kCount, 0, 0));
  EXPECT_FALSE(PostThreadMessageW(tid, kCount, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(Message, PostThreadMessageReachesTheThreadLoop) {
  std::atomic<bool> got{false};
  std::atomic<DWORD> tid{0};
  std::thread loop([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // creates the queue
    // Published after the peek, so whoever sees a non-zero id can post at once without finding the
    // queue missing.
    tid = GetCurrentThreadId();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kCount && !msg.hwnd) got = true;
    }
  });
  while (tid.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessageW(tid, kCount, 0, 0));
  // Posted last, so the loop sees the counted message before GetMessageW returns 0 and ends it.
  EXPECT_TRUE(PostThreadMessageW(tid, WM_QUIT, 0, 0));
  loop.join();
  EXPECT_TRUE(got.load());
}

TEST(Message, RegisteredMessagesAreSharedByName) {
  UINT a = RegisterWindowMessageW(L"Kestrin.Test.Message");
  // Differs from the first name in letter case alone and must give the same number.
  UINT b = RegisterWindowMessageW(L"kestrin.test.MESSAGE");
  UINT c = RegisterWindowMessageW(L"Kestrin.Test.Other");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST(Message, ExtraDescriptorWakesTheLoopAndRunsItsCallback) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Context {
    HWND hwnd;
    int reads = 0;
  } context{MakeWindow()};
  // The callback captures nothing and gets its state through the pointer, so the context has to
  // live until the descriptor is removed.
  ASSERT_TRUE(win32_AddWaitFd(
      fds[0],
      [](int fd, void* p) {
        auto* c = static_cast<Context*>(p);
        char byte;
        if (read(fd, &byte, 1) == 1) ++c->reads;
        // Running the callback doesn't make GetMessageW return; this post gives it a message to
        // deliver.
        PostMessageW(c->hwnd, kAdd, static_cast<WPARAM>(byte), 0);
      },
      &context));
  std::thread writer([&] { EXPECT_EQ(write(fds[1], "x", 1), 1); });
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, kAdd);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('x'));
  EXPECT_EQ(context.reads, 1);
  writer.join();
  // Removed before the pipe is closed, so the loop doesn't keep watching a closed descriptor. A
  // second removal reports false.
  EXPECT_TRUE(win32_RemoveWaitFd(fds[0]));
  EXPECT_FALSE(win32_RemoveWaitFd(fds[0]));
  EXPECT_FALSE(win32_AddWaitFd(-1, nullptr, nullptr));
  close(fds[0]);
  close(fds[1]);
  DestroyWindow(context.hwnd);
}

TEST(Message, PumpUntilDispatchesAndGivesUpAtTheDeadline) {
  HWND hwnd = MakeWindow();
  // The counter is global to the process, so it is reset before its value is compared.
  g_count = 0;
  std::thread poster([hwnd] {
    for (int i = 0; i < 3; ++i) PostMessageW(hwnd, kCount, 0, 0);
  });
  EXPECT_TRUE(PumpUntil([] { return g_count.load() == 3; }));
  poster.join();
  // The condition can't come true, so the 20 ms limit is what ends the call.
  EXPECT_FALSE(PumpUntil([] { return false; }, std::chrono::milliseconds(20)));
  DestroyWindow(hwnd);
}

TEST(Message, DispatchIgnoresMessagesItCannotDeliver) {
  // Handled, this would return 1 + 1 = 2, so the 0 below shows that it went nowhere.
  MSG to_nobody{reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242)), kAdd, 1, 1, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&to_nobody), 0);
  EXPECT_EQ(DispatchMessageW(nullptr), 0);
  // A WM_TIMER carrying a procedure no timer registered is not called.
  MSG forged{nullptr, WM_TIMER, 1, reinterpret_cast<LPARAM>(&TestProc), 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&forged), 0);
}

}  // namespace
