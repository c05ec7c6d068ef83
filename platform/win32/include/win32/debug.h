// Text for a debugger: here it goes to the program's log.
#pragma once

#include <win32/types.h>

extern "C" {
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
}

#define OutputDebugString OutputDebugStringW
