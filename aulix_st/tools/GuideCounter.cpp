/*
 * Counts lessons per client version in an ini file and returns the count from before the current
 * one. Successive calls for a new version return 0, 1, 2 and then 3, while the file holds 1, 2, 3
 * and stays at 3.
 */
#include "tools/GuideCounter.h"

#include <glog/logging.h>
#include <windows.h>

#include <climits>
#include <cstdlib>

#include "common/path_util.h"
#include "common/string_util.h"

namespace {

constexpr int kShownLessons = 3;
constexpr DWORD kValueCapacity = 128;

// The stored count's leading decimal digits, as atoi reads them, without
// its overflow; a garbled (negative) count reads as 0.
int StoredCount(const wchar_t* text) {
  wchar_t* end = nullptr;
  long n = std::wcstol(text, &end, 10);
  // Trailing text is only logged: "2x" still counts as 2, and text without leading digits as 0.
  if (end == text || *end != L'\0') LOG(WARNING) << "guide_count is not a number: " << WideToUtf8(text);
  if (n < 0) return 0;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

int BumpClassroomGuideCount(const std::wstring& version) {
  std::wstring path = GetUserDataPath(L"tvrjorvo_st/config/") + L"config.ini";
  wchar_t stored[kValueCapacity] = {};
  GetPrivateProfileStringW(L"Guide", L"version", L"0", stored, kValueCapacity, path.c_str());
  if (version != stored) {
    WritePrivateProfileStringW(L"Guide", L"version", version.c_str(), path.c_str());
    // Stores 1, not 0, because the current lesson is already counted.
    WritePrivateProfileStringW(L"Guide", L"guide_count", L"1", path.c_str());
    return 0;
  }
  wchar_t count_text[kValueCapacity] = {};
  GetPrivateProfileStringW(L"Guide", L"guide_count", L"0", count_text, kValueCapacity, path.c_str());
  int n = StoredCount(count_text);
  // Returns before writing, so the stored number stops growing; a larger one, such as 7, also
  // reads as 3.
  if (n >= kShownLessons) return kShownLessons;
  WritePrivateProfileStringW(L"Guide", L"guide_count", std::to_wstring(n + 1).c_str(), path.c_str());
  return n;
}
