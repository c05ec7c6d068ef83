/*
 * Creates the capture object and passes its results on to the listeners. The constructor gives the
 * library this tool as its delegate, and OnCaptureComplete then walks the list under the mutex
 * that adding and removing also take.
 */
#include "chat/ScreenShotTool.h"

ScreenShotTool* ScreenShotTool::GetInstance() {
  static ScreenShotTool tool;
  return &tool;
}

ScreenShotTool::ScreenShotTool() {
  shot_ = CreateScreenShot(this);
  if (shot_) shot_->SetMode(0);
}

ScreenShotTool::~ScreenShotTool() {
  // Joins the library's reporting thread: no result arrives after this.
  if (shot_) DestroyScreenShot(shot_);
}

void ScreenShotTool::AddDelegate(Delegate* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegates_.push_back(listener);
}

// Waits for a walk on another thread to finish.
void ScreenShotTool::RemoveDelegate(Delegate* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegates_.remove(listener);
}

void ScreenShotTool::OnCaptureComplete(bool success, int operation, const char* path, int fourth) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Delegate* d : delegates_)
    if (d) d->OnCaptureComplete(success, operation, path, fourth);
}
