#pragma once

#include "optivo/IOptivoUtil.h"

namespace optivo {

// Stateless: every device it makes lives as long as its last shared pointer.
class COptivoUtil : public Kavmo::IOptivoUtil {
 public:
  int EnumDevices(std::vector<std::wstring>& names) override;
  std::shared_ptr<Kavmo::IVideoInputDevice> CreateInputDevice(const std::wstring& name) override;
  std::shared_ptr<Kavmo::IVideoOutputDevice> CreateOutputDevice() override;
};

}  // namespace optivo
