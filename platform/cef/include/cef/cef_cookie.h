// The global cookie store, kept by WebKit in the cache folder.
#pragma once

#include <vector>

#include "cef/cef_callback.h"

struct CefCookie {
  CefString name;
  CefString value;
  CefString domain;
  CefString path;
  bool secure = false;
  bool httponly = false;
  cef_time_t creation;
  cef_time_t last_access;
  bool has_expires = false;
  cef_time_t expires;
};

class CefCookieVisitor : public CefBase {
 public:
  // Runs on the UI thread; setting delete_cookie removes the cookie.
  virtual bool Visit(const CefCookie& cookie, int count, int total, bool& delete_cookie) = 0;
};

class CefSetCookieCallback : public CefBase {
 public:
  virtual void OnComplete(bool success) = 0;
};

class CefDeleteCookiesCallback : public CefBase {
 public:
  virtual void OnComplete(int num_deleted) = 0;
};

class CefCookieManager : public CefBase {
 public:
  // None before cef_initialize or after cef_shutdown.
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback);

  virtual void SetSupportedSchemes(const std::vector<CefString>& schemes,
                                   CefRefPtr<CefCompletionCallback> callback) = 0;
  virtual bool VisitAllCookies(CefRefPtr<CefCookieVisitor> visitor) = 0;
  virtual bool VisitUrlCookies(const CefString& url, bool include_http_only, CefRefPtr<CefCookieVisitor> visitor) = 0;
  // Asynchronous. A cookie whose domain does not fit the URL's host is
  // refused (success false).
  virtual bool SetCookie(const CefString& url, const CefCookie& cookie, CefRefPtr<CefSetCookieCallback> callback) = 0;
  // Empty URL and name: every cookie. A URL alone: the cookies sent to it;
  // with a name, only those of that name.
  virtual bool DeleteCookies(const CefString& url, const CefString& cookie_name,
                             CefRefPtr<CefDeleteCookiesCallback> callback) = 0;
  virtual bool FlushStore(CefRefPtr<CefCompletionCallback> callback) = 0;
};

CefRefPtr<CefCookieManager> cef_cookie_manager_get_global_manager(CefRefPtr<CefCompletionCallback> callback);
