// The classroom's child window that hosts one browser: courseware pages,
// the classroom's web windows and the courseware library. It hands the
// page's bridge calls to its owner, replaces failed loads with the local
// error page and frees itself once both its window and its browser are
// gone. The owner creates it as a child, lays it out with MoveWindow and
// never deletes it.
#pragma once

#include <mutex>
#include <string>

#include "UIlib.h"
#include "web_browser/BrowserWindow.h"

class WebView : public DuiLib::CWindowWnd, public client::BrowserWindow::Delegate {
 public:
  // Called on the runtime's UI thread (not the kit's): an owner that acts
  // on its windows copies what it needs and posts itself a message.
  class Delegate {
   public:
    virtual void OnSetAddress(const std::string& /*url*/) {}
    virtual void OnSetTitle(const std::string& /*title*/) {}
    // A bridge call of the page: the function's name and its arguments.
    virtual void OnJsCall(const std::string& /*name*/, CefRefPtr<CefListValue> /*args*/) {}
    virtual void OnBrowserClosed() {}
    virtual void OnLoadingStateChange(bool /*isLoading*/, bool /*canGoBack*/, bool /*canGoForward*/) {}
    // True cancels the popup.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                               const CefString& /*target_url*/, const CefString& /*target_frame_name*/,
                               WindowOpenDisposition /*target_disposition*/, bool /*user_gesture*/,
                               const CefPopupFeatures& /*popupFeatures*/, CefWindowInfo& /*windowInfo*/,
                               CefRefPtr<CefClient>& /*client*/, CefBrowserSettings& /*settings*/,
                               bool* /*no_javascript_access*/) {
      return true;
    }
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> /*browser*/) {}
    // Before the view shows its error page in the frame.
    virtual void OnLoadError(CefRefPtr<CefFrame> /*frame*/, int /*error_code*/, const std::string& /*error_text*/,
                             const std::string& /*failed_url*/) {}

   protected:
    ~Delegate() = default;
  };

  WebView(Delegate* delegate, std::string start_url);

  // The window style an owner creates the view with.
  static constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  // Not forced: the page's unload handlers run. False without a browser or
  // when it is closing already.
  bool CloseBrowser();
  // The page at `url` may call the bridge (its http or https origin).
  void LoadUrl(std::string url);
  std::string GetUrl();
  void Reload();
  // Any thread.
  void ExecuteJavaScript(std::string code);
  void SendMouseEvent(UINT message, int x, int y, WPARAM wparam);
  void SendKeyEvent(UINT message, WPARAM wparam, LPARAM lparam);
  // The developer tools of this view's page; nothing without a browser.
  void ShowDevTools();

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
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client,
                     CefBrowserSettings& settings, bool* no_javascript_access) override;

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
  // Tells the browser's renderer that pages from the URL's origin may call
  // the bridge; before the load, so its first scripts may already.
  static void AllowBridgeFrom(CefRefPtr<CefBrowser> browser, const std::string& url);
  void RunScriptDialog(ScriptDialog* dialog);
  void Paint();
  bool ForwardInput(UINT message, WPARAM wparam, LPARAM lparam);
  // Sets one mark; true when the other was set already, so the caller frees.
  bool MarkFinished(bool window);

  CefBrowserSettings browser_settings_;
  client::BrowserWindowStdWin* browser_window_;
  std::mutex delegate_lock_;  // held while the delegate is called or cleared
  Delegate* delegate_;
  const std::string start_url_;
  std::mutex marks_lock_;
  bool destroy_requested_ = false;  // the window got WM_DESTROY
  bool window_finished_ = false;
  bool browser_finished_ = false;
  int click_count_ = 0;
  int last_click_button_ = MBT_LEFT;
};
