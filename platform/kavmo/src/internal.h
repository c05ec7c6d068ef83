// What the SDK's pieces share inside the library.
#pragma once

#include <cstdint>
#include <string>

#include "kavmo/kavmo.h"

namespace kavmo_impl {

// The record folder the settings name, or the per-user default.
std::string RecordFolder(const Kavmo::SdkSettings& settings);

// Milliseconds of a steady clock.
int64_t NowMs();

// The lesson recorder's side the zone frame drives.
void RecorderBeginLesson(const std::string& course_id, int uid);
void RecorderInk(const void* segment);

// A course id made safe as part of a file name.
std::string SafeFileName(const std::string& text);

}  // namespace kavmo_impl
