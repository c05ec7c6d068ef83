// The technical-help chat of the first-generation classroom: a small framed
// window with the lesson's customer-service chat page. The classroom makes
// it hidden, shows and reloads it; closing it by hand only hides it and
// gives the classroom's help button its plain picture again.
//
// Made with new on the kit's thread; frees itself once both its window and
// its browser are gone. The owner never deletes it.
#pragma once

#include <string>

#include "web_browser/WebView.h"
#include "web_browser/WebWindowEnds.h"
#include "windows/skin_window.h"

class ui_technical_help_wnd : public DuiLib::WindowImplBase, public WebView::Delegate {
 public:
  static constexpr const wchar_t* kHelpIcon = L"images/classroom/icon_tech_help.png";

  // help_button: the owner's technical-help button (may be null); address:
  // the chat page.
  ui_technical_help_wnd(DuiLib::CButtonUI* help_button, std::string address);

  void LoadPage();
  void HideAndResetIcon();

  // WebView::Delegate, on the runtime's thread.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string&) override {}
  void OnJsCall(const std::string&, CefRefPtr<CefListValue>) override {}
  void OnBrowserClosed() override;
  void OnBrowserCreated() override;

 protected:
  ~ui_technical_help_wnd() override = default;
  LPCTSTR GetWindowClassName() const override { return L"tavrin_tech_help_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"technical_help_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 private:
  friend class TechnicalHelpTestAccess;

  DuiLib::CButtonUI* m_pCloseBtn = nullptr;
  WebView* m_pWebView = nullptr;
  DuiLib::CButtonUI* m_pHelpButton;
  const std::string m_strAddress;
  WebWindowEnds m_ends;
};
