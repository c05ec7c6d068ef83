// UTF-8 <-> wide text for the layer and the libraries built on it. wchar_t
// holds whole code points here, so no surrogate pairs are formed or joined.
// Malformed input is not refused: each bad byte (UTF-8) or unit (a lone
// surrogate, anything past U+10FFFF) becomes U+FFFD. Zero characters are
// kept like any other.
#pragma once

#include <string>

std::wstring win32_Utf8ToWide(const std::string& text);
std::string win32_WideToUtf8(const std::wstring& text);
// One code point onto UTF-8 text, U+FFFD for a surrogate or past U+10FFFF.
void win32_AppendUtf8(std::string& out, char32_t c);
