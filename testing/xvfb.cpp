#include "testing/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

XvfbDisplay::XvfbDisplay(const std::string& screen) {
  const char* old = getenv("DISPLAY");
  had_display_ = old != nullptr;
  if (old) old_display_ = old;
  // Programs running side by side start at different numbers.
  for (int n = 90 + (getpid() % 300); n < 1000; ++n) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    struct stat st;
    if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
    std::string disp = ":" + std::to_string(n);
    const char* argv[] = {"Xvfb", disp.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("Xvfb cannot be started");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool up = false;
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (stat(sock.c_str(), &st) == 0) {
        up = true;
        break;
      }
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {  // lost a race for the number
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!up) {
      if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      continue;
    }
    pid_ = pid;
    name_ = disp;
    setenv("DISPLAY", disp.c_str(), 1);
    return;
  }
  throw std::runtime_error("no free X display number");
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (had_display_) {
    setenv("DISPLAY", old_display_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace testing_support
