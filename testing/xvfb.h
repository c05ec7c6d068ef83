// A private X display for tests and benchmarks that open windows: "Xvfb"
// on a display number the server picks itself, DISPLAY pointing at it for
// the object's life. Built with tests off too, so benchmarks can link it.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class XvfbDisplay {
 public:
  // Throws std::runtime_error when Xvfb cannot be started.
  explicit XvfbDisplay(const std::string& screen = "1280x800x24");
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N"
  const std::string& name() const { return name_; }
  // Starts Debian's xcompmgr on the display, stopped with the server; false
  // when it cannot be started. It owns _NET_WM_CM_S0 once it composites.
  bool StartCompositor();

 private:
  pid_t pid_ = -1;
  pid_t compositor_ = -1;
  std::string name_;
  std::string old_display_;
  bool had_display_ = false;
};

}  // namespace testing_support
