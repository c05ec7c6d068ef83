/*
 * Brings up and takes down the process's one zone wrapper. Init makes the event sinks first, then
 * the zone frame that reports to them, the recorder, the tracker and the camera utility, and last
 * the publisher, which is built on the zone frame and the recorder. Stop ends the activity and the
 * destructor gives back the zone frame and the utility, so Stop belongs before it.
 */
#include "zone/zone_wrapper_instance.h"

#include <glog/logging.h>

#include <cstdio>

#include "common/string_util.h"
#include "common/version_util.h"
#include "optivo/IOptivoUtil.h"

ZoneWrapper g_zone_wrapper;

void OnZoneSdkLog(Kavmo::SdkLogLevel level, const wchar_t* text) {
  if (level <= 0 || !text) return;
  LOG(INFO) << WideToAnsi(text);
}

void OnOptivoLog(Kavmo::SdkLogLevel level, const wchar_t* text) {
  if (level <= 0 || !text) return;
  LOG(INFO) << WideToAnsi(text);
}

// Call once: a second call would replace the publisher without deleting the first.
void ZoneWrapper::Init(int environment) {
  LOG(INFO) << "zone init...";
  zone_event = new ZoneEvent();
  endpoint_event = new EndpointDevEvent();
  Kavmo::ZoneFrameEnv env = Kavmo::kZoneFrameEnvPD;
  // For an environment with no match the zone frame is created but not initialised, and the
  // tracker starts without SetEnv; the rest of the setup still runs.
  bool known = ZoneFrameEnvFor(environment, &env);
  zone_frame = Kavmo::create_zone_frame();
  if (zone_frame && known) zone_frame->Init(zone_event, &OnZoneSdkLog, endpoint_event, env);
  LOG(INFO) << "zone init finished";
  LOG(INFO) << "recorder init...";
  media_record = Kavmo::get_media_record();
  if (media_record) media_record->SetVersion("v3");
  LOG(INFO) << "recorder init finished";
  LOG(INFO) << "track init...";
  track = Kavmo::CTrack::GetInstance();
  if (track) {
    if (known) track->SetEnv(env);
    track->SetTerminal(Kavmo::kTerminalPcStudent);
    int major = 0, minor = 0, build = 0, revision = 0;
    // Without a version block the tracker is told 0.0.0.0.
    GetOwnFileVersion(&major, &minor, &build, &revision);
    char version[1024];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", major, minor, build, revision);
    track->SetClientVersion(version);
    track->Start();
  }
  LOG(INFO) << "track init finish";
  optivo_util = Kavmo::create_optivo_util(&OnOptivoLog);
  publisher = new MessagePubliser(zone_frame, media_record);
}

void ZoneWrapper::Stop() {
  if (track) track->Stop();
  if (zone_frame) zone_frame->Stop();
  // The zone frame the publisher was given is stopped first. Clearing the pointer makes a repeated
  // Stop harmless here, as deleting null does nothing.
  delete publisher;
  publisher = nullptr;
}

// The wrapper is a global, so this runs during static destruction, after main has returned.
ZoneWrapper::~ZoneWrapper() {
  LOG(INFO) << "ZoneWrapper Destroy!!!!!!!!!" << std::endl;
  if (zone_frame) Kavmo::destroy_zone_frame();
  optivo_util.reset();
}
