// The suggestion box of the main window: at most 200 characters and a
// submit button that tells the delegate. Made once, then hidden and shown
// again; deletes itself when its window is gone.
#pragma once

#include <string>

#include "windows/skin_window.h"

class FeedbackWnd : public DuiLib::WindowImplBase {
 public:
  class Delegate {
   public:
    virtual void OnFeedbackCommit() = 0;
    virtual ~Delegate() = default;
  };

  // The grey text the box shows while it is empty.
  static constexpr const wchar_t* kTipText = L"写下你的意见，jorvo会告诉产品改进的哦~";

  explicit FeedbackWnd(Delegate* delegate) : m_pDelegate(delegate) {}

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  // Empty without a text box.
  std::wstring GetFeedbackText();
  void SetFeedbackText(const std::wstring& text);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"feedback_st_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_feedback_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  void OnTextChanged();

  DuiLib::CControlUI* m_pBtnClose = nullptr;
  DuiLib::CControlUI* m_pLimitNum = nullptr;
  DuiLib::CRichEditUI* m_pInputBox = nullptr;
  DuiLib::CControlUI* m_pReportBtn = nullptr;
  Delegate* m_pDelegate;
};
