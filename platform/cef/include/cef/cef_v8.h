// Script values of the renderer, over JavaScriptCore. Only valid in the
// renderer (the web-process extension), on its main thread.
#pragma once

#include <vector>

#include "cef/cef_base.h"

class CefBrowser;
class CefFrame;
class CefV8Value;
class CefV8Exception;
class CefV8StackTrace;

using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

// The values are separate bits and combine with |: read-only and hidden from enumeration is 1 | 2
// = 3, cast back to PropertyAttribute for SetValue.
enum cef_v8_propertyattribute_t {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};
using PropertyAttribute = cef_v8_propertyattribute_t;

enum cef_v8_accesscontrol_t { V8_ACCESS_CONTROL_DEFAULT = 0 };
using AccessControl = cef_v8_accesscontrol_t;

// The script environment of a frame. Code outside a handler call makes a context current with
// Enter, works with values, and leaves with a matching Exit; without the Exit this context would
// stay current for whatever runs next.
class CefV8Context : public CefBase {
 public:
  // The context entered last, or the one whose script is calling into a
  // handler right now.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // The outcome comes back through the reference arguments: retval for a script that ran to its
  // end, exception for one that threw. The return value tells the two apart.
  virtual bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) = 0;
};

// CreateFunction ties a handler to a script function. Execute gets the function's name, so one
// handler can serve several functions; it puts its answer in retval or an error text in exception,
// and returns false for a call it did not handle.
class CefV8Handler : public CefBase {
 public:
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

// Given to CreateObject, an accessor answers reads and writes of the object's properties in code,
// in place of stored values.
class CefV8Accessor : public CefBase {
 public:
  virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

class CefV8Exception : public CefBase {
 public:
  virtual CefString GetMessage() = 0;
  virtual int GetLineNumber() = 0;
};

class CefV8StackTrace : public CefBase {
 public:
  virtual int GetFrameCount() = 0;
};

class CefV8Value : public CefBase {
 public:
  // All of these need a current context; they return none without one.
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor);
  static CefRefPtr<CefV8Value> CreateArray(int length);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;
  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;
  virtual bool HasValue(const CefString& key) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;
  virtual int GetArrayLength() = 0;
  virtual CefString GetFunctionName() = 0;
  // An exception thrown by a function called from here is kept on the function's value: test for
  // it after the call, read it with GetException and clear it before going on.
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
  // A none object calls with the global object as receiver.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) = 0;
  // Runs the function in the given context, where ExecuteFunction uses the current one. A callback
  // kept for later needs this form, since no context may be current when it is called.
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList& arguments) = 0;
};
