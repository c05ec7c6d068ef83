// What the standard handles are connected to, with the error stream put on
// a terminal, a file, a pipe and nothing in turn.
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

// Points the process's error descriptor at four targets in turn and records what GetFileType
// reports for the matching standard handle. The real stream is duplicated first and put back
// before any result is compared, so a failure is never reported while it is redirected or closed.
// Invalid handle values and their error codes follow at the end.
TEST(StdHandles, TellATerminalFromAFileAPipeAndNothing) {
  int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  // A pseudo-terminal provides a real terminal device on a machine without one. Its other end can
  // be opened only after grantpt and unlockpt.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  std::string path = ::testing::TempDir() + "/std_handles_" + std::to_string(getpid());
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);

  struct Case {
    const char* what;
    int fd;  // -1: closed
    DWORD type;
  } cases[] = {{"terminal", terminal, FILE_TYPE_CHAR},
               {"file", file, FILE_TYPE_DISK},
               {"pipe", pipe_ends[1], FILE_TYPE_PIPE},
               {"closed", -1, FILE_TYPE_UNKNOWN}};
  DWORD types[4];
  for (size_t i = 0; i < 4; ++i) {
    if (cases[i].fd >= 0) {
      dup2(cases[i].fd, STDERR_FILENO);
    } else {
      close(STDERR_FILENO);
    }
    // The handle is fetched anew each round, after the descriptor has changed.
    types[i] = GetFileType(GetStdHandle(STD_ERROR_HANDLE));
  }
  dup2(saved, STDERR_FILENO);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(types[i], cases[i].type) << cases[i].what;

  EXPECT_NE(GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE));
  EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);
  // Read straight after the failing call, before another can replace the code.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetFileType(INVALID_HANDLE_VALUE), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (int fd : {saved, master, terminal, file, pipe_ends[0], pipe_ends[1]}) close(fd);
  unlink(path.c_str());
}

}  // namespace
