// Text building and file writing for crash handlers: fixed buffers, no
// allocation, no locale, no stdio, so every call here is async-signal-safe.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace signal_safe {

// Appends to a caller's buffer and keeps it zero-terminated; `ok` turns
// false once something did not fit (the text is then cut).
struct Text {
  char* out;
  size_t size;
  size_t length = 0;
  bool ok = true;

  Text(char* buffer, size_t buffer_size);
  void Put(const char* text);
  void Put(const char* text, size_t count);
  void PutChar(char c);
  // Zero-padded to at least `width` digits.
  void Dec(long long value, int width = 0);
  void Unsigned(unsigned long long value, int width = 0);
  // Hex digits, no prefix, zero-padded to at least `width`.
  void HexUpper(unsigned long long value, int width = 0);
  void HexLower(unsigned long long value, int width = 0);
  // ASCII letters upper-cased.
  void PutUpper(const char* text);
  void Clear();

 private:
  void Hex(unsigned long long value, int width, const char* digit_set);
};

// Retries short writes and EINTR; stops at the first real error.
void WriteAll(int fd, const char* data, size_t length);

struct CivilTime {
  int year, month, day, hour, minute, second;
};
// Calendar date and time of a count of seconds since 1970 (already shifted
// by the local offset when local time is wanted).
CivilTime ToCivilTime(long long seconds);

// Hands a fatal signal on to the handler that was there before ours (the
// default action when it was ignored): a fault from the kernel repeats when
// our handler returns, a sent signal is raised again.
void ChainToPrevious(int sig, const siginfo_t* info, const struct sigaction& previous);

// "SIGSEGV" and the like for the fatal signals; "signal" for others.
const char* SignalName(int sig);

// Reads this process's memory through the kernel, so an unmapped page fails
// the read instead of faulting; returns what process_vm_readv returns.
ssize_t ReadOwnMemory(unsigned long long address, void* out, size_t size);

// The body of a fatal-signal handler: only the first thread to get here
// runs `write`; later ones wait a bounded time for it before the signal
// goes on to the previous handler. errno is kept.
void HandleFatalSignal(std::atomic<int>& state, void (*write)(int, const siginfo_t*, const void*), int sig,
                       const siginfo_t* info, const void* context, const struct sigaction& previous);

// Setup, not for use inside a handler: puts `handler` on `signals` (saving
// the old ones in `previous`, indexed by signal) and gives it `alt_stack`
// when the thread has none, so a stack overflow can still be reported.
void InstallFatalHandlers(const int* signals, size_t count, void (*handler)(int, siginfo_t*, void*),
                          struct sigaction* previous, char* alt_stack, size_t alt_stack_size);
void RestoreHandlers(const int* signals, size_t count, const struct sigaction* previous);

// The general registers a crash report lists, in its order: lower-case
// name and index into mcontext gregs. Empty where the table is not known.
struct NamedRegister {
  const char* name;
  int index;
};
const NamedRegister* GeneralRegisters(size_t* count);

// Seconds east of UTC now. Setup only: localtime_r is not signal-safe.
long LocalUtcOffset();

}  // namespace signal_safe
