// The pen library's exported interface: the pen engine and its listeners.
// Coordinates are board units, 0 to 8000 across and 0 to 5800 down.
#pragma once

#include <string>

#include <win32/types.h>

namespace Stylor {

class TVR_EXPORT Stylor {
 public:
  // Listeners are called on the pen vendors' threads (and the engine's
  // creating thread) while the engine's lock is held. A listener only posts
  // the event to its window and returns: it never sends, waits for the UI
  // thread, or adds or removes listeners from inside a callback.
  class TVR_EXPORT Delegate {
   public:
    virtual void OnPenDown() = 0;
    virtual void OnPenUp() = 0;
    virtual void OnPenSegment(int x0, int y0, int x1, int y1, int pressure) = 0;
    virtual void OnPenMove(int x, int y, int pressure) = 0;
    virtual void OnPenHover(int x, int y) = 0;
    virtual void OnDeviceConnected(std::string name) = 0;
    virtual void OnDeviceDisconnected(std::string name) = 0;
    virtual void OnDeviceEvent(int, int, int) {}
    virtual ~Delegate() = default;
  };

  // Below 1 means no pen.
  virtual int GetConnectedCount() = 0;
  virtual void Reserved() = 0;
  // With notifyNow the listener hears at once whether a pen is connected.
  virtual void AddDelegate(Delegate* listener, bool notifyNow) = 0;
  // Removes the first entry equal to listener.
  virtual void RemoveDelegate(Delegate* listener) = 0;
  // A new mode closes and reopens every device.
  virtual void SetMode(int mode) = 0;
  // True while the robot pen is connected.
  virtual bool IsRobotPenPresent() = 0;
  // Gates the pen events only; connection reports always pass.
  virtual void SetEnabled(bool enabled) = 0;
  virtual ~Stylor() = default;
};

extern "C" {
// A new engine: mode -1, no devices, no listeners, enabled. Null when memory
// runs out.
TVR_EXPORT Stylor* CreateDigitalPen();
// Null does nothing.
TVR_EXPORT void DestroyDigitalStylor(Stylor* pen);
}

}  // namespace Stylor
