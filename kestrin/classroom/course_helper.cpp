/*
 * Reads the stay time from one section of an ini file that has room for a single course. The
 * stored id is compared first, and only a match leads on to the time value, which is clamped into
 * an int. A mismatch resets the "send" key and leaves the stored id and time as they are.
 */
#include "classroom/course_helper.h"

#include <glog/logging.h>
#include <windows.h>

#include <climits>
#include <cwchar>

#include "common/path_util.h"
#include "common/string_util.h"

namespace {

constexpr wchar_t kSection[] = L"StayLonlyTime";
constexpr DWORD kValueBuffer = 256;

std::wstring CourseInfoPath() { return GetUserDataPath(L"tvrjorvo_st/config/") + L"course_info.ini"; }

std::wstring ReadValue(const std::wstring& path, const wchar_t* key) {
  wchar_t buffer[kValueBuffer] = {};
  // A missing file or key reads as "0", and a value longer than 255 characters is cut.
  GetPrivateProfileStringW(kSection, key, L"0", buffer, kValueBuffer, path.c_str());
  return buffer;
}

// The leading decimal number; 0 for text that is not one, clamped to int.
int LeadingNumber(const std::wstring& text) {
  long value = std::wcstol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

namespace course_helper {

int GetStayLonlyTime(const std::string& course_id) {
  std::wstring path = CourseInfoPath();
  std::wstring id = ReadValue(path, L"id");
  if (id != AnsiToWide(course_id)) {
    LOG(INFO) << "Course id can't found : id = " << course_id;
    WritePrivateProfileStringW(kSection, L"send", L"0", path.c_str());
    return 0;
  }
  int time = LeadingNumber(ReadValue(path, L"time"));
  LOG(INFO) << "Course id found : id = " << WideToAnsi(id) << " time : " << time;
  return time;
}

}  // namespace course_helper
