/*
 * Finds the four speed buttons in the popup's skin and turns a click on one into a usage report, a
 * call on the delegate and hiding the window, in that order.
 */
#include "replay/PlayerSliderBarPOP.h"

#include "BiReporter.h"

using namespace DuiLib;

void PlayerSliderBarPOP::InitWindow() {
  m_pSpeed1 = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"play_speed_1"));
  m_pSpeed1_25 = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"play_speed_1.25"));
  m_pSpeed1_5 = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"play_speed_1.5"));
  m_pSpeed2 = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"play_speed_2"));
}

void PlayerSliderBarPOP::Notify(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender) return;
  struct Pick {
    CButtonUI* button;
    // The reported value is the button's place in the row, not its rate: 1.5 reports "3".
    const char* speed;
    void (Delegate::*slot)();
  } const picks[] = {
      {m_pSpeed1, "1", &Delegate::OnSpeed1},
      {m_pSpeed1_25, "2", &Delegate::OnSpeed1_25},
      {m_pSpeed1_5, "3", &Delegate::OnSpeed1_5},
      {m_pSpeed2, "4", &Delegate::OnSpeed2},
  };
  for (const Pick& pick : picks) {
    if (!pick.button || msg.pSender != pick.button) continue;
    BiReporter::GetInstance().ReportWithArgs("play_speed.click", {{"speed", pick.speed}});
    if (m_pDelegate) (m_pDelegate->*pick.slot)();
    ShowWindow(false);
    return;
  }
}

void PlayerSliderBarPOP::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // Comes last, after the base class has used the object; the popup must be made with new.
  delete this;
}
