// The renderer's application: hands every renderer callback to its
// delegates.
#pragma once

#include <set>

#include "cef/cef_render_process_handler.h"
#include "web_browser/ClientApp.h"

namespace client {

// Application object and render process handler in one: CEF asks GetRenderProcessHandler for the
// handler, gets this same object and then calls the hooks below, which pass each event on to the
// delegates.
class ClientAppRenderer : public ClientApp, public CefRenderProcessHandler {
 public:
  // Base of the parts that react to renderer events. Every hook has a default that does nothing or
  // declines, so a delegate overrides just those it needs. The application comes first in each
  // hook, followed by CEF's own arguments. CefBase is a virtual base so that a delegate can also
  // implement a CEF interface and still have a single reference count.
  class Delegate : public virtual CefBase {
   public:
    virtual void OnRenderThreadCreated(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefListValue>) {}
    virtual void OnWebKitInitialized(CefRefPtr<ClientAppRenderer>) {}
    virtual void OnBrowserCreated(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>) {}
    virtual void OnBrowserDestroyed(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>) {}
    // Null means this delegate has no load handler, and the next one is asked.
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientAppRenderer>) { return nullptr; }
    // False lets the navigation go on as far as this delegate is concerned; true cancels it.
    virtual bool OnBeforeNavigation(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                    CefRefPtr<CefRequest>, cef_navigation_type_t, bool) {
      return false;
    }
    virtual void OnContextCreated(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                  CefRefPtr<CefV8Context>) {}
    // The counterpart of OnContextCreated: references to the context's V8 objects must be let go
    // here.
    virtual void OnContextReleased(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                   CefRefPtr<CefV8Context>) {}
    virtual void OnUncaughtException(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                     CefRefPtr<CefV8Context>, CefRefPtr<CefV8Exception>,
                                     CefRefPtr<CefV8StackTrace>) {}
    // The node can be null, when the focus leaves an element without reaching another.
    virtual void OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                      CefRefPtr<CefDOMNode>) {}
    // False leaves the message to the next delegate; true claims it.
    virtual bool OnProcessMessageReceived(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefProcessId,
                                          CefRefPtr<CefProcessMessage>) {
      return false;
    }
  };
  using DelegateSet = std::set<CefRefPtr<Delegate>>;

  // Fills the delegate set; there is no method to add one later.
  ClientAppRenderer();
  ~ClientAppRenderer() override;

  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          NavigationType navigation_type, bool is_redirect) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stack_trace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

 private:
  // Changed only by the constructor and the destructor, so the callbacks can walk it without the
  // set changing under them.
  DelegateSet delegates_;
  // A single count for both base classes.
  IMPLEMENT_REFCOUNTING(ClientAppRenderer);
};

}  // namespace client
