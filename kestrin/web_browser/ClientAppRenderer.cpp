/*
 * Spreads CEF's renderer callbacks over a set of delegates made in the constructor. Plain
 * notifications reach every delegate, while calls that return an answer stop at the first delegate
 * that gives one. The set is ordered by pointer value, so the order of the delegates can differ
 * between runs and none may rely on another having gone first.
 */
#include "web_browser/ClientAppRenderer.h"

#include "web_browser/ClientRenderDelegate.h"
#include "web_browser/RenderDelegate.h"

namespace client {

ClientAppRenderer::ClientAppRenderer() {
  // The set holds the reference that keeps each delegate alive.
  delegates_.insert(new ClientRenderDelegate());
  delegates_.insert(new RenderDelegate());
}

ClientAppRenderer::~ClientAppRenderer() { delegates_.clear(); }

void ClientAppRenderer::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {
  // `this` becomes a temporary reference for each call, so the application must already be held by
  // a CefRefPtr: otherwise releasing the temporary would delete it.
  for (auto& d : delegates_) d->OnRenderThreadCreated(this, extra_info);
}
void ClientAppRenderer::OnWebKitInitialized() {
  for (auto& d : delegates_) d->OnWebKitInitialized(this);
}
void ClientAppRenderer::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  for (auto& d : delegates_) d->OnBrowserCreated(this, browser);
}
void ClientAppRenderer::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (auto& d : delegates_) d->OnBrowserDestroyed(this, browser);
}
// The first delegate with a handler wins and the rest are not asked; null tells CEF there is none.
CefRefPtr<CefLoadHandler> ClientAppRenderer::GetLoadHandler() {
  for (auto& d : delegates_)
    if (CefRefPtr<CefLoadHandler> h = d->GetLoadHandler(this)) return h;
  return nullptr;
}
// True cancels the navigation, so one objecting delegate is enough and those after it do not hear
// of the navigation.
bool ClientAppRenderer::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefRequest> request, NavigationType navigation_type,
                                           bool is_redirect) {
  for (auto& d : delegates_)
    if (d->OnBeforeNavigation(this, browser, frame, request, navigation_type, is_redirect)) return true;
  return false;
}
void ClientAppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {
  for (auto& d : delegates_) d->OnContextCreated(this, browser, frame, context);
}
void ClientAppRenderer::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefV8Context> context) {
  for (auto& d : delegates_) d->OnContextReleased(this, browser, frame, context);
}
void ClientAppRenderer::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                            CefRefPtr<CefV8StackTrace> stack_trace) {
  for (auto& d : delegates_) d->OnUncaughtException(this, browser, frame, context, exception, stack_trace);
}
void ClientAppRenderer::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                             CefRefPtr<CefDOMNode> node) {
  for (auto& d : delegates_) d->OnFocusedNodeChanged(this, browser, frame, node);
}
// True marks the message as handled and ends the search. A delegate must therefore claim only
// messages that are its own, or it hides them from the others.
bool ClientAppRenderer::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                                 CefRefPtr<CefProcessMessage> message) {
  for (auto& d : delegates_)
    if (d->OnProcessMessageReceived(this, browser, source_process, message)) return true;
  return false;
}

}  // namespace client
