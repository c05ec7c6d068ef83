/*
 * Builds text in fixed buffers and carries a fatal signal from its first handler to the one that
 * was there before. InstallFatalHandlers saves the old actions in an array indexed by signal
 * number, and RestoreHandlers reads that same array back. The installed handler is expected to
 * call HandleFatalSignal, which lets one thread run the report callback and then passes the signal
 * on through ChainToPrevious.
 */
#include "common/signal_safe.h"

#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace signal_safe {

Text::Text(char* buffer, size_t buffer_size) : out(buffer), size(buffer_size) {
  if (size) out[0] = '\0';
}

void Text::Put(const char* text) {
  while (*text) PutChar(*text++);
}

void Text::Put(const char* text, size_t count) {
  for (size_t i = 0; i < count && text[i]; ++i) PutChar(text[i]);
}

// One byte stays reserved for the terminator, so a buffer of 4 holds 3 characters, and a size of 0
// takes none. On overflow `length` stays put, so later characters are refused too.
void Text::PutChar(char c) {
  if (length + 1 >= size) {
    ok = false;
    return;
  }
  out[length++] = c;
  out[length] = '\0';
}

void Text::Unsigned(unsigned long long value, int width) {
  char digits[24];
  int n = 0;
  // The loop runs at least once so that 0 prints "0". Digits come out lowest first and are written
  // in reverse: value 7 with width 2 gives "07".
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n < width && n < 24) digits[n++] = '0';
  while (n) PutChar(digits[--n]);
}

void Text::Dec(long long value, int width) {
  if (value < 0) {
    PutChar('-');
    // Negating in unsigned arithmetic also covers the smallest long long, whose positive value
    // does not fit the signed type. The sign is not counted in `width`: -5 with width 2 gives
    // "-05".
    Unsigned(0ULL - static_cast<unsigned long long>(value), width);
    return;
  }
  Unsigned(static_cast<unsigned long long>(value), width);
}

void Text::HexUpper(unsigned long long value, int width) { Hex(value, width, "0123456789ABCDEF"); }

void Text::HexLower(unsigned long long value, int width) { Hex(value, width, "0123456789abcdef"); }

void Text::Hex(unsigned long long value, int width, const char* digit_set) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = digit_set[value & 0xF];
    value >>= 4;
  } while (value);
  // Padding goes straight to the output, so a `width` above 16 cannot overrun `digits`.
  for (int pad = n; pad < width; ++pad) PutChar('0');
  while (n) PutChar(digits[--n]);
}

void Text::PutUpper(const char* text) {
  for (; *text; ++text) PutChar(*text >= 'a' && *text <= 'z' ? static_cast<char>(*text - 'a' + 'A') : *text);
}

void Text::Clear() {
  length = 0;
  ok = true;
  if (size) out[0] = '\0';
}

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 ends the loop as well, otherwise it could spin forever without progress.
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

CivilTime ToCivilTime(long long seconds) {
  // Rounds down for times before 1970: -1 second is day -1, which leaves 86399 for `rest`, that is
  // 23:59:59.
  long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  long long rest = seconds - days * 86400;
  // Counts days from 1 March of year 0, so a leap day falls at the end of its year. An era is 400
  // years, or 146097 days. Day 0 gives era 4, `yoe` 369, `doy` 306 and `mp` 10, hence 1 January
  // 1970.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

void ChainToPrevious(int sig, const siginfo_t* info, const struct sigaction& previous) {
  struct sigaction restored = previous;
  if (!(restored.sa_flags & SA_SIGINFO) && restored.sa_handler == SIG_IGN) restored.sa_handler = SIG_DFL;
  sigaction(sig, &restored, nullptr);
  // Returning from a SIGSYS or SIGABRT handler does not repeat the event, so those are raised. The
  // raised signal is blocked while its handler runs and arrives once that returns.
  bool from_kernel_fault = info && info->si_code > 0 && sig != SIGABRT && sig != SIGSYS;
  if (!from_kernel_fault) raise(sig);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

ssize_t ReadOwnMemory(unsigned long long address, void* out, size_t size) {
  struct iovec local = {out, size};
  struct iovec remote = {reinterpret_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
}

void HandleFatalSignal(std::atomic<int>& state, void (*write)(int, const siginfo_t*, const void*), int sig,
                       const siginfo_t* info, const void* context, const struct sigaction& previous) {
  int saved_errno = errno;
  // 0 idle, 1 a thread is writing, 2 done.
  int idle = 0;
  // `state` goes from 0 to 1 to 2 and never back, so a signal arriving after the report neither
  // writes nor waits.
  if (state.compare_exchange_strong(idle, 1)) {
    write(sig, info, context);
    state.store(2);
  } else {
    // Another thread is writing its report: let it finish before this one
    // ends the process.
    for (int i = 0; i < 1500 && state.load() == 1; ++i) {
      // 1500 pauses of 10 ms bound the wait to about 15 seconds, even if the report never
      // finishes.
      struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  ChainToPrevious(sig, info, previous);
  errno = saved_errno;
}

void InstallFatalHandlers(const int* signals, size_t count, void (*handler)(int, siginfo_t*, void*),
                          struct sigaction* previous, char* alt_stack, size_t alt_stack_size) {
  // An alternate stack belongs to one thread, so this covers the calling thread only. `alt_stack`
  // must stay valid as long as a handler can run on it.
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t alt = {};
    alt.ss_sp = alt_stack;
    alt.ss_size = alt_stack_size;
    sigaltstack(&alt, nullptr);
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // `previous` needs room up to the highest signal number in `signals`, not just `count` entries.
  for (size_t i = 0; i < count; ++i) sigaction(signals[i], &action, &previous[signals[i]]);
}

void RestoreHandlers(const int* signals, size_t count, const struct sigaction* previous) {
  for (size_t i = 0; i < count; ++i) sigaction(signals[i], &previous[signals[i]], nullptr);
}

const NamedRegister* GeneralRegisters(size_t* count) {
#if defined(__x86_64__)
  static const NamedRegister kRegisters[] = {
      {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},
      {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10},
      {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  *count = sizeof kRegisters / sizeof kRegisters[0];
  return kRegisters;
#else
  *count = 0;
  return nullptr;
#endif
}

long LocalUtcOffset() {
  // The offset is taken once for the present moment; a failed conversion gives 0, the same as UTC.
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace signal_safe
