// The result of a short test (up to three questions: a right or wrong mark
// each and zero to three stars), shown for three seconds over the picture
// whiteboard, which hears when it has gone. Made once by its owner and
// shown for every result; deletes itself when its window is gone.
#pragma once

#include "windows/skin_window.h"

class ui_test_feedback : public DuiLib::WindowImplBase {
 public:
  class ui_test_feedback_callback {
   public:
    virtual void OnFeedbackHidden() = 0;

   protected:
    ~ui_test_feedback_callback() = default;
  };

  static constexpr UINT_PTR kTimerHide = 1000;
  static constexpr UINT kShowMs = 3000;

  // The callback is not owned and may be null.
  explicit ui_test_feedback(ui_test_feedback_callback* callback) : m_pCallback(callback) {}

  void InitWindow() override;
  // `type` is the number of questions; another number shows no column.
  // Shows the window and (re)starts the hide timer.
  void update_state(bool result1, bool result2, bool result3, int type);

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_test_feedback_st"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_test_feedback_st.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  ui_test_feedback_callback* m_pCallback;
  bool m_bResult1 = false;
  bool m_bResult2 = false;
  bool m_bResult3 = false;
  DuiLib::CControlUI* m_pBackground = nullptr;
  DuiLib::CControlUI* m_pRes[3] = {};
  DuiLib::CControlUI* m_pColumn[3] = {};
  DuiLib::CControlUI* m_pSplit[2] = {};
};
