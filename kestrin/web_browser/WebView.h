// The child window that hosts one browser in a program window. It sets the
// session and client-version cookies for its start URL, shows the page's
// alerts and confirms as the program's message boxes, replaces failed loads
// with the local error page, and frees itself once both its window and its
// browser are gone. The owner creates it as a child, lays it out with
// MoveWindow, and never deletes it.
#pragma once

#include <mutex>
#include <string>

#include "UIlib.h"
#include "web_browser/BrowserWindow.h"

class WebView : public DuiLib::CWindowWnd, public client::BrowserWindow::Delegate {
 public:
  // Called on the runtime's UI thread (not the kit's): an owner that acts
  // on its windows posts itself a message.
  class Delegate {
   public:
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetTitle(const std::string& title) = 0;
    virtual void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) = 0;
    virtual void OnBrowserClosed() {}
    // The page's browser exists from now on (a close may go ahead).
    virtual void OnBrowserCreated() {}
    virtual void OnLoadingStateChange(bool /*isLoading*/, bool /*canGoBack*/, bool /*canGoForward*/) {}
    // Opens web addresses in the system's browser and cancels the popup.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                               const CefString& target_frame_name, WindowOpenDisposition target_disposition,
                               bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                               CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                               bool* no_javascript_access);
  };

  WebView(Delegate* delegate, std::string start_url);

  // The window style an owner creates the view with.
  static constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  bool CloseBrowser();
  // True while the browser is being made: asked for, neither there yet nor
  // ended.
  bool BrowserPending();
  // Gives the page the keyboard focus, or takes it, without moving the
  // program's own focus.
  void SetBrowserFocus(bool focus);
  void LoadUrl(std::string url);
  std::string GetUrl();
  void Reload();
  void GoBack();
  void GoForward();
  void ExecuteJavaScript(std::string code);
  void SendProcessMessage(const std::string& name, CefRefPtr<CefListValue> args);
  void SendMouseEvent(UINT message, int x, int y, WPARAM wparam);
  void SendKeyEvent(UINT message, WPARAM wparam, LPARAM lparam);
  // Where the page lies in the client area from now on, resizes included;
  // it may reach past the edges (a zoomed page). A width or height of 0 or
  // less gives the page the whole client area again.
  void SetPageArea(int x, int y, int width, int height);

  // client::BrowserWindow::Delegate
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserWindowDestroyed() override;
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnSetFullscreen(bool) override {}
  void OnSetLoadingState(bool isLoading, bool canGoBack, bool canGoForward) override;
  void OnSetDraggableRegions(const std::vector<CefDraggableRegion>&) override {}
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

  // The page text shown for a failed load: the error page file's text
  // with its first "ERR_TEXT" replaced, or the fallback page when the file
  // is missing or has no mark. Empty `page_file` text means no file.
  static std::string ErrorPageFor(const std::string& page_file, bool file_opened, const std::string& failed_url,
                                  int error_code, const std::string& error_text);

 protected:
  ~WebView() override;
  LPCTSTR GetWindowClassName() const override { return L"web_view"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  friend class WebViewTestAccess;
  struct ScriptDialog;
  static constexpr UINT kShowScriptDialog = WM_APP + 0x121;

  CefRefPtr<CefBrowser> Browser();
  CefRefPtr<CefFrame> MainFrame();
  void RunScriptDialog(ScriptDialog* dialog);
  void Paint();
  bool ForwardInput(UINT message, WPARAM wparam, LPARAM lparam);
  // The page area for the present client size; under marks_lock_.
  RECT PageAreaLocked() const;
  // Sets one mark; true when the other was set already, so the caller frees.
  bool MarkFinished(bool window);

  CefBrowserSettings browser_settings_;
  client::BrowserWindowStdWin* browser_window_;
  std::mutex delegate_lock_;  // held while the delegate is called or cleared
  Delegate* delegate_;
  const std::string start_url_;
  std::mutex marks_lock_;
  bool destroy_requested_ = false;  // the window got WM_DESTROY
  bool creating_ = false;           // from WM_CREATE until the browser exists or ends
  bool window_finished_ = false;
  bool browser_finished_ = false;
  RECT page_area_{0, 0, 0, 0};  // empty: the whole client area
  int last_click_x_ = 0;
  int last_click_y_ = 0;
  int last_click_button_ = MBT_LEFT;
  int click_count_ = 0;
  double last_click_time_ = 0;
};
