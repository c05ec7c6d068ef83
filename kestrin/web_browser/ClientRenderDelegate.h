/*
 * Declares the delegate that links pages to the message router and watches the focus.
 * ClientAppRenderer creates it and calls its hooks; those not overridden here keep their empty
 * defaults.
 */
#pragma once

#include "cef/wrapper/cef_message_router.h"
#include "web_browser/ClientAppRenderer.h"

namespace client {

// Runs the query router and tells the browser when focus moves between an
// editable and a non-editable element.
class ClientRenderDelegate : public ClientAppRenderer::Delegate {
 public:
  void OnWebKitInitialized(CefRefPtr<ClientAppRenderer> app) override;
  void OnContextCreated(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer> app, CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

 private:
  // The state last reported to the browser process. It starts as false, so a first focus on a
  // non-editable element sends nothing.
  bool last_node_is_editable_ = false;
  // Null until OnWebKitInitialized, hence the null tests in the other hooks that use it.
  CefRefPtr<CefMessageRouterRendererSide> message_router_;
  IMPLEMENT_REFCOUNTING(ClientRenderDelegate);
};

}  // namespace client
