// Text helpers shared by every deliverable: encoding conversions, split and
// trim, wide formatting, error texts, Base64 and UUID texts. Stateless and
// safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Conversions stop at the input's first zero character. The system code page
// is UTF-8, so the "Ansi" forms are UTF-8 conversions and lose nothing.
// Malformed input is not refused: each bad unit becomes U+FFFD.
std::string WideToAnsi(const std::wstring& text);
std::string WideToAnsi(const wchar_t* text);
std::wstring AnsiToWide(const std::string& text);
std::wstring AnsiToWide(const char* text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text);
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWide(const char* text);
std::string Utf8ToAnsi(const std::string& text);
std::string AnsiToUtf8(const std::string& text);
// Well-formed UTF-8: no over-long forms, surrogates or values past U+10FFFF.
bool IsValidUtf8(const std::string& bytes);

// Every piece is kept, empty ones included; the empty text gives one empty
// piece. The delimiter of SplitByString must not be empty.
std::vector<std::string> SplitByChar(const std::string& text, char delimiter);
std::vector<std::string> SplitByString(const std::string& text, const std::string& delimiter);

// Strips any of the characters in `chars` (a set, not a sequence).
std::string TrimString(const std::string& text, const std::string& chars);
std::string TrimRight(const std::string& text, const std::string& chars);

// vswprintf into a string that grows to fit. glibc's wide printf reads %s as
// a narrow string: pass wide strings with %ls. Returns the empty string when
// the format itself cannot be applied.
std::wstring FormatWide(const wchar_t* format, ...);

// Winsock names for socket codes (10000 and up), the system message text
// (without trailing CR/LF) below that.
std::string GetErrorText(int code);
std::string GetLastErrorText();

// Index in the standard alphabet, -1 for anything else ('=' included).
int Base64CharIndex(char c);

// Allocates 4 * length / 3 + 4 bytes with malloc, writes the zero-terminated
// text and hands it over through `out` (free it with free). Returns the text
// length, or -1 with `out` untouched when the buffer cannot be had.
int Base64Encode(const unsigned char* data, size_t length, char** out);

// Decodes a zero-terminated text into `buffer` of `buffer_size` bytes and
// returns the byte count. -1 for a malformed or incomplete group, and also
// when the decoded bytes would not fit (nothing past `buffer_size` is
// written). Decoding ends without error at a group starting outside the
// alphabet, and after a padded group.
int Base64Decode(const char* text, unsigned char* buffer, size_t buffer_size);

// The two above over strings of any bytes. Encoding gives "" when the
// encoder cannot have its buffer; decoding gives "" for an empty or
// malformed text, and stops at the text's first zero byte.
std::string Base64EncodeString(const std::string& bytes);
std::string Base64DecodeString(const std::string& text);

// 32 lower-case hex digits of a new random UUID, without dashes.
std::string CreateUuidString();
