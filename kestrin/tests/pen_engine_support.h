// The real pen engine over the robot pen's virtual pen, made the pen
// manager's engine for a test suite, and the virtual pen plugged in and out.
#pragma once

#include "classroom/PenManager.h"
#include "pens/RobotVirtualPen.h"
#include "stylor/Stylor.h"

namespace pen_test {

// `manager_listens`: the pen manager hears the engine, as in the program.
inline Stylor::Stylor* StartEngine(bool manager_listens) {
  RobotVirtualPen_Reset();
  Stylor::Stylor* engine = Stylor::CreateDigitalPen();
  PenManager::Instance()->SetEngine(engine);
  engine->SetMode(1);
  if (manager_listens) engine->AddDelegate(PenManager::Instance(), true);
  return engine;
}

inline void StopEngine(Stylor::Stylor*& engine) {
  if (!engine) return;
  engine->RemoveDelegate(PenManager::Instance());
  PenManager::Instance()->SetEngine(nullptr);
  Stylor::DestroyDigitalStylor(engine);
  engine = nullptr;
  RobotVirtualPen_Reset();
}

// Plugs the virtual pen in or takes it out unless it already is; true once
// the engine has heard.
inline bool PlugPen(Stylor::Stylor* engine, bool plugged) {
  if (plugged == (engine->GetConnectedCount() > 0)) return true;
  if (plugged) {
    RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
  } else {
    RobotVirtualPen_Unplug();
  }
  return RobotVirtualPen_WaitIdle(10000);
}

}  // namespace pen_test
