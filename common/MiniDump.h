// Crash dumps of the main program. The one global CMiniDump is built during
// static initialisation and installs a handler for the fatal signals. The
// handler itself only makes async-signal-safe calls: it writes the dump
// (signal, fault address, registers, backtrace, raw stack, memory map) and
// then packs it into "<dump>.zip" in a forked child, where logging and the
// zip library are allowed. Afterwards the previous handler (or the default
// action) ends the process as before.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

#include <win32/types.h>

class CMiniDump {
 public:
  CMiniDump();
  ~CMiniDump();
  CMiniDump(const CMiniDump&) = delete;
  CMiniDump& operator=(const CMiniDump&) = delete;

  // Where dumps and archives go from now on (no trailing separator needed).
  void SetDumpFolder(const std::string& folder);
  const std::string& DumpFolder() const { return dump_folder; }
  const std::string& CrashFile() const { return crash_file; }

  // Packs crash_file into its archive beside it.
  void ZipDump();
  // Adds one file to the open archive; true when the entry and the file
  // were written and closed.
  bool AddFileToZip(const std::wstring& path);

  static void UnhandledExceptionFilter(int signal, siginfo_t* info, void* context);

  // Broken-down local time, as the handler computes it without the C
  // library's time-zone code.
  struct CrashTime {
    int year, month, day, hour, minute, second;
  };
  static CrashTime CivilTime(long long seconds_since_epoch);
  // "%04d-%02d-%02d_%02d-%02d-%02d_%d.%d.%d.%d.dmp"; false when it does not
  // fit. Async-signal-safe.
  static bool FormatDumpName(char* out, size_t size, const CrashTime& time, const int version[4]);

 private:
  friend void RunDumpPacker(CMiniDump& dump, const char* crash_path);

  std::string dump_folder;
  std::string crash_file;
  void* zip_file = nullptr;
};

extern CMiniDump g_mini_dump;

// Last-write time of the file in local time; all zero when it is missing.
SYSTEMTIME GetFileLocalWriteTime(const std::wstring& path);
