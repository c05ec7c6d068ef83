// The signal of the connected wireless network, read by both classrooms'
// network reports.
#pragma once

#include <string>

// Quality 0 to 100 of the connected wireless network; false when none is.
bool GetWifiSignalQuality(int* quality);
// The same from a file in the /proc/net/wireless format.
bool ReadWifiSignalQuality(const std::string& path, int* quality);
