// The key=value command line the main program starts us with.
#pragma once

#include <map>
#include <string>

class CommandLineParser {
 public:
  // The process-wide parser over this process's own command line, parsed on
  // first use.
  static CommandLineParser& Instance();
  // The value of `key` (compared exactly), or empty text when absent.
  static std::wstring Get(const std::wstring& key);

  // A parser over the given command line (program path first).
  explicit CommandLineParser(const std::wstring& command_line);

  std::wstring Value(const std::wstring& key) const;
  bool Has(const std::wstring& key) const { return values_.count(key) != 0; }
  const std::wstring& CommandLine() const { return command_line_; }

 private:
  void Parse();

  std::wstring command_line_;
  std::map<std::wstring, std::wstring> values_;
};
