// Machine facts from Linux, and the registry keys that expose them.
#include <win32/sysinfo.h>

#include "kernel_object.h"

#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

using namespace win32sys;

namespace {

// Answers Win32 questions about the machine by reading Linux's /proc, /sys and /etc files, statvfs
// and sysconf. Opening a registry key normalises its path, collects that key's values at that
// moment and stores them under an invented handle in g_keys; queries read this snapshot until
// RegCloseKey drops it. g_keys_mutex guards that table, which is the state shared between calls.
// The A and W entry points convert their text and meet in one helper. The memory, disk, time and
// processor calls keep nothing and read the system afresh each time.
std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Returns the value of the first line whose name matches exactly, so with several processors the
// first one answers. Names are padded before the colon, hence the trimming; a missing field gives
// an empty string.
std::string cpuinfo_field(const std::string& field) {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    if (key == field) {
      std::string v = line.substr(colon + 1);
      size_t b = v.find_first_not_of(" \t");
      return b == std::string::npos ? std::string() : v.substr(b);
    }
  }
  return std::string();
}

// The id must be exactly 32 characters, which are cut 8-4-4-4-12: 0123456789abcdef0123456789abcdef
// becomes 01234567-89ab-cdef-0123-456789abcdef. Otherwise the result is empty and facts_for leaves
// the value out.
std::string machine_guid() {
  std::string id = read_first_line("/etc/machine-id");
  if (id.size() != 32) id = read_first_line("/var/lib/dbus/machine-id");
  if (id.size() != 32) return std::string();
  return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
         id.substr(20);
}

std::string os_product_name() {
  std::ifstream in("/etc/os-release");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string v = line.substr(12);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
  }
  return std::string();
}

DWORD cpu_mhz() {
  std::string khz = read_first_line("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  // This file holds kHz, so 3600000 gives 3600. The fallback below is already in MHz and is
  // rounded: 2399.998 gives 2400.
  if (!khz.empty()) return static_cast<DWORD>(std::strtoul(khz.c_str(), nullptr, 10) / 1000);
  std::string mhz = cpuinfo_field("cpu MHz");
  return mhz.empty() ? 0 : static_cast<DWORD>(std::lround(std::strtod(mhz.c_str(), nullptr)));
}

struct Value {
  DWORD type;
  std::string text;
  DWORD number;
};

// The answered keys, lower-cased, each with its values.
std::map<std::string, std::map<std::string, Value>> facts_for(const std::string& key) {
  std::map<std::string, std::map<std::string, Value>> out;
  // Empty text is dropped, so a fact the system cannot supply reads as a missing value. If nothing
  // is left, open_key reports the whole key as missing.
  auto add_text = [&](const char* k, const char* name, const std::string& v) {
    if (!v.empty()) out[k][name] = Value{REG_SZ, v, 0};
  };
  // Paths compare by exact bytes, so key must already have passed through normalise_key. Only the
  // matching branch reads its files.
  if (key == "software\\microsoft\\cryptography") {
    add_text("software\\microsoft\\cryptography", "machineguid", machine_guid());
  } else if (key == "software\\microsoft\\windows\\currentversion\\oeminformation") {
    add_text("software\\microsoft\\windows\\currentversion\\oeminformation", "manufacturer",
             read_first_line("/sys/class/dmi/id/sys_vendor"));
    add_text("software\\microsoft\\windows\\currentversion\\oeminformation", "model",
             read_first_line("/sys/class/dmi/id/product_name"));
  } else if (key == "hardware\\description\\system\\centralprocessor\\0") {
    std::string name = cpuinfo_field("model name");
    if (name.empty()) name = cpuinfo_field("Hardware");
    add_text("hardware\\description\\system\\centralprocessor\\0", "processornamestring", name);
    DWORD mhz = cpu_mhz();
    if (mhz) out["hardware\\description\\system\\centralprocessor\\0"]["~mhz"] = Value{REG_DWORD, {}, mhz};
  } else if (key == "software\\microsoft\\windows nt\\currentversion") {
    add_text("software\\microsoft\\windows nt\\currentversion", "productname", os_product_name());
  }
  return out;
}

// The slash is turned before the duplicate test, so mixed separators collapse too:
// /Software//Microsoft\Cryptography/ becomes software\microsoft\cryptography.
std::string normalise_key(const std::string& k) {
  std::string out;
  for (char c : k) {
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c == '/' ? '\\' : c)));
    if (lc == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += lc;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

struct OpenKey {
  std::map<std::string, Value> values;
};

std::mutex g_keys_mutex;
std::map<uintptr_t, OpenKey> g_keys;
// Handles grow by 4 and are not reused, so a closed handle does not come to name a later key.
uintptr_t g_next_key = 0x4000;

LONG open_key(HKEY root, const std::string& sub_key, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Only paths directly under HKEY_LOCAL_MACHINE resolve; a handle from an earlier open is not
  // accepted as a root.
  if (root != HKEY_LOCAL_MACHINE) return ERROR_FILE_NOT_FOUND;
  std::string key = normalise_key(sub_key);
  // The files are read before the lock is taken, so slow reads do not hold up other users of the
  // table.
  auto facts = facts_for(key);
  auto it = facts.find(key);
  if (it == facts.end() || it->second.empty()) return ERROR_FILE_NOT_FOUND;
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  uintptr_t handle = g_next_key;
  g_next_key += 4;
  g_keys[handle] = OpenKey{it->second};
  *result = reinterpret_cast<HKEY>(handle);
  return ERROR_SUCCESS;
}

// Text chooses the encoding of string results: std::string gives the stored UTF-8 bytes,
// std::wstring wide characters. Sizes are in bytes and include the terminator, so "AB" takes 3
// bytes as std::string and 12 with a four-byte wchar_t.
template <class Text>
LONG query_value(HKEY key, const std::string& name, LPDWORD type, LPBYTE data, LPDWORD size) {
  Value v;
  {
    // The value is copied out under the lock, because RegCloseKey on another thread may erase the
    // key as soon as the lock is released.
    std::lock_guard<std::mutex> lock(g_keys_mutex);
    auto it = g_keys.find(reinterpret_cast<uintptr_t>(key));
    if (it == g_keys.end()) return ERROR_INVALID_HANDLE;
    std::string lname;
    for (char c : name) lname += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto vit = it->second.values.find(lname);
    if (vit == it->second.values.end()) return ERROR_FILE_NOT_FOUND;
    v = vit->second;
  }
  std::string bytes;
  if (v.type == REG_DWORD) {
    bytes.assign(reinterpret_cast<const char*>(&v.number), sizeof v.number);
  } else {
    Text text = Text();
    // The choice must be made at compile time: neither assignment compiles for the other string
    // type.
    if constexpr (sizeof(typename Text::value_type) == 1) {
      text = v.text;
    } else {
      text = to_wide(v.text);
    }
    bytes.assign(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(typename Text::value_type));
  }
  if (type) *type = v.type;
  // Without size a caller can only ask for the type or test that the value exists; a data buffer
  // of unknown length is refused.
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // Saved before *size is overwritten with the length needed. A caller whose buffer is too small
  // gets ERROR_MORE_DATA, that length and no data, and can retry.
  DWORD capacity = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (capacity < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM, PHKEY result) {
  return open_key(key, sub_key ? sub_key : "", result);
}
LONG RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM, PHKEY result) {
  return open_key(key, to_utf8(sub_key), result);
}
LONG RegQueryValueExA(HKEY key, LPCSTR value_name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return query_value<std::string>(key, value_name ? value_name : "", type, data, size);
}
LONG RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return query_value<std::wstring>(key, to_utf8(value_name), type, data, size);
}
LONG RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  return g_keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer) {
  // The caller must fill in dwLength first; the check keeps a structure of another size from being
  // written past its end.
  if (!buffer || buffer->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::map<std::string, uint64_t> kb;
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream ss(line);
    std::string name;
    uint64_t value = 0;
    ss >> name >> value;
    if (!name.empty() && name.back() == ':') name.pop_back();
    kb[name] = value;
  }
  if (!kb.count("MemTotal")) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  uint64_t total = kb["MemTotal"] * 1024;
  // MemAvailable includes cache the kernel can reclaim; kernels without it fall back to MemFree.
  // Indexing a name that was not read yields 0.
  uint64_t avail = (kb.count("MemAvailable") ? kb["MemAvailable"] : kb["MemFree"]) * 1024;
  buffer->ullTotalPhys = total;
  buffer->ullAvailPhys = avail;
  // With 16 GiB in total and 4 GiB available this is 12 * 100 / 16 = 75. The test avoids dividing
  // by zero.
  buffer->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
  buffer->ullTotalPageFile = total + kb["SwapTotal"] * 1024;
  buffer->ullAvailPageFile = avail + kb["SwapFree"] * 1024;
  buffer->ullTotalVirtual = 1ull << 47;
  buffer->ullAvailVirtual = buffer->ullTotalVirtual;
  buffer->ullAvailExtendedVirtual = 0;
  return TRUE;
}

namespace {

BOOL disk_free(const std::string* directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
               PULARGE_INTEGER total_free) {
  std::string path = ".";
  if (directory) {
    path = *directory;
    // A drive stands for the file system the user's data lives on.
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        path.find_first_not_of("\\/", 2) == std::string::npos) {
      const char* root = std::getenv("KESTRIN_DATA_ROOT");
      const char* config = std::getenv("XDG_CONFIG_HOME");
      const char* home = std::getenv("HOME");
      path = root && *root ? root : config && *config ? config : home && *home ? home : "/";
    }
  }
  struct statvfs vfs;
  if (statvfs(path.c_str(), &vfs) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Block counts are in units of f_frsize; f_bsize serves only when that is zero. 1000 blocks of
  // 4096 bytes make 4096000.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, which f_bfree below includes, so
  // available can be less than total_free.
  if (available) available->QuadPart = static_cast<uint64_t>(vfs.f_bavail) * unit;
  if (total) total->QuadPart = static_cast<uint64_t>(vfs.f_blocks) * unit;
  if (total_free) total_free->QuadPart = static_cast<uint64_t>(vfs.f_bfree) * unit;
  return TRUE;
}

}  // namespace

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                         PULARGE_INTEGER total_free) {
  std::string d = directory ? directory : "";
  // Null is passed on as null to mean the current directory, which an empty path would not.
  return disk_free(directory ? &d : nullptr, available, total, total_free);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER available, PULARGE_INTEGER total,
                         PULARGE_INTEGER total_free) {
  std::string d = to_utf8(directory);
  return disk_free(directory ? &d : nullptr, available, total, total_free);
}

BOOL GetSystemTimes(LPFILETIME idle_time, LPFILETIME kernel_time, LPFILETIME user_time) {
  std::ifstream in("/proc/stat");
  std::string cpu;
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  if (cpu != "cpu") {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  uint64_t tick = static_cast<uint64_t>(sysconf(_SC_CLK_TCK));
  auto put = [&](LPFILETIME ft, uint64_t ticks) {
    if (!ft) return;
    // FILETIME counts units of 100 ns. At 100 ticks per second each tick is 100000 units, so 250
    // ticks give 25000000, or 2.5 seconds.
    uint64_t v = ticks * (10000000 / (tick ? tick : 100));
    ft->dwLowDateTime = static_cast<DWORD>(v);
    ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
  };
  uint64_t idle_all = idle + iowait;
  put(idle_time, idle_all);
  // Win32 counts idle time within kernel time, so callers find busy time as kernel plus user minus
  // idle.
  put(kernel_time, system + irq + softirq + steal + idle_all);
  put(user_time, user + nice);
  return TRUE;
}

BOOL GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION buffer, PDWORD length) {
  if (!length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // (package, core) -> mask of its logical processors.
  std::map<std::pair<int, int>, ULONG_PTR> cores;
  std::map<int, ULONG_PTR> packages;
  long count = sysconf(_SC_NPROCESSORS_CONF);
  // The mask has one bit per processor, so those numbered 64 and up are left out.
  for (long cpu = 0; cpu < count && cpu < 64; ++cpu) {
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::string core = read_first_line(base + "core_id");
    std::string package = read_first_line(base + "physical_package_id");
    // With no topology files each processor counts as its own core, all in package 0.
    int c = core.empty() ? static_cast<int>(cpu) : std::atoi(core.c_str());
    int p = package.empty() ? 0 : std::atoi(package.c_str());
    // Core numbers may repeat between packages, so the package is part of the key. Processors 0
    // and 4 on one core give mask 0x11.
    cores[{p, c}] |= ULONG_PTR(1) << cpu;
    packages[p] |= ULONG_PTR(1) << cpu;
  }
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries;
  for (const auto& [id, mask] : cores) {
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION e;
    std::memset(&e, 0, sizeof e);
    e.ProcessorMask = mask;
    e.Relationship = RelationProcessorCore;
    e.u.ProcessorCore.Flags = __builtin_popcountll(mask) > 1 ? 1 : 0;
    entries.push_back(e);
  }
  for (const auto& [id, mask] : packages) {
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION e;
    std::memset(&e, 0, sizeof e);
    e.ProcessorMask = mask;
    e.Relationship = RelationProcessorPackage;
    entries.push_back(e);
  }
  DWORD needed = static_cast<DWORD>(entries.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  // Callers usually call first with no buffer to learn the size, then again with one, so this
  // failure is the normal first answer.
  if (!buffer || *length < needed) {
    *length = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, entries.data(), needed);
  *length = needed;
  return TRUE;
}
