/*
 * Formats log messages and passes them to one callback shared by the whole library, held in an
 * atomic pointer so it can be replaced while other threads log. Narrow messages go through a fixed
 * stack buffer and UTF-8 decoding to Emit, which adds the prefix; wide messages go to Emit
 * directly. With no callback set, nothing is formatted.
 */
#include "optivo/OptivoLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace optivo {
namespace {

constexpr int kMaxChars = 4095;
std::atomic<Kavmo::SdkLogCallback> g_log{nullptr};

void Emit(Kavmo::SdkLogLevel level, const std::wstring& text) {
  // Loaded once, so the null check and the call see the same pointer even if SetLogCallback runs
  // in between.
  Kavmo::SdkLogCallback log = g_log.load();
  if (!log) return;
  const std::wstring line = L"OPTIVO: " + text;
  log(level, line.c_str());
}

void LogNarrow(Kavmo::SdkLogLevel level, const char* format, va_list args) {
  if (!g_log.load()) return;
  char buffer[kMaxChars + 1];
  buffer[0] = '\0';
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  // vsnprintf returns the length the full text would have had, so after a cut the real length is
  // measured from the buffer.
  size_t length = n < 0 || n >= kMaxChars ? std::char_traits<char>::length(buffer) : static_cast<size_t>(n);
  if (n < 0 || n >= kMaxChars) {
    // A cut must not split a character, or the whole line would be lost.
    size_t start = length;
    while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80) --start;
    // buffer[start - 1] is now the last byte that is not a continuation byte. If a cut at 4095
    // leaves E2 82 at the end, the lead sits at 4093 and needs 3 bytes but has 2, so length drops
    // to 4093.
    if (start > 0 && static_cast<unsigned char>(buffer[start - 1]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(buffer[start - 1]);
      const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (length - (start - 1) < need) length = start - 1;
    }
  }
  std::wstring wide;
  if (!Utf8ToWide(std::string(buffer, length), &wide, kMaxChars + 1)) return;
  Emit(level, wide);
}

}  // namespace

void SetLogCallback(Kavmo::SdkLogCallback callback) { g_log.store(callback); }

void LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(Kavmo::kSdkLogInfo, format, args);
  va_end(args);
}

void LogWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(Kavmo::kSdkLogWarning, format, args);
  va_end(args);
}

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogNarrow(Kavmo::kSdkLogError, format, args);
  va_end(args);
}

void LogInfoW(const wchar_t* format, ...) {
  if (!g_log.load()) return;
  wchar_t buffer[kMaxChars + 1];
  buffer[0] = L'\0';
  buffer[kMaxChars] = L'\0';
  va_list args;
  va_start(args, format);
  const int n = std::vswprintf(buffer, kMaxChars + 1, format, args);
  va_end(args);
  // vswprintf returns a negative value when the text does not fit, not the needed length, so the
  // buffer is measured; its last element was zeroed beforehand.
  const size_t length = n < 0 || n >= kMaxChars ? std::wcslen(buffer) : static_cast<size_t>(n);
  Emit(Kavmo::kSdkLogInfo, std::wstring(buffer, std::min<size_t>(length, kMaxChars)));
}

bool Utf8ToWide(const std::string& s, std::wstring* out, size_t max_chars) {
  std::wstring result;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // The mask keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F,
    // giving 2, then 0x82, then 0x20AC.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Reaching the limit still counts as success, and the bytes after it are not checked.
    if (result.size() >= max_chars) break;
    result += static_cast<wchar_t>(cp);
    i += n;
  }
  *out = std::move(result);
  return true;
}

}  // namespace optivo
