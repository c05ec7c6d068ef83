// The camera library's interface: the utility, the input and output
// devices, the back-end interface and the frame sink. Frames are RGB24,
// 3 bytes a pixel in the order B, G, R (a 24-bit bitmap row), top row first.
#pragma once

#include <win32/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kavmo {

enum SdkLogLevel : int {
  kSdkLogInfo = 1,
  kSdkLogWarning = 2,
  kSdkLogError = 3,
};

typedef void (*SdkLogCallback)(SdkLogLevel level, const wchar_t* text);

// Frame format codes.
enum : int32_t {
  kCameraFormatI420 = 1,
  kCameraFormatRGB24 = 2,
  kCameraFormatARGB32 = 3,
  kCameraFormatYUY2 = 4,
  kCameraFormatUYVY = 5,
  kCameraFormatYV12 = 6,
  kCameraFormatMJPG = 7,
};

struct CameraConfig {
  std::wstring name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  int32_t format = 0;
};

// Implemented by callers; called with width x height x 3 bytes of RGB24
// that are valid only during the call.
class TVR_EXPORT IVideoFilter {
 public:
  virtual ~IVideoFilter() = default;
  virtual void OnFrame(const void* buffer, int width, int height, int format) = 0;
};

class TVR_EXPORT IVideoInputDevice {
 public:
  virtual ~IVideoInputDevice() = default;
  virtual void SetDeviceName(const std::wstring& name) = 0;
  virtual void SetFps(unsigned int fps) = 0;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpened() = 0;
  // buffer holds at least width x height x 3 bytes of the configuration.
  virtual bool ReadFrame(void* buffer, int* length) = 0;
  virtual CameraConfig GetConfig() = 0;
  virtual void SetSink(IVideoFilter* sink) = 0;
  virtual void ClearSink(IVideoFilter* sink) = 0;
};

class TVR_EXPORT IVideoOutputDevice {
 public:
  virtual ~IVideoOutputDevice() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpened() = 0;
  virtual void Render(const void* buffer, int width, int height) = 0;
  virtual void SetSink(IVideoFilter* sink) = 0;
  virtual void UpdateSink(IVideoFilter* sink) = 0;
};

// A camera back end.
class TVR_EXPORT ICameraInputDevice {
 public:
  virtual ~ICameraInputDevice() = default;
  virtual int EnumDevices(std::vector<std::wstring>& names) = 0;
  virtual void SetConfig(const CameraConfig& config) = 0;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool CopyFrame(void* buffer, int* length) = 0;
  virtual bool IsOpened() = 0;
};

class TVR_EXPORT IOptivoUtil {
 public:
  virtual ~IOptivoUtil() = default;
  virtual int EnumDevices(std::vector<std::wstring>& names) = 0;
  virtual std::shared_ptr<IVideoInputDevice> CreateInputDevice(const std::wstring& name) = 0;
  virtual std::shared_ptr<IVideoOutputDevice> CreateOutputDevice() = 0;
};

// Stores the log function for the whole library (a later call replaces it)
// and returns a new utility.
extern "C" TVR_EXPORT std::shared_ptr<IOptivoUtil> create_optivo_util(SdkLogCallback log);

}  // namespace Kavmo
