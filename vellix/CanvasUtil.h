// Small stateless helpers of the canvas: text conversions, shape id texts,
// fitting a picture into a box, measuring and splitting text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vellix {

// A null text converts to the empty string.
std::wstring CodePageToWide(const char* text);
std::wstring Utf8ToWide(const char* text);
std::string WideToUtf8(const wchar_t* text);

// 32 lower-case hex digits of a new random (version 4) UUID.
std::string NewUuidText();

// Fits the picture at `path` into width x height keeping its aspect; a box
// with a zero side takes the picture's own size. False, sizes untouched,
// when the picture cannot be read or has a zero side.
bool FitImage(const std::wstring& path, int* width, int* height);

// Measures `text` in `font` at `size` pixels (the font's own size when not
// positive) within the layout box `rc`; sets rc's right and bottom to the
// measured extent plus one. False without a font or a context. Nothing is
// drawn and the colour does not matter.
bool MeasureText(RECT* rc, const std::wstring& text, HFONT font, HDC dc, DWORD colour, int size);

// Every part between separators, empty ones included; an empty separator
// gives the text as its only part.
std::vector<std::wstring> SplitText(const std::wstring& text, const std::wstring& separator);

}  // namespace vellix
