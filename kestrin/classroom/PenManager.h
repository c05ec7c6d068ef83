// The one holder of the digital pen engine in the main program. Windows that
// take pen input reach the engine through PenManager::Instance() and
// register listeners of their own; the manager itself listens only to
// report which pen connected.
#pragma once

#include "stylor/Stylor.h"

class PenManager : public Stylor::Stylor::Delegate {
 public:
  // Built on the first call, with no engine.
  static PenManager* Instance();

  // Set by the main window on the UI thread once it made the engine, and
  // cleared before the engine is destroyed at shutdown. Null before and
  // after: every caller checks.
  Stylor::Stylor* GetEngine() const { return engine_; }
  void SetEngine(Stylor::Stylor* engine) { engine_ = engine; }

  void OnPenDown() override {}
  void OnPenUp() override {}
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int, int, int) override {}
  void OnPenHover(int, int) override {}
  // On a pen vendor's thread: only queues the analytics event.
  void OnDeviceConnected(std::string name) override;
  void OnDeviceDisconnected(std::string) override {}

 private:
  PenManager() = default;

  Stylor::Stylor* engine_ = nullptr;  // not owned
};
