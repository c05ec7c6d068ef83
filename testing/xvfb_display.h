// An X server of the test's own: "Xvfb" on a display number it picks
// itself, with DISPLAY pointing at it for the object's life.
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
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string old_display_;
  bool had_display_ = false;
};

}  // namespace testing_support
