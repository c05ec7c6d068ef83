// A pen engine over the robot pen's virtual pen for the classroom tests.
// It is made on the UI thread, whose loop carries the pen's device
// notices, and opens its devices with the pen in, as the main program's
// engine does.
#pragma once

#include <memory>

#include "pens/RobotVirtualPen.h"
#include "stylor/Stylor.h"
#include "testing/ui_loop.h"

namespace classroom_test {

class VirtualPenEngine {
 public:
  void Start(testing_support::UiThread& ui) {
    RobotVirtualPen_Reset();
    RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
    ui.Run([&] {
      engine_.reset(Stylor::CreateDigitalPen());
      engine_->SetMode(1);
    });
  }
  void Stop(testing_support::UiThread& ui) {
    ui.Run([&] { engine_.reset(); });
    RobotVirtualPen_Reset();
  }
  // The pen in or out, and whether the engine counts it so once the
  // notices went through the UI thread.
  bool Plug(testing_support::UiThread& ui, bool in) {
    if (in) {
      RobotVirtualPen_Plug("RP-1", 7, 16000, 11600);
    } else {
      RobotVirtualPen_Unplug();
    }
    if (RobotVirtualPen_WaitIdle(10000) != 1) return false;
    return testing_support::PumpUntilOn(ui, [&] { return (engine_->GetConnectedCount() != 0) == in; });
  }
  Stylor::Stylor* get() const { return engine_.get(); }
  Stylor::Stylor* operator->() const { return engine_.get(); }

 private:
  struct Deleter {
    void operator()(Stylor::Stylor* pen) const { Stylor::DestroyDigitalStylor(pen); }
  };
  std::unique_ptr<Stylor::Stylor, Deleter> engine_;
};

}  // namespace classroom_test
