/*
 * Runs an Xvfb process for the object's life and swaps DISPLAY to point at it. The constructor
 * blocks until the server has written its display number to a pipe, and only then sets the name
 * that StartCompositor passes on. The destructor ends the compositor first, then the server, and
 * puts DISPLAY back as it was.
 */
#include "testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace testing_support {

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  const char* old = getenv("DISPLAY");
  had_display_ = old != nullptr;
  // Copied, because the setenv below may invalidate the pointer getenv returned.
  if (old) old_display_ = old;
  // -displayfd lets the server take a free number and tell us once it
  // accepts connections: no race for numbers, no waiting on a socket file.
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string fd_arg = std::to_string(pipe_fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0", screen.c_str(),
                        "-nolisten", "tcp", "-noreset", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The write end must survive exec in the child only.
  posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], pipe_fds[1]);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write end closed, read reports end of file if the server exits early,
  // instead of leaving the loop to wait out its timeout.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    throw std::runtime_error("Xvfb cannot be started");
  }
  std::string number;
  pollfd p{pipe_fds[0], POLLIN, 0};
  for (;;) {
    // The 20 seconds apply to each wait, not to the whole loop; a wait cut short by a signal
    // starts again.
    int ready = poll(&p, 1, 20000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char c;
    ssize_t n = read(pipe_fds[0], &c, 1);
    // The newline ends the number: "99" and a newline give the name ":99".
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  close(pipe_fds[0]);
  if (number.empty()) {
    // The destructor does not run when a constructor throws, so the child is killed and reaped
    // here.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  pid_ = pid;
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

bool XvfbDisplay::StartCompositor() {
  // A second call keeps the compositor already started.
  if (compositor_ > 0) return true;
  const char* argv[] = {"xcompmgr", "-d", name_.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "xcompmgr", &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  // Success means the process was spawned, not that it is compositing yet.
  compositor_ = pid;
  return true;
}

XvfbDisplay::~XvfbDisplay() {
  if (compositor_ > 0) {
    kill(compositor_, SIGTERM);
    waitpid(compositor_, nullptr, 0);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The flag tells a DISPLAY that was unset from one that was set but empty.
  if (had_display_) {
    setenv("DISPLAY", old_display_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace testing_support
