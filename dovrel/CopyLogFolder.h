// Copies one run's log folder into the backup folder under new names.
#pragma once

#include <string>

// Every file directly in `source` is copied into `destination` (which
// exists) with "_<tick count>_v2" before the last '.' of its name,
// replacing a file of that name; a name without '.' is skipped. Problems are
// logged per file; the copy never fails as a whole.
void CopyLogFolder(const std::string& source, const std::string& destination);

// "a.b.log.1.txt" with tick 1234 gives "a.b.log.1_1234_v2.txt"; empty for a
// name without '.'.
std::string BackupName(const std::string& name, unsigned long tick);
