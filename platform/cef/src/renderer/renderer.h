// The renderer inside a WebKit web process: pages are browsers, frames'
// script contexts are V8 contexts over JavaScriptCore.
#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include "cef/cef_render_process_handler.h"

namespace cef_internal {

CefRefPtr<CefV8Context> ContextFor(JSCContext* ctx);  // registered or a bare one
CefRefPtr<CefV8Context> RegisterContext(JSCContext* ctx, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
void UnregisterContext(JSCContext* ctx);
CefRefPtr<CefV8Value> WrapValue(JSCValue* value, CefRefPtr<CefV8Context> ctx);  // takes a new reference
JSCValue* UnwrapValue(CefRefPtr<CefV8Value> value);
JSCContext* UnwrapContext(CefRefPtr<CefV8Context> ctx);
void PushContext(CefRefPtr<CefV8Context> ctx);
void PopContext();

}  // namespace cef_internal
