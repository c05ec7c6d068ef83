// The two ends a web window waits for before it frees itself (its final
// window message on the kit's thread, its browser's end on the runtime's),
// and a close that waits for a browser still being made. Setting one mark
// and testing the other is one step, so exactly one path frees the window.
#pragma once

#include <mutex>

#include "web_browser/WebView.h"

class WebWindowEnds {
 public:
  // Sets one mark; true when the other was set already: the caller frees.
  bool Mark(bool window) {
    std::lock_guard<std::mutex> g(lock_);
    bool& mark = window ? window_ : browser_;
    if (mark) return false;
    mark = true;
    return window_ && browser_;
  }
  // At the final message: the view's window went first and let go of its
  // delegate, so a browser that has not reported its end never will.
  bool MarkWindowAndBrowser() { return Mark(true) || Mark(false); }
  bool WindowFinished() {
    std::lock_guard<std::mutex> g(lock_);
    return window_;
  }
  // On WM_CLOSE, once the view did not start a browser close: true (the
  // close waits) while the view's browser is being made.
  bool WaitForBrowser(WebView* view) {
    std::lock_guard<std::mutex> g(lock_);
    if (!view || !view->BrowserPending()) return false;
    close_waits_ = true;
    return true;
  }
  // The browser exists or has ended: true once for a close that waited.
  bool TakeWaitingClose() {
    std::lock_guard<std::mutex> g(lock_);
    bool waits = close_waits_;
    close_waits_ = false;
    return waits;
  }

 private:
  std::mutex lock_;
  bool window_ = false;
  bool browser_ = false;
  bool close_waits_ = false;
};
