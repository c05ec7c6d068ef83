// The program's one gateway to the screen capture library: it owns the
// capture object and hands each capture's result to every listener, in
// the order they were added.
//
// Results arrive on the library's own thread; the list is walked under the
// tool's mutex, so a listener only posts to its window, logs and reports
// there, and never adds or removes listeners from the call.
#pragma once

#include <screen_shot.h>

#include <list>
#include <mutex>

class ScreenShotTool : public ScreenShot::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnCaptureComplete(bool success, int operation, const char* path, int fourth) = 0;
    virtual ~Delegate() = default;
  };

  // Made on first use, on the UI thread; destroyed at exit.
  static ScreenShotTool* GetInstance();

  void AddDelegate(Delegate* listener);
  // Takes out every entry of the listener.
  void RemoveDelegate(Delegate* listener);
  ScreenShot* GetScreenShot() const { return shot_; }

  // ScreenShot::Delegate
  void OnCaptureComplete(bool success, int operation, const char* path, int fourth) override;

  ScreenShotTool();
  ~ScreenShotTool() override;
  ScreenShotTool(const ScreenShotTool&) = delete;
  ScreenShotTool& operator=(const ScreenShotTool&) = delete;

 private:
  ScreenShot* shot_ = nullptr;
  std::list<Delegate*> delegates_;
  std::mutex mutex_;
};
