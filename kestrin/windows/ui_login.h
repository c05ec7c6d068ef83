// The modal sign-in window: phone and password, the login and init-data
// requests, the retry countdown after unreadable login replies, the
// remembered login, and the proxy, sign-up and forget-password links.
#pragma once

#include <string>

#include "Configure.h"
#include "HttpRequestWrapper.h"
#include "kavmo/kavmo.h"
#include "windows/skin_window.h"

class ui_login : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kSignedIn = 1;
  static constexpr UINT kClosed = 2;
  static constexpr UINT_PTR kRetryTimer = 0;
  // Unreadable login replies retried before giving up.
  static constexpr int kMaxRetries = 5;
  static constexpr int kCountdownSeconds = 30;

  ui_login();

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  void DoLogin();
  void ShowProxyWindow();

  // Exactly 11 characters, each 0-9.
  static bool IsValidPhoneNumber(const std::string& phone);
  // At most `limit` bytes, never cutting a UTF-8 character.
  static std::string CutText(const std::string& text, size_t limit);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tc_login"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_login_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  void OnHttpResponse(WPARAM wParam, HttpRequestResult* result);
  void SaveSessionCookie();
  void OnLoginReply(const std::string& body);
  void OnInitDataReply(const HttpRequestResult& result);
  void OnRetryTimer();
  void OnAccountChanged();
  void OpenPage(const char* event, const std::string& url);
  void ShowTip(const std::string& text);
  void EnableLogin();
  void TrackLoginState(int code, const std::string& reason);

  LoginCfger m_cfg;
  DuiLib::CEditUI* m_pAccount = nullptr;
  DuiLib::CEditUI* m_pPwd = nullptr;
  DuiLib::CControlUI* m_pBtnLogin = nullptr;
  DuiLib::CControlUI* m_pBtnClose = nullptr;
  DuiLib::CControlUI* m_pBtnMin = nullptr;
  DuiLib::CControlUI* m_pBtnProxy = nullptr;
  DuiLib::CControlUI* m_pBtnRegister = nullptr;
  DuiLib::CControlUI* m_pBtnForget = nullptr;
  DuiLib::CControlUI* m_pErrTip = nullptr;
  DuiLib::COptionUI* m_pRemember = nullptr;
  std::string m_loginPhone;
  int m_retryCount = 0;
  int m_ticks = 0;
  Kavmo::CTrack* m_track = nullptr;
};
