// The browser process's runtime: the UI thread running GTK and WebKit, the
// IO worker, and the WebKit context every browser shares.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "cef/cef_app.h"

namespace cef_internal {

// UI thread only.
WebKitWebContext* WebContext();
const CefSettings& Settings();
CefRefPtr<CefApp> Application();
// The interception scheme's URL for an original URL, and back.
extern const char kInterceptScheme[];
std::vector<std::string> InterceptPrefixes();

// Browsers (browser.cpp).
void CloseAllBrowsers();
// Lets go of the closed views still kept for their web processes, after
// a bounded wait for those processes; for the end of the runtime.
void ReleaseClosedViews();
// Resource interception (resources.cpp).
void RegisterInterceptScheme(WebKitWebContext* context);
void CancelPendingResourceJobs();

}  // namespace cef_internal
