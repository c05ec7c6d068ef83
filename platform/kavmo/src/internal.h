// What the SDK's pieces share inside the library.
#pragma once

#include <cstdint>
#include <string>

#include <win32/audio.h>

#include "kavmo/kavmo.h"

namespace kavmo_impl {

// The record folder the settings name, or the per-user default.
std::string RecordFolder(const Kavmo::SdkSettings& settings);

// Milliseconds of a steady clock.
int64_t NowMs();

// The lesson recorder's side the zone frame drives: a join begins the
// lesson's recording (role 1: the student), leaving the room ends it; ink
// sent and received, and the room messages of the teacher, go into it.
void RecorderBeginLesson(const std::string& course_id, int uid, int role);
void RecorderEndLesson();
void RecorderInk(const void* segment);
void RecorderRoomMessage(int sender, const std::string& data);

// The voice recorder's tap on the zone frame's microphone (-1 without a
// zone frame or an input that opens), and its end.
int VoiceTapStart(win32_AudioCapture::Tap tap);
void VoiceTapStop();

// The media uploader's host (upload_host.cpp): started with the recorder,
// its status and stop words, and the run's environment and user (a
// negative environment or an all-ones uid keeps the one known).
void UploadHostStart();
int UploadHostIsFinished();
void UploadHostSetStop(bool stop);
// Sets the wake-up event of an uploader that runs.
void UploadHostWake();
void UploadHostSetIdentity(int environment, uint32_t uid);

// The log the zone frame was given, for the SDK's other pieces.
void SetSdkLog(Kavmo::SdkLogCallback log);
void SdkLog(Kavmo::SdkLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A course id made safe as part of a file name.
std::string SafeFileName(const std::string& text);

}  // namespace kavmo_impl
