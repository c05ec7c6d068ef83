// config.ini in the per-user "config" folder, read and written only through
// the private-profile functions; nothing is cached, so every read sees the
// last write. Reads are limited to 127 characters.
#pragma once

#include <string>

std::string GetConfigIniPath();
// The stored value, or "" when the key or the file is missing.
std::string ReadConfigIniString(const std::string& path, const std::string& section, const std::string& key);
void WriteConfigIniString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& value);

// First-time guide counters in [System]: return 0, 1, 2 on the first three
// calls (storing one more each time), then 3 without writing.
int BumpBeansGuideCount();
int BumpZoomGuideCount();
