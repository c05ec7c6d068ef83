// The renderer's web-process extension calls this once, when WebKit loads
// it, for the application object of the renderer. The extension's own code
// defines it.
#pragma once

#include "cef/cef_app.h"

CefRefPtr<CefApp> cef_renderer_create_app(CefRefPtr<CefCommandLine> command_line);
