/*
 * Carries the kit's text helpers: the string class over std::wstring, the parsers for attribute
 * values and the conversion between UTF-8 and wide text. The string methods accept positions and
 * counts outside the text and answer with -1 or an empty or shortened string. The parsers return
 * false for a malformed value and write the caller's result only once the whole value has been
 * read. Nothing is shared between calls, so separate objects can be used on separate threads.
 */
#include "duilib/UIDefine.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace DuiLib {

int CDuiString::CompareNoCase(LPCTSTR o) const {
  // Both sides are lowered in copies, one character at a time; a null argument compares as an
  // empty string.
  std::wstring a = s_, b = o ? o : L"";
  for (auto& c : a) c = static_cast<wchar_t>(std::towlower(c));
  for (auto& c : b) c = static_cast<wchar_t>(std::towlower(c));
  return a.compare(b);
}

void CDuiString::MakeUpper() {
  for (auto& c : s_) c = static_cast<wchar_t>(std::towupper(c));
}

void CDuiString::MakeLower() {
  for (auto& c : s_) c = static_cast<wchar_t>(std::towlower(c));
}

// A negative start counts as 0 and a negative count means up to the end. Mid(1, 2) of "abcd" is
// "bc".
CDuiString CDuiString::Mid(int pos, int n) const {
  if (pos < 0) pos = 0;
  if (pos >= GetLength()) return CDuiString();
  return CDuiString(s_.substr(static_cast<size_t>(pos), n < 0 ? std::wstring::npos : static_cast<size_t>(n)));
}

CDuiString CDuiString::Right(int n) const {
  if (n <= 0) return CDuiString();
  if (n >= GetLength()) return *this;
  return CDuiString(s_.substr(s_.size() - static_cast<size_t>(n)));
}

int CDuiString::Find(TCHAR ch, int pos) const {
  // A position equal to the length is allowed and simply finds no character.
  if (pos < 0 || pos > GetLength()) return -1;
  size_t r = s_.find(ch, static_cast<size_t>(pos));
  return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Find(LPCTSTR s, int pos) const {
  if (!s || pos < 0 || pos > GetLength()) return -1;
  size_t r = s_.find(s, static_cast<size_t>(pos));
  return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CDuiString::ReverseFind(TCHAR ch) const {
  size_t r = s_.rfind(ch);
  return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CDuiString::Replace(LPCTSTR from, LPCTSTR to) {
  // An empty pattern would match at each position without end, so it replaces nothing.
  if (!from || !*from) return 0;
  std::wstring f = from, t = to ? to : L"";
  int count = 0;
  // The search goes on after the inserted text, so a replacement that contains the pattern ends:
  // "a" to "aa" in "aba" gives "aabaa" and a count of 2.
  for (size_t pos = 0; (pos = s_.find(f, pos)) != std::wstring::npos; pos += t.size(), ++count)
    s_.replace(pos, f.size(), t);
  return count;
}

// Formats into a buffer that grows fourfold from 256 until the text fits, and gives up with -1 and
// an empty string after 4194304 characters. The string is changed only at the end, so an argument
// may point into its own text.
int CDuiString::Format(LPCTSTR fmt, ...) {
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list ap;
    // Restarted for each attempt, since vswprintf uses the argument list up.
    va_start(ap, fmt);
    int n = std::vswprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
      s_.assign(buf.data(), static_cast<size_t>(n));
      return n;
    }
    if (buf.size() > (1u << 20)) {
      s_.clear();
      return -1;
    }
    buf.resize(buf.size() * 4);
  }
}

// For short texts, without an allocation for the buffer: 63 characters and the null. A longer
// result leaves the string empty and returns a negative number.
int CDuiString::SmallFormat(LPCTSTR fmt, ...) {
  wchar_t buf[64];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vswprintf(buf, 64, fmt, ap);
  va_end(ap);
  s_ = n >= 0 ? buf : L"";
  return n;
}

void CDuiRect::Join(const RECT& r) {
  left = std::min(left, r.left);
  top = std::min(top, r.top);
  right = std::max(right, r.right);
  bottom = std::max(bottom, r.bottom);
}

void CDuiRect::Normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

bool ParseColor(LPCTSTR value, DWORD* color) {
  if (!value) return false;
  while (*value == L' ') ++value;
  if (*value == L'#') ++value;
  if (!*value) return false;
  wchar_t* end = nullptr;
  unsigned long v = std::wcstoul(value, &end, 16);
  if (!end || *end != 0) return false;
  // Six digits carry no alpha and become opaque, so "#FF8000" gives 0xFFFF8000; eight digits bring
  // their own. Other lengths are refused.
  size_t len = static_cast<size_t>(end - value);
  if (len == 6) v |= 0xFF000000ul;
  else if (len != 8) return false;
  *color = static_cast<DWORD>(v);
  return true;
}

namespace {
// Reads exactly count decimal numbers parted by commas, with spaces allowed around each. "1, 2"
// passes for two, while "1,2," and "1 2" fail. Numbers read before a failure stay in out, so
// callers pass a local array.
bool ParseInts(LPCTSTR value, long* out, int count) {
  if (!value) return false;
  const wchar_t* p = value;
  for (int i = 0; i < count; ++i) {
    while (*p == L' ') ++p;
    wchar_t* end = nullptr;
    long v = std::wcstol(p, &end, 10);
    if (end == p) return false;
    out[i] = v;
    p = end;
    while (*p == L' ') ++p;
    if (i + 1 < count) {
      if (*p != L',') return false;
      ++p;
    }
  }
  return *p == 0;
}
}  // namespace

bool ParseRect(LPCTSTR value, RECT* rc) {
  long v[4];
  if (!ParseInts(value, v, 4)) return false;
  *rc = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
  return true;
}

bool ParseSize(LPCTSTR value, SIZE* sz) {
  long v[2];
  if (!ParseInts(value, v, 2)) return false;
  *sz = SIZE{static_cast<LONG>(v[0]), static_cast<LONG>(v[1])};
  return true;
}

// Case matters: "True" is false, as is a null value.
bool ParseBool(LPCTSTR value) { return value && (std::wcscmp(value, L"true") == 0 || std::wcscmp(value, L"1") == 0); }

std::wstring Utf8ToWide(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // The lead byte's high bits give the length and the first bits of the value. E4 BD A0 starts
    // with 4, then 0x13D, and ends as 0x4F60.
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
    else { out += L'\uFFFD'; ++i; continue; }
    // A sequence cut off by the end of the text yields one replacement character and stops the
    // loop.
    if (i + n > s.size()) { out += L'\uFFFD'; break; }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is skipped, so a valid character right after a broken sequence is still
    // read.
    if (!ok) { out += L'\uFFFD'; ++i; continue; }
    out += static_cast<wchar_t>(cp);
    i += n;
  }
  return out;
}

std::string WideToUtf8(const std::wstring& s) {
  std::string out;
  for (wchar_t wc : s) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
    else if (c < 0x10000) {
      // Three bytes of 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace DuiLib
