/*
 * Lists cameras and creates the input and output devices for callers. Listing uses a temporary
 * back end that is gone when the call returns; the one piece of shared state is the log callback,
 * set when a utility is created.
 */
#include "optivo/OptivoUtil.h"

#include "optivo/CameraInputDeviceDS.h"
#include "optivo/CameraInputDeviceWrapper.h"
#include "optivo/OptivoLog.h"
#include "optivo/WindowOutputDevice.h"

namespace optivo {

int COptivoUtil::EnumDevices(std::vector<std::wstring>& names) {
  CCameraInputDeviceDS lister;
  return lister.EnumDevices(names);
}

std::shared_ptr<Kavmo::IVideoInputDevice> COptivoUtil::CreateInputDevice(const std::wstring& name) {
  auto device = std::make_shared<CameraInputDeviceWrapper>();
  device->SetDeviceName(name);
  return device;
}

std::shared_ptr<Kavmo::IVideoOutputDevice> COptivoUtil::CreateOutputDevice() { return std::make_shared<CWindowOutputDevice>(); }

}  // namespace optivo

namespace Kavmo {

std::shared_ptr<IOptivoUtil> create_optivo_util(SdkLogCallback log) {
  // A null function here turns logging off for utilities created earlier too.
  optivo::SetLogCallback(log);
  return std::make_shared<optivo::COptivoUtil>();
}

}  // namespace Kavmo
