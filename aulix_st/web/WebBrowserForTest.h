// The pre-class test window: its page's messages and finished loads go to
// the delegate (the classroom window, which drives the test), and it may
// ask the student before the test is closed. Kind 2 is a test layout with
// the buttons "button0" and "button1"; the first switches it to kind 0.
//
// Made with new and created by its creator as WebBrowser is; it frees
// itself once both its window and its browser are gone.
#pragma once

#include <string>

#include "web/WebViewHostWnd.h"

class WebBrowserForTest : public WebViewHostWnd {
 public:
  // Called on the window's thread.
  class Delegate {
   public:
    virtual void OnBrowserWindowClosed(std::string window_name) = 0;
    // 0 for "button0", 1 for "button1".
    virtual void OnTestButtonClicked(int index) = 0;
    virtual void OnPageMessage(CefRefPtr<CefListValue> args) = 0;
    virtual void OnPageLoaded(int /*status*/, std::string /*url*/) {}
    virtual ~Delegate() = default;
  };

  WebBrowserForTest(std::string url, int kind, bool confirm_before_closing);

  void LoadUrl(std::string url);
  void ExecuteJavaScript(std::string script);
  // The page's address, "" without a view.
  std::string GetUrl();
  void HideButtons();
  // The close of the close button; true only when the box was shown and
  // the student confirmed.
  bool CloseWithConfirm();
  void RequestClose() override { CloseWithConfirm(); }

  // WebView::Delegate, on the runtime's thread.
  void OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) override;

  // Set by the creator after construction; the delegate is not owned.
  Delegate* delegate = nullptr;
  std::string window_name;  // reported when the window goes; empty: not
  bool confirm_before_closing;

 protected:
  ~WebBrowserForTest() override = default;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;
  bool HasTitleRow() const override { return kind() == 0 || kind() == 2; }
  void OnPageTitle(const std::string& title) override;
  void OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnPageLoadStopped() override;

 private:
  DuiLib::CControlUI* button0_ = nullptr;
  DuiLib::CControlUI* button1_ = nullptr;
};
