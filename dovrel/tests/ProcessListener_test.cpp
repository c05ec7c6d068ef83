/*
 * Checks that a listener sets an event once a watched process has ended, and that destroying the
 * listener stops the watch early. Forked children held open by a pipe serve as hosts, so each test
 * decides when its host ends.
 */
#include "ProcessListener.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An upper limit only; a wait returns as soon as the event is set.
constexpr DWORD kBoundMs = 10000;

// A child that runs until its pipe is closed.
struct BlockedChild {
  pid_t pid = -1;
  int write_end = -1;

  BlockedChild() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The child must drop its own copy of the write end, or its read would never see the pipe
      // close.
      close(fds[1]);
      char c;
      while (read(fds[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(fds[0]);
    write_end = fds[1];
  }
  void End() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  ~BlockedChild() { End(); }
};

class ProcessListenerTest : public ::testing::Test {
 protected:
  // Manual reset: once set, the event stays set, hence the ResetEvent in the loop below.
  void SetUp() override { event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  void TearDown() override { CloseHandle(event_); }
  HANDLE event_ = nullptr;
};

TEST_F(ProcessListenerTest, SetsTheEventWhenTheHostEnds) {
  BlockedChild host;
  ASSERT_GT(host.pid, 0);
  ProcessListener listener(event_, 20);
  listener.Start(static_cast<DWORD>(host.pid));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event_, 100));
  host.End();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event_, kBoundMs));
}

TEST_F(ProcessListenerTest, AHostThatIsGoneEndsTheWaitAtOnce) {
  BlockedChild host;
  const DWORD gone = static_cast<DWORD>(host.pid);
  // End also reaps the child, so no zombie keeps the process id in use.
  host.End();
  for (DWORD pid : {gone, DWORD{0}}) {
    ResetEvent(event_);
    ProcessListener listener(event_);  // the real poll: a gone host needs none
    listener.Start(pid);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event_, kBoundMs)) << pid;
  }
}

TEST_F(ProcessListenerTest, StopEndsTheWatchWithoutWaitingOutAPoll) {
  BlockedChild host;
  {
    ProcessListener listener(event_, 60 * 60 * 1000);
    listener.Start(static_cast<DWORD>(host.pid));
  }  // joined here; an hour-long pause would hang the test
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event_, 0));
}

}  // namespace
