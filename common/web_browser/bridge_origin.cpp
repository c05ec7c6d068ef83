/*
 * Decides whether a page's URL belongs to a list of permitted origins or local folders. OriginOf
 * reduces a web address to one normal form, both when a list is parsed and when a page is checked,
 * so matching is plain string equality; a file: URL is decoded to a path and matched against
 * folder entries by prefix. Behind the checks stand a process-wide list and one list per browser
 * id, under one mutex. The per-browser check joins copies of both and matches after releasing the
 * lock.
 */
#include "web_browser/bridge_origin.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace client {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file: URL names, "" when it has a host other than
// "localhost", a malformed escape, or a "." or ".." segment.
std::string LocalPathOf(const std::string& url) {
  if (Lower(url.substr(0, 7)) != "file://") return std::string();
  std::string rest = url.substr(7);
  // Cut before decoding, so an encoded "%3F" stays part of the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  // What follows must start with "/": "localhostx/a" leaves "x/a" and is refused.
  if (Lower(rest.substr(0, 9)) == "localhost") rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return std::string();
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::string();
    int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
    // "%00" is refused too, since a NUL would end the path early in C file calls.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::string();
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (path.find('\\') != std::string::npos) return std::string();
  // Segments are checked on the decoded path, so "%2e%2e" counts as ".." and "%2F" as a separator.
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string seg = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg == "." || seg == "..") return std::string();
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

std::mutex g_origins_lock;
// Hold g_origins_lock while using the reference. The vector is never deleted, so it outlasts
// static destruction at exit.
std::vector<std::string>& Origins() {
  static auto* origins = new std::vector<std::string>();
  return *origins;
}
std::map<int, std::vector<std::string>>& BrowserOrigins() {
  static auto* origins = new std::map<int, std::vector<std::string>>();
  return *origins;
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
  // In "[::1]" the last colon has a "]" after it and is part of the address; in "[::1]:8080" it
  // starts a port.
  if (port_sep != std::string::npos && authority.find(']', port_sep) == std::string::npos) {
    std::string port = authority.substr(port_sep + 1);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443") || port.empty())
      authority = authority.substr(0, port_sep);
  }
  return scheme + "://" + authority;
}

std::vector<std::string> ParseOriginList(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = 0;
  // "<=" lets an empty last item through once; it has no origin and is dropped.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string item = Trim(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    std::string origin = OriginOf(item);
    if (!origin.empty() && std::find(out.begin(), out.end(), origin) == out.end()) out.push_back(origin);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::string LocalFolderUrl(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return std::string();
  // The closing slash keeps the prefix match to whole folder names: "/opt/app/" does not match
  // "/opt/app2/x".
  return "file://" + folder + (folder.back() == '/' ? "" : "/");
}

bool IsOriginListed(const std::string& url, const std::vector<std::string>& origins) {
  // Five characters are tested, not seven, so "file:/x" is refused here and never treated as a web
  // origin.
  if (Lower(url.substr(0, 5)) == "file:") {
    std::string path = LocalPathOf(url);
    if (path.empty()) return false;
    for (const std::string& entry : origins) {
      if (entry.compare(0, 7, "file://") != 0) continue;
      const std::string folder = entry.substr(7);
      // Strictly longer: the folder itself is not a page in it.
      if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) return true;
    }
    return false;
  }
  std::string origin = OriginOf(url);
  if (origin.empty()) return false;
  return std::find(origins.begin(), origins.end(), origin) != origins.end();
}

void SetBridgeOrigins(std::vector<std::string> origins) {
  std::lock_guard<std::mutex> g(g_origins_lock);
  Origins() = std::move(origins);
}

std::vector<std::string> BridgeOrigins() {
  std::lock_guard<std::mutex> g(g_origins_lock);
  return Origins();
}

bool IsBridgeOriginAllowed(const std::string& url) { return IsOriginListed(url, BridgeOrigins()); }

std::string WebOriginOf(const std::string& url) {
  std::string origin = OriginOf(url);
  if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) return std::string();
  return origin;
}

void AllowBridgeOrigin(int browser_id, const std::string& origin) {
  std::string o = WebOriginOf(origin);
  if (o.empty()) return;
  std::lock_guard<std::mutex> g(g_origins_lock);
  std::vector<std::string>& list = BrowserOrigins()[browser_id];
  // Allowing the same origin again leaves the list unchanged.
  if (std::find(list.begin(), list.end(), o) == list.end()) list.push_back(o);
}

void ForgetBridgeOrigins(int browser_id) {
  std::lock_guard<std::mutex> g(g_origins_lock);
  BrowserOrigins().erase(browser_id);
}

bool IsBridgeOriginAllowed(const std::string& url, int browser_id) {
  // Taken before the lock below: BridgeOrigins locks the same mutex, which is not recursive.
  std::vector<std::string> list = BridgeOrigins();
  {
    std::lock_guard<std::mutex> g(g_origins_lock);
    // find, not [], so that asking about an unknown browser adds no entry.
    auto it = BrowserOrigins().find(browser_id);
    if (it != BrowserOrigins().end()) list.insert(list.end(), it->second.begin(), it->second.end());
  }
  return IsOriginListed(url, list);
}

}  // namespace client
