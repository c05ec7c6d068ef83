/*
 * Holds the status, MIME type and headers of one response as plain values, with no lock of its
 * own. Setters store what they are given unchecked; the status stays 0 until one is set, and
 * SetHeaderMap replaces the whole map without merging.
 */
#pragma once

#include <map>

#include "cef/cef_base.h"

class CefResponse : public CefBase {
 public:
  using HeaderMap = std::multimap<CefString, CefString>;
  static CefRefPtr<CefResponse> Create();
  bool IsReadOnly() const { return false; }
  int GetStatus() const { return status_; }
  void SetStatus(int status) { status_ = status; }
  CefString GetStatusText() const { return status_text_; }
  void SetStatusText(const CefString& text) { status_text_ = text; }
  CefString GetMimeType() const { return mime_type_; }
  void SetMimeType(const CefString& mime_type) { mime_type_ = mime_type; }
  CefString GetHeader(const CefString& name) const;
  void GetHeaderMap(HeaderMap& headers) const { headers = headers_; }
  void SetHeaderMap(const HeaderMap& headers) { headers_ = headers; }

 private:
  int status_ = 0;
  CefString status_text_;
  CefString mime_type_;
  HeaderMap headers_;
  IMPLEMENT_REFCOUNTING(CefResponse);
};
