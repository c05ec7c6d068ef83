// Debian's ibus with its libpinyin engine as the X input method of one
// display, on a session bus of its own, for tests and benchmarks that type
// through a real input method server ("@im=ibus").
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace testing_support {

class IbusSession {
 public:
  // Starts the daemon and selects the engine; running() says whether that
  // worked within 30 seconds (false too when ibus is not installed).
  explicit IbusSession(const std::string& display);
  ~IbusSession();
  IbusSession(const IbusSession&) = delete;
  IbusSession& operator=(const IbusSession&) = delete;

  bool running() const { return running_; }
  // Ends the daemon and its X input method server; true once the server
  // has let go of its selection on `peer`'s display, that is, once it is gone.
  bool Stop(Display* peer);

 private:
  std::string env_;
  int bus_pid_ = -1;
  bool running_ = false;
};

}  // namespace testing_support
