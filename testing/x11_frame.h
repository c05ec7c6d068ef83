// What an X server shows of a window of ours, read once its whole frame is
// there: the window is mapped, the display backend has marked a painted
// frame on it (_KESTRIN_FRAME), and two reads of the screen agree with no
// new frame in between. Waiting is on X events, never on sleeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Xlib's own names, without its macros (None, Bool, Status) that clash
// with the layer's.
typedef struct _XDisplay Display;

namespace testing_support {

struct FrameTarget {
  std::string title;       // the window with this title, or
  unsigned long id = 0;    // the window with this X id; with neither,
                           // the whole screen once any window is painted
  bool any = false;        // do not wait for a painted frame
};

struct ScreenFrame {
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
  std::vector<uint32_t> rgb;                // 0xRRGGBB, top row first
  unsigned long window = 0;                 // the window read (0: the screen)
};

// False with `error` set when no such frame came within `timeout_s`.
bool ReadWholeFrame(Display* dpy, const FrameTarget& target, double timeout_s, ScreenFrame* out,
                    std::string* error);

// For a window that keeps animating, where no two reads agree: the shown
// top-level window of that title once the backend has painted it (0 when
// none came within `timeout_s`), and what the screen shows of it now.
unsigned long WaitPaintedWindow(Display* dpy, const std::string& title, double timeout_s);
bool ReadFrameNow(Display* dpy, unsigned long window, ScreenFrame* out);

// What the screen shows at one point now, 0xRRGGBB (0 when it cannot be read).
uint32_t ScreenPixel(Display* dpy, int x, int y);

}  // namespace testing_support
