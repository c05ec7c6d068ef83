// The classroom's reads and calls of the main program's zone object. Its
// classes' type information lives in the main program, so the sanitizer's
// dynamic type check cannot tell them in this library: these few places
// reach them without it.
#pragma once

#include <json/json.h>
#include <windows.h>

#include <memory>
#include <string>

#include "common/zone/NetworkInfo.h"
#include "kavmo/kavmo.h"

class ZoneWrapper;
class ZoneEvent;
class MessagePubliser;

struct ZoneParts {
  Kavmo::IZoneFrame* zone_frame = nullptr;
  Kavmo::ITvrMediaRecord* media_record = nullptr;
  MessagePubliser* publisher = nullptr;
  ZoneEvent* zone_event = nullptr;
  std::shared_ptr<Kavmo::IOptivoUtil> optivo_util;
};

// All empty without a zone object.
ZoneParts ZonePartsOf(ZoneWrapper* zone);
void SetZoneAudioDevices(ZoneWrapper* zone, const std::string& microphone, const std::string& speaker);
// Registers `window` for the zone's messages.
void SetZoneNotifyWindow(ZoneEvent* sink, HWND window);
// Clears the registration when `window` still holds it.
void ClearZoneNotifyWindow(ZoneEvent* sink, HWND window);
void SendNetworkInfo(MessagePubliser* publisher, const NetworkInfo& info);
// The student's answers to the teacher; nothing without a publisher.
void SendVersion(MessagePubliser* publisher);
void SendRequestCoursewareInfo(MessagePubliser* publisher);
void SendSelectTab(MessagePubliser* publisher, int tab_id);
void SendStCommonCmd(MessagePubliser* publisher, const Json::Value& body);
void SendCloseQrcode(MessagePubliser* publisher);
void SendMarkInClass(MessagePubliser* publisher, int role, const std::string& content, const std::string& image_url);
void SendMarkSuccess(MessagePubliser* publisher);
