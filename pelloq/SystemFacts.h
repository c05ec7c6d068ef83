// Facts about the machine and this program that pelloq reports.
#pragma once

#include <string>

namespace Kavmo {

// The distribution's name and version ("Debian GNU/Linux 12 (bookworm)").
std::string OsVersionName();
// The program's own version as "major.minor.build.revision".
std::string ProgramVersionText();

}  // namespace Kavmo
