// Clocks and calendar time.
#include <win32/wintime.h>

#include <ctime>

namespace {

constexpr uint64_t kEpochDifference = 116444736000000000ull;  // 1601 to 1970 in 100 ns

uint64_t ms_since_boot() {
  timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);  // like Windows, counts time asleep too
  // Whole milliseconds, rounded down: 5 s and 250999999 ns give 5250.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void fill(const struct tm& t, long ns, LPSYSTEMTIME out) {
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ns / 1000000);
}

}  // namespace

// The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days; unsigned
// subtraction of two readings still works across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(ms_since_boot()); }
ULONGLONG GetTickCount64() { return ms_since_boot(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // One tick is one nanosecond, which must stay in step with the value QueryPerformanceFrequency
  // reports.
  count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  localtime_r(&ts.tv_sec, &t);
  fill(t, ts.tv_nsec, time);
}

void GetSystemTime(LPSYSTEMTIME time) {
  if (!time) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  gmtime_r(&ts.tv_sec, &t);
  fill(t, ts.tv_nsec, time);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (!time) return;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // File times count 100 ns units, hence 10000000 per second and one per 100 ns.
  uint64_t v = kEpochDifference + static_cast<uint64_t>(ts.tv_sec) * 10000000 + static_cast<uint64_t>(ts.tv_nsec) / 100;
  time->dwLowDateTime = static_cast<DWORD>(v);
  time->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  // wDayOfWeek is not checked or used; the date alone decides the result.
  if (!st || !ft || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wDay > 31 || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999 || st->wYear < 1601) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct tm t = {};
  t.tm_year = st->wYear - 1900;
  t.tm_mon = st->wMonth - 1;
  t.tm_mday = st->wDay;
  t.tm_hour = st->wHour;
  t.tm_min = st->wMinute;
  t.tm_sec = st->wSecond;
  time_t secs = timegm(&t);
  // timegm carries excess days into the next month and writes the result back: 31 February 2023
  // becomes 3 March, so the day reads 3 instead of 31.
  if (t.tm_mday != st->wDay) {  // 31 February and the like
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The sum is signed because seconds before 1970 are negative. 1 January 1601 gives -11644473600
  // seconds, which cancels the epoch difference to exactly 0.
  int64_t v = static_cast<int64_t>(kEpochDifference) + static_cast<int64_t>(secs) * 10000000 +
              static_cast<int64_t>(st->wMilliseconds) * 10000;
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t v = (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  int64_t since_1970 = static_cast<int64_t>(v) - static_cast<int64_t>(kEpochDifference);
  // Rounds down rather than toward zero, so that the remainder is not negative before 1970. For -1
  // this gives secs = -1 and rem = 9999999, the last 100 ns of 31 December 1969.
  int64_t secs = since_1970 >= 0 ? since_1970 / 10000000 : -((-since_1970 + 9999999) / 10000000);
  int64_t rem = since_1970 - secs * 10000000;
  time_t tt = static_cast<time_t>(secs);
  struct tm t;
  // gmtime_r returns null when the year does not fit its result.
  if (!gmtime_r(&tt, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The remainder is below one second, so in nanoseconds it stays under 1000000000.
  fill(t, static_cast<long>(rem * 100), st);
  return TRUE;
}

// The clock is the system's: a standard user may not set it.
BOOL SetLocalTime(const SYSTEMTIME*) {
  SetLastError(ERROR_PRIVILEGE_NOT_HELD);
  return FALSE;
}

BOOL SetSystemTime(const SYSTEMTIME*) {
  SetLastError(ERROR_PRIVILEGE_NOT_HELD);
  return FALSE;
}
