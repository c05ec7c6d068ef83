// The command line: switches, arguments, quoting and the text form that
// is parsed back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cef/cef_command_line.h"

namespace {

// "program | name=value ... | arg ..." with switches in name order.
std::string Shape(CefRefPtr<CefCommandLine> c) {
  // A switch without a value prints like one with an empty value, so "--x" and "--x=" both show as
  // "x=". The angle brackets make an empty argument visible as "<>".
  std::string out = c->GetProgram().ToString() + " |";
  CefCommandLine::SwitchMap switches;
  c->GetSwitches(switches);
  for (const auto& kv : switches) out += " " + kv.first.ToString() + "=" + kv.second.ToString();
  out += " |";
  CefCommandLine::ArgumentList args;
  c->GetArguments(args);
  for (const auto& a : args) out += " <" + a.ToString() + ">";
  return out;
}

CefRefPtr<CefCommandLine> FromString(const std::string& text) {
  CefRefPtr<CefCommandLine> c = cef_command_line_create();
  c->InitFromString(text);
  return c;
}

// The less obvious rows: the first lone "--" ends the switches, so a second one is an argument;
// "--=" has no name and stays an argument, while "---" is a switch named "-". A backslash escapes
// a quote or a backslash inside quotes, but is plain text in a\b.
TEST(CommandLine, ParsesSwitchesArgumentsAndQuotes) {
  struct Case {
    const char* line;
    const char* shape;
  } cases[] = {
      {"", " | |"},
      {"   ", " | |"},
      {"k", "k | |"},
      {"k --a --b=1 -c=x", "k | a= b=1 c=x |"},
      {"k --Type=Renderer", "k | type=Renderer |"},  // names lower case, values kept
      {"k --a=1 --a=2", "k | a=2 |"},                 // the last one wins
      {"k --url=http://h/?a=b=c", "k | url=http://h/?a=b=c |"},
      {"k --empty= --x", "k | empty= x= |"},
      {"k file - -- --not-a-switch x", "k | | <file> <-> <--not-a-switch> <x>"},
      {"k -- -- x", "k | | <--> <x>"},
      {"k --= ---", "k | -= | <--=>"},
      {"k \"a b\" --p=\"c d\" --q=\"\"", "k | p=c d q= | <a b>"},
      {"k \"\" x", "k | | <> <x>"},
      {"k \"say \\\"hi\\\" \\\\\"", "k | | <say \"hi\" \\>"},
      {"k a\\b \"unclosed tail", "k | | <a\\b> <unclosed tail>"},
      {"\"/opt/my app/k\"\t--a\r\n--b", "/opt/my app/k | a= b= |"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shape(FromString(c.line)), c.shape) << c.line;
}

TEST(CommandLine, ArgvMatchesString) {
  // The entries are already split, so "two words" stays one argument without quotes. The null
  // entry is skipped and the one after it still counts.
  const char* argv[] = {"k", "--A=1", "two words", "--", "--b", nullptr, "x"};
  CefRefPtr<CefCommandLine> c = cef_command_line_create();
  c->InitFromArgv(7, argv);
  EXPECT_EQ(Shape(c), "k | a=1 | <two words> <--b> <x>");
  // Initialising again replaces the earlier contents. No entries, or a null array, leave an empty
  // command line.
  c->InitFromArgv(0, argv);
  EXPECT_EQ(Shape(c), " | |");
  c->InitFromArgv(1, nullptr);
  EXPECT_EQ(Shape(c), " | |");
}

TEST(CommandLine, TextFormParsesBackTheSame) {
  for (const char* line : {"k", "k --a --b=1 x", "k \"a b\" --p=\"c d\" -- --looks-like-a-switch",
                           "k \"say \\\"hi\\\"\" \"back\\\\slash\" \"\" --e=", "\"/opt/my app/k\" --x=\"tab\there\""}) {
    // Each line makes two trips, through the text form and through the argument vector. Lost
    // quoting would show as a changed shape: "a b" would come back as two arguments.
    CefRefPtr<CefCommandLine> c = FromString(line);
    std::string text = c->GetCommandLineString().ToString();
    EXPECT_EQ(Shape(FromString(text)), Shape(c)) << line << " -> " << text;
    std::vector<CefString> argv;
    c->GetArgv(argv);
    std::vector<const char*> raw;
    // The raw pointers borrow from argv, which must stay unchanged until InitFromArgv has read
    // them.
    for (const auto& a : argv) raw.push_back(a.c_str());
    CefRefPtr<CefCommandLine> again = cef_command_line_create();
    again->InitFromArgv(static_cast<int>(raw.size()), raw.data());
    EXPECT_EQ(Shape(again), Shape(c)) << line;
  }
}

TEST(CommandLine, AppendCopyAndReset) {
  CefRefPtr<CefCommandLine> c = FromString("k --b");
  c->AppendSwitch("A");
  c->AppendSwitchWithValue("c", "v w");
  // An empty name adds nothing, as the text form below shows. That form also puts "--" before the
  // arguments, so one that looks like a switch stays an argument.
  c->AppendSwitch("");
  c->AppendArgument("arg");
  EXPECT_TRUE(c->HasSwitch("a"));
  EXPECT_TRUE(c->HasSwitch("C"));
  EXPECT_EQ(c->GetSwitchValue("C").ToString(), "v w");
  EXPECT_EQ(c->GetSwitchValue("missing").ToString(), "");
  // Appended order, not name order, in the text form.
  EXPECT_EQ(c->GetCommandLineString().ToString(), "k --b --a \"--c=v w\" -- arg");
  CefRefPtr<CefCommandLine> copy = c->Copy();
  c->Reset();
  EXPECT_FALSE(c->HasSwitches());
  EXPECT_FALSE(c->HasArguments());
  EXPECT_EQ(c->GetProgram().ToString(), "");
  // The copy was taken before the reset and keeps its contents, so the two share no state.
  EXPECT_EQ(Shape(copy), "k | a= b= c=v w | <arg>");
}

}  // namespace
