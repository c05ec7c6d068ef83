/*
 * Splits a command line once into a key-to-value map that later lookups only read. A failed split
 * leaves the map empty, so lookups then give empty text.
 */
#include "CommandLineParser.h"

#include <windows.h>

CommandLineParser& CommandLineParser::Instance() {
  static CommandLineParser parser(GetCommandLineW());
  return parser;
}

std::wstring CommandLineParser::Get(const std::wstring& key) { return Instance().Value(key); }

CommandLineParser::CommandLineParser(const std::wstring& command_line) : command_line_(command_line) { Parse(); }

std::wstring CommandLineParser::Value(const std::wstring& key) const {
  auto found = values_.find(key);
  return found == values_.end() ? std::wstring() : found->second;
}

void CommandLineParser::Parse() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(command_line_.c_str(), &count);
  if (!args) return;
  for (int i = 0; i < count; ++i) {
    std::wstring arg = args[i];
    // Just one leading mark goes: "/pid=5" gives key "pid", "--pid=5" gives "-pid".
    if (!arg.empty() && (arg[0] == L'-' || arg[0] == L'/')) arg.erase(0, 1);
    if (arg.empty()) continue;
    const size_t equals = arg.find(L'=');
    if (equals == 0) continue;
    if (equals == std::wstring::npos) {
      values_[arg] = std::wstring();
    } else {
      // Splits at the first '=', so "key=a=b" keeps "a=b"; a repeated key takes its last value.
      values_[arg.substr(0, equals)] = arg.substr(equals + 1);
    }
  }
  LocalFree(reinterpret_cast<HLOCAL>(args));
}
