/*
 * Splits crash handling into preparation, writing and packing. The constructor and SetDumpFolder
 * fill plain globals in normal running, because the handler may not touch the heap or the
 * std::string members. On a fatal signal WriteDumpFile builds the path in g_crash_path and writes
 * the text dump. PackInChild then forks, and the child's copy of g_mini_dump receives that path
 * and zips the file. The parent waits for the child, but only for a limited time.
 */
#include "common/MiniDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <minizip/zip.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "common/local_time.h"
#include "common/path_util.h"
#include "common/signal_safe.h"
#include "common/string_util.h"
#include "common/version_util.h"

CMiniDump g_mini_dump;

// Runs in the forked child: sets crash_file, logs and packs the dump.
void RunDumpPacker(CMiniDump& dump, const char* crash_path);

namespace {

using signal_safe::Text;
using signal_safe::WriteAll;

// The same list serves installing, restoring and the reset in the child, so a signal added here is
// covered in all three.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

// What the handler reads: plain memory, filled outside any signal.
char g_folder[1024];
// Filled by WriteDumpFile and read by the packer after the fork. The longest folder (1023), a
// slash and the longest name (127) need 1152 bytes with the terminator, so 1400 is enough.
char g_crash_path[1400];
int g_version[4];
long g_utc_offset = 0;
// Indexed by signal number, not by position in kSignals, hence NSIG entries.
struct sigaction g_previous[NSIG];
bool g_installed = false;
std::atomic<int> g_state{0};
// Room to run the handler when the main thread's stack has overflowed.
alignas(16) char g_alt_stack[64 * 1024];

// A text that does not fit becomes empty instead of being cut, since a shortened path would name
// another folder. WriteDumpFile takes an empty folder as "write no dump".
void CopyText(char* out, size_t size, const std::string& text) {
  if (text.size() >= size) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
}

// Addresses and words: "0x" and all 16 digits, so columns line up.
void Hex(Text& text, unsigned long long value) {
  text.Put("0x");
  text.HexLower(value, 16);
}

// Formats into a fixed buffer inside the object, so no heap is needed in the handler. Flush often,
// since the buffer holds only 512 bytes, and always before something else writes to the same
// descriptor, or the sections come out of order.
class DumpWriter {
 public:
  explicit DumpWriter(int fd) : fd_(fd) {}
  ~DumpWriter() { Flush(); }
  Text& text() { return text_; }
  void Flush() {
    WriteAll(fd_, buffer_, text_.length);
    text_.Clear();
  }
  void Line(const char* label, unsigned long long hex) {
    text_.Put(label);
    Hex(text_, hex);
    text_.PutChar('\n');
    Flush();
  }

 private:
  int fd_;
  char buffer_[512] = {};
  Text text_{buffer_, sizeof buffer_};
};

// Also hands back the stack pointer for WriteRawStack. On other processors it prints nothing and
// gives 0, which leaves the stack section empty.
void WriteRegisters(DumpWriter& out, const ucontext_t* uc, unsigned long long* stack_pointer) {
#if defined(__x86_64__)
  size_t count = 0;
  const signal_safe::NamedRegister* registers = signal_safe::GeneralRegisters(&count);
  out.text().Put("registers:\n");
  for (size_t i = 0; i < count; ++i) {
    out.text().Put("  ");
    out.text().Put(registers[i].name);
    out.text().Put(" ");
    Hex(out.text(), static_cast<unsigned long long>(uc->uc_mcontext.gregs[registers[i].index]));
    out.text().PutChar('\n');
    out.Flush();
  }
  *stack_pointer = static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  out.text().Put("registers:\n");
  for (int i = 0; i < 31; ++i) {
    out.text().Put("  x");
    out.text().Dec(i);
    out.text().Put(" ");
    Hex(out.text(), uc->uc_mcontext.regs[i]);
    out.text().PutChar('\n');
    out.Flush();
  }
  out.Line("  sp ", uc->uc_mcontext.sp);
  out.Line("  pc ", uc->uc_mcontext.pc);
  *stack_pointer = uc->uc_mcontext.sp;
#else
  (void)out;
  (void)uc;
  *stack_pointer = 0;
#endif
}

// Copies the stack through the kernel, so an unmapped page ends the copy
// instead of faulting again.
void WriteRawStack(DumpWriter& out, unsigned long long stack_pointer) {
  out.text().Put("stack:\n");
  out.Flush();
  if (!stack_pointer) return;
  // Static because these 8 KiB would take an eighth of the 64 KiB alternate stack the handler may
  // be running on.
  static unsigned long long words[1024];
  ssize_t got = signal_safe::ReadOwnMemory(stack_pointer, words, sizeof words);
  if (got <= 0) {
    out.text().Put("  unreadable\n");
    out.Flush();
    return;
  }
  // A copy cut short keeps just its whole words: 4100 bytes give 512 lines, and the last 4 bytes
  // are dropped.
  size_t count = static_cast<size_t>(got) / sizeof(unsigned long long);
  for (size_t i = 0; i < count; ++i) {
    out.text().Put("  ");
    Hex(out.text(), stack_pointer + i * sizeof(unsigned long long));
    out.text().Put(": ");
    Hex(out.text(), words[i]);
    out.text().PutChar('\n');
    out.Flush();
  }
}

// Reads until the end instead of asking for a size, because files under /proc report a size of 0.
void CopyFileInto(int out_fd, const char* path) {
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char block[4096];
  for (;;) {
    ssize_t n = read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    WriteAll(out_fd, block, static_cast<size_t>(n));
  }
  close(in);
}

// Everything here is async-signal-safe. Returns false when no file could be
// created.
bool WriteDumpFile(int sig, const siginfo_t* info, const void* context) {
  if (!g_folder[0]) return false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The offset is the one taken at the last SetDumpFolder call, so a later clock change for summer
  // time does not show in the name.
  CMiniDump::CrashTime time = CMiniDump::CivilTime(static_cast<long long>(now.tv_sec) + g_utc_offset);
  char name[128];
  if (!CMiniDump::FormatDumpName(name, sizeof name, time, g_version)) return false;
  // Built in the global buffer, not a local one, so that the packer still finds the path after
  // this function returns.
  Text path(g_crash_path, sizeof g_crash_path);
  path.Put(g_folder);
  path.PutChar('/');
  path.Put(name);
  if (!path.ok) return false;

  // Readable by the owner alone, as the dump holds raw memory. A second dump with the same name,
  // which is exact to the second, replaces the first.
  int fd = open(g_crash_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  {
    // The inner block makes the writer's destructor flush before fd is closed.
    DumpWriter out(fd);
    Text& t = out.text();
    t.Put("tvrjorvo crash dump\nversion: ");
    for (int i = 0; i < 4; ++i) {
      if (i) t.PutChar('.');
      t.Dec(g_version[i]);
    }
    t.Put("\nsignal: ");
    t.Dec(sig);
    t.Put(" ");
    t.Put(signal_safe::SignalName(sig));
    t.Put("\ncode: ");
    t.Dec(info ? info->si_code : 0);
    t.Put("\naddress: ");
    Hex(t, info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0);
    t.Put("\npid: ");
    t.Dec(getpid());
    t.Put("\nthread: ");
    t.Dec(static_cast<long long>(syscall(SYS_gettid)));
    t.PutChar('\n');
    out.Flush();

    unsigned long long stack_pointer = 0;
    if (context) WriteRegisters(out, static_cast<const ucontext_t*>(context), &stack_pointer);

    t.Put("backtrace:\n");
    // backtrace_symbols_fd writes straight to fd, so the heading has to leave the buffer first.
    // That function is used because backtrace_symbols would allocate memory.
    out.Flush();
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);

    WriteRawStack(out, stack_pointer);

    t.Put("maps:\n");
    out.Flush();
    CopyFileInto(fd, "/proc/self/maps");
  }
  close(fd);
  return true;
}

void* PackerThread(void*) {
  RunDumpPacker(g_mini_dump, g_crash_path);
  return nullptr;
}

// The child runs after a fork from the handler: one thread, the parent's
// memory. It may block on a lock the crash left held, so the parent waits a
// bounded time and then kills it.
void PackInChild() {
  // Unlike fork, _Fork runs no pthread_atfork handlers, which could wait for locks held at the
  // moment of the crash.
  pid_t child = _Fork();
  if (child == 0) {
    struct sigaction plain;
    std::memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    // With default actions a crash while packing simply ends the child, instead of entering the
    // handler again.
    for (int sig : kSignals) sigaction(sig, &plain, nullptr);
    // The handler may be on a small alternate stack; the zip library and the
    // logger get a full-size one.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 << 20);
    pthread_t packer;
    // Without a thread the packing is still tried on the current stack.
    if (pthread_create(&packer, &attr, &PackerThread, nullptr) == 0)
      pthread_join(packer, nullptr);
    else
      RunDumpPacker(g_mini_dump, g_crash_path);
    // Skips exit handlers and static destructors, which would otherwise run on state copied from
    // the parent.
    _exit(0);
  }
  if (child < 0) return;
  // Up to 1000 polls with 10 ms pauses, about 10 seconds in all.
  for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
    int status;
    pid_t done = waitpid(child, &status, WNOHANG);
    // Ends the wait once the child is reaped, or on an error such as ECHILD, when there is no
    // child left to wait for.
    if (done == child || (done < 0 && errno != EINTR)) return;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill(child, SIGKILL);
  int status;
  // Reaps the killed child; this blocking wait is short because SIGKILL cannot be caught or
  // ignored.
  waitpid(child, &status, 0);
}

void WriteAndPack(int sig, const siginfo_t* info, const void* context) {
  // Packs only after a dump was created, since g_crash_path may otherwise be unfinished.
  if (WriteDumpFile(sig, info, context)) PackInChild();
}

}  // namespace

// Sets crash_file in the child's memory only; the parent's object keeps its old value.
void RunDumpPacker(CMiniDump& dump, const char* crash_path) {
  dump.crash_file = crash_path;
  LOG(INFO) << "hello world  " << dump.crash_file;
  dump.ZipDump();
}

CMiniDump::CMiniDump() {
  // Folder, offset and version are in place before the handlers are installed, so a signal
  // arriving right afterwards finds them filled.
  SetDumpFolder(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/dump/")));
  int parts[4] = {0, 0, 0, 0};
  GetOwnFileVersion(&parts[0], &parts[1], &parts[2], &parts[3]);
  std::memcpy(g_version, parts, sizeof parts);

  // The first backtrace loads the unwinder; the handler must not be the one
  // to do that.
  void* warm[2];
  backtrace(warm, 2);

  signal_safe::InstallFatalHandlers(kSignals, std::size(kSignals), &CMiniDump::UnhandledExceptionFilter, g_previous,
                                    g_alt_stack, sizeof g_alt_stack);
  g_installed = true;
}

CMiniDump::~CMiniDump() {
  // Handlers are given back before the folder is emptied, so a crash during later shutdown goes to
  // the previous ones.
  if (g_installed) {
    signal_safe::RestoreHandlers(kSignals, std::size(kSignals), g_previous);
    g_installed = false;
  }
  g_folder[0] = '\0';
  dump_folder.clear();
  crash_file.clear();
}

// Keeps two copies of the folder: dump_folder for ZipDump and g_folder for the handler. A path of
// 1024 bytes or more empties g_folder and so turns dumps off.
void CMiniDump::SetDumpFolder(const std::string& folder) {
  dump_folder = NormalizePath(folder);
  g_utc_offset = signal_safe::LocalUtcOffset();
  CopyText(g_folder, sizeof g_folder, dump_folder);
}

void CMiniDump::UnhandledExceptionFilter(int signal, siginfo_t* info, void* context) {
  signal_safe::HandleFatalSignal(g_state, &WriteAndPack, signal, info, context, g_previous[signal]);
}

CMiniDump::CrashTime CMiniDump::CivilTime(long long seconds) {
  signal_safe::CivilTime c = signal_safe::ToCivilTime(seconds);
  return CrashTime{c.year, c.month, c.day, c.hour, c.minute, c.second};
}

// Overflow is collected in the text's ok flag, so one check at the end covers all the pieces.
bool CMiniDump::FormatDumpName(char* out, size_t size, const CrashTime& time, const int version[4]) {
  if (!out || size == 0) return false;
  Text t(out, size);
  t.Dec(time.year, 4);
  t.PutChar('-');
  t.Dec(time.month, 2);
  t.PutChar('-');
  t.Dec(time.day, 2);
  t.PutChar('_');
  t.Dec(time.hour, 2);
  t.PutChar('-');
  t.Dec(time.minute, 2);
  t.PutChar('-');
  t.Dec(time.second, 2);
  t.PutChar('_');
  for (int i = 0; i < 4; ++i) {
    if (i) t.PutChar('.');
    t.Dec(version[i]);
  }
  t.Put(".dmp");
  return t.ok;
}

void CMiniDump::ZipDump() {
  LOG(INFO) << "CMiniDump: CrashFile--" << crash_file;
  char archive[1024];
  // The archive keeps the dump's full name, so "a.dmp" becomes "a.dmp.zip". snprintf returns the
  // length it wanted, so a value of sizeof archive or more means a cut name, and nothing is opened
  // then.
  int length = std::snprintf(archive, sizeof archive, "%s/%s.zip", dump_folder.c_str(),
                             GetFileName(crash_file).c_str());
  zipFile zip = length > 0 && static_cast<size_t>(length) < sizeof archive ? zipOpen64(archive, APPEND_STATUS_CREATE)
                                                                            : nullptr;
  if (!zip) {
    LOG(INFO) << "CMiniDump: ZIP Failed";
    return;
  }
  // Set only while the archive is open; AddFileToZip fails when it is null.
  zip_file = zip;
  if (!crash_file.empty()) AddFileToZip(AnsiToWide(crash_file));
  zipClose(zip, nullptr);
  zip_file = nullptr;
  LOG(INFO) << "CMiniDump: ZIP";
}

bool CMiniDump::AddFileToZip(const std::wstring& path) {
  std::string narrow = WideToAnsi(path);
  FILE* file = std::fopen(narrow.c_str(), "rb");
  if (!file) return false;
  SYSTEMTIME written = GetFileLocalWriteTime(path);
  zip_fileinfo info;
  std::memset(&info, 0, sizeof info);
  // Packs the DOS format: years since 1980 from bit 25, month from 21, day from 16, hour from 11,
  // minute from 5, and seconds halved. 13:45:30 gives 13<<11 | 45<<5 | 15 = 28079 in the low half.
  // A year before 1980, or the zero year of a missing file, would go negative, so the field stays
  // 0.
  if (written.wYear >= 1980)
    info.dosDate = (static_cast<uLong>(written.wYear - 1980) << 25) | (static_cast<uLong>(written.wMonth) << 21) |
                   (static_cast<uLong>(written.wDay) << 16) | (static_cast<uLong>(written.wHour) << 11) |
                   (static_cast<uLong>(written.wMinute) << 5) | (static_cast<uLong>(written.wSecond) / 2);
  std::string entry = GetFileName(narrow);
  LOG(INFO) << narrow;
  if (!zip_file || zipOpenNewFileInZip(static_cast<zipFile>(zip_file), entry.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    std::fclose(file);
    return false;
  }
  bool ok = true;
  char block[4096];
  for (;;) {
    size_t n = std::fread(block, 1, sizeof block, file);
    if (n == 0) break;
    if (zipWriteInFileInZip(static_cast<zipFile>(zip_file), block, static_cast<unsigned>(n)) != ZIP_OK) {
      ok = false;
      break;
    }
  }
  // fread returns 0 both at the end and on an error, so the two are told apart here. Entry and
  // file are closed even after a failed write, and each failure only clears ok.
  if (std::ferror(file)) ok = false;
  if (zipCloseFileInZip(static_cast<zipFile>(zip_file)) != ZIP_OK) ok = false;
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

SYSTEMTIME GetFileLocalWriteTime(const std::wstring& path) {
  SYSTEMTIME result;
  std::memset(&result, 0, sizeof result);
  struct stat st;
  if (stat(WideToAnsi(path).c_str(), &st) != 0) return result;
  ToLocalSystemTime(st.st_mtime, &result);
  return result;
}
