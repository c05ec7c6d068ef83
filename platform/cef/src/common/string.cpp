/*
 * Converts between the UTF-8 text held in s_ and wide or UTF-16 strings, with the win32 text
 * helpers doing the UTF-8 step.
 */
#include "cef/cef_base.h"

#include <win32/text.h>

// A null pointer gives an empty string.
CefString::CefString(const wchar_t* s) : CefString(std::wstring(s ? s : L"")) {}

CefString::CefString(const std::wstring& s) : s_(win32_WideToUtf8(s)) {}

// UTF-16 goes through whole code points; a lone surrogate stays one unit and
// so becomes U+FFFD.
CefString::CefString(const std::u16string& s) {
  std::wstring points;
  points.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    points += static_cast<wchar_t>(c);
  }
  s_ = win32_WideToUtf8(points);
}

std::wstring CefString::ToWString() const { return win32_Utf8ToWide(s_); }

std::u16string CefString::ToString16() const {
  std::u16string out;
  for (wchar_t w : win32_Utf8ToWide(s_)) {
    char32_t c = static_cast<char32_t>(w);
    if (c >= 0x10000) {
      // The reverse: 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits
      // 0x200 give 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}
