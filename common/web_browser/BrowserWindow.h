// One browser of the runtime inside a program window, and what its owner
// hears of it. The page is painted into the owner's window at the browser's
// bounds; the owner forwards its mouse and key input (see WebView).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "web_browser/ClientHandler.h"

namespace client {

class BrowserWindow : public ClientHandler::Delegate {
 public:
  // Implemented by the owner; called on the runtime's UI thread.
  class Delegate {
   public:
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) = 0;
    // The browser window's last act in that call: the owner may delete it.
    virtual void OnBrowserWindowDestroyed() = 0;
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetTitle(const std::string& title) = 0;
    virtual void OnSetFullscreen(bool fullscreen) = 0;
    virtual void OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) = 0;
    virtual void OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) = 0;
    virtual bool OnProcessMessage(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage>) { return true; }
    // See ClientHandler::Delegate::OnJSDialog for the result.
    virtual bool OnJSDialog(CefRefPtr<CefBrowser> browser, const std::string& origin_url,
                            const std::string& accept_lang, int confirm_flag, const std::string& message_text,
                            const std::string& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                            bool& answer) = 0;
    virtual void OnLoadError(CefRefPtr<CefFrame> frame, const std::string& failed_url, int error_code,
                             const std::string& error_text) = 0;
    virtual void OnShowDevTools(CefRefPtr<CefBrowser>) {}
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, TerminationStatus) {}
    // True cancels the popup.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&, const CefString&,
                               WindowOpenDisposition, bool, const CefPopupFeatures&, CefWindowInfo&,
                               CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) {
      return true;
    }

   protected:
    virtual ~Delegate() = default;
  };

  ~BrowserWindow() override = default;

  // ClientHandler::Delegate
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserClosing(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserClosed(CefRefPtr<CefBrowser> browser) override;
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnSetFullscreen(bool fullscreen) override;
  void OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) override;
  void OnSetDraggableRegions(const std::vector<CefDraggableRegion>& regions) override;
  bool OnProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                        CefRefPtr<CefProcessMessage> message) override;
  bool OnJSDialog(CefRefPtr<CefBrowser> browser, const std::string& origin_url, const std::string& accept_lang,
                  int confirm_flag, const std::string& message_text, const std::string& default_prompt_text,
                  CefRefPtr<CefJSDialogCallback> callback, bool& answer) override;
  void OnLoadError(CefRefPtr<CefFrame> frame, const std::string& failed_url, int error_code,
                   const std::string& error_text) override;
  void OnShowDevTools(CefRefPtr<CefBrowser> browser) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings, bool* no_javascript_access) override;

  virtual void CreateBrowser(HWND parent_handle, const RECT& rect, const CefBrowserSettings& settings,
                             CefRefPtr<CefRequestContext> request_context) = 0;
  virtual void GetPopupConfig(HWND temp_handle, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                              CefBrowserSettings& settings) = 0;
  virtual void ShowPopup(HWND parent_handle, int x, int y, size_t width, size_t height) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetBounds(int x, int y, size_t width, size_t height) = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual void SetDeviceScaleFactor(float) {}
  virtual float GetDeviceScaleFactor() const { return 1.0f; }
  virtual HWND GetWindowHandle() const = 0;

  // A new reference; empty before creation and after closing. Any thread.
  CefRefPtr<CefBrowser> GetBrowser() const;
  bool IsClosing() const;

 protected:
  BrowserWindow(Delegate* delegate, const std::string& startup_url);

  Delegate* const delegate_;
  mutable std::mutex lock_;  // browser and handler: set on the runtime's thread, read on the kit's
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<ClientHandler> client_handler_;
  bool is_closing_ = false;
};

class BrowserWindowStdWin : public BrowserWindow {
 public:
  BrowserWindowStdWin(Delegate* delegate, const std::string& startup_url);

  void CreateBrowser(HWND parent_handle, const RECT& rect, const CefBrowserSettings& settings,
                     CefRefPtr<CefRequestContext> request_context) override;
  void GetPopupConfig(HWND temp_handle, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                      CefBrowserSettings& settings) override;
  void ShowPopup(HWND parent_handle, int x, int y, size_t width, size_t height) override;
  void Show() override;
  void Hide() override;
  void SetBounds(int x, int y, size_t width, size_t height) override;
  void SetFocus(bool focus) override;
  HWND GetWindowHandle() const override;
};

// The runtime's event flags from a mouse message's key-state word, and from
// a key message's virtual key and flags word, with the keyboard's state.
uint32_t MouseEventFlags(WPARAM wparam);
uint32_t KeyEventFlags(WPARAM wparam, LPARAM lparam);
// The runtime's key event for a key or character message.
CefKeyEvent KeyEventFor(UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace client
