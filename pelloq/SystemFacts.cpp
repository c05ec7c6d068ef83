/*
 * Takes the system's name from /etc/os-release and builds the program's version from build-time
 * constants.
 */
#include "SystemFacts.h"

#include <fstream>

namespace Kavmo {

std::string OsVersionName() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string value = line.substr(12);
    // Strips one pair of matching quotes; a value of a single quote character is too short and
    // stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return "Linux";
}

std::string ProgramVersionText() {
  return std::to_string(TVR_VERSION_MAJOR) + "." + std::to_string(TVR_VERSION_MINOR) + "." +
         std::to_string(TVR_VERSION_BUILD) + "." + std::to_string(TVR_VERSION_REVISION);
}

}  // namespace Kavmo
