/*
 * Turns characters, key symbols and clicks into fake input events on the caller's connection. Type
 * goes through Tap, which looks up the key and its Shift state and leaves the events to TapCode.
 * Keys and clicks act on whatever has the focus or lies under the pointer, while AskToClose sends
 * a message straight to one window.
 */
#include "testing/xtest_input.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace testing_support {

void XTestInput::TapCode(KeyCode code, bool shift) {
  if (!code) return;
  const KeyCode shift_code = XKeysymToKeycode(dpy_, XK_Shift_L);
  // Shift goes down before the key and up after it; left down, it would change the taps that
  // follow.
  if (shift) XTestFakeKeyEvent(dpy_, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(dpy_, shift_code, False, CurrentTime);
  XFlush(dpy_);
}

void XTestInput::Tap(KeySym sym) {
  const KeyCode code = XKeysymToKeycode(dpy_, sym);
  if (!code) return;
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(dpy_, code, 1, &per);
  // On a key that makes a and A, 'A' differs from the first symbol and equals the second, so Shift
  // is held; 'a' needs none.
  const bool shift = syms && per > 1 && syms[0] != sym && syms[1] == sym;
  if (syms) XFree(syms);
  TapCode(code, shift);
}

void XTestInput::Type(const std::string& text) {
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      Tap(XK_Return);
    } else if (c == '\t') {
      Tap(XK_Tab);
    } else if (c == ' ') {
      Tap(XK_space);
    } else {
      // Latin-1 key symbols are their characters.
      Tap(static_cast<KeySym>(static_cast<unsigned char>(c)));
    }
  }
}

KeyCode XTestInput::BindFreeKey(KeySym sym) {
  int min = 0, max = 0;
  XDisplayKeycodes(dpy_, &min, &max);
  for (int code = max; code >= min; --code) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(code), 1, &per);
    // A key counts as free when its first symbol is empty; the search runs from the highest code
    // down.
    const bool free = syms && syms[0] == NoSymbol;
    if (syms) XFree(syms);
    if (!free) continue;
    KeySym bound = sym;
    XChangeKeyboardMapping(dpy_, code, 1, &bound, 1);
    // Waits until the server has handled the new mapping, so the returned code can be tapped at
    // once.
    XSync(dpy_, False);
    return static_cast<KeyCode>(code);
  }
  return 0;
}

void XTestInput::MoveTo(int x, int y) {
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XFlush(dpy_);
}

void XTestInput::Click(int x, int y) {
  // The pointer moves first, so that press and release land at (x, y); screen -1 means the one the
  // pointer is on.
  XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy_, Button1, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, Button1, False, CurrentTime);
  XFlush(dpy_);
}

void XTestInput::AskToClose(Window window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, window, False, NoEventMask, &ev);
  XFlush(dpy_);
}

}  // namespace testing_support
