#pragma once

#include <webkit2/webkit2.h>

#include "cef/cef_client.h"

namespace cef_internal {

// The browser of a web view (UI thread), or none.
CefRefPtr<CefBrowser> BrowserForView(WebKitWebView* view);
CefRefPtr<CefClient> ClientOf(CefRefPtr<CefBrowser> browser);

}  // namespace cef_internal
