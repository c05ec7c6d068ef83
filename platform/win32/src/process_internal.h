// Internal: starting programs and the Windows command-line rules, shared by
// CreateProcess and ShellExecute.
#pragma once

#include <win32/types.h>

#include <string>
#include <vector>

namespace win32sys {

// Splits with the Windows rules; with first_is_program the first word takes
// the simpler program-name rule (quotes group, no backslash escapes).
std::vector<std::string> split_command_line(const std::string& line, bool first_is_program);
// Quotes one argument so that split_command_line gives it back.
std::string quote_argument(const std::string& arg);

// Resolves a program name: a name with a folder as given, else beside the
// running program, then on PATH; "x.exe" falls back to "x". Empty when no
// executable file is found.
std::string find_program(const std::string& name);
std::string program_dir();

// Starts the program; returns a process handle when want_handle, and the pid.
// On failure returns false with the last error set.
bool spawn_process(const std::string& program, const std::vector<std::string>& argv, const std::string& directory,
                   bool want_handle, HANDLE* process, HANDLE* thread, DWORD* pid);

}  // namespace win32sys
