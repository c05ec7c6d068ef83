// Private-profile (INI) files: UTF-8 text, case-insensitive section and key
// names, atomic rewrites. A missing or unreadable file reads as defaults.
#pragma once

#include <win32/types.h>

// Copies at most size - 1 characters and a terminating zero; returns the
// number copied. A null section or key lists the section or key names as a
// double-zero-terminated list instead.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR buffer, DWORD size,
                               LPCWSTR file_name);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name);
// Creates the file and the section when missing (not the folder); a null
// value deletes the key, a null key deletes the section.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file_name);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name);
// The leading decimal number of the value (with sign), 0 when it has none,
// default_value when the key is missing.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR file_name);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name);

#define GetPrivateProfileString GetPrivateProfileStringW
#define WritePrivateProfileString WritePrivateProfileStringW
#define GetPrivateProfileInt GetPrivateProfileIntW
