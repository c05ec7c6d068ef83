// The window that shows the developer tools of a page: a framed kit window
// whose browser is the runtime's inspector. It closes when that browser
// goes, and frees itself once both its window and its browser are gone.
#pragma once

#include <mutex>

#include "web_browser/BrowserWindow.h"
#include "windows/skin_window.h"

class DevToolWnd : public DuiLib::WindowImplBase, public client::BrowserWindow::Delegate {
 public:
  // Where the inspector's page starts below the header.
  static constexpr int kBrowserTop = 36;

  DevToolWnd();

  // Fills what the runtime needs to make the inspector a browser of this
  // window. The features and the flag change nothing.
  void InitAsPopup(bool with_controls, const CefPopupFeatures& features, CefWindowInfo& windowInfo,
                   CefRefPtr<CefClient>& client, CefBrowserSettings& settings);
  CefRefPtr<CefBrowser> GetBrowser();
  bool CloseBrowser();

  // client::BrowserWindow::Delegate
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserWindowDestroyed() override;
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string&) override {}
  void OnSetFullscreen(bool) override {}
  void OnSetLoadingState(bool, bool, bool) override {}
  void OnSetDraggableRegions(const std::vector<CefDraggableRegion>&) override {}
  bool OnJSDialog(CefRefPtr<CefBrowser>, const std::string&, const std::string&, int, const std::string&,
                  const std::string&, CefRefPtr<CefJSDialogCallback>, bool&) override {
    return false;
  }
  void OnLoadError(CefRefPtr<CefFrame>, const std::string&, int, const std::string&) override {}

 protected:
  ~DevToolWnd() override;
  LPCTSTR GetWindowClassName() const override { return L"dev_tool_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_web_wrapper_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  bool MarkFinished(bool window);
  void PlaceBrowser();
  bool ForwardInput(UINT message, WPARAM wparam, LPARAM lparam);

  DuiLib::CControlUI* m_pMaxBtn = nullptr;
  DuiLib::CControlUI* m_pMinBtn = nullptr;
  DuiLib::CControlUI* m_pCloseBtn = nullptr;
  CefBrowserSettings browser_settings_;
  client::BrowserWindowStdWin* browser_window_;
  std::mutex lock_;
  bool window_finished_ = false;
  bool browser_finished_ = false;
};
