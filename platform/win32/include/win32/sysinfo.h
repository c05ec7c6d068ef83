// Registry reads and facts about the machine, answered from Linux:
// /etc/machine-id, /sys/class/dmi/id, /proc/cpuinfo, /proc/meminfo,
// /proc/stat, statvfs and /etc/os-release.
#pragma once

#include <win32/types.h>

// --- Registry (read only) ---------------------------------------------------
// Keys answered, under HKEY_LOCAL_MACHINE (names without regard to case):
//   SOFTWARE\Microsoft\Cryptography                      MachineGuid (REG_SZ, the machine id as a GUID)
//   SOFTWARE\Microsoft\Windows\CurrentVersion\OEMInformation
//                                                        Manufacturer, Model (REG_SZ, from DMI)
//   HARDWARE\DESCRIPTION\System\CentralProcessor\0      ProcessorNameString (REG_SZ), ~MHz (REG_DWORD)
//   SOFTWARE\Microsoft\Windows NT\CurrentVersion         ProductName (REG_SZ: the distribution's name
//                                                        and version from /etc/os-release)
// A key whose facts are all unavailable does not open; any other key or
// value gives ERROR_FILE_NOT_FOUND.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

typedef DWORD REGSAM;
typedef HKEY* PHKEY;
#define KEY_QUERY_VALUE 0x0001u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_QWORD 11u

// Values are LONG error codes (ERROR_SUCCESS on success). A query with null
// data gives the size needed; a too small buffer gives ERROR_MORE_DATA and
// the size needed. REG_SZ sizes count bytes including the terminating zero
// (4-byte wide characters for the W form, UTF-8 for the A form).
LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD options, REGSAM desired, PHKEY result);
LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegCloseKey(HKEY key);
#define RegOpenKeyEx RegOpenKeyExW
#define RegQueryValueEx RegQueryValueExW

// --- Memory, disks, processor times -----------------------------------------
typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;  // set to sizeof(MEMORYSTATUSEX) by the caller
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer);

// A drive ("c:", "c:\") means the file system of the application-data
// folder; a null directory the current one; any other text is a path.
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER free_bytes_available, PULARGE_INTEGER total_bytes,
                         PULARGE_INTEGER total_free_bytes);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER free_bytes_available, PULARGE_INTEGER total_bytes,
                         PULARGE_INTEGER total_free_bytes);
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW

// Summed over all processors, in 100-nanosecond units; as on Windows the
// kernel time includes the idle time.
BOOL GetSystemTimes(LPFILETIME idle_time, LPFILETIME kernel_time, LPFILETIME user_time);

// --- Processor topology -----------------------------------------------------
typedef enum _LOGICAL_PROCESSOR_RELATIONSHIP {
  RelationProcessorCore = 0,
  RelationNumaNode = 1,
  RelationCache = 2,
  RelationProcessorPackage = 3,
  RelationGroup = 4,
  RelationAll = 0xffff
} LOGICAL_PROCESSOR_RELATIONSHIP;

typedef enum _PROCESSOR_CACHE_TYPE { CacheUnified, CacheInstruction, CacheData, CacheTrace } PROCESSOR_CACHE_TYPE;

typedef struct _CACHE_DESCRIPTOR {
  BYTE Level;
  BYTE Associativity;
  WORD LineSize;
  DWORD Size;
  PROCESSOR_CACHE_TYPE Type;
} CACHE_DESCRIPTOR;

typedef struct _SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
  ULONG_PTR ProcessorMask;
  LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
  union {
    struct {
      BYTE Flags;
    } ProcessorCore;
    struct {
      DWORD NodeNumber;
    } NumaNode;
    CACHE_DESCRIPTOR Cache;
    ULONGLONG Reserved[2];
  } u;
} SYSTEM_LOGICAL_PROCESSOR_INFORMATION, *PSYSTEM_LOGICAL_PROCESSOR_INFORMATION;

// One RelationProcessorCore entry per physical core (the mask holds its
// logical processors, those numbered below 64) and one
// RelationProcessorPackage entry per package. Two-call: a too small buffer
// fails with ERROR_INSUFFICIENT_BUFFER and the length needed in bytes.
BOOL GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION buffer, PDWORD length);
