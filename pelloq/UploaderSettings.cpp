/*
 * Lays the values of an INI file over a settings object that already holds its defaults: a key
 * that is present replaces its field, a missing one leaves it alone.
 */
#include "UploaderSettings.h"

#include <windows.h>

#include "common/path_util.h"

namespace Kavmo {
namespace {

void ReadText(const std::string& path, const char* section, const char* key, std::string* value) {
  // A value nobody would write tells a missing key from an empty one.
  static const char kMissing[] = "\x01";
  char buffer[2048];
  GetPrivateProfileStringA(section, key, kMissing, buffer, sizeof buffer, path.c_str());
  if (std::string(buffer) != kMissing) *value = buffer;
}

}  // namespace

bool LoadUploaderSettings(const std::string& path, UploaderSettings* settings) {
  if (!FileExists(path)) return false;
  ReadText(path, "server", "upload_credential", &settings->upload_credential);
  ReadText(path, "server", "log_upload_url", &settings->log_upload_url);
  ReadText(path, "server", "tracking_url", &settings->tracking_url);
  ReadText(path, "server", "ping_host", &settings->ping_host);
  // The profile call returns an unsigned number. Going through int first keeps -5 as -5, where a
  // 64-bit long would take it as 4294967291 and slip past the clamp to 0 below.
  settings->settle_ms = static_cast<long>(
      static_cast<int>(GetPrivateProfileIntA("upload", "settle_ms", static_cast<int>(settings->settle_ms), path.c_str())));
  if (settings->settle_ms < 0) settings->settle_ms = 0;
  return true;
}

std::string ShippedSettingsPath() { return GetExeDirectory() + "/pelloq.ini"; }

}  // namespace Kavmo
