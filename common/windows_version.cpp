/*
 * Turns Windows version numbers into small codes and codes into display names, and reads the
 * product name from the registry. GetWindowsVersionName takes the registry's name first and
 * otherwise the text for GetWindowsVersionCode, which is the unknown code here.
 */
#include "common/version_util.h"

#include <windows.h>

#include "common/string_util.h"

namespace version_util_detail {

// The workstation flag parts systems that share a number: 6.1 gives 6 for a workstation and 5 for
// a server. The results must stay in step with the cases of GetWindowsVersionText.
int WindowsVersionCodeFor(unsigned major, unsigned minor, bool workstation, bool server_r2) {
  if (major == 5 && minor == 1) return 0;
  if (major == 5 && minor == 2) return server_r2 ? 2 : 1;
  if (major == 6 && minor == 0) return workstation ? 3 : 4;
  if (major == 6 && minor == 1) return workstation ? 6 : 5;
  if (major == 6 && minor == 2) return workstation ? 8 : 7;
  if (major == 6 && minor == 3) return workstation ? 10 : 9;
  if (major == 10 && minor == 0) return workstation ? 12 : 11;
  return kWindowsVersionUnsupported;
}

}  // namespace version_util_detail

int GetWindowsVersionCode() { return kWindowsVersionUnknown; }

std::string GetWindowsVersionText(int code) {
  switch (code) {
    case 0: return "Windows XP";
    case 1: return "Windows Server 2003";
    case 2: return "Windows Server 2003 R2";
    case 3: return "Windows Vista";
    case 4: return "Windows Server 2008";
    case 5: return "Windows Server 2008 R2";
    case 6: return "Windows 7";
    case 7: return "Windows Server 2012";
    case 8: return "Windows 8";
    case 9: return "Windows Server 2012 R2";
    case 10: return "Windows 8.1";
    case 11: return "Windows Server 2016 Preview";
    case 12: return "Windows 10";
    case kWindowsVersionUnsupported: return "Unsupport Windows Version";
    case kWindowsVersionUnknown: return "Unknown Windows Version";
    default: return std::string();
  }
}

std::string GetWindowsVersionName() {
  HKEY key = nullptr;
  // The 64-bit view is asked for, so a 32-bit build on 64-bit Windows reads the system's own key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    wchar_t name[256] = {};
    // One character of the zeroed buffer is held back, because a registry string may be stored
    // without its terminator.
    DWORD size = sizeof(name) - sizeof(wchar_t);
    DWORD type = 0;
    LONG result = RegQueryValueExW(key, L"ProductName", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
    RegCloseKey(key);
    if (result == ERROR_SUCCESS && type == REG_SZ && name[0]) return WideToUtf8(name);
  }
  return GetWindowsVersionText(GetWindowsVersionCode());
}
