/*
 * Writes a text report when a fatal signal arrives, and later hands finished reports to a
 * callback. InstallCrashHandler gathers the system line, processor name, folder and UTC offset
 * into plain globals before the handlers go in, because the signal path can't allocate or query
 * them. A signal then runs Handler, which passes WriteDump to the shared signal code. WriteDump
 * names the file, reads the module list, walks the stack and adds the registers, as the settings
 * ask. PostCrashReports runs in ordinary code and renames each .dump file so that it is offered
 * once.
 */
#include "CrashHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "common/string_util.h"

namespace Kavmo {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr int kMaxFrames = 64;
// Fixed because the handler can't allocate; modules beyond this are left out and their addresses
// print as unknown.
constexpr int kMaxModules = 512;

// What the handler reads: plain memory, filled outside any signal.
CrashSettings g_settings;
char g_folder[1024];
char g_system_line[128];
char g_cpu[256];
// Seconds to add to UTC, worked out ahead because local time conversion isn't async-signal-safe.
long g_utc_offset = 0;
struct sigaction g_previous[NSIG];
bool g_installed = false;
std::atomic<int> g_state{0};
// Room for the handler when the main thread's stack has overflowed.
alignas(16) char g_alt_stack[64 * 1024];

// Filled by the handler from /proc/self/maps.
struct Module {
  unsigned long long start, end;
  char path[256];
};
Module g_modules[kMaxModules];
int g_module_count = 0;
char g_path_buffer[1400];

// Cuts long text to fit and terminates it: with size 4, "abcdef" becomes "abc". size must be at
// least 1, or size - 1 wraps round.
void CopyText(char* out, size_t size, const std::string& text) {
  size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string ProcessorName() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return "<unable to query>";
  }
  wchar_t value[256] = {};
  // One character is held back: registry strings may lack a terminator, and the zeroed last
  // element then supplies it.
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  LONG rc = RegQueryValueExW(key, L"ProcessorNameString", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return "<unable to query>";
  return WideToUtf8(value);
}

// The kernel release "6.1.0-18-amd64" as major.minor, build and revision.
std::string SystemLine() {
  int parts[4] = {0, 0, 0, 0};
  struct utsname name;
  if (uname(&name) == 0) {
    int n = 0;
    // strtol moves p past the digits it reads, and other characters are skipped one by one.
    // "6.1.0-18-amd64" gives 6, 1, 0 and 18; the loop stops at four numbers, so 64 is not read.
    for (const char* p = name.release; *p && n < 4;) {
      if (*p >= '0' && *p <= '9') {
        parts[n++] = static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10));
      } else {
        ++p;
      }
    }
  }
  char line[128];
  std::snprintf(line, sizeof line, "Windows version: %d.%d build %d (revision %d)\r\n", parts[0], parts[1], parts[2],
                parts[3]);
  return line;
}

// Buffered writer over the dump file.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { Flush(); }
  // Flushes once more than 3496 of the 4096 bytes are used, so each call leaves at least 600 free.
  // What is written through one returned reference has to fit in that; longer output needs another
  // t() call.
  signal_safe::Text& t() {
    if (text_.length > sizeof buffer_ - 600) Flush();
    return text_;
  }
  void Flush() {
    signal_safe::WriteAll(fd_, buffer_, text_.length);
    text_.Clear();
  }

 private:
  int fd_;
  char buffer_[4096];
  signal_safe::Text text_{buffer_, sizeof buffer_};
};

// Advances the caller's p to the first character that isn't a hex digit: "7f00-" returns 0x7f00
// and leaves p at the dash.
unsigned long long ParseHex(const char*& p) {
  unsigned long long value = 0;
  for (;; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return value;
    value = value * 16 + static_cast<unsigned long long>(digit);
  }
}

// "start-end perms offset dev inode   path"
void AddMapsLine(const char* line) {
  const char* p = line;
  unsigned long long start = ParseHex(p);
  if (*p != '-') return;
  ++p;
  unsigned long long end = ParseHex(p);
  for (int field = 0; field < 4; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  // Drops anonymous memory and entries such as [heap] and [stack], which name no module.
  if (*p != '/' && std::strncmp(p, "[vdso]", 6) != 0) return;
  if (g_module_count > 0) {
    Module& last = g_modules[g_module_count - 1];
    // A file is usually mapped in several neighbouring pieces: 1000-2000 and 2000-5000 of one path
    // become 1000-5000. Only 255 characters are compared, as that is all a stored path holds.
    if (std::strncmp(last.path, p, sizeof last.path - 1) == 0) {
      if (end > last.end) last.end = end;
      return;
    }
  }
  if (g_module_count >= kMaxModules) return;
  Module& m = g_modules[g_module_count++];
  m.start = start;
  m.end = end;
  size_t n = 0;
  while (p[n] && n + 1 < sizeof m.path) {
    m.path[n] = p[n];
    ++n;
  }
  m.path[n] = '\0';
}

void ReadModules() {
  g_module_count = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Static, to spare the small signal stack. line keeps its text between reads, as a line can run
  // across two chunks; characters past 1023 are dropped.
  static char chunk[4096];
  static char line[1024];
  size_t length = 0;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        line[length] = '\0';
        AddMapsLine(line);
        length = 0;
      } else if (length + 1 < sizeof line) {
        line[length++] = chunk[i];
      }
    }
  }
  close(fd);
}

const Module* ModuleOf(unsigned long long address) {
  for (int i = 0; i < g_module_count; ++i) {
    if (address >= g_modules[i].start && address < g_modules[i].end) return &g_modules[i];
  }
  return nullptr;
}

const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

// Reads through the kernel, so a bad address fails instead of faulting.
bool ReadWords(unsigned long long address, unsigned long long* words, size_t count) {
  if (!address) return false;
  size_t size = count * sizeof *words;
  return signal_safe::ReadOwnMemory(address, words, size) == static_cast<ssize_t>(size);
}

void PutHex8(signal_safe::Text& t, unsigned long long value) { t.HexUpper(value, 8); }

void WriteFrame(Out& out, unsigned long long stack, unsigned long long ip, unsigned long long frame) {
  unsigned long long args[4] = {0, 0, 0, 0};
  // frame holds the caller's frame pointer and frame + 8 the return address, so frame + 16 is the
  // first word above them. These are raw stack words, whether or not they were passed as
  // arguments. Without a frame the columns are 0.
  if (frame) ReadWords(frame + 16, args, 4);
  signal_safe::Text& t = out.t();
  PutHex8(t, stack);
  t.PutChar(' ');
  PutHex8(t, ip);
  for (unsigned long long arg : args) {
    t.PutChar(' ');
    PutHex8(t, arg);
  }
  t.PutChar(' ');
  const Module* m = ModuleOf(ip);
  t.Put(m ? BaseName(m->path) : "<unknown>");
  // No symbol lookup is safe here; the module list lets the address be
  // resolved later.
  t.Put("!0x");
  t.HexLower(ip);
  t.Put("\r\n");
}

// Walks the frame-pointer chain from the saved context (pelloq is built
// with frame pointers); it ends at the first frame that does not look like
// one.
void WriteStack(Out& out, unsigned long long ip, unsigned long long sp, unsigned long long fp) {
  for (int i = 0; i < kMaxFrames && ip; ++i) {
    WriteFrame(out, sp, ip, fp);
    unsigned long long link[2];
    // link[0] is the caller's frame pointer and link[1] the return address. The stack grows down,
    // so callers lie higher, and demanding a rising chain rules out loops. With fp 0x1000 and
    // link[0] 0x1040, the next line shows stack 0x1010 and takes its words from 0x1050.
    if (!ReadWords(fp, link, 2) || link[0] <= fp || link[1] == 0) break;
    sp = fp + 16;
    ip = link[1];
    fp = link[0];
  }
}

void WriteRegisters(Out& out, const ucontext_t* uc) {
#if defined(__x86_64__)
  size_t count = 0;
  const signal_safe::NamedRegister* registers = signal_safe::GeneralRegisters(&count);
  out.t().Put("\r\nRegisters:\r\n");
  for (size_t i = 0; i < count; ++i) {
    signal_safe::Text& t = out.t();
    t.PutUpper(registers[i].name);
    t.Put(" ");
    t.HexUpper(static_cast<unsigned long long>(uc->uc_mcontext.gregs[registers[i].index]), 16);
    t.Put("\r\n");
  }
#else
  (void)out;
  (void)uc;
#endif
}

// A null context, or a platform other than x86-64 and AArch64, gives zeros, and WriteStack then
// prints no frames.
void ContextOf(const void* context, unsigned long long* ip, unsigned long long* sp, unsigned long long* fp) {
  *ip = *sp = *fp = 0;
#if defined(__x86_64__)
  if (!context) return;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  *ip = static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
  *sp = static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RSP]);
  *fp = static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  if (!context) return;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  *ip = uc->uc_mcontext.pc;
  *sp = uc->uc_mcontext.sp;
  *fp = uc->uc_mcontext.regs[29];
#else
  (void)context;
#endif
}

// Everything here is async-signal-safe.
void WriteDump(int sig, const siginfo_t* info, const void* context) {
  if (!g_folder[0]) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char name[64];
  // The offset is added by hand, since localtime may lock or allocate: with 7200, a crash at 10:30
  // UTC is named 12-30.
  if (!FormatCrashDumpName(name, sizeof name, signal_safe::ToCivilTime(now.tv_sec + g_utc_offset))) return;
  signal_safe::Text path(g_path_buffer, sizeof g_path_buffer);
  path.Put(g_folder);
  if (path.length && g_path_buffer[path.length - 1] != '/') path.PutChar('/');
  path.Put(name);
  if (!path.ok) return;
  // Owner access only, as the report holds stack contents. Names go down to the minute, so a
  // second dump in the same minute replaces the first.
  int fd = open(g_path_buffer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;

  unsigned long long ip, sp, fp;
  ContextOf(context, &ip, &sp, &fp);
  {
    // This block makes Out's destructor flush while fd is still open; text left in the buffer
    // would otherwise miss the file.
    Out out(fd);
    if (g_settings.write_report) {
      ReadModules();
      const Module* fault = ModuleOf(ip);
      signal_safe::Text& t = out.t();
      t.Put("Unhandled exception: ");
      t.HexLower(static_cast<unsigned long long>(sig));
      t.Put("\r\nFault address: ");
      t.HexUpper(ip);
      t.Put(" (");
      t.Put(fault ? fault->path : "<unknown>");
      t.Put(")\r\nSignal: ");
      t.Put(signal_safe::SignalName(sig));
      t.Put(", code ");
      t.Dec(info ? info->si_code : 0);
      t.Put(", data address ");
      t.HexUpper(info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
      t.Put("\r\n");
      out.t().Put(g_system_line);
      out.t().Put("CPU: ");
      out.t().Put(g_cpu);
      out.t().Put("\r\n\r\n");

      out.t().Put("\r\nThread ");
      out.t().HexUpper(static_cast<unsigned long long>(syscall(SYS_gettid)));
      out.t().Put(" (Crashed)\r\nStack    EIP      Arg0     Arg1     Arg2     Arg3     Address\r\n");
      WriteStack(out, ip, sp, fp);

      out.t().Put("\r\nLoaded modules:\r\n");
      out.t().Put("Base Address      Module\r\n");
      for (int i = 0; i < g_module_count; ++i) {
        signal_safe::Text& line = out.t();
        PutHex8(line, g_modules[i].start);
        line.PutChar('-');
        PutHex8(line, g_modules[i].end);
        line.PutChar(' ');
        line.Put(g_modules[i].path);
        line.Put("\r\n");
      }
    }
    if (g_settings.write_dump && context) WriteRegisters(out, static_cast<const ucontext_t*>(context));
  }
  close(fd);
}

void Handler(int sig, siginfo_t* info, void* context) {
  signal_safe::HandleFatalSignal(g_state, &WriteDump, sig, info, context, g_previous[sig]);
}

}  // namespace

// Also runs inside the signal handler, so it formats through Text rather than snprintf. 12
// November 2024 at 13:45 gives "2024-11-12-13-45.dump"; false means the name didn't fit.
bool FormatCrashDumpName(char* out, size_t size, const signal_safe::CivilTime& time) {
  if (!out || size == 0) return false;
  signal_safe::Text t(out, size);
  t.Dec(time.year, 4);
  t.PutChar('-');
  t.Dec(time.month, 2);
  t.PutChar('-');
  t.Dec(time.day, 2);
  t.PutChar('-');
  t.Dec(time.hour, 2);
  t.PutChar('-');
  t.Dec(time.minute, 2);
  t.Put(".dump");
  return t.ok;
}

// The globals are filled before the handlers go in, so an early crash finds them ready. The folder
// becomes the current directory here, which overwrites an earlier SetCrashFolder call. While
// installed, a further call changes nothing and returns false.
bool InstallCrashHandler(const CrashSettings& settings) {
  if (g_installed) return false;
  g_settings = settings;
  CopyText(g_system_line, sizeof g_system_line, SystemLine());
  CopyText(g_cpu, sizeof g_cpu, ProcessorName());
  char cwd[1024];
  SetCrashFolder(getcwd(cwd, sizeof cwd) ? cwd : "");

  signal_safe::InstallFatalHandlers(kSignals, std::size(kSignals), &Handler, g_previous, g_alt_stack,
                                    sizeof g_alt_stack);
  g_installed = true;
  return true;
}

void SetCrashFolder(const std::string& folder) {
  // Refreshed on each call, even one that goes on to refuse the folder. An empty folder turns
  // dumps off.
  g_utc_offset = signal_safe::LocalUtcOffset();
  // Too long a folder writes no dump rather than one somewhere else.
  if (folder.size() >= sizeof g_folder) {
    g_folder[0] = '\0';
    return;
  }
  CopyText(g_folder, sizeof g_folder, folder);
}

void RestoreCrashHandler() {
  if (!g_installed) return;
  signal_safe::RestoreHandlers(kSignals, std::size(kSignals), g_previous);
  g_installed = false;
}

// Returns how many reports were handed to post; a folder that can't be listed gives 0. A report
// that can't be renamed is not posted and stays for a later call.
int PostCrashReports(const std::string& folder,
                     const std::function<bool(const std::string& report, const std::string& dump_name)>& post) {
  std::vector<std::string> names;
  std::error_code ec;
  // Names are gathered first because the renames below change the directory being listed.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    std::string name = it->path().filename().string();
    // The size test leaves out a file called just .dump. Renamed reports end in .posted and no
    // longer match.
    if (it->is_regular_file(type_ec) && name.size() > 5 && name.compare(name.size() - 5, 5, ".dump") == 0) {
      names.push_back(name);
    }
  }
  int posted = 0;
  std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    std::ifstream in(base + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // Renamed first: a report that made the post itself crash is not sent
    // again at every start.
    if (std::rename((base + name).c_str(), (base + name + ".posted").c_str()) != 0) continue;
    post(text.str(), name);
    ++posted;
  }
  return posted;
}

}  // namespace Kavmo
