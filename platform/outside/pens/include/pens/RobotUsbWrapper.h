// The robot pen vendor's USB library: one device instance with a table of
// operations, and a callback interface the instance reports through on the
// library's own thread.
#pragma once

#include <cstdint>

#include <win32/types.h>

#pragma pack(push, 1)
// Filled by GetDeviceInfo: the device's name and its hardware type.
struct RobotDeviceInfo {
  char name[260];
  int32_t type;
};
#pragma pack(pop)
static_assert(sizeof(RobotDeviceInfo) == 264, "the vendor's record is 264 bytes");

// A raw report: byte 0 kind, bytes 1-2 x, 3-4 y, 5-6 pressure, little-endian.
constexpr int kRobotReportSize = 7;
constexpr uint8_t kRobotReportStart = 0x00;
constexpr uint8_t kRobotReportHover = 0x10;
constexpr uint8_t kRobotReportWrite = 0x11;

class IRobotCallback {
 public:
  // Status 0: a pen was attached; any other value: it went away.
  virtual void OnStatusChange(int status, int unused) = 0;
  virtual void OnRawReport(const uint8_t* report) = 0;
  // x and y in the output size; pressure 0 means the pen left the surface.
  virtual void OnProcessedPoint(float x, float y, float pressure, float unused, int state) = 0;

 protected:
  ~IRobotCallback() = default;
};

class IRobotInstance {
 public:
  virtual void RegisterCallback(int reserved, IRobotCallback* callback) = 0;
  virtual int GetDeviceCount() = 0;
  virtual int GetDeviceInfo(int index, RobotDeviceInfo* info) = 0;
  virtual void SetDeviceType(int type) = 0;
  virtual void SetOffset(int x, int y) = 0;
  virtual void SetScale(float scale) = 0;
  virtual void SetOption(uint8_t option) = 0;
  virtual void SetValue(int value) = 0;
  virtual void SetOutputSize(int width, int height) = 0;
  virtual int Open() = 0;  // 0 when opened
  virtual void Close() = 0;
  virtual int GetRawWidth() = 0;
  virtual int GetRawHeight() = 0;
  // Writing reports come back through OnProcessedPoint, synchronously.
  virtual void ProcessReport(const uint8_t* report) = 0;

 protected:
  ~IRobotInstance() = default;
};

extern "C" {
// The one instance, made on first use; null when the library cannot serve.
TVR_EXPORT IRobotInstance* GetInstance();
// Stops the library's thread (waiting for a callback in progress) and frees
// the instance.
TVR_EXPORT void DestroyInstance();
}
