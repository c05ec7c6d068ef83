/*
 * Connects the renderer to CEF's message router and reports focus changes to the browser process.
 * OnWebKitInitialized creates the router; until then the context hooks do nothing and no message
 * is claimed.
 */
#include "web_browser/ClientRenderDelegate.h"

namespace client {

void ClientRenderDelegate::OnWebKitInitialized(CefRefPtr<ClientAppRenderer>) {
  // The browser side's router must use the same configuration, here the default one, or queries
  // from pages find no partner.
  message_router_ = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
}

void ClientRenderDelegate::OnContextCreated(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser> browser,
                                            CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  if (message_router_) message_router_->OnContextCreated(browser, frame, context);
}

void ClientRenderDelegate::OnContextReleased(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser> browser,
                                             CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  if (message_router_) message_router_->OnContextReleased(browser, frame, context);
}

void ClientRenderDelegate::OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser> browser,
                                                CefRefPtr<CefFrame>, CefRefPtr<CefDOMNode> node) {
  // No focused node counts as not editable.
  bool is_editable = node && node->IsEditable();
  // Only a change is sent: going from one text box to another sends nothing, going on to a link
  // sends false.
  if (is_editable == last_node_is_editable_) return;
  last_node_is_editable_ = is_editable;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("ClientRenderer.FocusedNodeChanged");
  message->GetArgumentList()->SetBool(0, is_editable);
  browser->SendProcessMessage(PID_BROWSER, message);
}

bool ClientRenderDelegate::OnProcessMessageReceived(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser> browser,
                                                    CefProcessId source_process,
                                                    CefRefPtr<CefProcessMessage> message) {
  // True only when the router recognises the message as its own; others stay available to the
  // remaining delegates.
  return message_router_ && message_router_->OnProcessMessageReceived(browser, source_process, message);
}

}  // namespace client
