// The page bridge: the `jvs` object of every script context, its calls as
// process messages to the browser, and the page callbacks the host answers.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "web_browser/ClientAppRenderer.h"

namespace client {

class RenderDelegate : public ClientAppRenderer::Delegate {
 public:
  // Takes the browser's trusted origins (index 0 of the extra information).
  void OnRenderThreadCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefListValue> extra_info) override;
  void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;
  void OnBrowserDestroyed(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser) override;

 private:
  IMPLEMENT_REFCOUNTING(RenderDelegate);
};

// Serves every function of one context's `jvs`.
class V8Handler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  IMPLEMENT_REFCOUNTING(V8Handler);
};

class Accessor : public CefV8Accessor {
 public:
  bool Get(const CefString&, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>&, CefString&) override {
    return true;
  }
  bool Set(const CefString&, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>, CefString&) override {
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(Accessor);
};

// Host-to-page conversion; failed creations become null.
void ListToScriptArray(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Value> array);
void DictionaryToScriptObject(CefRefPtr<CefDictionaryValue> dict, CefRefPtr<CefV8Value> object);

// The page callbacks of this renderer process, keyed by (message name,
// browser id). Touched on the renderer's script thread only.
using PageCallbackKey = std::pair<std::string, int>;
using PageCallbackValue = std::pair<CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>>;
std::map<PageCallbackKey, PageCallbackValue>& PageCallbackTable();

}  // namespace client
