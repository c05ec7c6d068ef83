// The window in which the student takes the short test before a lesson of
// the first-generation classroom: one page under a 46-pixel header with
// the page's title, no usable close button. The page's test progress
// becomes classroom messages to the teacher (901) and a usage event; the
// classroom hears of each finished load and of the closing.
//
// Made with new and created by the classroom on the kit's thread; frees
// itself once its window has had its final message and its browser ended.
#pragma once

#include <json/json.h>

#include <string>

#include "web_browser/WebView.h"
#include "web_browser/WebWindowEnds.h"
#include "windows/skin_window.h"

class TempWebBrowser : public DuiLib::WindowImplBase, public WebView::Delegate {
 public:
  // Implemented by the classroom; called on the kit's thread.
  class Delegate {
   public:
    virtual void OnTempBrowserClosed(std::string window_name) { (void)window_name; }
    virtual void OnTempPageLoaded(int status, std::string url) { (void)status, (void)url; }
    virtual ~Delegate() = default;
  };

  // The test state the classroom reads.
  static constexpr int kTestOpened = 101;
  static constexpr int kTestBegun = 102;
  static constexpr int kTestEnded = 104;

  explicit TempWebBrowser(std::string start_url);

  // The body {"action": "PreTest", "cmd": cmd} of a test command (900, 901).
  static Json::Value PreTest(int cmd);

  void SetWindowName(std::string name) { m_strWindowName = std::move(name); }
  void SetDelegate(Delegate* delegate) { m_pDelegate = delegate; }
  void LoadUrl(std::string url);
  void ExecuteJavaScript(std::string code);
  std::string GetUrl();

  // Kit's thread.
  int m_nTestState = kTestOpened;

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnBrowserClosed() override;
  void OnBrowserCreated() override;
  void OnLoadingStateChange(bool isLoading, bool canGoBack, bool canGoForward) override;

 protected:
  ~TempWebBrowser() override = default;
  LPCTSTR GetWindowClassName() const override { return L"TempWebBrowser"; }
  DuiLib::CDuiString GetSkinFile() override { return L"temp_web_browser_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  friend class TempWebBrowserTestAccess;
  struct PageCommand;
  // lParam a heap std::string (the title) or PageCommand; the receiver
  // frees it.
  static constexpr UINT kTitleMessage = WM_APP + 0x271;
  static constexpr UINT kCommandMessage = WM_APP + 0x272;
  static constexpr UINT kLoadedMessage = WM_APP + 0x273;

  void RunCommand(const PageCommand& command);
  void Free();

  DuiLib::CControlUI* m_pMinBtn = nullptr;
  DuiLib::CControlUI* m_pMaxBtn = nullptr;
  DuiLib::CControlUI* m_pRestoreBtn = nullptr;
  DuiLib::CControlUI* m_pCloseBtn = nullptr;
  DuiLib::CControlUI* m_pTitle = nullptr;
  DuiLib::CControlUI* m_pLogo = nullptr;
  WebView* m_pWebView = nullptr;
  DuiLib::CControlUI* m_pCaption = nullptr;
  const std::string m_strStartUrl;
  WebWindowEnds m_ends;
  Delegate* m_pDelegate = nullptr;
  std::string m_strWindowName;
};
