// The robot pen's virtual hardware driven from another process, as a pen
// on a cable is: with ROBOT_VIRTUAL_PEN_FIFO naming a FIFO, a thread of the
// library reads commands from it, one a line: "plug NAME TYPE WIDTH HEIGHT",
// "unplug", "hover X Y", "down X Y", "move X Y", "up X Y" (raw units).
// Anything else is skipped. Started with the first instance; stopped and
// joined when the library unloads.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "pens/RobotVirtualPen.h"
#include "robot_remote.h"

namespace pens {
namespace {

void Run(const std::string& line) {
  char word[16] = {}, name[64] = {};
  int a = 0, b = 0, c = 0;
  if (std::sscanf(line.c_str(), "%15s", word) != 1) return;
  const std::string command = word;
  if (command == "plug" && std::sscanf(line.c_str(), "%*s %63s %d %d %d", name, &a, &b, &c) == 4) {
    RobotVirtualPen_Plug(name, a, b, c);
  } else if (command == "unplug") {
    RobotVirtualPen_Unplug();
  } else if (std::sscanf(line.c_str(), "%*s %d %d", &a, &b) == 2) {
    if (command == "hover") RobotVirtualPen_Hover(a, b);
    else if (command == "down") RobotVirtualPen_Down(a, b);
    else if (command == "move") RobotVirtualPen_Move(a, b);
    else if (command == "up") RobotVirtualPen_Up(a, b);
  }
}

class Remote {
 public:
  ~Remote() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    const char stop = 1;
    (void)!write(stop_[1], &stop, 1);
    thread_.join();
    close(fd_);
    close(stop_[0]);
    close(stop_[1]);
  }

  void Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tried_) return;
    tried_ = true;
    const char* path = std::getenv("ROBOT_VIRTUAL_PEN_FIFO");
    struct stat st {};
    if (!path || !*path || stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    // Read and write: no writer yet is no end of file.
    fd_ = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    if (pipe2(stop_, O_CLOEXEC) != 0) {
      close(fd_);
      return;
    }
    thread_ = std::thread([this] { Read(); });
  }

 private:
  void Read() {
    std::string pending;
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      char buffer[512];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        Run(pending.substr(0, end));
    }
  }

  std::mutex mutex_;
  bool tried_ = false;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

Remote g_remote;

}  // namespace

void StartRemoteControl() { g_remote.Start(); }

}  // namespace pens
