/*
 * Holds the address, method and headers of one request as plain values: a setter replaces what is
 * stored and a getter gives out a copy, so headers are changed by GetHeaderMap, an edit, and
 * SetHeaderMap.
 */
#pragma once

#include <map>

#include "cef/cef_base.h"

class CefRequest : public CefBase {
 public:
  using HeaderMap = std::multimap<CefString, CefString>;
  static CefRefPtr<CefRequest> Create();
  bool IsReadOnly() const { return false; }
  CefString GetURL() const { return url_; }
  void SetURL(const CefString& url) { url_ = url; }
  CefString GetMethod() const { return method_; }
  void SetMethod(const CefString& method) { method_ = method; }
  void GetHeaderMap(HeaderMap& headers) const { headers = headers_; }
  void SetHeaderMap(const HeaderMap& headers) { headers_ = headers; }

 private:
  CefString url_;
  CefString method_ = "GET";
  HeaderMap headers_;
  IMPLEMENT_REFCOUNTING(CefRequest);
};
