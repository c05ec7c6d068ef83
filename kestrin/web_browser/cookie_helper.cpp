/*
 * Turns cookie-jar lines into records, looks values up in them, logs them and copies them into the
 * browser's global store. The overloads without a line list take a snapshot from the registered
 * source and pass it to those that do the work. Until a source is registered the snapshot is
 * empty, so lookups return "" and nothing is stored.
 */
#include "web_browser/cookie_helper.h"

#include <glog/logging.h>

#include <mutex>

namespace {

const char kSessionCookieName[] = "tavrin_session";

std::mutex g_source_lock;
std::function<CookieLines()> g_source;

}  // namespace

void SetCookieListSource(std::function<CookieLines()> source) {
  std::lock_guard<std::mutex> g(g_source_lock);
  g_source = std::move(source);
}

CookieLines CookieListSnapshot() {
  std::function<CookieLines()> source;
  {
    // Only the copy is made under the lock; the source runs after its release, so it may itself
    // call SetCookieListSource without a deadlock.
    std::lock_guard<std::mutex> g(g_source_lock);
    source = g_source;
  }
  return source ? source() : CookieLines();
}

cef_time_t FixedCookieExpiry() {
  cef_time_t t;
  t.year = 2200;
  t.month = 4;
  t.day_of_week = 5;
  t.day_of_month = 11;
  return t;
}

CookieRecord ParseCookieLine(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  CookieRecord r;
  if (fields.size() != 7) return r;
  r.domain = fields[0];
  r.path = fields[2];
  r.name = fields[5];
  r.value = fields[6];
  // Marks a line that parsed, since a rejected one leaves this false. The line's own expiry,
  // fields[4], is dropped for the fixed date.
  r.has_expires = true;
  r.expires = FixedCookieExpiry();
  return r;
}

CefCookie MakeBrowserCookie(const std::string& name, const std::string& value, const std::string& domain,
                            const std::string& path) {
  CefCookie c;
  c.name = name;
  c.value = value;
  c.domain = domain;
  c.path = path;
  c.secure = false;
  c.httponly = false;
  c.has_expires = true;
  c.expires = FixedCookieExpiry();
  return c;
}

std::string GetCookieValue(const CookieLines& lines, const std::string& name) {
  for (const auto& line : lines) {
    CookieRecord r = ParseCookieLine(line);
    // has_expires keeps a malformed line, whose name is empty, from matching a search for an empty
    // name. The first match wins.
    if (r.has_expires && r.name == name) return r.value;
  }
  return std::string();
}

std::string GetCookieValue(const std::string& name) { return GetCookieValue(CookieListSnapshot(), name); }

int LogCookieList(const CookieLines& lines) {
  if (lines.empty()) return 0;
  for (const auto& line : lines) {
    CookieRecord r = ParseCookieLine(line);
    LOG(INFO) << "cookie list:--------------------------------";
    size_t chars = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): the two bytes C3 A9 count
    // as one.
    for (char c : r.value)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    LOG(INFO) << r.name << " : " << chars;
    LOG(INFO) << "--------------------------------";
  }
  return static_cast<int>(lines.size());
}

int LogCookieList() { return LogCookieList(CookieListSnapshot()); }

void SetBrowserCookies(const CookieLines& lines, const std::string& domain, const std::string& url) {
  CefRefPtr<CefCookieManager> manager = cef_cookie_manager_get_global_manager(nullptr);
  if (!manager) return;
  for (const auto& line : lines) {
    CookieRecord r = ParseCookieLine(line);
    if (r.name.empty() || r.name == kSessionCookieName) continue;
    // The caller's domain replaces the line's own, while the path is kept.
    manager->SetCookie(url, MakeBrowserCookie(r.name, r.value, domain, r.path), nullptr);
  }
}

void SetBrowserCookies(const std::string& domain, const std::string& url) {
  SetBrowserCookies(CookieListSnapshot(), domain, url);
}
