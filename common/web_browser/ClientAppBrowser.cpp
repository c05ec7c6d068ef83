/*
 * Adjusts the browser process at three points of its start-up: rendering switches before the
 * command line is used, cookie schemes once the context exists, and the origin list as each
 * renderer is created.
 */
#include "web_browser/ClientAppBrowser.h"

#include "cef/cef_cookie.h"
#include "web_browser/service_origins.h"

namespace client {

void ClientAppBrowser::OnBeforeCommandLineProcessing(const CefString& process_type,
                                                     CefRefPtr<CefCommandLine> command_line) {
  // The process type is empty only for the browser process, so sub-process command lines stay as
  // they are.
  if (!process_type.empty() || !command_line) return;
  if (!command_line->HasSwitch("off-screen-rendering-enabled")) return;
  if (!command_line->HasSwitch("disable-extensions") && !command_line->HasSwitch("disable-pdf-extension"))
    command_line->AppendSwitch("disable-surfaces");
  // An explicit "enable-gpu" keeps both GPU switches out; otherwise off-screen rendering
  // composites in software.
  if (!command_line->HasSwitch("enable-gpu")) {
    command_line->AppendSwitch("disable-gpu");
    command_line->AppendSwitch("disable-gpu-compositing");
  }
  command_line->AppendSwitch("enable-begin-frame-scheduling");
}

void ClientAppBrowser::OnContextInitialized() {
  CefRefPtr<CefCookieManager> manager = cef_cookie_manager_get_global_manager(nullptr);
  if (manager) manager->SetSupportedSchemes(cookieable_schemes_, nullptr);
}

void ClientAppBrowser::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {
  if (!extra_info) return;
  CefRefPtr<CefListValue> origins = CefListValue::Create();
  std::vector<std::string> list = ServiceOrigins();
  for (size_t i = 0; i < list.size(); ++i) origins->SetString(i, list[i]);
  extra_info->SetList(0, origins);
}

}  // namespace client
