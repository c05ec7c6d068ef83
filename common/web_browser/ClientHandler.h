// The runtime's client of one browser: it answers the runtime's callbacks
// for that browser and tells its browser window what the program cares
// about.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cef/cef_client.h"

namespace client {

// Abstract base that implements the handler interfaces in one object, while the reference count is
// left to ClientHandlerStd. The window is reached only through Delegate, which can be detached
// while the runtime still holds the handler; from then on callbacks are answered without it.
class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefDisplayHandler,
                      public CefDownloadHandler,
                      public CefDragHandler,
                      public CefGeolocationHandler,
                      public CefKeyboardHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRequestHandler,
                      public CefJSDialogHandler {
 public:
  // Implemented by the browser window; called on the runtime's UI thread.
  class Delegate {
   public:
    // Called after the count is raised, so browser_count() already includes this browser.
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
    // Sent from DoClose while the browser still exists. There is no result, so the window cannot
    // hold up the close here.
    virtual void OnBrowserClosing(CefRefPtr<CefBrowser> browser) = 0;
    // Called after the count is lowered: browser_count() is 0 when the last browser of this
    // handler has gone.
    virtual void OnBrowserClosed(CefRefPtr<CefBrowser> browser) = 0;
    // Main frame only; navigations of embedded frames are not reported.
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetTitle(const std::string& title) = 0;
    // Sent when the page enters or leaves fullscreen; resizing the window is up to the
    // implementer.
    virtual void OnSetFullscreen(bool fullscreen) = 0;
    // Carries the loading state together with both history flags, enough to refresh navigation
    // buttons in one call.
    virtual void OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) = 0;
    // Receives the region list as the runtime reports it, with no conversion or filtering.
    virtual void OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) = 0;
    // Sees each message, the focused-node one included. The result is ignored by the handler, so
    // returning true does not mark a message as handled.
    virtual bool OnProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                  CefRefPtr<CefProcessMessage> message) = 0;
    // True: the owner shows the dialog and continues the callback itself
    // once it has closed (on its own thread). False: the handler answers
    // at once, a confirm with the answer flag.
    virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const std::string& origin_url,
                            const std::string& accept_lang, int confirm_flag, const std::string& message_text,
                            const std::string& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                            bool& answer) = 0;
    // Aborted loads are filtered out beforehand. The frame may be an embedded one, so check it
    // before replacing the whole page with an error.
    virtual void OnLoadError(CefRefPtr<CefFrame> frame, const std::string& failed_url, int error_code,
                             const std::string& error_text) = 0;
    // Sent for the context menu command only; the F12 key opens the tools directly, without this
    // call.
    virtual void OnShowDevTools(CefRefPtr<CefBrowser> browser) = 0;
    // Called before the handler considers loading the start page again, so a load begun here may
    // be followed by that one.
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) = 0;
    // The result goes straight back to the runtime: true cancels the popup, false lets it be
    // created with whatever was written to the reference parameters.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                               const CefString& target_frame_name, WindowOpenDisposition target_disposition,
                               bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                               bool* no_javascript_access) = 0;

   protected:
    // Protected, so the handler cannot delete its window through this interface.
    virtual ~Delegate() = default;
  };

  // The runtime's own id, which lets it carry out the command without code here.
  static constexpr int kReloadCommand = MENU_ID_RELOAD;
  // First id of the range the runtime reserves for applications, so it cannot collide with a
  // built-in command.
  static constexpr int kShowDevToolsCommand = MENU_ID_USER_FIRST;
  static constexpr int kDevToolsKey = 123;  // F12
  static constexpr int kSwallowedKey = 32;  // space
  // In bytes: 20 * 1024 * 1024 = 20971520, the largest storage size a page is granted.
  static constexpr int64_t kQuotaLimit = 20 * 1024 * 1024;

  // The delegate is not owned and must be detached before it is destroyed. An empty startup_url
  // turns off the return to the start page after a renderer crash.
  ClientHandler(Delegate* delegate, const std::string& startup_url);

  // One count for all the handler interfaces (ClientHandlerStd keeps it).
  void AddRef() const override = 0;
  bool Release() const override = 0;
  bool HasOneRef() const override = 0;

  // Later callbacks notify nobody.
  void DetachDelegate();
  // Needs no lock, since the text is fixed at construction.
  const std::string& startup_url() const { return startup_url_; }
  // Browsers created and not yet closed. It is a plain int, so read it on the runtime's UI thread,
  // where it changes.
  int browser_count() const { return browser_count_; }

  // CefClient
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  // The runtime asks these getters where to send each group of callbacks. The base versions return
  // null, so dropping one would silence its whole group although the methods below remain.
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  // True only for the focused-node message, whatever the delegate returned.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  // Handles the developer tools command and leaves the others to the runtime.
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id, int event_flags) override;

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  void OnFullscreenModeChange(CefRefPtr<CefBrowser> browser, bool fullscreen) override;
  bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int) override { return false; }

  // CefDownloadHandler
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;

  // CefDragHandler
  bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> drag_data, DragOperationsMask mask) override;
  // Passed on to the delegate; without one the regions are dropped.
  void OnDraggableRegionsChanged(CefRefPtr<CefBrowser> browser,
                                 const std::vector<CefDraggableRegion>& regions) override;

  // CefGeolocationHandler
  bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url, int request_id,
                                      CefRefPtr<CefGeolocationCallback> callback) override;

  // CefKeyboardHandler
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings, bool* no_javascript_access) override;
  // Pairs with OnBeforeClose: one raises browser_count_, the other lowers it.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  // Runs before OnBeforeClose and leaves the count alone, because the browser still exists at this
  // point.
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  // Runs for embedded frames as well as the main one; the HTTP status is not looked at.
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;

  // CefRequestHandler
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool is_redirect) override;
  // Covers clicks that ask for a new tab; window.open calls arrive at OnBeforePopup.
  bool OnOpenURLFromTab(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                        WindowOpenDisposition target_disposition, bool user_gesture) override;
  // Answers through the callback at once, so no request is left pending.
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64_t new_size,
                      CefRefPtr<CefRequestCallback> callback) override;
  // Logs the subject and issuer and refuses; there is no path that accepts a bad certificate.
  bool OnCertificateError(CefRefPtr<CefBrowser> browser, ErrorCode cert_error, const CefString& request_url,
                          CefRefPtr<CefSSLInfo> ssl_info, CefRefPtr<CefRequestCallback> callback) override;
  // Returns to the start page unless the crashed page was the start page itself, compared by
  // prefix without regard to case.
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;
  // IO thread: the formula library from its local copy when that is ready;
  // everything else goes to the network.
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override;

  // CefJSDialogHandler
  bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url, const CefString& accept_lang,
                  JSDialogType dialog_type, const CefString& message_text, const CefString& default_prompt_text,
                  CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) override;

  // Opens the developer tools of `browser` in a window the runtime makes.
  static void ShowDevTools(CefRefPtr<CefBrowser> browser);

 protected:
  // Protected because the object's life ends through Release, not through a direct delete.
  ~ClientHandler() override = default;

 private:
  // May return null; fetch it for each callback and do not store it, as a detach can come between
  // two callbacks.
  Delegate* GetDelegate();

  // Const, so it can be read from different threads without lock_.
  const std::string startup_url_;
  std::mutex lock_;  // the delegate is cleared on the kit's thread
  // Not owned. Read it through GetDelegate, since only lock_ orders the read against a detach.
  Delegate* delegate_;
  int browser_count_ = 0;  // runtime UI thread
};

// True for an http or https address (any letter case of the scheme).
bool IsWebAddress(const std::string& url);

// Hands a web address (http or https only) to the system's browser; other
// addresses are not opened. True when it was handed over.
bool OpenInSystemBrowser(const std::string& url);

// The concrete handler to create. It adds only the reference count, which gives the count methods
// inherited from several interfaces one implementation; hold it in a CefRefPtr.
class ClientHandlerStd : public ClientHandler {
 public:
  ClientHandlerStd(Delegate* delegate, const std::string& startup_url) : ClientHandler(delegate, startup_url) {}

 private:
  IMPLEMENT_REFCOUNTING(ClientHandlerStd);
};

}  // namespace client
