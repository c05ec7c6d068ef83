/*
 * Turns the popup's controls into WM_NOISE_REDUCTION_LEVEL messages for target_. The option posts
 * one of two fixed levels, the slider its own value. The popup hides on its close button or on
 * losing activation, and the delegate is told from the activation path. The owner has to set
 * target_ before the controls are used.
 */
#include "controls/ui_voice_enhance.h"

using namespace DuiLib;

ui_voice_enhance::ui_voice_enhance() = default;

ui_voice_enhance::~ui_voice_enhance() = default;

void ui_voice_enhance::InitWindow() {
  btn_ns_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"btnNs"));
  btn_close_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"btnClose"));
  volume_slider_ = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"volume_slider"));
}

void ui_voice_enhance::Notify(TNotifyUI& msg) {
  // The name below is read from the sender, so a notification without one goes straight to the
  // base class.
  if (!msg.pSender) return WindowImplBase::Notify(msg);
  CDuiString name = msg.pSender->GetName();
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (name == L"btnNs") {
      // The kit's option has toggled before it reports the click: its state
      // is the one just switched to.
      bool on = static_cast<COptionUI*>(msg.pSender)->IsSelected();
      PostMessageW(target_, WM_NOISE_REDUCTION_LEVEL, on ? kLevelOn : kLevelOff, 0);
      return;
    }
    if (name == L"btnClose") {
      ShowWindow(false);
      return;
    }
  } else if (msg.sType == DUI_MSGTYPE_VALUECHANGED && name == L"volume_slider") {
    // GetValue belongs to CProgressUI, the slider's base; a sender of another type counts as 0.
    auto* slider = dynamic_cast<CProgressUI*>(msg.pSender);
    int value = slider ? slider->GetValue() : 0;
    // Higher values are dropped, not clamped: 20 is posted, 21 posts nothing.
    if (value > kHighestSliderLevel) return;
    PostMessageW(target_, WM_NOISE_REDUCTION_LEVEL, static_cast<WPARAM>(value), 0);
    return;
  }
  WindowImplBase::Notify(msg);
}

LRESULT ui_voice_enhance::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The high word of wParam carries the minimized state, so only the low word is compared. Hiding
  // comes first because the delegate is promised a popup that is already hidden.
  if (uMsg == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE) {
    ShowWindow(false);
    if (delegate_) delegate_->OnVoiceEnhanceHidden();
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
