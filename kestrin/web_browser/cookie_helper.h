// The login reply's cookies, from the request layer's cookie list (one
// cookie-jar line each), for the login window and the browser's store.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cef/cef_cookie.h"

struct CookieRecord {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool has_expires = false;
  cef_time_t expires;
};

using CookieLines = std::vector<std::string>;

// The request layer hands over its list through this (a copy per call, so
// no reader holds the list while a login reply refills it).
void SetCookieListSource(std::function<CookieLines()> source);
CookieLines CookieListSnapshot();

// Seven tab-separated fields: domain, subdomains flag, path, secure flag,
// expiry, name, value. Any other count gives an empty record.
CookieRecord ParseCookieLine(const std::string& line);
// 11 April 2200, 00:00:00 UTC: every cookie the program puts into the
// browser lives until then.
cef_time_t FixedCookieExpiry();
// The browser cookie form: not secure, not HTTP-only, the fixed expiry.
CefCookie MakeBrowserCookie(const std::string& name, const std::string& value, const std::string& domain,
                            const std::string& path);

std::string GetCookieValue(const std::string& name);
std::string GetCookieValue(const CookieLines& lines, const std::string& name);
// Names and value lengths only, never a value. Returns the line count.
int LogCookieList();
int LogCookieList(const CookieLines& lines);
// Copies every cookie but the session cookie into the global store.
void SetBrowserCookies(const std::string& domain, const std::string& url);
void SetBrowserCookies(const CookieLines& lines, const std::string& domain, const std::string& url);
