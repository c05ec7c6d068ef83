// The program's top-level window for one web page that behaves like a small
// browser window: a web view over its whole area, a separate title bar
// window laid over its top (none in mode 2, where the page draws its own),
// and the page's window commands, further windows and close protocol.
//
// Made with new and opened with Open or OpenDialog on the kit's thread. It
// frees itself once both its window has had its final message and its
// browser has ended; an owner drops its pointer when the window reports
// that it closed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "web_browser/CourseWareSnip.h"
#include "web_browser/WebView.h"
#include "windows/TitleBarEx.h"
#include "windows/skin_window.h"

class ui_toast_wnd;

class WebBrowser : public DuiLib::WindowImplBase, public TitleBarEx::Delegate, public WebView::Delegate {
 public:
  class Delegate {
   public:
    // A window with a window name closed (kit's thread).
    virtual void OnBrowserWindowClosed(std::string window_name) = 0;
    virtual ~Delegate() = default;
  };

  // lParam a WebCommandParams: open a title-bar mode 0 window (7226) or a
  // mode 1 popup (7227) owned by this one. The receiver frees the record.
  static constexpr UINT kOpenDialogMessage = 7226;
  static constexpr UINT kOpenPopupMessage = 7227;
  // Sent to the window to notify when a window without a name closes: its
  // page reloads.
  static constexpr UINT kReloadPageMessage = 6028;
  static constexpr int kTitleBarHeight = 40;
  // Page-requested reloads after script load errors, per window.
  static constexpr int kMaxScriptReloads = 4;

  WebBrowser(std::string start_url, int title_bar_mode);

  // How every creator opens one: created at (0, 0) with the size, owned by
  // `owner` (may be null), shown with focus, moved to (0, 0, width, height)
  // and centred. A width or height below 1 takes the layout's; one beyond
  // the work area is clamped to it. Null when the window cannot be made.
  static WebBrowser* Open(HWND owner, const std::string& url, int title_bar_mode, int width, int height);
  // The same for an object made with new; false when the window cannot be
  // made (the object has freed itself then).
  bool OpenWindow(HWND owner, int width, int height);
  // A mode 0 window (close button only) opened as above: the page's
  // "newDialog2" and the homework window use it.
  static WebBrowser* OpenDialog(HWND owner, const std::string& url, int width, int height);

  void SetWindowName(std::string name) { m_strWindowName = std::move(name); }
  // Shows restore on the title bar and maximises the window.
  void ShowMaximized();
  // Receives kReloadPageMessage when this window closes without a name.
  void SetNotifyWindow(HWND hwnd) { m_hNotifyWnd = hwnd; }
  void SetDelegate(Delegate* delegate) { m_pDelegate = delegate; }

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;

  // TitleBarEx::Delegate, on the kit's thread.
  void OnTitleBarMoved(int left, int top) override;
  void OnTitleBarMaximize() override;
  void OnTitleBarMinimize() override;
  void OnTitleBarClose() override;
  void OnTitleBarRestore() override;

 protected:
  ~WebBrowser() override;
  LPCTSTR GetWindowClassName() const override { return L"web_browser"; }
  DuiLib::CDuiString GetSkinFile() override { return L"web_browser.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  friend class WebBrowserTestAccess;
  // Moves the window by (wParam, lParam) as signed offsets.
  static constexpr UINT kDragMessage = WM_APP + 0x221;
  // Starts a snapshot capture of operation wParam; lParam 1 when the page
  // gave the operation.
  static constexpr UINT kStartScreenshotMessage = WM_APP + 0x222;

  void OnSendMessage(CefRefPtr<CefListValue> args);
  void LayOut();
  void Drag(int dx, int dy);
  // Sets one mark; true when the other was set already, so the caller frees.
  bool MarkFinished(bool window);
  void Free();

  DuiLib::CControlUI* m_pMinBtn = nullptr;
  DuiLib::CControlUI* m_pMaxBtn = nullptr;
  DuiLib::CControlUI* m_pRestoreBtn = nullptr;
  DuiLib::CControlUI* m_pCloseBtn = nullptr;
  WebView* m_pWebView = nullptr;
  HWND m_hNotifyWnd = nullptr;
  std::atomic<bool> m_bPageHandlesClose{false};
  const std::string m_strStartUrl;
  std::string m_strCurrentUrl;  // runtime thread
  std::mutex m_marksLock;
  bool m_bWindowFinished = false;
  bool m_bBrowserFinished = false;
  int m_nScriptReloads = 0;  // runtime thread
  std::string m_strWindowName;
  TitleBarEx* m_pTitleBar = nullptr;
  int m_nTitleBarMode;
  CourseWareSnip m_snip;
  Delegate* m_pDelegate = nullptr;
  ui_toast_wnd* m_pToast = nullptr;
};
