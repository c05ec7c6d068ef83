/*
 * Reads facts about the machine from the registry and the Windows system calls. The registry
 * getters share one helper that turns every failure into an empty string. The start-up summary
 * asks for processor, cores, memory and disk in turn, and a probe that fails leaves zeros or an
 * empty name in its place instead of ending the summary.
 */
#include "utils/util.h"

#include <glog/logging.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include <windows.h>

#include "common/string_util.h"

namespace {

constexpr const char* kKeyFailed = "Could not open system information registry key";

// A value longer than the buffer is not read: the result is then empty.
std::string ReadMachineValue(const wchar_t* sub_key, const wchar_t* value, const char* label) {
  // The 64-bit view is asked for by name: a 32-bit process would otherwise be redirected to its
  // own branch of SOFTWARE.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub_key, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    LOG(INFO) << kKeyFailed;
    return std::string();
  }
  wchar_t buffer[256] = {};
  // One character stays zero so the text is always terminated.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  DWORD type = 0;
  // The size counts bytes: the 512-byte buffer less one wide character offers 510, so up to 255
  // characters fit.
  LONG result = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  // Only plain strings count; a value of another type, such as REG_EXPAND_SZ, also gives an empty
  // result.
  if (result != ERROR_SUCCESS || type != REG_SZ) return std::string();
  std::string text = WideToUtf8(buffer);
  LOG(INFO) << label << text;
  return text;
}

constexpr const wchar_t* kOemKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\OEMInformation";

}  // namespace

std::string GetMachineGuid() {
  return ReadMachineValue(L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid", "MachineGuid: ");
}

std::string GetOemModel() { return ReadMachineValue(kOemKey, L"Model", "Model: "); }

std::string GetOemManufacturer() { return ReadMachineValue(kOemKey, L"Manufacturer", "Manufacturer: "); }

// Tests the bits one by one: 0x0B (binary 1011) gives 3.
int CountSetBits(uint32_t mask) {
  int count = 0;
  for (int bit = 31; bit >= 0; --bit)
    if (mask & (uint32_t{1} << bit)) ++count;
  return count;
}

namespace common {

bool CHardDiskManager::GetFreeSpace() {
  ULARGE_INTEGER available, total, free;
  // The call fills locals, so a failure leaves the fields alone. The first count is what the
  // calling user may use under a quota, the last is the free space of the whole volume.
  if (!GetDiskFreeSpaceExA("c:", &available, &total, &free)) return false;
  free_bytes_available = available.QuadPart;
  total_bytes = total.QuadPart;
  total_free_bytes = free.QuadPart;
  return true;
}

}  // namespace common

void LogSystemInformation() {
  const char* rule = "-------------------------------";
  LOG(INFO) << rule;

  HKEY key = nullptr;
  // The entry of processor 0 stands for the whole machine.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                    KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    LOG(INFO) << kKeyFailed;
  } else {
    wchar_t name[1024] = {};
    DWORD size = sizeof(name) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"ProcessorNameString", nullptr, &type, reinterpret_cast<LPBYTE>(name), &size) !=
        ERROR_SUCCESS)
      name[0] = L'\0';
    LOG(INFO) << "CPU Name: " << WideToAnsi(name);
    DWORD mhz = 0;
    // The name query overwrote the size with its own byte count, so it is set again for the DWORD.
    size = sizeof(mhz);
    if (RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<LPBYTE>(&mhz), &size) != ERROR_SUCCESS)
      mhz = 0;
    LOG(INFO) << "CPU Speed: " << mhz << "MHz";
    RegCloseKey(key);
  }

  unsigned cores = 0;
  unsigned logical = 0;
  DWORD length = 0;
  // Called without a buffer, the function is expected to fail and to put the needed byte count in
  // `length`.
  if (!GetLogicalProcessorInformation(nullptr, &length) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) +
                                                          1);
    if (GetLogicalProcessorInformation(info.data(), &length)) {
      size_t count = length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
      for (size_t i = 0; i < count; ++i) {
        if (info[i].Relationship != RelationProcessorCore) continue;
        ++cores;
        // Each core entry has one mask bit per logical processor: a mask of 0x3 adds two.
        // CountSetBits takes 32 bits, so the mask is counted in halves.
        uint64_t mask = info[i].ProcessorMask;
        logical += CountSetBits(static_cast<uint32_t>(mask)) + CountSetBits(static_cast<uint32_t>(mask >> 32));
      }
    }
  }
  char line[256];
  std::snprintf(line, sizeof line, "Logical cores %u, Total cores %u", logical, cores);
  LOG(INFO) << line;

  MEMORYSTATUSEX memory = {};
  // Windows rejects the call unless the structure carries its own size.
  memory.dwLength = sizeof(memory);
  if (!GlobalMemoryStatusEx(&memory)) memory = MEMORYSTATUSEX{};
  // Shifting by 20 turns bytes into MB: 8589934592 becomes 8192.
  std::snprintf(line, sizeof line, "Physical Memory:  %" PRId64 "MB Total, %" PRId64 "MB Free",
                static_cast<int64_t>(memory.ullTotalPhys >> 20), static_cast<int64_t>(memory.ullAvailPhys >> 20));
  LOG(INFO) << line;

  common::CHardDiskManager disk;
  // The result can be ignored because the counts start at zero: a failure logs 0MB.
  disk.GetFreeSpace();
  std::snprintf(line, sizeof line, "Disk C:\\ Space: %lluMB Available, %lluMB Total, %lluMB Free",
                static_cast<unsigned long long>(disk.free_bytes_available >> 20),
                static_cast<unsigned long long>(disk.total_bytes >> 20),
                static_cast<unsigned long long>(disk.total_free_bytes >> 20));
  LOG(INFO) << line;

  LOG(INFO) << rule;
}
