// The replay packages the stand-in makes from the media uploader's uploads:
// a course's note package (the zip of pen and order, type 2 or 3) and its
// audio (type 4 or 5), offered once both arrived whole.
#pragma once

#include <string>

namespace devserver {

struct ReplayPackage {
  std::string note_path;
  std::string audio_path;
};

enum class ReplayPackageState {
  kNone,        // nothing of this course was uploaded
  kUnfinished,  // an upload began, but the package is not whole
  kOffered,
};

// An upload of the course began (its first chunk was taken).
void ReplayUploadBegun(const std::string& course);
// A file of that upload type arrived whole at `path`.
void ReplayUploadDone(const std::string& course, const std::string& type, const std::string& path);
ReplayPackageState FindReplayPackage(const std::string& course, ReplayPackage* package);

}  // namespace devserver
