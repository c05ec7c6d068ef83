/*
 * Converts a time_t to local calendar fields through the reentrant localtime_r.
 */
#include "common/local_time.h"

#include <cstring>

bool ToLocalSystemTime(std::time_t seconds, SYSTEMTIME* out) {
  std::memset(out, 0, sizeof *out);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return false;
  // tm counts years from 1900 and months from 0: 124 and 0 become January 2024.
  out->wYear = static_cast<WORD>(local.tm_year + 1900);
  out->wMonth = static_cast<WORD>(local.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  out->wDay = static_cast<WORD>(local.tm_mday);
  out->wHour = static_cast<WORD>(local.tm_hour);
  out->wMinute = static_cast<WORD>(local.tm_min);
  out->wSecond = static_cast<WORD>(local.tm_sec);
  return true;
}
