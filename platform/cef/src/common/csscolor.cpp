/*
 * Turns CSS color text into an ARGB value. cef_parse_csscolor removes all whitespace and
 * lowercases the text, then tries '#' hex, "transparent", the name table and rgb() or rgba(), and
 * in non-strict mode bare hex digits. The helpers rely on that normalized input. The output color
 * is written only on success.
 */
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cef/cef_app.h"

namespace {

struct Named {
  const char* name;
  uint32_t rgb;
};

// Names must be lowercase and without spaces to match the normalized input. The values carry no
// alpha; the lookup adds it.
const Named kNamed[] = {
    {"black", 0x000000},   {"white", 0xFFFFFF},  {"red", 0xFF0000},     {"lime", 0x00FF00},
    {"green", 0x008000},   {"blue", 0x0000FF},   {"yellow", 0xFFFF00},  {"cyan", 0x00FFFF},
    {"aqua", 0x00FFFF},    {"magenta", 0xFF00FF}, {"fuchsia", 0xFF00FF}, {"gray", 0x808080},
    {"grey", 0x808080},    {"silver", 0xC0C0C0}, {"maroon", 0x800000},  {"olive", 0x808000},
    {"navy", 0x000080},    {"purple", 0x800080}, {"teal", 0x008080},    {"orange", 0xFFA500},
    {"pink", 0xFFC0CB},    {"brown", 0xA52A2A},  {"gold", 0xFFD700},    {"lightgray", 0xD3D3D3},
    {"darkgray", 0xA9A9A9}, {"whitesmoke", 0xF5F5F5},
};

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHex(const std::string& h, cef_color_t& color) {
  if (h.size() != 3 && h.size() != 6) return false;
  int v[6];
  for (size_t i = 0; i < h.size(); ++i)
    if ((v[i] = Hex(h[i])) < 0) return false;
  if (h.size() == 3) {
    // Multiplying by 17 doubles a digit: 'a' is 10 and gives 170, or 0xAA, so "f80" means the same
    // as "ff8800".
    color = CefColorSetARGB(255, v[0] * 17, v[1] * 17, v[2] * 17);
  } else {
    color = CefColorSetARGB(255, v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
  }
  return true;
}

bool ParseFunction(const std::string& s, cef_color_t& color) {
  bool alpha = s.rfind("rgba(", 0) == 0;
  if (!alpha && s.rfind("rgb(", 0) != 0) return false;
  if (s.back() != ')') return false;
  // Cuts off "rgba(" and ")", 6 characters, or 5 for "rgb(". The check for ')' ensures the text is
  // long enough.
  std::string body = s.substr(alpha ? 5 : 4, s.size() - (alpha ? 6 : 5));
  double parts[4] = {0, 0, 0, 1};
  int n = 0;
  const char* p = body.c_str();
  while (*p) {
    // A fifth number is refused before it could be written past the array.
    if (n == 4) return false;
    char* end = nullptr;
    double d = std::strtod(p, &end);
    if (end == p) return false;
    parts[n++] = d;
    p = end;
    while (*p == ' ') ++p;
    if (*p == ',') {
      ++p;
      while (*p == ' ') ++p;
    } else if (*p) {
      return false;
    }
  }
  if (n != (alpha ? 4 : 3)) return false;
  auto clamp = [](double d, double hi) { return d < 0 ? 0 : d > hi ? hi : d; };
  // Alpha is rounded and the color parts are truncated: "rgba(255,0,0,0.5)" has 127.5 and gives
  // alpha 128. For rgb() the fourth part keeps its default of 1, which is opaque.
  color = CefColorSetARGB(static_cast<int>(std::lround(clamp(parts[3], 1) * 255)),
                          static_cast<int>(clamp(parts[0], 255)), static_cast<int>(clamp(parts[1], 255)),
                          static_cast<int>(clamp(parts[2], 255)));
  return true;
}

}  // namespace

bool cef_parse_csscolor(const CefString& string, bool strict, cef_color_t& color) {
  std::string s;
  for (char c : string.ToString())
    if (!std::isspace(static_cast<unsigned char>(c))) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s.empty()) return false;
  if (s[0] == '#') return ParseHex(s.substr(1), color);
  if (s == "transparent") {
    color = 0;
    return true;
  }
  for (const auto& n : kNamed) {
    if (s == n.name) {
      color = 0xFF000000u | n.rgb;
      return true;
    }
  }
  if (ParseFunction(s, color)) return true;
  // Quirks mode takes hex digits without the '#'.
  return !strict && ParseHex(s, color);
}
