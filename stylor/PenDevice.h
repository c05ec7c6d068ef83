// The engine's view of one device object. The destructor closes the device
// and releases everything it holds.
#pragma once

#include <atomic>
#include <string>

namespace Stylor {

class PenDevice {
 public:
  virtual ~PenDevice() = default;
  virtual std::string GetName() = 0;
  // Called once right after construction; whether the device opened.
  virtual bool Start() = 0;
  // Whether the device's last connection report was a connection. Written
  // on the vendor's thread, read on the engine's.
  bool IsConnected() const { return connected_.load(); }

 protected:
  void SetConnected(bool connected) { connected_.store(connected); }

 private:
  std::atomic<bool> connected_{false};
};

}  // namespace Stylor
