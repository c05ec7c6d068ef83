/*
 * Pairs a name with an argument list for SendProcessMessage to carry.
 */
#pragma once

#include "cef/cef_values.h"

class CefProcessMessage : public CefBase {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);
  bool IsValid() const { return true; }
  bool IsReadOnly() const { return false; }
  CefRefPtr<CefProcessMessage> Copy() const;
  CefString GetName() const { return name_; }
  /* Returns the message's own list, so changes made through it alter this message. */
  CefRefPtr<CefListValue> GetArgumentList() const { return args_; }

 private:
  CefString name_;
  CefRefPtr<CefListValue> args_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
