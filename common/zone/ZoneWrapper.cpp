// The two operations each deliverable carries its own copy of.
#include "common/zone/ZoneWrapper.h"

#include "common/string_util.h"

std::shared_ptr<Kavmo::IOptivoUtil> ZoneWrapper::GetOptivoUtil() { return optivo_util; }

void ZoneWrapper::SetAudioDevices(std::string microphone, std::string speaker) {
  // Without a zone frame the choice is dropped, not kept for later.
  if (!zone_frame) return;
  const std::string default_device = AnsiToUtf8("Windows默认设备");
  // The default entry is passed with length 0, just as an empty name is; its text still goes along
  // in the pointer.
  int mic_length = microphone == default_device ? 0 : static_cast<int>(microphone.size());
  int speaker_length = speaker == default_device ? 0 : static_cast<int>(speaker.size());
  zone_frame->SelectMicrophone(microphone.c_str(), mic_length);
  zone_frame->SelectSpeaker(speaker.c_str(), speaker_length);
}

bool ZoneFrameEnvFor(int environment, Kavmo::ZoneFrameEnv* env) {
  // Indexed by configuration code; 3 (PRE) shares QA's environment with 1.
  static const Kavmo::ZoneFrameEnv table[] = {Kavmo::kZoneFrameEnvRD, Kavmo::kZoneFrameEnvQA,
                                              Kavmo::kZoneFrameEnvPD, Kavmo::kZoneFrameEnvQA};
  // On failure *env stays untouched.
  if (environment < 0 || environment > 3) return false;
  *env = table[environment];
  return true;
}
