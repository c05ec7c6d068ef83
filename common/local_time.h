// An instant as the system's local calendar time.
#pragma once

#include <ctime>

#include <win32/types.h>

// The local time of `seconds` with the day of the week and milliseconds 0;
// false, with `out` zeroed, when the instant has no local time.
bool ToLocalSystemTime(std::time_t seconds, SYSTEMTIME* out);
