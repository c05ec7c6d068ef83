/*
 * Shows a reminder that runs down on a one-second window timer and sends an analytics event when
 * it appears and for each way it closes here. Window initialisation starts the countdown, and the
 * timer messages drive it until a button or the last tick closes the window. Running out gives the
 * same modal result as the "know" button.
 */
#include "controls/ui_pen_hzwrite_remind.h"

#include "BiReporter.h"
#include <string>

using namespace DuiLib;

ui_pen_hzwrite_remind::~ui_pen_hzwrite_remind() {
  if (IsWindow(m_hWnd)) KillTimer(m_hWnd, kCountdownTimer);
}

void ui_pen_hzwrite_remind::InitWindow() {
  btn_know_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnknow"));
  btn_no_remind_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnNoRemind"));
  gif_ = static_cast<CGifAnimUI*>(m_PaintManager.FindControl(L"gif_name"));
  if (gif_) gif_->PlayGif();
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void ui_pen_hzwrite_remind::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    countdown_ = kCountdownSeconds;
    SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
    Report("landscape_notice_view");
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == btn_know_) {
      Report("landscape_notice_know_click");
      return Close(kKnown);
    }
    if (msg.pSender == btn_no_remind_) {
      Report("landscape_notice_never_show_click");
      return Close(kNeverRemind);
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_pen_hzwrite_remind::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if (uMsg == WM_TIMER && wParam == kCountdownTimer) {
    Tick();
    bHandled = TRUE;
  }
  return 0;
}

void ui_pen_hzwrite_remind::Report(const char* event) {
  BiReporter::GetInstance().ReportWithArgs(event, {{"source", std::to_string(source_)}});
}

// Shows the number before lowering it: from 5, five ticks show 5, 4, 3, 2 and 1, and the sixth
// finds 0 and closes.
void ui_pen_hzwrite_remind::Tick() {
  if (countdown_ > 0) {
    if (btn_know_) btn_know_->SetText((L"知道了(" + std::to_wstring(countdown_) + L"s)").c_str());
    --countdown_;
    return;
  }
  // Stopped before closing, so that no further tick reports the close a second time.
  KillTimer(m_hWnd, kCountdownTimer);
  Report("landscape_notice_close");
  Close(kKnown);
}
