// Text building and file writing for crash handlers: fixed buffers, no
// allocation, no locale, no stdio, so every call here is async-signal-safe.
#pragma once

#include <signal.h>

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

}  // namespace signal_safe
