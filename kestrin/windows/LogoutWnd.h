// The account deregistration window: who is signed in and what is lost,
// the agreement, then a reason and the application to the service. An
// accepted application is remembered in logout-record.xml.
#pragma once

#include <string>

#include "HttpRequestWrapper.h"
#include "windows/skin_window.h"

class LogoutWnd : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kClosed = 2;
  // Sent to the owner after an accepted application.
  static constexpr UINT kRefreshMessage = 6030;

  explicit LogoutWnd(HWND owner);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // First three characters, "****", then the characters from the eighth on;
  // never reads past the text.
  static std::string MaskPhone(const std::string& phone);
  static std::wstring RecordPath();
  // Sets the phone of the record file's LogOut element, making the file
  // when it does not load.
  static void WriteRecord(const std::string& phone);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"logout"; }
  DuiLib::CDuiString GetSkinFile() override { return L"logout_wnd_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  void Submit();
  void OnReply(HttpRequestResult* result);
  void OpenAgreement();

  std::string m_phone;
  int m_uid = 0;
  std::string m_nickName;
  int m_type = 2;
  std::string m_terminalName = "Zorbel1v1-PC学生端";
  HWND m_owner;
  DuiLib::CControlUI* m_pBtnClose = nullptr;
  DuiLib::CControlUI* m_pBtnMin = nullptr;
  DuiLib::CTabLayoutUI* m_pSwitch = nullptr;
  DuiLib::CControlUI* m_pApply1 = nullptr;
  DuiLib::CControlUI* m_pApply2 = nullptr;
  DuiLib::CControlUI* m_pAgreement = nullptr;
  DuiLib::COptionUI* m_pOptions[6] = {};
  int m_chosen = -1;
  DuiLib::CRichEditUI* m_pInputBox = nullptr;
};
