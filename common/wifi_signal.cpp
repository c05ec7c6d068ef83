#include "common/wifi_signal.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {
// Drivers report the link quality out of 70 (the wireless extensions' usual
// maximum); Windows gives it out of 100.
constexpr int kLinkQualityMax = 70;
}  // namespace

bool ReadWifiSignalQuality(const std::string& path, int* quality) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  // Two header lines, then "iface: status link level noise ...".
  for (int i = 0; i < 2 && std::getline(in, line); ++i) {
  }
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::string status;
    double link = 0;
    if (!(fields >> status >> link)) continue;
    // An interface that is not associated reports no link quality. Clamped
    // before the conversion: a garbled file may hold any number.
    if (!(link > 0)) continue;
    double percent = std::min(link * 100 / kLinkQualityMax, 100.0);
    if (quality) *quality = static_cast<int>(percent);
    return true;
  }
  return false;
}

bool GetWifiSignalQuality(int* quality) { return ReadWifiSignalQuality("/proc/net/wireless", quality); }
