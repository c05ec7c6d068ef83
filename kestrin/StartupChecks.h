// The two checks the entry runs once before the login window: is there a
// newer client (offered or forced through the update window), and does the
// computer's clock agree with the service's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// The service's time (seconds since 1970, UTC) from the version check;
// kNoServerTimeStamp until a reply carried one.
constexpr int64_t kNoServerTimeStamp = -10000;
extern int64_t ServerTimeStamp;

// What a version-check reply offers. The notes are in the system code page.
struct VersionOffer {
  std::string version;  // four numbers separated by dots
  std::string notes;
  std::string url;
  bool forced = false;
};

struct VersionReply {
  enum Kind {
    kNotJson,     // no reply, or not a JSON object
    kRefused,     // "success" missing or not true
    kNoUpdate,    // "new" 0, missing or not a number
    kBadVersion,  // "last_version" not four dot-separated parts
    kUpdate,
  };
  Kind kind = kNotJson;
  bool has_time_stamp = false;
  int64_t time_stamp = 0;
  std::string last_version;  // as received, also when it is bad
  int server_version = 0;    // a * 1000000 + b * 1000 + c
  VersionOffer offer;
};

// Reads a reply of "/checkVersion"; members of the wrong type count as
// missing.
VersionReply ReadVersionReply(const std::string& text);

// The version the user chose not to be offered again ([SkipVersion] of
// config.ini), "" when none.
std::string ReadSkippedVersion();
void WriteSkippedVersion(const std::string& version);

// Shows the update window modally and returns its result (1: the installer
// was started).
using ShowUpdateWindow = std::function<UINT(const VersionOffer& offer)>;
UINT ShowUpdateWindowModal(const VersionOffer& offer);

// True when the program must end for an update.
bool CheckVersionAtStartup();
bool CheckVersionAtStartup(const ShowUpdateWindow& show);

// 1 when the local clock agrees with ServerTimeStamp (less than two minutes
// apart) or was set to it, else 0. `read_local_clock` is asked only when the
// server time is to be trusted.
int SyncClockWithServer();
int SyncClockWithServer(const std::function<SYSTEMTIME()>& read_local_clock);
