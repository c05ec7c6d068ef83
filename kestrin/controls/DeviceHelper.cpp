/*
 * Lists, selects and starts the cameras, microphones and speakers for the settings windows.
 * GetDeviceNames refreshes a cached list per kind, and SelectDevice, IndexOfDevice and
 * DeviceNameAt work on that cache, so a list has to be fetched before an index means anything.
 * Cameras go through optivo_util_, audio devices through zone_frame_; either may be missing, which
 * leaves the lists empty.
 */
#include "controls/DeviceHelper.h"

#include <windows.h>

#include <cstring>

#include "common/path_util.h"
#include "common/string_util.h"
#include "utils/config_ini.h"
#include "zone/zone_wrapper_instance.h"

const wchar_t kDefaultDeviceName[] = L"Windows默认设备";

std::wstring ReadStoredDevice(const wchar_t* key) {
  wchar_t value[1024] = {};
  std::wstring path = Utf8ToWide(GetConfigIniPath());
  // A stored name longer than 1023 characters is cut, as the last place in the buffer is kept for
  // the ending zero.
  GetPrivateProfileStringW(L"MultMedia", key, L"", value, 1024, path.c_str());
  return value;
}

bool WriteStoredDevice(const wchar_t* key, const std::wstring& value) {
  std::wstring path = Utf8ToWide(GetConfigIniPath());
  return WritePrivateProfileStringW(L"MultMedia", key, value.c_str(), path.c_str()) != FALSE;
}

DeviceHelper::DeviceHelper() : optivo_util_(g_zone_wrapper.GetOptivoUtil()), zone_frame_(g_zone_wrapper.zone_frame) {}

DeviceHelper::~DeviceHelper() {
  // The camera was made by optivo_util_, so it is released first.
  camera_.reset();
  optivo_util_.reset();
}

void DeviceHelper::FillAudioList(bool input, std::vector<std::wstring>* names) {
  names->clear();
  if (!zone_frame_) return;
  int count = input ? zone_frame_->GetMicrophoneCount() : zone_frame_->GetSpeakerCount();
  // The default entry takes index 0, which SelectDevice relies on; with no device at all the list
  // stays empty.
  if (count != 0) names->push_back(kDefaultDeviceName);
  for (int i = 0; i < count; ++i) {
    char name[128];
    // Cleared on each pass, so a call that writes nothing yields an empty name and not the
    // previous device's.
    std::memset(name, 0, sizeof name);
    input ? zone_frame_->GetMicrophoneName(i, name) : zone_frame_->GetSpeakerName(i, name);
    // Line endpoints are never offered.
    if (Utf8ToAnsi(name).find("线路") != std::string::npos) continue;
    names->push_back(Utf8ToWide(name));
  }
}

std::vector<std::wstring> DeviceHelper::GetDeviceNames(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Camera:
      camera_names_.clear();
      if (optivo_util_) optivo_util_->EnumDevices(camera_names_);
      // A copy is returned, while the member stays behind as the list that later indexes refer to.
      return camera_names_;
    case DeviceKind::Microphone:
      FillAudioList(true, &microphone_names_);
      return microphone_names_;
    case DeviceKind::Speaker:
      FillAudioList(false, &speaker_names_);
      return speaker_names_;
  }
  return {};
}

const std::vector<std::wstring>* DeviceHelper::List(DeviceKind kind) const {
  switch (kind) {
    case DeviceKind::Camera:
      return &camera_names_;
    case DeviceKind::Microphone:
      return &microphone_names_;
    case DeviceKind::Speaker:
      return &speaker_names_;
  }
  return nullptr;
}

std::wstring DeviceHelper::SelectDevice(int index, DeviceKind kind) {
  const std::vector<std::wstring>* list = List(kind);
  // The size is compared as an int after the negative check, so a combo box's -1 for no selection
  // gives an empty text.
  if (index < 0 || !list || index >= static_cast<int>(list->size())) return std::wstring();
  std::wstring text = (*list)[static_cast<size_t>(index)];
  if (kind == DeviceKind::Camera) {
    // Replaces the camera selected before and does not start the new one. Without the library
    // camera_ is null although the name is still returned, and StartDevice then refuses.
    camera_ = optivo_util_ ? optivo_util_->CreateInputDevice(text) : nullptr;
    return text;
  }
  if (zone_frame_) {
    std::string utf8 = WideToUtf8(text);
    // The default entry selects with length 0.
    int length = index == 0 ? 0 : static_cast<int>(utf8.size());
    if (kind == DeviceKind::Microphone) {
      zone_frame_->SelectMicrophone(utf8.c_str(), length);
    } else {
      zone_frame_->SelectSpeaker(utf8.c_str(), length);
    }
  }
  return text;
}

bool DeviceHelper::StartDevice(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Camera: {
      if (!camera_ || !zone_frame_) return false;
      // The sink is attached before the start, so that it is in place for the first picture.
      if (frame_sink_) camera_->SetSink(frame_sink_);
      return zone_frame_->StartCamera(camera_.get());
    }
    case DeviceKind::Microphone: {
      if (!zone_frame_) return true;
      bool failed = zone_frame_->StartMicrophoneTest(1) != 0;
      return failed;
    }
    case DeviceKind::Speaker: {
      if (!zone_frame_) return true;
      std::string path = AnsiToUtf8(NormalizePath(GetExeDirectory()) + "/sound/speaker_test.wav");
      bool failed = zone_frame_->StartSpeakerTest(path.c_str()) != 0;
      return failed;
    }
  }
  return true;
}

void DeviceHelper::PlayFile(const std::string& path) {
  // The path is passed on unchanged, while StartDevice converts its own to UTF-8 for the same
  // call; callers here supply that form themselves.
  if (zone_frame_) zone_frame_->StartSpeakerTest(path.c_str());
}

std::wstring DeviceHelper::GetFirstCameraName() {
  // Asked of the camera library: the lists change only when refreshed.
  std::vector<std::wstring> names;
  if (optivo_util_) optivo_util_->EnumDevices(names);
  return names.empty() ? std::wstring() : names.front();
}

int DeviceHelper::IndexOfDevice(const std::wstring& name, DeviceKind kind) {
  const std::vector<std::wstring>* list = List(kind);
  if (name.empty() || !list) return -1;
  for (size_t i = 0; i < list->size(); ++i) {
    // Of two devices with the same name the first is found, so the second cannot be reached by
    // name.
    if ((*list)[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::wstring DeviceHelper::DeviceNameAt(int index, DeviceKind kind) {
  const std::vector<std::wstring>* list = List(kind);
  if (!list || index < 0 || index >= static_cast<int>(list->size())) return std::wstring();
  return (*list)[static_cast<size_t>(index)];
}

// Answers from the cached list, so a device plugged in since the last GetDeviceNames is not seen.
bool DeviceHelper::HasDevice(const std::wstring& name, DeviceKind kind) { return IndexOfDevice(name, kind) >= 0; }
