#include "CommandLineParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const wchar_t* command_line;
  std::vector<std::pair<std::wstring, const wchar_t*>> expected;  // key, value (null: absent)
};

TEST(CommandLineParserTest, ReadsKeysAndValues) {
  const Case cases[] = {
      // What the client passes at start-up, with a folder holding a blank.
      {L"/opt/k/dovrel log_dir=\"/home/a b/logs/\" log_dir_bak=\"/home/a b/logsbak/\" uuid={1} pid=42 env=qa "
       L"ver=3.6.2.15 key=student_pc",
       {{L"log_dir", L"/home/a b/logs/"},
        {L"log_dir_bak", L"/home/a b/logsbak/"},
        {L"uuid", L"{1}"},
        {L"pid", L"42"},
        {L"env", L"qa"},
        {L"ver", L"3.6.2.15"},
        {L"key", L"student_pc"}}},
      // A Windows folder: the closing backslash is doubled before the quote.
      {L"dovrel log_dir=\"C:\\x y\\logs\\\\\" uuid={1}", {{L"log_dir", L"C:\\x y\\logs\\"}, {L"uuid", L"{1}"}}},
      // Quotes around the whole argument work the same.
      {L"dovrel \"log_dir=/a b/\"", {{L"log_dir", L"/a b/"}}},
      {L"dovrel -env=qa", {{L"env", L"qa"}}},
      {L"dovrel /env=qa", {{L"env", L"qa"}}},
      {L"dovrel flag", {{L"flag", L""}, {L"env", nullptr}}},
      {L"dovrel =abc", {{L"", nullptr}, {L"abc", nullptr}}},
      {L"dovrel - / --x=1", {{L"-x", L"1"}, {L"x", nullptr}, {L"", nullptr}}},
      {L"dovrel key=a=b=c", {{L"key", L"a=b=c"}}},
      {L"dovrel key= ", {{L"key", L""}}},
      {L"dovrel env=qa env=pd", {{L"env", L"pd"}}},
      {L"dovrel Env=pd", {{L"Env", L"pd"}, {L"env", nullptr}}},
      {L"dovrel", {{L"log_dir", nullptr}}},
  };
  for (const Case& c : cases) {
    CommandLineParser parser(c.command_line);
    for (const auto& [key, value] : c.expected) {
      EXPECT_EQ(value != nullptr, parser.Has(key)) << c.command_line << " [" << key << "]";
      EXPECT_EQ(value ? value : L"", parser.Value(key)) << c.command_line << " [" << key << "]";
    }
  }
}

TEST(CommandLineParserTest, SourceFolderOfAQuotedWindowsRoot) {
  CommandLineParser parser(L"dovrel log_dir=\"C:\\x y\\logs\\\\\" uuid={1}");
  EXPECT_EQ(L"C:\\x y\\logs\\{1}", parser.Value(L"log_dir") + parser.Value(L"uuid"));
}

TEST(CommandLineParserTest, ProcessParserReadsOwnCommandLine) {
  // The test program is started without key=value arguments.
  EXPECT_EQ(L"", CommandLineParser::Get(L"uuid"));
  EXPECT_FALSE(CommandLineParser::Instance().CommandLine().empty());
}

}  // namespace
