// Clocks and calendar time. The system clock is never set: SetLocalTime and
// SetSystemTime fail with ERROR_PRIVILEGE_NOT_HELD, as for a standard user.
#pragma once

#include <win32/types.h>

// Milliseconds since boot; the 32-bit form wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
// 100-nanosecond intervals since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(LPFILETIME time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);

BOOL SetLocalTime(const SYSTEMTIME* time);
BOOL SetSystemTime(const SYSTEMTIME* time);
