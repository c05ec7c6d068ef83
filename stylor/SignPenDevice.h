// The signature pen, through libSign loaded by name. Its callbacks are plain
// functions on the library's thread; they reach the device through the
// library-wide current device, which the guard lock protects.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <win32/types.h>

#include "pens/libSign.h"
#include "stylor/PenAreaMapper.h"
#include "stylor/PenDevice.h"
#include "stylor/Stylor.h"

namespace Stylor {

class SignPenDevice : public PenDevice {
 public:
  explicit SignPenDevice(Stylor::Delegate* sink);
  ~SignPenDevice() override;

  std::string GetName() override;
  bool Start() override;

  // For the library's callbacks, with the guard lock held.
  void HandleNotify(int state);
  void HandlePoint(int x, int y, int state);

 private:
  void LoadSignLibrary();
  bool Open();

  int32_t data_handle_ = 0;
  int32_t notify_handle_ = 0;
  HMODULE library_ = nullptr;
  Stylor::Delegate* sink_ = nullptr;
  PenAreaMapper mapper_;
  int threshold_x_ = 0;
  int threshold_y_ = 0;
  bool opened_ = false;
  std::mutex name_mutex_;
  std::string name_;
};

}  // namespace Stylor
