/*
 * Puts the CEF V8 interface on top of JavaScriptCore. Contexts and values are reference-counted
 * wrappers round a JSCContext or JSCValue, and the Wrap and Unwrap helpers cross between the two
 * sides. A registry finds the wrapper of a known context, and a stack of entered contexts decides
 * where the static Create functions make their values, so a context must be entered first. Calls
 * into script go through Eval or ExecuteFunctionWithContext, which turn a script exception into a
 * CefV8Exception; calls from script arrive in CallHandler. The registry and the stack are
 * process-wide and not locked, so their use belongs on one thread.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "renderer.h"

namespace cef_internal {
namespace {

class V8ContextImpl;
// The map is allocated once and not deleted, so no static destructor releases JavaScriptCore
// objects while the process exits. The stack below is kept the same way.
std::map<JSCContext*, CefRefPtr<V8ContextImpl>>& Registry() {
  static auto* m = new std::map<JSCContext*, CefRefPtr<V8ContextImpl>>();
  return *m;
}
std::vector<CefRefPtr<CefV8Context>>& Stack() {
  static auto* s = new std::vector<CefRefPtr<CefV8Context>>();
  return *s;
}

// Holds its own reference to the JSCContext from constructor to destructor, so the pointer from
// UnwrapContext is good as long as this wrapper lives. Unregistering only marks the wrapper
// invalid; whoever still holds it keeps the JSCContext alive.
class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(JSCContext* ctx, CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f)
      : ctx_(JSC_CONTEXT(g_object_ref(ctx))), browser_(b), frame_(f) {}
  ~V8ContextImpl() override { g_object_unref(ctx_); }
  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override {
    PushContext(this);
    return true;
  }
  bool Exit() override {
    // Contexts leave in the reverse order of entering. With A entered and then B, A's Exit returns
    // false and leaves the stack alone until B has left.
    if (Stack().empty() || Stack().back().get() != this) return false;
    PopContext();
    return true;
  }
  // Compares the JSCContext and not the wrapper, because ContextFor makes a fresh wrapper on each
  // call for an unregistered context.
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that && UnwrapContext(that) == ctx_; }
  bool Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) override;
  JSCContext* ctx() { return ctx_; }
  void Invalidate() { valid_ = false; }

 private:
  JSCContext* ctx_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

class V8ExceptionImpl : public CefV8Exception {
 public:
  // Copies the text and the line out of the exception, since callers clear it from the context
  // right afterwards. A null message becomes empty text, as std::string cannot be built from null.
  explicit V8ExceptionImpl(JSCException* e)
      : message_(jsc_exception_get_message(e) ? jsc_exception_get_message(e) : ""),
        line_(static_cast<int>(jsc_exception_get_line_number(e))) {}
  CefString GetMessage() override { return message_; }
  int GetLineNumber() override { return line_; }

 private:
  std::string message_;
  int line_;
  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

// Owns one reference to the JSCValue and gives it back in the destructor. The context reference
// serves as the default for calls and is handed on to values read out of this one; exception_
// belongs to this wrapper and holds the failure of its last call only.
class V8ValueImpl : public CefV8Value {
 public:
  V8ValueImpl(JSCValue* v, CefRefPtr<CefV8Context> ctx) : v_(v), ctx_(ctx) {}
  ~V8ValueImpl() override { g_object_unref(v_); }
  JSCValue* value() { return v_; }

  bool IsValid() override { return true; }
  bool IsUndefined() override { return jsc_value_is_undefined(v_); }
  bool IsNull() override { return jsc_value_is_null(v_); }
  bool IsBool() override { return jsc_value_is_boolean(v_); }
  bool IsInt() override {
    if (!jsc_value_is_number(v_)) return false;
    double d = jsc_value_to_double(v_);
    // Script has one number type, so the kind is judged by value: 3.0 is both int and uint, -1 is
    // int only, 4294967295 is uint only, and 2.5, NaN and infinity are neither. IsDouble holds for
    // every number.
    return std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0;
  }
  bool IsUInt() override {
    if (!jsc_value_is_number(v_)) return false;
    double d = jsc_value_to_double(v_);
    return std::isfinite(d) && d == std::floor(d) && d >= 0 && d <= 4294967295.0;
  }
  bool IsDouble() override { return jsc_value_is_number(v_); }
  bool IsString() override { return jsc_value_is_string(v_); }
  bool IsObject() override { return jsc_value_is_object(v_); }
  bool IsArray() override { return jsc_value_is_array(v_); }
  bool IsFunction() override { return jsc_value_is_function(v_); }
  bool IsSame(CefRefPtr<CefV8Value> that) override {
    JSCValue* o = UnwrapValue(that);
    if (!o) return false;
    // The same JSCValue needs no script call. Anything else is compared with script's ===, so two
    // wrappers of one object match, while 1 and "1" do not.
    if (o == v_) return true;
    JSCContext* c = jsc_value_get_context(v_);
    JSCValue* eq = jsc_context_evaluate(c, "(function(a,b){return a===b;})", -1);
    // G_TYPE_NONE ends the list of type and value pairs; without it the call would read past its
    // arguments.
    JSCValue* r = jsc_value_function_call(eq, JSC_TYPE_VALUE, v_, JSC_TYPE_VALUE, o, G_TYPE_NONE);
    bool same = r && jsc_value_to_boolean(r);
    if (r) g_object_unref(r);
    g_object_unref(eq);
    return same;
  }
  bool GetBoolValue() override { return jsc_value_to_boolean(v_); }
  int32_t GetIntValue() override { return jsc_value_to_int32(v_); }
  uint32_t GetUIntValue() override { return static_cast<uint32_t>(jsc_value_to_double(v_)); }
  double GetDoubleValue() override { return jsc_value_to_double(v_); }
  CefString GetStringValue() override {
    if (!jsc_value_is_string(v_)) return CefString();
    gchar* s = jsc_value_to_string(v_);
    CefString out(s ? s : "");
    g_free(s);
    return out;
  }
  bool HasValue(const CefString& key) override {
    return jsc_value_is_object(v_) && jsc_value_object_has_property(v_, key.c_str());
  }
  bool DeleteValue(const CefString& key) override {
    return jsc_value_is_object(v_) && jsc_value_object_delete_property(v_, key.c_str());
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!jsc_value_is_object(v_)) return nullptr;
    // The getter returns a reference of its own, which WrapValue takes over, so nothing is
    // released here. A missing property comes back as a wrapped undefined; null means this value
    // is no object.
    return WrapValue(jsc_value_object_get_property(v_, key.c_str()), ctx_);
  }
  CefRefPtr<CefV8Value> GetValue(int index) override {
    if (!jsc_value_is_object(v_) || index < 0) return nullptr;
    return WrapValue(jsc_value_object_get_property_at_index(v_, static_cast<guint>(index)), ctx_);
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) override {
    JSCValue* v = UnwrapValue(value);
    if (!jsc_value_is_object(v_) || !v) return false;
    int flags = 0;
    // The two flag sets are opposites: CEF names what is forbidden, JavaScriptCore what is
    // allowed. With READONLY alone the property becomes enumerable and configurable but not
    // writable; with no attribute it gets all three flags.
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) flags |= JSC_VALUE_PROPERTY_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)) flags |= JSC_VALUE_PROPERTY_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) flags |= JSC_VALUE_PROPERTY_CONFIGURABLE;
    jsc_value_object_define_property_data(v_, key.c_str(), static_cast<JSCValuePropertyFlags>(flags), v);
    return true;
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    JSCValue* v = UnwrapValue(value);
    if (!jsc_value_is_object(v_) || !v || index < 0) return false;
    jsc_value_object_set_property_at_index(v_, static_cast<guint>(index), v);
    return true;
  }
  bool GetKeys(std::vector<CefString>& keys) override {
    keys.clear();
    if (!jsc_value_is_object(v_)) return false;
    gchar** names = jsc_value_object_enumerate_properties(v_);
    // The name array may be null when there is nothing to enumerate, so the pointer is tested
    // before its first entry; g_strfreev accepts null as well.
    for (gchar** p = names; p && *p; ++p) keys.push_back(*p);
    g_strfreev(names);
    return true;
  }
  int GetArrayLength() override {
    if (!jsc_value_is_array(v_)) return 0;
    JSCValue* len = jsc_value_object_get_property(v_, "length");
    int n = jsc_value_to_int32(len);
    g_object_unref(len);
    return n;
  }
  CefString GetFunctionName() override {
    if (!jsc_value_is_function(v_)) return CefString();
    JSCValue* n = jsc_value_object_get_property(v_, "name");
    gchar* s = jsc_value_to_string(n);
    CefString out(s ? s : "");
    g_free(s);
    g_object_unref(n);
    return out;
  }
  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return ExecuteFunctionWithContext(ctx_, object, arguments);
  }
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override {
    if (!jsc_value_is_function(v_)) return nullptr;
    JSCContext* c = jsc_value_get_context(v_);
    std::vector<JSCValue*> args;
    std::vector<JSCValue*> owned;
    // A receiver goes in front of the arguments because the call is then made through the
    // function's own "call" method: receiver o with 1 and 2 runs f.call(o, 1, 2). Without a
    // receiver the list is just 1 and 2.
    JSCValue* receiver = UnwrapValue(object);
    if (receiver) args.push_back(receiver);
    for (const auto& a : arguments) {
      JSCValue* v = UnwrapValue(a);
      if (!v) owned.push_back(v = jsc_value_new_undefined(c));
      args.push_back(v);
    }
    exception_ = nullptr;
    // An exception left by earlier script would otherwise be taken for a failure of this call.
    jsc_context_clear_exception(c);
    if (context) PushContext(context);
    JSCValue* result = receiver
                           ? jsc_value_object_invoke_methodv(v_, "call", static_cast<guint>(args.size()), args.data())
                           : jsc_value_function_callv(v_, static_cast<guint>(args.size()), args.data());
    // Pops under the same condition as the push, and before the exception is looked at, so a
    // failed call leaves the stack balanced too.
    if (context) PopContext();
    for (JSCValue* o : owned) g_object_unref(o);
    if (JSCException* e = jsc_context_get_exception(c)) {
      exception_ = new V8ExceptionImpl(e);
      jsc_context_clear_exception(c);
      if (result) g_object_unref(result);
      return nullptr;
    }
    return result ? WrapValue(result, context ? context : ctx_) : nullptr;
  }

 private:
  JSCValue* v_;
  CefRefPtr<CefV8Context> ctx_;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

CefRefPtr<CefV8Value> V8ContextImpl::GetGlobal() { return WrapValue(jsc_context_get_global_object(ctx_), this); }

bool V8ContextImpl::Eval(const CefString& code, CefRefPtr<CefV8Value>& retval, CefRefPtr<CefV8Exception>& exception) {
  // Starts from a clean state, so an exception found after the evaluation comes from this code. On
  // failure retval is left untouched, on success exception is.
  jsc_context_clear_exception(ctx_);
  JSCValue* r = jsc_context_evaluate(ctx_, code.c_str(), static_cast<gssize>(code.length()));
  if (JSCException* e = jsc_context_get_exception(ctx_)) {
    exception = new V8ExceptionImpl(e);
    jsc_context_clear_exception(ctx_);
    if (r) g_object_unref(r);
    return false;
  }
  retval = r ? WrapValue(r, this) : nullptr;
  return true;
}

JSCContext* Current() {
  if (Stack().empty()) return nullptr;
  return UnwrapContext(Stack().back());
}

struct FunctionData {
  JSCContext* ctx;  // not owned: the function lives inside it
  std::string name;
  CefRefPtr<CefV8Handler> handler;
};

// Entry point for script calling a native function. It makes the function's own context current
// while the handler runs, so the handler can create values, then turns the outcome into a script
// value or a thrown error.
JSCValue* CallHandler(GPtrArray* args, gpointer user_data) {
  auto* fd = static_cast<FunctionData*>(user_data);
  CefRefPtr<CefV8Context> ctx = ContextFor(fd->ctx);
  PushContext(ctx);
  CefV8ValueList list;
  // The array keeps its own references, so each argument gets an extra one for the wrapper to
  // release.
  for (guint i = 0; args && i < args->len; ++i)
    list.push_back(WrapValue(JSC_VALUE(g_object_ref(g_ptr_array_index(args, i))), ctx));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  CefRefPtr<CefV8Value> receiver = ctx->GetGlobal();
  bool handled = fd->handler->Execute(fd->name, receiver, list, retval, exception);
  PopContext();
  // Exception text counts only when the handler reports the call as handled. An unhandled call, or
  // a handled one without a return value, gives undefined.
  if (handled && !exception.empty()) {
    jsc_context_throw(fd->ctx, exception.c_str());
    return jsc_value_new_undefined(fd->ctx);
  }
  JSCValue* out = handled ? UnwrapValue(retval) : nullptr;
  // The wrapper in retval drops its reference when this function returns, so the result needs one
  // more to hand to JavaScriptCore.
  return out ? JSC_VALUE(g_object_ref(out)) : jsc_value_new_undefined(fd->ctx);
}

}  // namespace

// An unregistered context gets a new wrapper without browser or frame, and that wrapper is not
// added to the registry.
CefRefPtr<CefV8Context> ContextFor(JSCContext* ctx) {
  auto it = Registry().find(ctx);
  if (it != Registry().end()) return it->second.get();
  return new V8ContextImpl(ctx, nullptr, nullptr);
}

// The stored wrapper holds a reference to the JSCContext, so its address cannot be reused for
// another context while it serves as a key. The entry stays until UnregisterContext.
CefRefPtr<CefV8Context> RegisterContext(JSCContext* ctx, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  CefRefPtr<V8ContextImpl> c = new V8ContextImpl(ctx, browser, frame);
  Registry()[ctx] = c;
  return c.get();
}

void UnregisterContext(JSCContext* ctx) {
  auto it = Registry().find(ctx);
  if (it == Registry().end()) return;
  // Invalidated before the erase, which may drop the last reference and delete the wrapper.
  it->second->Invalidate();
  Registry().erase(it);
}

// Takes over the caller's reference and does not add one: pass a newly returned value as it is,
// but call g_object_ref on a borrowed one first.
CefRefPtr<CefV8Value> WrapValue(JSCValue* value, CefRefPtr<CefV8Context> ctx) {
  if (!value) return nullptr;
  return new V8ValueImpl(value, ctx);
}

// The cast holds only for values made by WrapValue. The result is borrowed and lives no longer
// than its wrapper.
JSCValue* UnwrapValue(CefRefPtr<CefV8Value> value) {
  return value ? static_cast<V8ValueImpl*>(value.get())->value() : nullptr;
}

JSCContext* UnwrapContext(CefRefPtr<CefV8Context> ctx) {
  return ctx ? static_cast<V8ContextImpl*>(ctx.get())->ctx() : nullptr;
}

void PushContext(CefRefPtr<CefV8Context> ctx) { Stack().push_back(ctx); }
void PopContext() {
  if (!Stack().empty()) Stack().pop_back();
}

}  // namespace cef_internal

using namespace cef_internal;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return Stack().empty() ? nullptr : Stack().back(); }
// One stack serves both notions, so the entered context and the current one are the same.
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }
bool CefV8Context::InContext() { return !Stack().empty(); }

namespace {
// Shared by the constructors that need nothing but a context. Like the other Create functions it
// returns null when no context is entered.
CefRefPtr<CefV8Value> Make(JSCValue* (*fn)(JSCContext*)) {
  JSCContext* c = Current();
  return c ? WrapValue(fn(c), CefV8Context::GetCurrentContext()) : nullptr;
}
}  // namespace

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return Make(jsc_value_new_undefined); }
CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return Make(jsc_value_new_null); }
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  JSCContext* c = Current();
  return c ? WrapValue(jsc_value_new_boolean(c, value), CefV8Context::GetCurrentContext()) : nullptr;
}
// A double holds every 32-bit integer exactly, so nothing is lost on the way, and IsInt or IsUInt
// still recognises the value by its range.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) { return CreateDouble(value); }
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) { return CreateDouble(value); }
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  JSCContext* c = Current();
  return c ? WrapValue(jsc_value_new_number(c, value), CefV8Context::GetCurrentContext()) : nullptr;
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  JSCContext* c = Current();
  if (!c) return nullptr;
  // Passes the length along with the bytes, so a zero byte inside the text does not end the
  // string.
  GBytes* bytes = g_bytes_new(value.c_str(), value.length());
  JSCValue* v = jsc_value_new_string_from_bytes(c, bytes);
  g_bytes_unref(bytes);
  return WrapValue(v, CefV8Context::GetCurrentContext());
}
CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor>) {
  JSCContext* c = Current();
  return c ? WrapValue(jsc_value_new_object(c, nullptr, nullptr), CefV8Context::GetCurrentContext()) : nullptr;
}
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  JSCContext* c = Current();
  if (!c) return nullptr;
  JSCValue* a = jsc_value_new_array(c, G_TYPE_NONE);
  // Setting "length" gives the array its size without filling it: for 3, GetArrayLength reports 3
  // and no element has been set. Zero or a negative length gives an empty array.
  if (length > 0) {
    JSCValue* n = jsc_value_new_number(c, length);
    jsc_value_object_set_property(a, "length", n);
    g_object_unref(n);
  }
  return WrapValue(a, CefV8Context::GetCurrentContext());
}
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  JSCContext* c = Current();
  if (!c || !handler) return nullptr;
  // The function owns this data; the destroy callback deletes it, and with it the handler
  // reference, once JavaScriptCore lets the function go.
  auto* fd = new FunctionData{c, name.ToString(), handler};
  JSCValue* f = jsc_value_new_function_variadic(
      c, name.c_str(), G_CALLBACK(CallHandler), fd, [](gpointer d) { delete static_cast<FunctionData*>(d); },
      JSC_TYPE_VALUE);
  return WrapValue(f, CefV8Context::GetCurrentContext());
}
