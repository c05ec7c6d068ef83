/*
 * Reports the version set in the build as separate parts, as one comparable number and as dotted
 * text, with FillVersion behind all three.
 */
#include "common/version_util.h"

namespace version_util_detail {

int FillVersion(const VersionParts* version, int* major, int* minor, int* build, int* revision) {
  // Returns before any write, so the caller's variables keep their values.
  if (!version) return 0;
  if (major) *major = version->major;
  if (minor) *minor = version->minor;
  if (build) *build = version->build;
  if (revision) *revision = version->revision;
  // Version 2.3.45 gives 2003045 whatever its revision. Numbers sort like versions only while
  // minor and build stay below 1000.
  return version->major * 1000000 + version->minor * 1000 + version->build;
}

}  // namespace version_util_detail

int GetOwnFileVersion(int* major, int* minor, int* build, int* revision) {
  static constexpr version_util_detail::VersionParts kVersion = {TVR_VERSION_MAJOR, TVR_VERSION_MINOR,
                                                                 TVR_VERSION_BUILD, TVR_VERSION_REVISION};
  return version_util_detail::FillVersion(&kVersion, major, minor, build, revision);
}

std::string GetOwnFileVersionText() {
  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
         std::to_string(revision);
}

