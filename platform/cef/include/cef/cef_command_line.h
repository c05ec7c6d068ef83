// A parsed command line: the program, switches ("--name" or "--name=value";
// names are kept in lower case) and the remaining arguments. "--" ends the
// switches.
#pragma once

#include <map>
#include <vector>

#include "cef/cef_base.h"

class CefCommandLine : public CefBase {
 public:
  using ArgumentList = std::vector<CefString>;
  using SwitchMap = std::map<CefString, CefString>;

  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The browser process's line, set by cef_execute_process.
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  CefRefPtr<CefCommandLine> Copy() const;
  void InitFromArgv(int argc, const char* const* argv);
  // Splits on white space; double quotes group, as a shell would.
  void InitFromString(const CefString& command_line);
  void Reset();
  void GetArgv(std::vector<CefString>& argv) const;
  CefString GetCommandLineString() const;
  CefString GetProgram() const { return program_; }
  void SetProgram(const CefString& program) { program_ = program; }
  bool HasSwitches() const { return !switches_.empty(); }
  bool HasSwitch(const CefString& name) const;
  CefString GetSwitchValue(const CefString& name) const;
  void GetSwitches(SwitchMap& switches) const { switches = switches_; }
  void AppendSwitch(const CefString& name);
  void AppendSwitchWithValue(const CefString& name, const CefString& value);
  bool HasArguments() const { return !arguments_.empty(); }
  void GetArguments(ArgumentList& arguments) const { arguments = arguments_; }
  void AppendArgument(const CefString& argument) { arguments_.push_back(argument); }

 private:
  void AddToken(const std::string& token, bool& switches_done);
  CefString program_;
  SwitchMap switches_;
  std::vector<CefString> switch_order_;
  ArgumentList arguments_;
  IMPLEMENT_REFCOUNTING(CefCommandLine);
};

CefRefPtr<CefCommandLine> cef_command_line_create();
CefRefPtr<CefCommandLine> cef_command_line_get_global();
