// The screen capture library "screen_shot.dll" (here libscreen_shot.so).
//
// A capture freezes the screen (the X root under the X11 backend; while
// headless, the process's visible top-level windows as composed) in a
// full-screen window on the calling thread, where the user drags a region:
// Enter (or a release after a drag, with the option at 1) takes it, Escape
// cancels. A taken region is saved as a PNG file of a new name in the
// folder given (never over a file that exists), or, without a folder, put
// on the clipboard as a picture. The delegate is called once per capture,
// on a thread of the library's own.
#pragma once

#include <windows.h>

class ScreenShot {
 public:
  class Delegate {
   public:
    // success: a region was taken and saved or put on the clipboard;
    // operation: the option when the capture started; path: the saved
    // file, or null; the fourth value: 0.
    virtual void OnCaptureComplete(bool success, int operation, const char* path, int fourth) = 0;
    virtual ~Delegate() = default;
  };

  // folder: where to save, or null for the clipboard. False while a
  // capture is running or when the screen cannot be read.
  virtual bool Start(const char* folder, int reserved) = 0;
  // The option of the next capture, handed back as its operation (the
  // caller's own code: a page's snapshot operation, for one). With 1 the
  // release of a drag takes the region, otherwise Enter does.
  virtual void SetMode(int mode) = 0;

 protected:
  virtual ~ScreenShot() = default;
};

extern "C" {
ScreenShot* CreateScreenShot(ScreenShot::Delegate* delegate);
void DestroyScreenShot(ScreenShot* shot);

// For tests: the running capture's window (null when none), and the
// region it would take, as the user's drag and Enter or Escape would give.
HWND ScreenShotWindow(ScreenShot* shot);
void ScreenShotPick(ScreenShot* shot, const RECT* region);  // null: cancel
}
