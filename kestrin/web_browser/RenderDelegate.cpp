/*
 * Runs in the renderer process and carries calls both ways between page scripts and the host.
 * OnContextCreated puts a `jvs` object on the global of a new script context; its functions all
 * end in V8Handler::Execute, which checks the frame's origin and then either stores a page
 * callback or sends the call on as a process message. The other way, OnProcessMessageReceived
 * finds the stored callback by message name and browser id and runs it in the context it came
 * from. The callback table links both directions, so OnContextReleased must clear the entries of a
 * context that goes.
 */
#include "web_browser/RenderDelegate.h"

#include "web_browser/bridge_origin.h"

namespace client {
namespace {

// Each name becomes a function of `jvs`, and one handler serves them all by name. Apart from
// setMessageCallback, a name added here reaches the browser process as a message of that name.
const char* const kFunctionsBeforeUrl[] = {
    "setMessageCallback", "openUrlBrowser", "openUrl",  "reload",   "startClass",      "startReplay", "closeDialog",
    "newDialog",          "timetables",     "correct",  "comment",  "newDialog2",      "commonDialog", "minimize",
    "maximize",           "restore",        "drag",     "close",    "newPopupBrowser", "newDialog3",
};
const char* const kFunctionsAfterUrl[] = {"notify", "log", "sendMessage"};

CefRefPtr<CefV8Value> OrNull(CefRefPtr<CefV8Value> v) { return v ? v : CefV8Value::CreateNull(); }

// Serves both containers: the key is an index for a list and a string for a dictionary. Nested
// containers recurse through the two functions below, so a list inside a dictionary keeps its
// shape. A failed creation comes back as a null pointer, which callers turn into a script null
// with OrNull.
template <class C, class K>
CefRefPtr<CefV8Value> ToScript(const C& c, const K& key) {
  switch (c->GetType(key)) {
    case VTYPE_NULL:
      return CefV8Value::CreateNull();
    case VTYPE_BOOL:
      return CefV8Value::CreateBool(c->GetBool(key));
    case VTYPE_INT:
      return CefV8Value::CreateInt(c->GetInt(key));
    case VTYPE_DOUBLE:
      return CefV8Value::CreateDouble(c->GetDouble(key));
    case VTYPE_STRING:
      return CefV8Value::CreateString(c->GetString(key));
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefV8Value> o = CefV8Value::CreateObject(nullptr);
      if (o) DictionaryToScriptObject(c->GetDictionary(key), o);
      return o;
    }
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> inner = c->GetList(key);
      CefRefPtr<CefV8Value> a = CefV8Value::CreateArray(static_cast<int>(inner->GetSize()));
      if (a) ListToScriptArray(inner, a);
      return a;
    }
    // Binary values, and other types without a case, become null rather than being left out, so
    // the items after them keep their index.
    default:
      return CefV8Value::CreateNull();
  }
}

}  // namespace

std::map<PageCallbackKey, PageCallbackValue>& PageCallbackTable() {
  // Allocated once and not freed: a plain static map would release its V8 references during
  // process exit, when the engine may already be gone.
  static auto* table = new std::map<PageCallbackKey, PageCallbackValue>();
  return *table;
}

void ListToScriptArray(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Value> array) {
  int size = static_cast<int>(list->GetSize());
  for (int i = 0; i < size; ++i) array->SetValue(i, OrNull(ToScript(list, static_cast<size_t>(i))));
}

void DictionaryToScriptObject(CefRefPtr<CefDictionaryValue> dict, CefRefPtr<CefV8Value> object) {
  CefDictionaryValue::KeyList keys;
  dict->GetKeys(keys);
  for (const auto& k : keys) object->SetValue(k, OrNull(ToScript(dict, k)), V8_PROPERTY_ATTRIBUTE_NONE);
}

void RenderDelegate::OnRenderThreadCreated(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefListValue> extra_info) {
  std::vector<std::string> origins;
  // A missing or differently typed entry 0 leaves `origins` empty, and list items that are not
  // strings are skipped.
  if (extra_info && extra_info->GetType(0) == VTYPE_LIST) {
    CefRefPtr<CefListValue> list = extra_info->GetList(0);
    for (size_t i = 0; i < list->GetSize(); ++i)
      if (list->GetType(i) == VTYPE_STRING) origins.push_back(list->GetString(i).ToString());
  }
  SetBridgeOrigins(std::move(origins));
}

void RenderDelegate::OnContextCreated(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  CefRefPtr<CefV8Handler> handler = new V8Handler();
  CefRefPtr<CefV8Accessor> accessor = new Accessor();
  CefRefPtr<CefV8Value> jvs = CefV8Value::CreateObject(accessor);
  if (!global || !jvs) return;
  for (const char* name : kFunctionsBeforeUrl)
    jvs->SetValue(name, CefV8Value::CreateFunction(name, handler), V8_PROPERTY_ATTRIBUTE_READONLY);
  // The frame's URL at the moment the context is made; it does not follow later address changes
  // within the same document. Scripts list properties in the order they were set, so it shows up
  // between the two groups of functions.
  jvs->SetValue("testurl", CefV8Value::CreateString(frame->GetURL()), V8_PROPERTY_ATTRIBUTE_READONLY);
  for (const char* name : kFunctionsAfterUrl)
    jvs->SetValue(name, CefV8Value::CreateFunction(name, handler), V8_PROPERTY_ATTRIBUTE_READONLY);
  global->SetValue("jvs", jvs, V8_PROPERTY_ATTRIBUTE_NONE);
}

void RenderDelegate::OnContextReleased(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                       CefRefPtr<CefV8Context> context) {
  auto& table = PageCallbackTable();
  for (auto it = table.begin(); it != table.end();) {
    // IsSame compares the V8 contexts themselves, since two wrapper objects can stand for the same
    // one. An entry left behind would keep the released context referenced, and a later message
    // would still run its function.
    if (it->second.first->IsSame(context)) {
      it = table.erase(it);
    } else {
      ++it;
    }
  }
}

void RenderDelegate::OnBrowserDestroyed(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser> browser) {
  if (browser) ForgetBridgeOrigins(browser->GetIdentifier());
}

bool RenderDelegate::OnProcessMessageReceived(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser> browser,
                                              CefProcessId, CefRefPtr<CefProcessMessage> message) {
  // Only the browser process talks to the renderer: a page cannot send this.
  if (message->GetName().ToString() == kAllowBridgeOriginMessage) {
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (args && args->GetSize() > 0 && args->GetType(0) == VTYPE_STRING)
      AllowBridgeOrigin(browser->GetIdentifier(), args->GetString(0).ToString());
    return true;
  }
  auto& table = PageCallbackTable();
  if (table.empty()) return false;
  auto it = table.find(PageCallbackKey(message->GetName().ToString(), browser->GetIdentifier()));
  if (it == table.end()) return false;
  // The callback may take itself out of the table while it runs.
  CefRefPtr<CefV8Context> context = it->second.first;
  CefRefPtr<CefV8Value> callback = it->second.second;
  // V8 values can be made and functions called only inside a context, so each path from here has
  // to reach the Exit below.
  context->Enter();
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  CefV8ValueList arguments;
  // The callback takes the name and one array: a message "x" carrying 5 and "a" becomes
  // callback("x", [5, "a"]).
  arguments.push_back(CefV8Value::CreateString(message->GetName()));
  CefRefPtr<CefV8Value> args = CefV8Value::CreateArray(static_cast<int>(list->GetSize()));
  ListToScriptArray(list, args);
  arguments.push_back(args);
  CefRefPtr<CefV8Value> result = callback->ExecuteFunction(nullptr, arguments);
  // Only a real boolean true counts as handled. ExecuteFunction gives null when the script throws,
  // which reads as not handled.
  bool handled = result && result->IsBool() && result->GetBoolValue();
  context->Exit();
  return handled;
}

bool V8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>&, CefString&) {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context) return true;
  // Only the pages the program loads may drive it; others' calls are dropped.
  CefRefPtr<CefFrame> frame = context->GetFrame();
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  if (!frame || !browser || !IsBridgeOriginAllowed(frame->GetURL().ToString(), browser->GetIdentifier()))
    return true;
  if (name == "setMessageCallback") {
    if (arguments.size() == 2 && arguments[0]->IsString() && arguments[1]->IsFunction()) {
      // Insert leaves an existing entry alone: a second callback for the same name and browser is
      // ignored until the first has been erased with its context.
      PageCallbackTable().insert(std::make_pair(
          PageCallbackKey(arguments[0]->GetStringValue().ToString(), browser->GetIdentifier()),
          PageCallbackValue(context, arguments[1])));
    }
    return true;
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  // Arguments keep their positions, and only booleans, integers and strings are written. For ("a",
  // 1.5, true) indexes 0 and 2 are set, while nothing is written for 1.5.
  for (size_t i = 0; i < arguments.size(); ++i) {
    const CefRefPtr<CefV8Value>& v = arguments[i];
    if (v->IsBool()) {
      list->SetBool(i, v->GetBoolValue());
    } else if (v->IsInt()) {
      list->SetInt(i, v->GetIntValue());
    } else if (v->IsString()) {
      list->SetString(i, v->GetStringValue());
    }
  }
  browser->SendProcessMessage(PID_BROWSER, message);
  return true;
}

}  // namespace client
