#include "common/signal_safe.h"

#include <unistd.h>

#include <cerrno>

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
  for (int pad = n; pad < width; ++pad) PutChar('0');
  while (n) PutChar(digits[--n]);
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
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

CivilTime ToCivilTime(long long seconds) {
  long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  long long rest = seconds - days * 86400;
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
  bool from_kernel_fault = info && info->si_code > 0 && sig != SIGABRT && sig != SIGSYS;
  if (!from_kernel_fault) raise(sig);
}

}  // namespace signal_safe
