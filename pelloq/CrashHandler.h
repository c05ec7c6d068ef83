// pelloq's crash handler. On a fatal signal it writes, with
// async-signal-safe calls only, a dump file named after the local minute
// ("YYYY-MM-DD-HH-MM.dump") holding the crash report: the signal, the
// faulting address and its module, the system and processor, the crashed
// thread's stack and the loaded modules, then the registers. Nothing is sent
// from the dying process: the next start posts the reports it finds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/signal_safe.h"

namespace Kavmo {

struct CrashSettings {
  bool write_dump = true;    // the registers
  bool write_report = true;  // the report sections
};

// Keeps a copy of the settings and the handlers that were installed before.
// Dumps go to the current folder until SetCrashFolder names another.
bool InstallCrashHandler(const CrashSettings& settings);
void SetCrashFolder(const std::string& folder);
// Puts the handlers that were there before back.
void RestoreCrashHandler();

// "%4.4d-%2.2d-%2.2d-%2.2d-%2.2d.dump"; false when it does not fit.
// Async-signal-safe.
bool FormatCrashDumpName(char* out, size_t size, const signal_safe::CivilTime& time);

// Hands every report an earlier crash left in the folder to `post` (report
// text, dump file name) once: the dump is renamed to "<name>.posted"
// whatever the post gave. Returns the number of reports handed over.
int PostCrashReports(const std::string& folder,
                     const std::function<bool(const std::string& report, const std::string& dump_name)>& post);

}  // namespace Kavmo
