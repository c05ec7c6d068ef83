// The courseware library: a framed popup hosting the page in which the
// student picks courseware to insert into the lesson. Kind 0 keeps the
// layout's own caption above the page; kind 1 lays a separate title bar
// window over the top edge. Made with new; it frees itself once both its
// window and its browser are gone.
#pragma once

#include <atomic>
#include <string>

#include "web/WebView.h"
#include "windows/AulixSkin.h"
#include "windows/TitleBarWnd.h"

class CoursewareBaseWnd : public DuiLib::WindowImplBase, public TitleBarWnd::Delegate, public WebView::Delegate {
 public:
  class Delegate {
   public:
    // The JSON text the page chose.
    virtual void OnInsertCourseware(const std::string& json) = 0;
    virtual ~Delegate() = default;
  };

  // A bridge call of the page, copied for the window's own thread.
  static constexpr UINT kPageCallMessage = WM_APP + 0x124;
  // Page reloads after script load errors, per window.
  static constexpr int kMaxScriptReloads = 4;
  static constexpr int kTitleBarHeight = 40;

  CoursewareBaseWnd(std::string start_url, int kind);

  // Written by the classroom window after construction, on its thread.
  void SetDelegate(Delegate* delegate) { delegate_ = delegate; }
  WebView* web_view() const { return web_view_; }
  TitleBarWnd* title_bar() const { return title_bar_; }
  bool page_handles_close() const { return page_handles_close_; }
  const std::string& current_url() const { return current_url_; }

  // TitleBarWnd::Delegate, on the kit's thread.
  void RequestMove(int x, int y) override;
  void RequestMaximize() override;
  void RequestMinimize() override;
  void RequestClose() override;
  void RequestRestore() override;

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;

 protected:
  ~CoursewareBaseWnd() override = default;
  LPCTSTR GetWindowClassName() const override { return L"web_browser"; }
  DuiLib::CDuiString GetSkinFile() override { return L"web_browser_st.xml"; }
  AULIX_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  struct PageCall;
  void Post(PageCall* call);
  void HandlePageCall(const PageCall& call);
  void LayOut();
  // One side's end; true for the side that ends last, which frees.
  bool MarkGone(bool window);

  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CLabelUI* lb_title_ = nullptr;
  WebView* web_view_ = nullptr;
  std::atomic<bool> page_handles_close_{false};
  const std::string start_url_;
  std::string current_url_;
  // Bit 1: the native window is gone; bit 2: the browser is.
  std::atomic<int> gone_{0};
  int reload_count_ = 0;
  TitleBarWnd* title_bar_ = nullptr;
  const int kind_;
  Delegate* delegate_ = nullptr;
};
