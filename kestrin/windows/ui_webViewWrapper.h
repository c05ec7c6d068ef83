// The ordinary framed window around one web page: a header with the logo or
// the page's title and its buttons, and the page below it. Replay pages get
// a loading animation until the page says its history is loaded. The page
// may close the window, open an address in the system's browser and open a
// further framed window. Made with new; frees itself with its window (its
// page's view, a child, then closes the browser and frees itself).
#pragma once

#include <mutex>
#include <string>

#include "web_browser/WebView.h"
#include "windows/skin_window.h"

class ui_loading_toast;
struct WebCommandParams;

class ui_webViewWrapper : public DuiLib::WindowImplBase, public WebView::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnWrapperWindowClosed(std::string /*window_name*/) {}
    virtual ~Delegate() = default;
  };

  // Layout kinds.
  static constexpr int kKindPlain = 0;
  static constexpr int kKindFeedback = 1;  // after-class feedback, fixed centre title
  static constexpr int kKindPopup = 2;
  static constexpr int kKindResizable = 4;  // with minimise and maximise

  // wParam 0: open a further framed window (lParam a WebCommandParams);
  // wParam 1: the replay page's history is loaded.
  static constexpr UINT kWebCommandMessage = 7226;
  static constexpr WPARAM kOpenDialog = 0;
  static constexpr WPARAM kHistoryLoaded = 1;
  // Sent to the window to notify when a window without a name closes.
  static constexpr UINT kReloadMessage = 6028;
  static constexpr UINT kIconResource = 107;
  static constexpr int kHeaderHeight = 46;
  static constexpr int kToastSize = 128;

  ui_webViewWrapper(int kind, std::wstring url, std::wstring title);

  void SetWindowName(std::string name) { m_windowName = std::move(name); }
  void SetAutoClose();

  // Set by the creator before the window closes.
  HWND m_hNotifyWnd = nullptr;
  Delegate* m_pDelegate = nullptr;

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_web_wrapper"; }
  DuiLib::CDuiString GetSkinFile() override;
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  // The page's title, handed to the kit's thread (lParam a std::wstring).
  static constexpr UINT kTitleMessage = WM_APP + 0x131;
  // The browser ended while a close was held back.
  static constexpr UINT kBrowserGoneMessage = WM_APP + 0x132;

  void ApplyTitle(const std::wstring& title);
  void OpenDialog(const WebCommandParams& params);
  void Layout();

  ui_loading_toast* m_pLoadingToast = nullptr;
  DuiLib::CControlUI* m_pBtnMin = nullptr;
  DuiLib::CControlUI* m_pBtnMax = nullptr;
  DuiLib::CControlUI* m_pBtnRestore = nullptr;
  DuiLib::CControlUI* m_pBtnClose = nullptr;
  DuiLib::CControlUI* m_pTitle = nullptr;
  DuiLib::CControlUI* m_pLogo = nullptr;
  WebView* m_pWebView = nullptr;
  DuiLib::CControlUI* m_pCaption = nullptr;
  std::wstring m_url;
  std::wstring m_title;  // kit's thread only
  int m_kind;
  bool m_autoClose = false;
  std::mutex m_marksLock;  // guards the three below, set on both threads
  std::wstring m_pendingTitle;
  bool m_browserFinished = false;
  bool m_closeHeld = false;  // a close came while there was no browser to close
  WPARAM m_heldCloseCode = 0;
  std::string m_windowName;
};
