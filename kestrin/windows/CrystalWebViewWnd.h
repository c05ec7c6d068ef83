// The page-command window: one page in a plain popup with a return button
// laid over its top-left corner. The page's window commands go through the
// browser manager and come back as message 3724, run on the kit's thread.
// The return button only hides the window; the owner shows it again. Made
// with new; frees itself with its window.
#pragma once

#include <mutex>
#include <string>

#include "web_browser/WebView.h"
#include "windows/TopRightCornerWnd.h"
#include "windows/skin_window.h"

class CrystalWebViewWnd : public DuiLib::WindowImplBase,
                          public WebView::Delegate,
                          public TopRightCornerWnd::Delegate {
 public:
  static constexpr UINT kUIMessage = 3724;  // wParam a UIMessage
  static constexpr UINT kReloadMessage = 6028;
  static constexpr int kCornerOffset = 20;
  static constexpr int kReturnWidth = 50;
  static constexpr int kReturnHeight = 16;

  CrystalWebViewWnd() = default;

  // Before creation it only keeps the address for the window's first page.
  void LoadUrl(const std::string& url);
  void ShowCornerButtons();

  // Set by the owner before showing: hides the window when it loses the
  // activation.
  bool m_bHideOnDeactivate = false;

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;

  // TopRightCornerWnd::Delegate: the return button.
  void OnMinimizeClick() override {}
  void OnMaximizeClick() override {}
  void OnRestoreClick() override {}
  void OnCloseClick() override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"crystal_web_view_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"crystal_web_view_wnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  friend class CrystalWebViewWndTestAccess;
  // The browser ended after a close waited for it.
  static constexpr UINT kBrowserGoneMessage = WM_APP + 0x133;

  void Layout();

  WebView* m_pWebView = nullptr;
  std::string m_url;  // kit's thread
  TopRightCornerWnd* m_pCorner = nullptr;
  std::mutex m_marksLock;  // guards the marks, set on both threads
  bool m_bBrowserClosed = false;
  bool m_bCloseWaiting = false;  // a close waits for the browser to end
  WPARAM m_closeCode = 0;
};
