/*
 * Converts text between wide characters and UTF-8, and adds splitting, trimming, formatting, error
 * texts, Base64 and random identifiers. Every conversion runs through EncodeUtf8 or DecodeUtf8,
 * which put U+FFFD in place of malformed input instead of failing. The "Ansi" functions use the
 * same path, since narrow system text is treated as UTF-8. The functions share only constant
 * tables, and failures come back as an empty string, a negative number or a fallback text.
 */
#include "common/string_util.h"

#include <uuid/uuid.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include <windows.h>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2 82
// AC. Surrogates and values above U+10FFFF must be filtered out by the caller, as EncodeUtf8 does.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string EncodeUtf8(const wchar_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    // Text that came from UTF-16 may still hold surrogate pairs: join them.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length) {
      char32_t low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
        // extra step of `i` skips the low half just used.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // What is still a surrogate here had no partner.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    AppendUtf8(out, cp);
  }
  return out;
}

std::wstring DecodeUtf8(const char* text, size_t length) {
  std::wstring out;
  out.reserve(length);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < length) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    size_t extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Lead bytes C0 and C1 could only start overlong forms, and those from F5 up would pass
    // U+10FFFF, so they fall to the last branch together with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    size_t j = 1;
    // `j` ends at `extra` + 1 only when every continuation byte was present and well formed; the
    // check below relies on that.
    for (; j <= extra && i + j < length; ++j) {
      unsigned char c = s[i + j];
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    // `min` rejects overlong forms, such as a three-byte sequence for a value below 0x800. For E2
    // 82 41 the result is two replacement characters, one for E2 and one for the stray 82,
    // followed by "A".
    if (j <= extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // Skip the lead byte only, so a truncated sequence does not eat the
      // valid characters after it.
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(cp);
    i += extra + 1;
  }
  return out;
}

// Cutting at the first zero makes the string overloads give the same result as the pointer
// overloads, which cannot see past it.
size_t ZeroTerminatedLength(const std::wstring& text) {
  size_t zero = text.find(L'\0');
  return zero == std::wstring::npos ? text.size() : zero;
}

size_t ZeroTerminatedLength(const std::string& text) {
  size_t zero = text.find('\0');
  return zero == std::string::npos ? text.size() : zero;
}

struct SocketErrorName {
  int code;
  const char* name;
};

// Searched from the front by GetErrorText, so the order of entries does not matter.
constexpr SocketErrorName kSocketErrorNames[] = {
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
};

// The system message table for the codes the layer reports.
const char* SystemMessageText(int code) {
  // Null tells GetErrorText to fall back to the bare number, so a new code needs only one more
  // case here.
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_BAD_FORMAT: return "An attempt was made to load a program with an incorrect format.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation.";
    case ERROR_NOT_SUPPORTED: return "The request is not supported.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_ENVVAR_NOT_FOUND: return "The system could not find the environment option that was entered.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_INVALID_WINDOW_HANDLE: return "Invalid window handle.";
    case ERROR_TIMEOUT: return "This operation returned because the timeout period expired.";
    default: return nullptr;
  }
}

// A character's position is its six-bit value; Base64CharIndex computes the inverse by ranges, so
// the two must change together.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string WideToUtf8(const wchar_t* text) {
  if (!text) return std::string();
  return EncodeUtf8(text, std::wcslen(text));
}

std::string WideToUtf8(const std::wstring& text) {
  return EncodeUtf8(text.data(), ZeroTerminatedLength(text));
}

std::wstring Utf8ToWide(const char* text) {
  if (!text) return std::wstring();
  return DecodeUtf8(text, std::strlen(text));
}

std::wstring Utf8ToWide(const std::string& text) {
  return DecodeUtf8(text.data(), ZeroTerminatedLength(text));
}

std::string WideToAnsi(const wchar_t* text) { return WideToUtf8(text); }
std::string WideToAnsi(const std::wstring& text) { return WideToUtf8(text); }
std::wstring AnsiToWide(const char* text) { return Utf8ToWide(text); }
std::wstring AnsiToWide(const std::string& text) { return Utf8ToWide(text); }
// This passes through wide text and back, so malformed bytes come out as U+FFFD and anything after
// a zero byte is dropped; valid text is unchanged.
std::string Utf8ToAnsi(const std::string& text) { return WideToAnsi(Utf8ToWide(text)); }
std::string AnsiToUtf8(const std::string& text) { return WideToUtf8(AnsiToWide(text)); }

// Empty pieces are kept, so the result has one piece more than there are delimiters: "a,,b," split
// at ',' gives "a", "", "b", "". An empty text gives one empty piece.
std::vector<std::string> SplitByChar(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t pos = 0;
  for (;;) {
    size_t found = text.find(delimiter, pos);
    if (found == std::string::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, found - pos));
    pos = found + 1;
  }
}

std::vector<std::string> SplitByString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> pieces;
  // An empty delimiter would be found at `pos` again and again without moving forward, so the loop
  // would never end.
  if (delimiter.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t pos = 0;
  for (;;) {
    size_t found = text.find(delimiter, pos);
    if (found == std::string::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, found - pos));
    // The search goes on after the whole delimiter, so matches never overlap: "aaa" split at "aa"
    // gives "" and "a".
    pos = found + delimiter.size();
  }
}

// `chars` is a set of characters, not a prefix or suffix. Trimming "-" from "--a-b-" finds 2 and 4
// as the ends and returns "a-b"; the inner dash stays.
std::string TrimString(const std::string& text, const std::string& chars) {
  size_t first = text.find_first_not_of(chars);
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

std::string TrimRight(const std::string& text, const std::string& chars) {
  size_t last = text.find_last_not_of(chars);
  // Text made up wholly of `chars`, or empty, has no last character to keep.
  if (last == std::string::npos) return std::string();
  return text.substr(0, last + 1);
}

std::wstring FormatWide(const wchar_t* format, ...) {
  if (!format) return std::wstring();
  // vswprintf only says "too small" (-1), the same as a bad format, so the
  // buffer grows up to a bound and gives up there.
  constexpr size_t kMaxChars = size_t{1} << 24;
  std::wstring buffer(256, L'\0');
  for (;;) {
    va_list args;
    // Each attempt consumes the argument list, so it has to be started afresh in every round.
    va_start(args, format);
    int written = std::vswprintf(&buffer[0], buffer.size(), format, args);
    va_end(args);
    if (written >= 0) {
      buffer.resize(static_cast<size_t>(written));
      return buffer;
    }
    // The size grows fourfold from 256 and reaches the bound exactly, so the largest buffer is
    // still tried once. An empty result can therefore mean a failure as well as an empty text.
    if (buffer.size() >= kMaxChars) return std::wstring();
    buffer.assign(buffer.size() * 4, L'\0');
  }
}

std::string GetErrorText(int code) {
  // Codes from 10000 up are looked up only among the socket names: 10054 gives "WSAECONNRESET",
  // while 10000 gives "unknown socket error: 10000". Negative codes take the system message path.
  if (code >= 10000) {
    for (const auto& entry : kSocketErrorNames)
      if (entry.code == code) return entry.name;
    return "unknown socket error: " + std::to_string(code);
  }
  const char* message = SystemMessageText(code);
  if (!message) return "unknown error: " + std::to_string(code);
  return TrimRight(message, "\r\n");
}

// Call this right after the failing call, since other system calls in between may replace the
// thread's last error.
std::string GetLastErrorText() { return GetErrorText(static_cast<int>(GetLastError())); }

int Base64CharIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // '=' lands here too, so Base64Decode has to recognise padding before asking for an index.
  return -1;
}

// On success `*out` owns a zero-terminated text that the caller releases with free(), and the
// result is its length without the terminator. On failure the result is -1 and `*out` is not
// touched.
int Base64Encode(const unsigned char* data, size_t length, char** out) {
  if (!out) return -1;
  // The length must come back as an int.
  if (length > static_cast<size_t>(std::numeric_limits<int>::max() / 4) * 3 - 3) return -1;
  // Room for the padded groups and the terminator even when the division rounds down: 1 byte
  // reserves 5 for "TQ==" plus zero, and 4 bytes reserve 9 for eight characters plus zero.
  char* text = static_cast<char*>(std::malloc(4 * length / 3 + 4));
  if (!text) return -1;
  size_t pos = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes form 24 bits, which are cut into four indexes of six bits, highest first: "Man"
    // becomes "TWFu".
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    text[pos++] = kBase64Alphabet[(v >> 18) & 0x3F];
    text[pos++] = kBase64Alphabet[(v >> 12) & 0x3F];
    text[pos++] = kBase64Alphabet[(v >> 6) & 0x3F];
    text[pos++] = kBase64Alphabet[v & 0x3F];
  }
  // One or two bytes left over are filled up with zero bits and '=': "M" becomes "TQ==" and "Ma"
  // becomes "TWE=".
  if (length - i == 1) {
    unsigned v = data[i] << 16;
    text[pos++] = kBase64Alphabet[(v >> 18) & 0x3F];
    text[pos++] = kBase64Alphabet[(v >> 12) & 0x3F];
    text[pos++] = '=';
    text[pos++] = '=';
  } else if (length - i == 2) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    text[pos++] = kBase64Alphabet[(v >> 18) & 0x3F];
    text[pos++] = kBase64Alphabet[(v >> 12) & 0x3F];
    text[pos++] = kBase64Alphabet[(v >> 6) & 0x3F];
    text[pos++] = '=';
  }
  text[pos] = '\0';
  *out = text;
  return static_cast<int>(pos);
}

// Returns the number of bytes written, or -1 for a broken group or a buffer that is too small;
// groups decoded before the failure remain in `buffer`.
int Base64Decode(const char* text, unsigned char* buffer, size_t buffer_size) {
  if (!text) return 0;
  size_t written = 0;
  const char* p = text;
  while (*p) {
    int a = Base64CharIndex(p[0]);
    // A foreign character at the start of a group ends the text normally, so a trailing line break
    // is accepted: "TWFu\n" gives 3 bytes. Inside a group it is an error.
    if (a < 0) break;
    // Each character is tested for the terminator before the next one is read, so a cut-off group
    // never reads past the end of the text.
    if (!p[1]) return -1;
    int b = Base64CharIndex(p[1]);
    if (b < 0 || !p[2]) return -1;
    bool pad3 = p[2] == '=';
    int c = pad3 ? 0 : Base64CharIndex(p[2]);
    if (c < 0 || !p[3]) return -1;
    bool pad4 = p[3] == '=';
    int d = pad4 ? 0 : Base64CharIndex(p[3]);
    // '=' in third place requires '=' in fourth place as well.
    if (d < 0 || (pad3 && !pad4)) return -1;
    // Padding counts as zero bits: "TQ==" has the indexes 19 and 16, so `v` is 0x4D0000 and its
    // one byte is "M".
    unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
    size_t count = pad3 ? 1 : (pad4 ? 2 : 3);
    if (written + count > buffer_size || !buffer) return -1;
    buffer[written++] = static_cast<unsigned char>(v >> 16);
    if (count > 1) buffer[written++] = static_cast<unsigned char>(v >> 8);
    if (count > 2) buffer[written++] = static_cast<unsigned char>(v);
    if (written > static_cast<size_t>(std::numeric_limits<int>::max()) - 3) return -1;
    // Padding closes the text; whatever follows it is ignored.
    if (pad4) break;
    p += 4;
  }
  return static_cast<int>(written);
}

std::string Base64EncodeString(const std::string& bytes) {
  char* text = nullptr;
  // The size is passed along, so zero bytes inside `bytes` are encoded too. An empty result stands
  // for empty input or a failure.
  int length = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &text);
  if (length < 0) return std::string();
  std::string out(text, static_cast<size_t>(length));
  std::free(text);
  return out;
}

std::string Base64DecodeString(const std::string& text) {
  // Never more bytes than characters.
  std::string out(text.size(), '\0');
  int length = Base64Decode(text.c_str(), reinterpret_cast<unsigned char*>(&out[0]), out.size());
  // Failure and a text without any data both give an empty string, so callers cannot tell them
  // apart.
  if (length <= 0) return std::string();
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string CreateUuidString() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters and the terminator; without the four dashes, 32 hex digits remain.
  char text[37];
  uuid_unparse_lower(id, text);
  std::string out;
  out.reserve(32);
  for (const char* c = text; *c; ++c)
    if (*c != '-') out += *c;
  return out;
}

// Checks the whole string, zero bytes included, and refuses at the first error where DecodeUtf8
// would put in a replacement. Empty input is valid.
bool IsValidUtf8(const std::string& bytes) {
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t more = 0;
    uint32_t code = c;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and all `more` bytes must lie inside the string, so the loop below can index
    // without a check.
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // `kLeast` is indexed by the number of continuation bytes. C0 AF passes the lead test above
    // but yields 0x2F, below 0x80, and is refused here.
    if (code < kLeast[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += more + 1;
  }
  return true;
}
