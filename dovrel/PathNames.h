// Names from the command line and from the record store become parts of
// paths; only a single plain folder or file name may.
#pragma once

#include <string>

// False for "", "." and "..", for a name holding '/', '\\' or a NUL, and for
// a drive-letter form ("C:...").
bool IsPlainPathComponent(const std::string& name);
