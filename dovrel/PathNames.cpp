/*
 * Decides by text alone, without touching the disk, whether a name is one path component.
 */
#include "PathNames.h"

#include <cctype>

bool IsPlainPathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set.
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return true;
}
