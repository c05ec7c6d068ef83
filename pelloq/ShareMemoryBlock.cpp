/*
 * Converts between the block's fixed UTF-16 fields and wide strings holding one code point per
 * element, never reading or writing past the given number of units.
 */
#include "ShareMemoryBlock.h"

namespace Kavmo {

std::wstring BlockText(const char16_t* field, size_t units) {
  std::wstring text;
  for (size_t i = 0; i < units && field[i] != 0; ++i) {
    char32_t unit = field[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && field[i + 1] >= 0xDC00 && field[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (field[i + 1] - 0xDC00)));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      text.push_back(L'\xFFFD');
    } else {
      text.push_back(static_cast<wchar_t>(unit));
    }
  }
  return text;
}

void SetBlockText(char16_t* field, size_t units, const std::wstring& text) {
  if (units == 0) return;
  size_t at = 0;
  for (wchar_t c : text) {
    char32_t code = static_cast<char32_t>(c);
    size_t need = code >= 0x10000 ? 2 : 1;
    // Stops before a character that would take the last unit, so a surrogate pair is never split
    // and the zero fill below always ends the text.
    if (at + need >= units) break;
    if (need == 2) {
      code -= 0x10000;
      field[at++] = static_cast<char16_t>(0xD800 + (code >> 10));
      field[at++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      field[at++] = static_cast<char16_t>(code);
    }
  }
  for (size_t i = at; i < units; ++i) field[i] = 0;
}

}  // namespace Kavmo
