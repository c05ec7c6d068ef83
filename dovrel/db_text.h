// Last-error texts of the record stores.
#pragma once

#include <cstdio>
#include <string>

inline std::string DbErrorText(const char* format, int code, const char* message) {
  char text[1024];
  std::snprintf(text, sizeof text, format, code, message ? message : "");
  return text;
}
