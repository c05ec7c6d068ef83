// The process's one way to the real-time SDK, shared by kestrin and the
// classroom library, which reads these members through the pointer it is
// handed. The member order is part of that contract.
#pragma once

#include <memory>
#include <string>

#include "common/zone/MessagePubliser.h"
#include "common/zone/ZoneEvent.h"
#include "kavmo/kavmo.h"

class ZoneWrapper {
 public:
  ZoneWrapper() = default;
  virtual ~ZoneWrapper();
  ZoneWrapper(const ZoneWrapper&) = delete;
  ZoneWrapper& operator=(const ZoneWrapper&) = delete;

  // environment: the configuration's code, 0 RD, 1 QA, 2 PD, 3 PRE.
  void Init(int environment);
  void Stop();
  std::shared_ptr<Kavmo::IOptivoUtil> GetOptivoUtil();
  // UTF-8 names; the default-device entry or "" selects the system default.
  void SetAudioDevices(std::string microphone, std::string speaker);

  Kavmo::IZoneFrame* zone_frame = nullptr;
  Kavmo::ITvrMediaRecord* media_record = nullptr;
  ZoneEvent* zone_event = nullptr;
  EndpointDevEvent* endpoint_event = nullptr;
  MessagePubliser* publisher = nullptr;
  Kavmo::CTrack* track = nullptr;
  std::shared_ptr<Kavmo::IOptivoUtil> optivo_util;
};

// The SDK environment for a configuration code; false outside 0 to 3.
bool ZoneFrameEnvFor(int environment, Kavmo::ZoneFrameEnv* env);
