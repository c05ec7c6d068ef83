// The device lists every device window embeds: the name lists of the three
// kinds, a choice by list position turned into the camera library's or the
// zone frame's call, and the stored choice in config.ini [MultMedia].
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kavmo/kavmo.h"

enum class DeviceKind : int { Camera = 0, Microphone = 2, Speaker = 3 };

// The entry that heads the microphone and speaker lists: the system default.
extern const wchar_t kDefaultDeviceName[];

// The stored choice: config.ini [MultMedia], wide profile reads of at most
// 1024 characters; "" when absent.
std::wstring ReadStoredDevice(const wchar_t* key);
bool WriteStoredDevice(const wchar_t* key, const std::wstring& value);

class DeviceHelper {
 public:
  DeviceHelper();
  ~DeviceHelper();

  // Refreshes the list of that kind and answers a copy; another kind: empty.
  std::vector<std::wstring> GetDeviceNames(DeviceKind kind);
  // Makes entry index the current device of that kind; answers its text.
  std::wstring SelectDevice(int index, DeviceKind kind);
  // Camera: true when capture started. Microphone and speaker: true when
  // the SDK reported an error (the callers rely on both meanings).
  bool StartDevice(DeviceKind kind);
  // The speaker test of that file; the answer is dropped.
  void PlayFile(const std::string& path);
  std::wstring GetFirstCameraName();
  int IndexOfDevice(const std::wstring& name, DeviceKind kind);
  std::wstring DeviceNameAt(int index, DeviceKind kind);
  bool HasDevice(const std::wstring& name, DeviceKind kind);

  // The owning window's camera picture control; not owned.
  void SetFrameSink(Kavmo::IVideoFilter* sink) { frame_sink_ = sink; }
  Kavmo::IVideoFilter* frame_sink() const { return frame_sink_; }
  Kavmo::IZoneFrame* zone_frame() const { return zone_frame_; }
  std::shared_ptr<Kavmo::IVideoInputDevice> camera() const { return camera_; }

 private:
  const std::vector<std::wstring>* List(DeviceKind kind) const;
  void FillAudioList(bool input, std::vector<std::wstring>* names);

  std::vector<std::wstring> microphone_names_;
  std::vector<std::wstring> speaker_names_;
  std::vector<std::wstring> camera_names_;
  std::shared_ptr<Kavmo::IOptivoUtil> optivo_util_;
  std::shared_ptr<Kavmo::IVideoInputDevice> camera_;
  Kavmo::IVideoFilter* frame_sink_ = nullptr;
  Kavmo::IZoneFrame* zone_frame_ = nullptr;
};
