// The classroom's popup browser window: technical help, the end-of-lesson
// memo, the lesson remark and the windows its pages open. Its page may take
// a courseware snapshot, take over the close button, ask for reloads after
// script errors and open further windows (BrowserManager).
//
// Made with new by its creator, which creates the window with Create
// (parent, "", WS_OVERLAPPEDWINDOW, size), then sizes, centres and shows
// it. It frees itself once both its window and its browser are gone.
#pragma once

#include <string>

#include "tools/CourseWareSnip.h"
#include "web/WebViewHostWnd.h"

class WebBrowser : public WebViewHostWnd {
 public:
  // Called on the window's thread.
  class Delegate {
   public:
    virtual void OnBrowserWindowClosed(std::string window_name) = 0;
    virtual void OnPageMessage(CefRefPtr<CefListValue> args) = 0;
    virtual void OnPageLoaded(int /*status*/, std::string /*url*/) {}
    virtual ~Delegate() = default;
  };

  WebBrowser(std::string url, int kind);

  // Shown instead of every page title when not empty.
  void SetTitle(std::string title) { fixed_title_ = std::move(title); }
  void SetWindowName(std::string name) { window_name = std::move(name); }
  // Restore on the title bar window, and the window maximised.
  void ShowMaximized();

  // Set by the creator after construction; the delegate is not owned.
  Delegate* delegate = nullptr;
  std::string window_name;  // reported when the window goes; empty: not
  // The creator may set its HTTP API (the lesson remark's uploads).
  CourseWareSnip snapshot;

 protected:
  ~WebBrowser() override = default;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  // Before the view's window goes: the snapshot lets go of the view.
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
  void OnPageTitle(const std::string& title) override;
  void OnPageCall(const std::string& name, CefRefPtr<CefListValue> args) override;

 private:
  void OnPlayerEvent(const CefRefPtr<CefListValue>& args);

  std::string fixed_title_;
};
