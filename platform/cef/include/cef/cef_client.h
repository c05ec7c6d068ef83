// The handlers of one browser. Every callback runs on the runtime's UI
// thread, except the request handler's GetResourceHandler (IO thread).
#pragma once

#include "cef/cef_browser.h"
#include "cef/cef_handlers.h"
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
  ERR_CERT_COMMON_NAME_INVALID = -200,
  ERR_CERT_DATE_INVALID = -201,
  ERR_CERT_AUTHORITY_INVALID = -202,
  ERR_CERT_INVALID = -207,
  ERR_UNKNOWN_URL_SCHEME = -302,
};
using ErrorCode = cef_errorcode_t;

enum cef_termination_status_t { TS_ABNORMAL_TERMINATION, TS_PROCESS_WAS_KILLED, TS_PROCESS_CRASHED };
using TerminationStatus = cef_termination_status_t;

// Where a page asked a new page to open.
enum cef_window_open_disposition_t {
  WOD_UNKNOWN = 0,
  WOD_CURRENT_TAB,
  WOD_SINGLETON_TAB,
  WOD_NEW_FOREGROUND_TAB,
  WOD_NEW_BACKGROUND_TAB,
  WOD_NEW_POPUP,
  WOD_NEW_WINDOW,
  WOD_SAVE_TO_DISK,
  WOD_OFF_THE_RECORD,
  WOD_IGNORE_ACTION,
};
using WindowOpenDisposition = cef_window_open_disposition_t;

struct CefPopupFeatures {
  int x = 0, y = 0, width = 0, height = 0;
  bool x_set = false, y_set = false, width_set = false, height_set = false;
  bool menu_bar_visible = true, status_bar_visible = true, tool_bar_visible = true;
  bool location_bar_visible = true, scrollbars_visible = true, resizable = true;
  bool fullscreen = false, dialog = false;
};

class CefLifeSpanHandler : public CefBase {
 public:
  // A page wants a new page (window.open, a link to a new window). True
  // cancels; false opens it as a new browser of `client` (the opener's when
  // left empty) in `window_info`.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                             const CefString& /*target_url*/, const CefString& /*target_frame_name*/,
                             WindowOpenDisposition /*target_disposition*/, bool /*user_gesture*/,
                             const CefPopupFeatures& /*popup_features*/, CefWindowInfo& /*window_info*/,
                             CefRefPtr<CefClient>& /*client*/, CefBrowserSettings& /*settings*/,
                             bool* /*no_javascript_access*/) {
    return false;
  }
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
  virtual void OnFullscreenModeChange(CefRefPtr<CefBrowser> /*browser*/, bool /*fullscreen*/) {}
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*message*/,
                                const CefString& /*source*/, int /*line*/) {
    return false;
  }
};

// Answers a question of the request handler once, from any thread; let go
// of unanswered it refuses.
class CefRequestCallback : public CefBase {
 public:
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

class CefX509Certificate : public CefBase {
 public:
  virtual CefString GetSubjectName() = 0;
  virtual CefString GetIssuerName() = 0;
};

class CefSSLInfo : public CefBase {
 public:
  virtual int GetCertStatus() = 0;
  virtual CefRefPtr<CefX509Certificate> GetX509Certificate() = 0;
};

class CefRequestHandler : public CefBase {
 public:
  // A navigation of a frame is about to start; true cancels it.
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                              CefRefPtr<CefRequest> /*request*/, bool /*is_redirect*/) {
    return false;
  }
  // A link opened with a modifier or the middle button (new tab
  // dispositions); true cancels, false offers it as a popup.
  virtual bool OnOpenURLFromTab(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                const CefString& /*target_url*/, WindowOpenDisposition /*target_disposition*/,
                                bool /*user_gesture*/) {
    return false;
  }
  // WebKit asks no question per storage request, so the layer never calls
  // this; it stays for handlers that answer it.
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser> /*browser*/, const CefString& /*origin_url*/,
                              int64_t /*new_size*/, CefRefPtr<CefRequestCallback> /*callback*/) {
    return false;
  }
  // A certificate the runtime does not trust. True: the callback answers
  // (Continue(true) loads the page anyway); false cancels the load, which
  // then fails with the error code.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> /*browser*/, ErrorCode /*cert_error*/,
                                  const CefString& /*request_url*/, CefRefPtr<CefSSLInfo> /*ssl_info*/,
                                  CefRefPtr<CefRequestCallback> /*callback*/) {
    return false;
  }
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
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
  virtual CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() { return nullptr; }
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/, CefProcessId /*source_process*/,
                                        CefRefPtr<CefProcessMessage> /*message*/) {
    return false;
  }
};

// WebKit cannot ask the browser process about every request, so the layer
// hands GetResourceHandler the requests whose URL begins with one of these
// prefixes. Call before cef_initialize.
void cef_register_request_interception(const CefString& url_prefix);

// Extra certificate authorities for https pages: the PEM file named by the
// environment's KESTRIN_CA_FILE, read at each untrusted certificate. A
// server certificate that this file's authorities sign is trusted before
// the request handler hears of any error.
