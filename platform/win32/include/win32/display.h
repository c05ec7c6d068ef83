// Layer extension: which display shows the top-level windows.
//
// Headless (the default) keeps every window in memory only. The X11 backend
// shows each visible top-level window as a real X window painted from its
// surface, and turns X input into window messages on the owning thread's
// loop. The environment variable KESTRIN_DISPLAY ("x11" or "headless")
// overrides the configured value; when nothing selects a backend before
// the first window is shown, the variable alone decides.
#pragma once

#include <win32/types.h>

enum win32_DisplayBackend {
  WIN32_DISPLAY_HEADLESS = 0,
  WIN32_DISPLAY_X11 = 1,
};

// Picks the backend from `configured` ("x11", "headless", null or empty
// for headless), unless KESTRIN_DISPLAY says otherwise. X11 needs a display
// ($DISPLAY) that can be opened; without one the layer stays headless.
// Returns the backend in force afterwards. Windows already visible move to
// the new backend the next time they change.
win32_DisplayBackend win32_SelectDisplayBackend(const char* configured);
win32_DisplayBackend win32_GetDisplayBackend();

// Closes the X connection (its windows go with it) and returns to headless.
void win32_ShutdownDisplayBackend();

// The X window id showing a top-level window, 0 when there is none (tests
// and the screenshot tool find windows with it).
unsigned long win32_GetX11Window(HWND hwnd);
