/*
 * Reduces a URL to its origin and compares that with the origins named in an environment variable.
 * Both sides go through OriginOf, so letter case, a default port, a path or a login part cannot
 * make equal origins differ. An empty origin means there is none and is refused before the list is
 * read. No state is kept between calls.
 */
#include "web_browser/bridge_origin.h"

#include <cctype>
#include <cstdlib>

namespace client {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t/");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string OriginOf(const std::string& url) {
  size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return std::string();
  std::string scheme = Lower(url.substr(0, colon));
  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // User names and passwords never make an origin.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  authority = Lower(authority);
  if (authority.empty()) return std::string();
  size_t port_sep = authority.rfind(':');
  // A colon inside an IPv6 literal is no port separator: in "[::1]" a bracket follows the last
  // colon and nothing is cut, while "[::1]:80" under http loses its ":80".
  if (port_sep != std::string::npos && authority.find(']', port_sep) == std::string::npos) {
    std::string port = authority.substr(port_sep + 1);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443") || port.empty())
      authority = authority.substr(0, port_sep);
  }
  return scheme + "://" + authority;
}

bool IsBridgeOriginAllowed(const std::string& url) {
  if (Lower(url.substr(0, 5)) == "file:") return true;
  std::string origin = OriginOf(url);
  if (origin.empty()) return false;
  const char* list = std::getenv("KESTRIN_SERVICE_ORIGINS");
  if (!list) return false;
  std::string all = list;
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t comma = all.find(',', pos);
    std::string item = Trim(all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (!item.empty() && OriginOf(item.find("://") == std::string::npos ? item : item + "/") == origin) return true;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return false;
}

}  // namespace client
