#pragma once

#include "cef/cef_base.h"

class CefBrowser;
class CefV8Context;

class CefFrame : public CefBase {
 public:
  virtual bool IsValid() = 0;
  virtual bool IsMain() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual CefString GetURL() = 0;
  virtual CefString GetName() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual void LoadURL(const CefString& url) = 0;
  // Shows `string` as the page at `url` (which is not fetched).
  virtual void LoadString(const CefString& string, const CefString& url) = 0;
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) = 0;
  // Renderer only; none in the browser process.
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
};
