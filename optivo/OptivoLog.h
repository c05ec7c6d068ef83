// The library's log: every line goes to the creator's function with the
// prefix "OPTIVO: ", cut at 4095 characters.
#pragma once

#include <string>

#include "optivo/IOptivoUtil.h"

namespace optivo {

void SetLogCallback(Kavmo::SdkLogCallback callback);

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfoW(const wchar_t* format, ...);

// False when the text is not valid UTF-8.
bool Utf8ToWide(const std::string& text, std::wstring* out, size_t max_chars = std::wstring::npos);

}  // namespace optivo
