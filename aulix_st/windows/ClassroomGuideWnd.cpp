/*
 * Steps through three pictures, a click on each hiding it and showing the next; the two labels
 * come up with the third picture, and a click there closes the window with kDone.
 */
#include "windows/ClassroomGuideWnd.h"

using namespace DuiLib;

namespace {
void SetShown(CControlUI* control, bool shown) {
  if (control) control->SetVisible(shown);
}
}  // namespace

void ClassroomGuideWnd::InitWindow() {
  top_layout_ = m_PaintManager.FindControl(L"top_layout");
  button_01_ = m_PaintManager.FindControl(L"button_01");
  button_02_ = m_PaintManager.FindControl(L"button_02");
  button_03_ = m_PaintManager.FindControl(L"button_03");
  label1_ = m_PaintManager.FindControl(L"label1");
  label2_ = m_PaintManager.FindControl(L"label2");
  // Puts the window at its first step whatever visibility the skin gives these controls; SetShown
  // passes over one the skin lacks.
  for (CControlUI* later : {button_02_, button_03_, label1_, label2_}) SetShown(later, false);
}

void ClassroomGuideWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == button_01_) {
      SetShown(button_01_, false);
      SetShown(button_02_, true);
      return;
    }
    if (msg.pSender == button_02_) {
      SetShown(button_02_, false);
      for (CControlUI* shown : {button_03_, label1_, label2_}) SetShown(shown, true);
      return;
    }
    if (msg.pSender == button_03_) return Close(kDone);
  }
  WindowImplBase::Notify(msg);
}

void ClassroomGuideWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Needs an object made with new, and must stay last.
  delete this;
}
