// The renderer's start: the process type of its command line picks the
// application, as for every process of the program.
#include "cef/cef_renderer_entry.h"
#include "web_browser/ClientAppRenderer.h"

CefRefPtr<CefApp> cef_renderer_create_app(CefRefPtr<CefCommandLine> command_line) {
  if (client::ClientApp::ProcessTypeFromCommandLine(command_line) != client::ClientApp::RendererProcess)
    return nullptr;
  return new client::ClientAppRenderer();
}
