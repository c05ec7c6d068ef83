// A program of the project run as its own process for a test or benchmark:
// its environment given, its standard output and error into one file,
// waited for with a bound, killed when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

class ProgramProcess {
 public:
  // `env` entries "NAME=VALUE" replace or add a variable, "NAME" removes it;
  // the rest of this process's environment is kept. Throws
  // std::runtime_error when the program cannot be started.
  ProgramProcess(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& output_path);
  // SIGKILL and a wait when it still runs.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal for a killed one), or -1 when it still runs
  // after `timeout_s`.
  int Wait(double timeout_s);
  bool Running();
  void Signal(int sig);
  // The output so far.
  std::string Output() const;
  // Waits until the output holds `text` (true), or the program has ended or
  // `timeout_s` passed without it (false).
  bool WaitForOutput(const std::string& text, double timeout_s);

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_path_;
};

// The whole file, "" when it cannot be read.
std::string ReadFileText(const std::string& path);

// The demangled dynamic symbols a module defines, one a line as
// "nm -D --defined-only -C" lists them; false when nm could not read it.
bool DefinedDynamicSymbols(const std::string& module, std::string* listing);

}  // namespace testing_support
