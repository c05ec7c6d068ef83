// Another X client dropping a text/uri-list on one of our windows (XDND,
// version 5), as a file manager does: enter, position and drop are sent at
// once; a thread of the source's own answers for the selection and hears
// the target's status and end until the object goes.
#pragma once

#include <atomic>
#include <string>
#include <thread>

typedef struct _XDisplay Display;

namespace testing_support {

class XdndSource {
 public:
  // `target`: the X window; (x, y): the drop's root position; `uri_list`:
  // the lines offered ("file:///a.png\r\n...").
  XdndSource(Display* dpy, unsigned long target, int x, int y, std::string uri_list);
  ~XdndSource();
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  bool accepted() const { return accepted_; }  // the last status took the drop
  bool finished() const { return finished_; }  // the target has said it is done
  bool taken() const { return taken_; }        // ... and that it took the drop

 private:
  void Answer();

  Display* dpy_;
  unsigned long source_ = 0;
  std::string list_;
  std::atomic<bool> stop_{false}, accepted_{false}, finished_{false}, taken_{false};
  std::thread thread_;
};

}  // namespace testing_support
