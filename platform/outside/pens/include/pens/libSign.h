// The signature pen vendor's library, loaded by name. The entry points are
// plain functions; callbacks arrive on the library's own thread, one at a
// time.
#pragma once

#include <cstdint>

#include <win32/types.h>

// Filled by signGetDeviceInfo.
struct SignDeviceInfo {
  int32_t x_min;
  int32_t x_max;
  int32_t y_min;
  int32_t y_max;
  uint8_t reserved[36];
  char name[68];
};
static_assert(sizeof(SignDeviceInfo) == 120, "the vendor's record is 120 bytes");

// Report kind 1 is a pen point: state (0 hover, 1 touch, 2 writing, 3 lift)
// in the fifth argument; the sixth and seventh hold four 16-bit values in
// memory order, of which the second is x and the third is y.
typedef int (*SignDataCallBack)(int kind, int a2, int a3, int a4, int state,
                                uint32_t words01, uint32_t words23, int a8, int a9);
// State 1: a pen is ready; any other value: it went away.
typedef int (*SignDevNotifyCallBack)(int a1, int a2, int state);

typedef int (*SignInitializeFn)();
typedef int (*SignCleanFn)();
typedef int (*SignGetDeviceStatusFn)();  // 0: ready
typedef int (*SignOpenDeviceFn)();       // 0: opened
typedef int (*SignCloseDeviceFn)();
typedef int (*SignGetDeviceInfoFn)(SignDeviceInfo* info);  // 0: filled
typedef int32_t (*SignRegisterDataCallBackFn)(SignDataCallBack callback);
typedef int (*SignUnregisterDataCallBackFn)(int32_t handle);
typedef int32_t (*SignRegisterDevNotifyCallBackFn)(SignDevNotifyCallBack callback);
typedef int (*SignUnregisterDevNotifyCallBackFn)(int32_t handle);
typedef int (*SignChangeDeviceModeFn)(int mode);
typedef int (*SignMouseControlFn)(int enable);

extern "C" {
TVR_EXPORT int signInitialize();
TVR_EXPORT int signClean();
TVR_EXPORT int signGetDeviceStatus();
TVR_EXPORT int signOpenDevice();
TVR_EXPORT int signCloseDevice();
TVR_EXPORT int signGetDeviceInfo(SignDeviceInfo* info);
TVR_EXPORT int32_t signRegisterDataCallBack(SignDataCallBack callback);
// Returns once no call of that callback is running (unless called from one).
TVR_EXPORT int signUnregisterDataCallBack(int32_t handle);
TVR_EXPORT int32_t signRegisterDevNotifyCallBack(SignDevNotifyCallBack callback);
TVR_EXPORT int signUnregisterDevNotifyCallBack(int32_t handle);
TVR_EXPORT int signChangeDeviceMode(int mode);
TVR_EXPORT int signMouseControl(int enable);
}
