/*
 * Checks that registry queries and system-information calls answer with facts of the Linux machine
 * they run on. Those facts differ between machines, so the tests compare types, sizes and
 * relations instead of fixed values, and pass over a fact whose source is absent. The
 * size-returning calls are used in two steps: ask for the size, then call again with a buffer.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/temp_data_root.h"

namespace {

bool readable(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Opens the key, reads one string value and closes the key. Every path reports its status through
// rc; if the open fails there is no handle to close and the text is empty.
std::wstring read_text(const wchar_t* key, const wchar_t* value, LONG* rc) {
  HKEY h = nullptr;
  *rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, &h);
  if (*rc != ERROR_SUCCESS) return L"";
  wchar_t buf[256] = {};
  // Holds the buffer's size in bytes on the way in and the size of the data on the way out.
  DWORD size = sizeof buf, type = 0;
  *rc = RegQueryValueExW(h, value, nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  if (*rc == ERROR_SUCCESS) {
    EXPECT_EQ(type, REG_SZ);
    // The size is in bytes and includes the terminator: 36 characters give 37 * sizeof(wchar_t).
    EXPECT_EQ(size, (std::wstring(buf).size() + 1) * sizeof(wchar_t));
  }
  return buf;
}

TEST(Registry, ProbeKeysGiveLinuxFacts) {
  struct Case {
    const wchar_t* key;
    const wchar_t* value;
    const char* source;  // the fact's file; skipped where the machine lacks it
  } cases[] = {
      {L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", "/etc/machine-id"},
      {L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString", "/proc/cpuinfo"},
      {L"software\\microsoft\\windows nt\\currentversion", L"ProductName", "/etc/os-release"},
      {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OEMInformation", L"Manufacturer",
       "/sys/class/dmi/id/sys_vendor"},
      {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OEMInformation", L"Model", "/sys/class/dmi/id/product_name"},
  };
  for (const auto& c : cases) {
    // The lower-case key path in the table also shows that key names match in any case.
    if (!readable(c.source)) continue;
    LONG rc = 0;
    std::wstring text = read_text(c.key, c.value, &rc);
    EXPECT_EQ(rc, ERROR_SUCCESS) << c.source;
    EXPECT_FALSE(text.empty()) << c.source;
  }
  LONG rc = 0;
  std::wstring guid = read_text(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", &rc);
  if (rc == ERROR_SUCCESS) {
    // 32 digits and 4 hyphens make 36 characters; the first hyphen is at index 8 and the last at
    // 23.
    ASSERT_EQ(guid.size(), 36u);
    EXPECT_EQ(guid[8], L'-');
    EXPECT_EQ(guid[23], L'-');
  }
}

TEST(Registry, SizesNumbersAndMisses) {
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &h),
            ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  // A null data pointer asks only for the size, which the vector below is then made from.
  ASSERT_EQ(RegQueryValueExA(h, "ProcessorNameString", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // A size of 1 would be the terminator alone, an empty name.
  EXPECT_GT(size, 1u);
  std::vector<char> name(size);
  DWORD small = 2;
  EXPECT_EQ(RegQueryValueExA(h, "ProcessorNameString", nullptr, nullptr, reinterpret_cast<LPBYTE>(name.data()), &small),
            ERROR_MORE_DATA);
  // On ERROR_MORE_DATA the too-small 2 is replaced by the size needed, so a caller can retry.
  EXPECT_EQ(small, size);
  DWORD mhz = 0, mhz_size = sizeof mhz;
  LONG rc = RegQueryValueExA(h, "~MHz", nullptr, &type, reinterpret_cast<LPBYTE>(&mhz), &mhz_size);
  if (rc == ERROR_SUCCESS) {
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_GT(mhz, 0u);
  }
  EXPECT_EQ(RegQueryValueExA(h, "NoSuchValue", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(h, "~MHz", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  // The same path exists under the machine root, so this shows that the root is part of the
  // lookup.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ, &h),
            ERROR_FILE_NOT_FOUND);
}

TEST(SystemFacts, MemoryDiskProcessorsAndTimes) {
  MEMORYSTATUSEX mem{};
  // The structure's size must be filled in before the call, or it is refused.
  EXPECT_FALSE(GlobalMemoryStatusEx(&mem));  // dwLength not set
  mem.dwLength = sizeof mem;
  ASSERT_TRUE(GlobalMemoryStatusEx(&mem));
  EXPECT_GT(mem.ullTotalPhys, 0u);
  EXPECT_LE(mem.ullAvailPhys, mem.ullTotalPhys);

  testing_support::TempDataRoot root;
  ULARGE_INTEGER avail, total, free_bytes;
  ASSERT_TRUE(GetDiskFreeSpaceExA("c:", &avail, &total, &free_bytes));
  EXPECT_GT(total.QuadPart, 0u);
  // Space open to the caller can be less than all free space, for example where some is reserved,
  // but not more.
  EXPECT_LE(avail.QuadPart, free_bytes.QuadPart);
  EXPECT_TRUE(GetDiskFreeSpaceExW(L"c:\\", &avail, &total, &free_bytes));
  EXPECT_FALSE(GetDiskFreeSpaceExA("/no/such/folder", &avail, &total, &free_bytes));

  DWORD length = 0;
  // Meant to fail: with no buffer, the call stores the number of bytes needed in length.
  EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  ASSERT_TRUE(GetLogicalProcessorInformation(info.data(), &length));
  int cores = 0, logical = 0;
  for (const auto& e : info) {
    // The list may also hold entries for caches and other groupings, which would spoil the core
    // count.
    if (e.Relationship != RelationProcessorCore) continue;
    ++cores;
    // The mask has one bit for each logical processor of the core, so a mask of 3 adds 2. With at
    // least one bit per core, logical cannot fall below cores.
    logical += __builtin_popcountll(e.ProcessorMask);
  }
  EXPECT_GE(cores, 1);
  EXPECT_GE(logical, cores);

  FILETIME idle, kernel, user;
  ASSERT_TRUE(GetSystemTimes(&idle, &kernel, &user));
  // Joins the two 32-bit halves so that times compare as one number: high 1 and low 5 give
  // 4294967301.
  auto v = [](const FILETIME& f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  EXPECT_GE(v(kernel), v(idle));  // the kernel time includes the idle time
}

}  // namespace
