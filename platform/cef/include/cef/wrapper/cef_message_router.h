// The renderer side of the query router: pages call
// window.cefQuery({request, persistent, onSuccess, onFailure}) and
// window.cefQueryCancel(id); queries travel as process messages.
#pragma once

#include <map>

#include "cef/cef_render_process_handler.h"

struct CefMessageRouterConfig {
  CefString js_query_function = "cefQuery";
  CefString js_cancel_function = "cefQueryCancel";
};

class CefMessageRouterRendererSide : public CefBase {
 public:
  static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);

  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) = 0;
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) = 0;
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) = 0;
};
