// The network settings box: no proxy or one of the two regional proxies
// for the business API, a connection test, and a restart through the
// helper program so the choice takes effect.
#pragma once

#include <string>

#include "windows/skin_window.h"

class ui_proxy : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kSaved = 1;
  static constexpr UINT kCancelled = 2;
  static constexpr UINT kClosed = 8;
  static constexpr DWORD kDelayColour = 0xFF333333;
  static constexpr DWORD kFailureColour = 0xFFFF4C4C;

  ui_proxy();

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // "file_path=\"<program>\" pid=<pid>".
  static std::wstring HelperParameters(const std::wstring& program, DWORD pid);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_proxy"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_proxy_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  void LoadSetting();
  void ShowChoice(int index);
  void TestConnection();
  void SaveAndRestart();

  std::wstring m_eastHost;
  std::wstring m_southHost;
  DuiLib::CControlUI* m_pBtnClose = nullptr;
  DuiLib::CControlUI* m_pBtnCancel = nullptr;
  DuiLib::CControlUI* m_pBtnOK = nullptr;
  DuiLib::CControlUI* m_pTestButton = nullptr;
  DuiLib::CComboUI* m_pCombo = nullptr;
  DuiLib::CControlUI* m_pAddress = nullptr;
  DuiLib::CControlUI* m_pPort = nullptr;
  DuiLib::CLabelUI* m_pTime = nullptr;
};
