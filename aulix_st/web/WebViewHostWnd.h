// What the classroom's framed web windows (the web browser windows, the
// pre-class test window, the courseware library) share: a kit window of
// "web_browser_st.xml" hosting one web view, with the layout's own title
// row (kind 0) or a separate title bar window over its top edge (kind 1),
// the close protocol a page may take over, reloads after script errors and
// the end of the window and its browser.
//
// The view's callbacks arrive on the runtime's thread: they only copy what
// the page said and post it to the window, whose thread hands it to the
// On... hooks below. Made with new; the object frees itself once both its
// window and its browser are gone, and nobody else deletes it.
#pragma once

#include <atomic>
#include <string>

#include "web/WebView.h"
#include "windows/AulixSkin.h"
#include "windows/TitleBarWnd.h"

class WebViewHostWnd : public DuiLib::WindowImplBase, public TitleBarWnd::Delegate, public WebView::Delegate {
 public:
  // lParam: a PageEvent for the window's own thread.
  static constexpr UINT kPageEventMessage = WM_APP + 0x124;
  // Page reloads after script load errors, per window.
  static constexpr int kMaxScriptReloads = 4;
  static constexpr int kTitleBarHeight = 40;
  // Where the page starts below the layout's own title row.
  static constexpr int kTitleRowHeight = 46;

  WebView* web_view() const { return web_view_; }
  TitleBarWnd* title_bar() const { return title_bar_; }
  bool page_handles_close() const { return page_handles_close_; }
  // The window's thread.
  const std::string& current_url() const { return current_url_; }
  int reload_count() const { return reload_count_; }
  int kind() const { return kind_; }

  // TitleBarWnd::Delegate, on the kit's thread.
  void RequestMove(int x, int y) override;
  void RequestMaximize() override;
  void RequestMinimize() override;
  // The page that took the close over is asked; otherwise the window closes.
  void RequestClose() override;
  void RequestRestore() override;

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;

 protected:
  // What the page did, copied for the window's thread; the window frees it,
  // or the poster when the window is gone.
  struct PageEvent {
    enum Kind { kAddress, kTitle, kCall, kLoadStopped } kind;
    std::string text;  // the address, the title or the call's name
    CefRefPtr<CefListValue> args;  // a call's own copy of its arguments
  };

  WebViewHostWnd(std::string start_url, int kind, DWORD title_bar_style);
  ~WebViewHostWnd() override = default;

  // Hooks on the window's thread. The address is stored and the close given
  // back to the window before OnPageAddress.
  virtual void OnPageAddress(const std::string& /*url*/) {}
  virtual void OnPageTitle(const std::string& /*title*/) {}
  virtual void OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) = 0;
  virtual void OnPageLoadStopped() {}
  // Kind 1 has its title bar window; kind 0 and what this returns true for
  // keep the page below the layout's title row; any other kind is not laid out.
  virtual bool MakesTitleBar() const { return kind_ == 1; }
  virtual bool HasTitleRow() const { return kind_ == 0; }

  // Posts from any thread.
  void Post(PageEvent* event);
  // The close protocol's "sendMessage" calls ("SEND_CLIENT_CLOSE" and
  // "SEND_SCRIPT_LOAD_ERROR"); false for any other.
  bool HandleCloseProtocol(const std::string& first, const CefRefPtr<CefListValue>& args);
  void LayOut();
  // Kind 1: the title bar window over the window's top edge; false without one.
  bool PlaceTitleBar();
  void set_kind(int kind) { kind_ = kind; }

  LPCTSTR GetWindowClassName() const override { return L"web_browser"; }
  DuiLib::CDuiString GetSkinFile() override { return L"web_browser_st.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  // May free the object: an override does its own work first.
  void OnFinalMessage(HWND hWnd) override;

  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CLabelUI* lb_title_ = nullptr;

 private:
  void HandlePageEvent(const PageEvent& event);
  // One side's end; true for the side that ends last, which frees.
  bool MarkGone(bool window);

  WebView* web_view_ = nullptr;
  std::atomic<bool> page_handles_close_{false};
  const std::string start_url_;
  std::string current_url_;
  // Bit 1: the native window is gone; bit 2: the browser is.
  std::atomic<int> gone_{0};
  int reload_count_ = 0;
  TitleBarWnd* title_bar_ = nullptr;
  int kind_;
  const DWORD title_bar_style_;
};
