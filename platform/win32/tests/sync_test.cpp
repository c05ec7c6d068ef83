/*
 * Checks events, semaphores, mutexes, threads, critical sections and interlocked counters through
 * their handles and wait results. Many steps rely on the state the step before left behind, since
 * a successful wait may use up a signal, a count or a level of ownership; reordering the calls
 * changes the expected values. A zero timeout probes the state without blocking, while long
 * timeouts only bound a hang when another thread must act. Threads are joined or waited for before
 * the results they write are read.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(Sync, AutoResetReleasesOneWaitManualResetStaysSet) {
  struct Case {
    BOOL manual;
    DWORD second_wait;
  } cases[] = {{FALSE, WAIT_TIMEOUT}, {TRUE, WAIT_OBJECT_0}};
  for (const auto& c : cases) {
    HANDLE e = CreateEventW(nullptr, c.manual, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // The wait above used up the signal of the auto-reset event, so this one times out; a
    // manual-reset event stays set until ResetEvent.
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second_wait) << "manual " << c.manual;
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
  }
}

TEST(Sync, SetEventFromAnotherThreadWakesWaiter) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // It does not matter which side runs first: a signal set before the wait begins is kept until a
  // wait takes it.
  std::thread t([&] { SetEvent(e); });
  EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_OBJECT_0);
  // Joined before the handle is closed, so that SetEvent cannot run on a closed handle.
  t.join();
  CloseHandle(e);
}

TEST(Sync, WaitForMultipleAnyAndAll) {
  // Both events are manual-reset, so waits leave them set and the state builds up from one check
  // to the next.
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
  SetEvent(b);
  // The result is WAIT_OBJECT_0 plus the index of the signalled handle; b is at index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
  std::thread t([&] { SetEvent(a); });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
  t.join();
  // Any reports the lowest signalled index.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Sync, WaitAllTakesAllOrNothing) {
  HANDLE sem = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {sem, e};
  // The semaphore is available but the event is not set, so the wait as a whole must fail.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  // The semaphore was not consumed by the failed wait-all.
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(sem, 1, &previous));
  // The count before the release was 0, because the single wait above took the only unit.
  EXPECT_EQ(previous, 0);
  SetEvent(e);
  // Success takes from both at once, which the two timeouts below confirm.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  // A wait for all refuses an array that lists the same handle twice.
  HANDLE twice[] = {e, e};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(sem);
  CloseHandle(e);
}

TEST(Sync, SemaphoreCountsAndRefusesOverRelease) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 2147483647, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(ReleaseSemaphore(s, 3, nullptr));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  CloseHandle(s);

  HANDLE small = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  // 1 + 2 would exceed the maximum of 2, so the release is refused.
  EXPECT_FALSE(ReleaseSemaphore(small, 2, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  CloseHandle(small);
  // The initial count may not exceed the maximum.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
}

TEST(Sync, MutexIsRecursiveForItsOwnerOnly) {
  // TRUE makes the creating thread the owner at once, at depth 1.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // depth 2
  DWORD other = 0;
  BOOL other_release = TRUE;
  DWORD other_error = 0;
  // The last error belongs to each thread, so it has to be read inside this one. Joining at once
  // makes the captured locals ready to check.
  std::thread([&] {
    other = WaitForSingleObject(m, 0);
    other_release = ReleaseMutex(m);
    other_error = GetLastError();
  }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_FALSE(other_release);
  EXPECT_EQ(other_error, static_cast<DWORD>(ERROR_NOT_OWNER));
  // Two releases undo the two levels of ownership; the third finds no owner and fails.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
  // That thread ended while owning it: the next owner learns it was abandoned.
  EXPECT_EQ(other, WAIT_OBJECT_0);
  // WAIT_ABANDONED still grants ownership, which is why the release below succeeds.
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

// The pointer carries the number itself and is not followed, so passing 42 makes 42 the exit code.
DWORD WINAPI return_argument(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

TEST(Sync, ThreadHandleSignalsWithExitCode) {
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, return_argument, reinterpret_cast<LPVOID>(42), 0, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  // Waiting first matters: until the thread ends, its exit code reads as STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(t);

  unsigned btid = 0;
  // Returns the handle as an integer, with 0 for failure, and the caller has to close it. The
  // lambda captures nothing, so it converts to a plain function pointer.
  uintptr_t bt = _beginthreadex(nullptr, 0, [](void*) -> unsigned { return 7; }, nullptr, 0, &btid);
  ASSERT_NE(bt, 0u);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(bt), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(reinterpret_cast<HANDLE>(bt), &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(reinterpret_cast<HANDLE>(bt));
}

TEST(Sync, HandlesThatAreNotKernelObjectsAreRefused) {
  HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(closed);
  int local = 0;
  // Covers null, the invalid marker, an arbitrary number, a handle already closed, and the address
  // of a local, which is readable memory but no kernel object. No object is created between
  // closing and the loop, since a new one could reuse the old value.
  HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234), closed,
                    reinterpret_cast<HANDLE>(&local)};
  for (HANDLE h : bogus) {
    // Cleared so that the error checked next must come from this CloseHandle, not from an earlier
    // round.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A live handle of the wrong kind.
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  EXPECT_FALSE(SetEvent(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseSemaphore(m, 1, nullptr));
  CloseHandle(m);
}

TEST(Sync, CriticalSectionIsRecursiveAndExcludes) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  BOOL entered = TRUE;
  // Tried from another thread, because the owner itself would be let in again.
  std::thread([&] { entered = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(entered);
  // Two enters need two leaves before another thread can get in.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    entered = TryEnterCriticalSection(&cs);
    if (entered) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(entered);
  DeleteCriticalSection(&cs);

  // Four workers add 1000 each; without atomic increments, overlapping updates would be lost and
  // the sum would miss 4000.
  LONG counter = 0;
  std::thread workers[4];
  for (auto& w : workers) w = std::thread([&] {
      for (int i = 0; i < 1000; ++i) InterlockedIncrement(&counter);
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 4000);
  // Returns the old value, and stores 1 only because that value equals the expected 4000.
  EXPECT_EQ(InterlockedCompareExchange(&counter, 1, 4000), 4000);
  EXPECT_EQ(counter, 1);
}

}  // namespace
