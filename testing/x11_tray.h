// A minimal freedesktop system tray for tests: owns the tray selection of
// the display's screen, docks each icon window a client asks to dock into
// a strip of its own at the screen's top-right corner, and lays the icons
// out left to right. Runs on its own X connection and thread.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class MinimalTray {
 public:
  static constexpr int kIconSize = 24;

  // Throws std::runtime_error when the display cannot be opened or another
  // tray owns the selection.
  explicit MinimalTray(const std::string& display);
  ~MinimalTray();
  MinimalTray(const MinimalTray&) = delete;
  MinimalTray& operator=(const MinimalTray&) = delete;

  // Waits (up to `timeout_ms`) until `count` icons are docked and mapped.
  bool WaitDocked(size_t count, int timeout_ms = 10000);
  // The docked icon windows, in docking order; gone ones are dropped.
  std::vector<unsigned long> Icons();
  // Where the icon's centre is on the screen.
  bool IconCentre(unsigned long icon, int* x, int* y);

 private:
  void Run();

  struct Impl;
  Impl* impl_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<unsigned long> icons_;
  std::vector<unsigned long> mapped_;
  std::map<unsigned long, size_t> slot_of_;
  size_t slots_ = 0;
  std::thread thread_;
};

// The one part of a window manager the tests need: it maps and configures
// windows as asked, and carries out a window's move request
// (_NET_WM_MOVERESIZE, a caption drag) by following the pointer until the
// button goes up. Its own X connection and thread.
class MinimalMover {
 public:
  // Throws std::runtime_error when the display cannot be opened or another
  // client manages the root window.
  explicit MinimalMover(const std::string& display);
  ~MinimalMover();
  MinimalMover(const MinimalMover&) = delete;
  MinimalMover& operator=(const MinimalMover&) = delete;

  // Waits (up to `timeout_ms`) until a move has started and follows the
  // pointer: a drag's motions sent before that would be lost.
  bool WaitMoving(int timeout_ms = 10000);
  // Waits until the move has ended and the pointer grab is let go: until
  // then every click goes to the mover, not to the window under it.
  bool WaitStill(int timeout_ms = 10000);

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable changed_;
  bool moving_ = false;
  void* dpy_ = nullptr;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace testing_support
