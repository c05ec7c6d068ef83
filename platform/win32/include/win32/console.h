// The process's standard handles and what each is connected to: a program
// asks, for instance, whether its errors go to a terminal before it writes
// colour codes there.
#pragma once

#include <win32/types.h>

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u

// INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for another value.
HANDLE GetStdHandle(DWORD std_handle);
// FILE_TYPE_CHAR for a terminal, FILE_TYPE_DISK for a file, FILE_TYPE_PIPE
// for a pipe or socket; FILE_TYPE_UNKNOWN (with the error set) for a
// closed standard stream or a handle that is not a standard one.
DWORD GetFileType(HANDLE file);
