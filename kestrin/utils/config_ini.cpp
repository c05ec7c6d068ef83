/*
 * Reads and writes single values in the user's config.ini through the private-profile functions,
 * and keeps the guide counters there. The string helpers work on the path the caller passes in,
 * while both counters share BumpGuideCount, which builds the path itself.
 */
#include "utils/config_ini.h"

#include <cstdlib>

#include <windows.h>

#include "common/path_util.h"
#include "common/string_util.h"

namespace {

constexpr DWORD kValueBuffer = 128;

std::wstring ConfigIniPathWide() { return GetUserDataPath(L"tvrjorvo_st/config/") + L"config.ini"; }

int BumpGuideCount(const wchar_t* key) {
  std::wstring path = ConfigIniPathWide();
  wchar_t buffer[kValueBuffer] = {};
  GetPrivateProfileStringW(L"System", key, L"0", buffer, kValueBuffer, path.c_str());
  // A missing key reads as "0", and text that is not a number also converts to 0, so either counts
  // as a first call. A stored 2 returns 2 and writes 3, after which nothing more is written.
  int value = std::atoi(WideToAnsi(buffer).c_str());
  if (value > 2) return 3;
  WritePrivateProfileStringW(L"System", key, std::to_wstring(value + 1).c_str(), path.c_str());
  return value;
}

}  // namespace

std::string GetConfigIniPath() { return WideToAnsi(ConfigIniPathWide()); }

std::string ReadConfigIniString(const std::string& path, const std::string& section, const std::string& key) {
  char buffer[kValueBuffer] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer, kValueBuffer, path.c_str());
  return buffer;
}

void WriteConfigIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& value) {
  WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str());
}

int BumpBeansGuideCount() { return BumpGuideCount(L"beans_guide"); }

int BumpZoomGuideCount() { return BumpGuideCount(L"zoom_guide"); }
