/*
 * Shows for a short time how up to three questions were answered, with a right or wrong picture
 * for each and a star background for the total. InitWindow collects the controls, update_state
 * sets them and starts a timer, and the timer message hides the window and tells the callback.
 * update_state needs the window to exist and can be called again for the next result.
 */
#include "windows/ui_test_feedback.h"

#include <glog/logging.h>

#include <string>

using namespace DuiLib;

namespace {

void SetVisible(CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

void SetImage(CControlUI* control, const std::wstring& image) {
  if (control) control->SetBkImage(image.c_str());
}

}  // namespace

void ui_test_feedback::InitWindow() {
  m_pBackground = m_PaintManager.FindControl(L"bg");
  for (int i = 0; i < 3; ++i) {
    // Layout names count from 1 and the arrays from 0, so index 0 holds ctlRes1 and
    // feedbacklayout1.
    std::wstring n = std::to_wstring(i + 1);
    m_pRes[i] = m_PaintManager.FindControl((L"ctlRes" + n).c_str());
    m_pColumn[i] = m_PaintManager.FindControl((L"feedbacklayout" + n).c_str());
  }
  m_pSplit[0] = m_PaintManager.FindControl(L"split1");
  m_pSplit[1] = m_PaintManager.FindControl(L"split2");
}

void ui_test_feedback::update_state(bool result1, bool result2, bool result3, int type) {
  LOG(INFO) << "ui_test_feedback::update_state:" << result1 << "," << result2 << "," << result3 << "," << type;
  // Everything is hidden first so that nothing remains from an earlier call with a larger type; an
  // unknown type shows no columns and no stars.
  for (CControlUI* column : m_pColumn) SetVisible(column, false);
  for (CControlUI* split : m_pSplit) SetVisible(split, false);
  m_bResult1 = result1;
  m_bResult2 = result2;
  m_bResult3 = result3;
  const bool results[] = {result1, result2, result3};
  // Counts all three flags whatever the type, so results beyond the type must be false: type 1
  // with two true flags gives 0 stars.
  const int right = result1 + result2 + result3;
  int stars = 0;
  switch (type) {
    case 1:
      SetVisible(m_pColumn[0], true);
      stars = right == 1 ? 3 : 0;
      break;
    case 2:
      SetVisible(m_pColumn[0], true);
      SetVisible(m_pColumn[1], true);
      SetVisible(m_pSplit[0], true);
      // Both right earn 3 stars and one right earns 2, which selects bg_star2.png.
      stars = right == 2 ? 3 : right == 1 ? 2 : 0;
      break;
    case 3:
      for (CControlUI* column : m_pColumn) SetVisible(column, true);
      for (CControlUI* split : m_pSplit) SetVisible(split, true);
      stars = right;
      break;
    default:
      break;
  }
  const std::wstring folder = L"images_st/test_feedback/";
  for (int i = 0; i < 3; ++i)
    SetImage(m_pRes[i], folder + std::to_wstring(i + 1) + (results[i] ? L"_right.png" : L"_wrong.png"));
  SetImage(m_pBackground, folder + L"bg_star" + std::to_wstring(stars >= 1 && stars <= 3 ? stars : 0) + L".png");

  ShowWindow(true, true);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  // Setting the same timer again restarts it, so a new result gets its full showing time.
  SetTimer(m_hWnd, kTimerHide, kShowMs, nullptr);
}

LRESULT ui_test_feedback::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = uMsg == WM_TIMER && wParam == kTimerHide;
  if (bHandled) {
    // Windows timers repeat, so without this the callback would be called again and again.
    KillTimer(m_hWnd, kTimerHide);
    ShowWindow(false, false);
    if (m_pCallback) m_pCallback->OnFeedbackHidden();
  }
  return 0;
}

void ui_test_feedback::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
