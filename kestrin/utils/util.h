// Read-only probes of the machine for the service and the start-up log.
#pragma once

#include <cstdint>
#include <string>

#include "common/version_util.h"

// Registry facts, UTF-8; empty when the key or value is missing.
std::string GetMachineGuid();
std::string GetOemModel();
std::string GetOemManufacturer();

// The processor, core, memory and disk summary written once at start-up.
void LogSystemInformation();

int CountSetBits(uint32_t mask);

namespace common {

// Space of drive C: (the file system of the data folder here), in bytes.
class CHardDiskManager {
 public:
  virtual ~CHardDiskManager() = default;
  // Fills the three counts; false (counts unchanged) when the system cannot
  // answer.
  bool GetFreeSpace();

  uint64_t free_bytes_available = 0;
  uint64_t total_bytes = 0;
  uint64_t total_free_bytes = 0;
};

}  // namespace common
