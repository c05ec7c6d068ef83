// The program's own version and the name of the operating system, shared by
// every deliverable that reports them.
#pragma once

#include <string>

// The four parts of the product version set in the build; each out pointer
// may be null. Returns major * 1000000 + minor * 1000 + build, or 0 (parts
// untouched) when no version is known.
int GetOwnFileVersion(int* major, int* minor, int* build, int* revision);
// The same four parts as "major.minor.build.revision".
std::string GetOwnFileVersionText();

// Codes of the Windows version table. Linux has no Windows version report,
// so GetWindowsVersionCode answers kWindowsVersionUnknown.
constexpr int kWindowsVersionUnsupported = 65520;
constexpr int kWindowsVersionUnknown = 65521;
int GetWindowsVersionCode();
std::string GetWindowsVersionText(int code);

// What the service receives as the system name: on Linux the distribution's
// name and version (such as "Debian GNU/Linux 12"); the text of the unknown
// code when the system does not say.
std::string GetWindowsVersionName();

namespace version_util_detail {
// The table lookup from a Windows version report.
int WindowsVersionCodeFor(unsigned major, unsigned minor, bool workstation, bool server_r2);

struct VersionParts {
  int major, minor, build, revision;
};
// GetOwnFileVersion over a version that may be missing (null).
int FillVersion(const VersionParts* version, int* major, int* minor, int* build, int* revision);
}  // namespace version_util_detail
