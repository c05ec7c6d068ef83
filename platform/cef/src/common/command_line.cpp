/*
 * Splits command lines into a program, switches and plain arguments, and writes them back as text.
 * InitFromArgv and InitFromString both clear the object and feed their tokens to AddToken, which
 * stores switches through AppendSwitchWithValue. Switch names are lowercased on the way in and on
 * lookup, so they match in any case. GetArgv and GetCommandLineString rebuild the line from the
 * stored parts. One shared instance lives behind a lock.
 */
#include <cctype>
#include <mutex>

#include "cef/cef_command_line.h"

namespace {

// Guards only the pointer g_global, not the contents of the object it points to.
std::mutex g_global_lock;
CefRefPtr<CefCommandLine> g_global;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text say "hi" comes out as "say \"hi\"". Empty tokens are quoted too, since they would
// otherwise vanish. An unquoted backslash needs no escape, because InitFromString takes it
// literally outside quotes.
std::string Quote(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CefCommandLine(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  std::lock_guard<std::mutex> g(g_global_lock);
  if (!g_global) g_global = new CefCommandLine();
  return g_global;
}

void SetGlobalCommandLineForRuntime(CefRefPtr<CefCommandLine> line) {
  std::lock_guard<std::mutex> g(g_global_lock);
  // Replaces the object, so whoever fetched the earlier one keeps using that.
  g_global = line;
}

CefRefPtr<CefCommandLine> cef_command_line_create() { return CefCommandLine::CreateCommandLine(); }
CefRefPtr<CefCommandLine> cef_command_line_get_global() { return CefCommandLine::GetGlobalCommandLine(); }

CefRefPtr<CefCommandLine> CefCommandLine::Copy() const {
  CefRefPtr<CefCommandLine> c = new CefCommandLine();
  c->program_ = program_;
  c->switches_ = switches_;
  c->switch_order_ = switch_order_;
  c->arguments_ = arguments_;
  return c;
}

void CefCommandLine::Reset() {
  program_.clear();
  switches_.clear();
  switch_order_.clear();
  arguments_.clear();
}

// "-Name=A=b" and "--name=A=b" both give switch "name" with value "A=b", split at the first '='. A
// lone "-", a token without a name such as "--=x", and everything after "--" become arguments.
void CefCommandLine::AddToken(const std::string& token, bool& switches_done) {
  if (!switches_done && token == "--") {
    switches_done = true;
    return;
  }
  if (!switches_done && token.size() > 1 && token[0] == '-') {
    std::string body = token.substr(token[1] == '-' ? 2 : 1);
    if (!body.empty()) {
      size_t eq = body.find('=');
      std::string name = Lower(body.substr(0, eq));
      std::string value = eq == std::string::npos ? std::string() : body.substr(eq + 1);
      if (!name.empty()) {
        AppendSwitchWithValue(name, value);
        return;
      }
    }
  }
  arguments_.push_back(token);
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
  Reset();
  if (argc <= 0 || !argv) return;
  program_ = argv[0] ? argv[0] : "";
  bool done = false;
  for (int i = 1; i < argc; ++i)
    if (argv[i]) AddToken(argv[i], done);
}

// Quotes may open in the middle of a token: --title="My App" is the single token --title=My App.
// An unclosed quote runs to the end of the text.
void CefCommandLine::InitFromString(const CefString& command_line) {
  Reset();
  const std::string& s = command_line.ToString();
  std::vector<std::string> tokens;
  std::string cur;
  bool in_token = false, quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
        cur += s[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      // Setting in_token here lets "" produce an empty token.
      quoted = in_token = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_token) tokens.push_back(cur);
      cur.clear();
      in_token = false;
    } else {
      cur += c;
      in_token = true;
    }
  }
  if (in_token) tokens.push_back(cur);
  if (tokens.empty()) return;
  program_ = tokens[0];
  bool done = false;
  for (size_t i = 1; i < tokens.size(); ++i) AddToken(tokens[i], done);
}

void CefCommandLine::GetArgv(std::vector<CefString>& argv) const {
  argv.clear();
  argv.push_back(program_);
  for (const auto& name : switch_order_) {
    // at() throws for an unknown name, so switch_order_ and switches_ must hold the same names.
    const std::string& v = switches_.at(name).ToString();
    argv.push_back(v.empty() ? "--" + name.ToString() : "--" + name.ToString() + "=" + v);
  }
  // Keeps an argument such as "-x" from being read back as a switch.
  if (!arguments_.empty()) argv.push_back("--");
  for (const auto& a : arguments_) argv.push_back(a);
}

CefString CefCommandLine::GetCommandLineString() const {
  std::vector<CefString> argv;
  GetArgv(argv);
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += Quote(a.ToString());
  }
  return out;
}

bool CefCommandLine::HasSwitch(const CefString& name) const { return switches_.count(Lower(name.ToString())) != 0; }

CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
  auto it = switches_.find(Lower(name.ToString()));
  return it == switches_.end() ? CefString() : it->second;
}

void CefCommandLine::AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, CefString()); }

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
  std::string key = Lower(name.ToString());
  if (key.empty()) return;
  // Setting a switch again replaces its value but keeps its first position.
  if (!switches_.count(key)) switch_order_.push_back(key);
  switches_[key] = value;
}
