// Keys and the pointer of a real X server, driven through XTest as a user
// would drive them: for tests and benchmarks that type into or click our
// windows under Xvfb.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace testing_support {

class XTestInput {
 public:
  explicit XTestInput(Display* dpy) : dpy_(dpy) {}

  // Press and release of the key that makes `sym`, with Shift held when
  // the key makes it only shifted.
  void Tap(KeySym sym);
  void TapCode(KeyCode code, bool shift = false);
  // Printable US-ASCII characters, '\r' (Return) and '\t' (Tab), one key
  // each.
  void Type(const std::string& text);
  // Binds `sym` to a key code that makes nothing yet (a dead key, the
  // compose key); 0 when none is free. Bindings last for the server.
  KeyCode BindFreeKey(KeySym sym);
  void MoveTo(int x, int y);
  void Click(int x, int y);
  // A window manager's close request for `window` (its frame's close button).
  void AskToClose(Window window);

 private:
  Display* dpy_;
};

}  // namespace testing_support
