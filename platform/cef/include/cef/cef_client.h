// The handlers of one browser. Every callback runs on the runtime's UI
// thread, except the request handler's GetResourceHandler (IO thread).
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_request.h"
#include "cef/cef_resource_handler.h"

enum cef_errorcode_t {
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_CONNECTION_REFUSED = -102,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
};
using ErrorCode = cef_errorcode_t;

enum cef_termination_status_t { TS_ABNORMAL_TERMINATION, TS_PROCESS_WAS_KILLED, TS_PROCESS_CRASHED };
using TerminationStatus = cef_termination_status_t;

class CefLifeSpanHandler : public CefBase {
 public:
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> /*browser*/) {}
  // True keeps the browser open (the host closes its window first).
  virtual bool DoClose(CefRefPtr<CefBrowser> /*browser*/) { return false; }
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> /*browser*/) {}
};

class CefLoadHandler : public CefBase {
 public:
  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> /*browser*/, bool /*is_loading*/, bool /*can_go_back*/,
                                    bool /*can_go_forward*/) {}
  virtual void OnLoadStart(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/) {}
  virtual void OnLoadEnd(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/, int /*http_status*/) {}
  virtual void OnLoadError(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/, ErrorCode /*code*/,
                           const CefString& /*error_text*/, const CefString& /*failed_url*/) {}
};

class CefDisplayHandler : public CefBase {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString& /*url*/) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*title*/) {}
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*message*/,
                                const CefString& /*source*/, int /*line*/) {
    return false;
  }
};

class CefRequestHandler : public CefBase {
 public:
  // IO thread. Asked for the requests the layer intercepts (see
  // cef_register_request_interception); none sends them to the network.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> /*browser*/,
                                                           CefRefPtr<CefFrame> /*frame*/,
                                                           CefRefPtr<CefRequest> /*request*/) {
    return nullptr;
  }
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> /*browser*/, TerminationStatus /*status*/) {}
};

class CefClient : public CefBase {
 public:
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/, CefProcessId /*source_process*/,
                                        CefRefPtr<CefProcessMessage> /*message*/) {
    return false;
  }
};

// WebKit cannot ask the browser process about every request, so the layer
// hands GetResourceHandler the requests whose URL begins with one of these
// prefixes. Call before cef_initialize.
void cef_register_request_interception(const CefString& url_prefix);
