// The preset box: its type number picks the texts and buttons. Made with
// new; deletes itself once its window is gone.
#pragma once

#include <string>

#include "windows/skin_window.h"

class ui_msgbox : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kConfirm = 1;
  static constexpr UINT kCancel = 2;
  // Types in use: a notice with one button, a confirmation, the voice
  // summary question, and the homework quit question (its own layout with
  // its tip and both buttons).
  static constexpr int kTypeNotice = 5;
  static constexpr int kTypeConfirm = 6;
  static constexpr int kTypeVoiceSummary = 9;
  static constexpr int kTypeLayoutOnly = 10;

  explicit ui_msgbox(int type) : m_nType(type) {}
  // The tip goes into the window at once when it exists already.
  void SetTexts(const std::wstring& title, const std::wstring& tip);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_msgbox"; }
  DuiLib::CDuiString GetSkinFile() override {
    return m_nType == kTypeLayoutOnly ? L"ui_quitcorrect.xml" : L"ui_msgbox_st.xml";
  }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void ShowButtons(bool cancel);
  void TopmostAt(int cx, int cy);

  int m_nType;
  std::wstring m_sTitle;
  std::wstring m_sTip;
  DuiLib::CShadowUI m_Shadow;
  DuiLib::CControlUI* m_pBtnCancel = nullptr;
  DuiLib::CControlUI* m_pBtnOK = nullptr;
  DuiLib::CControlUI* m_pHeader = nullptr;
  DuiLib::CControlUI* m_pHeaderText = nullptr;
  DuiLib::CControlUI* m_pTip = nullptr;
  DuiLib::CControlUI* m_pCtrl = nullptr;
};
