// Named and unnamed file mappings backed by shared memory. A named mapping
// NAME is the POSIX shared memory object "/kestrin-UID-NAME" of this user
// and lives only while some process holds a handle or a view of it (see
// platform/win32/README.md). One owned by another user, or open to others,
// is refused with ERROR_ACCESS_DENIED.
#pragma once

#include <win32/types.h>

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define SEC_COMMIT 0x08000000u

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// Only INVALID_HANDLE_VALUE is accepted as the file (memory-backed mappings).
// An existing name gives a handle to it with ERROR_ALREADY_EXISTS and keeps
// its size.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCWSTR name);
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name);
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// The offset must be a multiple of the page size; 0 bytes maps to the end.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base_address);

#define CreateFileMapping CreateFileMappingW
#define OpenFileMapping OpenFileMappingW
