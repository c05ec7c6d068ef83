/*
 * Shows a confirmation box and turns the button pressed into a bool. Create runs InitWindow, which
 * looks up the controls through BindControls, so Show can set texts and visibility right after it.
 * Notify stores the answer in result_ before closing, and a modal Show reads it once ShowModal
 * returns; a modeless Show returns without waiting for an answer.
 */
#include "windows/MsgBox.h"

#include <cwchar>

using namespace DuiLib;

bool MsgBox::Show(const MsgBoxOptions& options) {
  if (options.modal && options.parent) EnableWindow(options.parent, FALSE);
  if (!Create(options.parent, L"msg_box", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, 0)) {
    // No box: nothing was asked, so nothing was confirmed.
    if (options.modal && options.parent) EnableWindow(options.parent, TRUE);
    return kNotConfirmed;
  }
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (content_layout_) content_layout_->SetVisible(!options.content.empty());
  if (content_ && !options.content.empty()) {
    content_->SetText(options.content.c_str());
    content_->SetShowHtml(options.content_html);
  }
  // An empty caption hides its button instead of showing it blank; the cancel button and ctrl_
  // follow the same rule.
  if (btn_ok_) {
    btn_ok_->SetVisible(!options.confirm_text.empty());
    if (!options.confirm_text.empty()) btn_ok_->SetText(options.confirm_text.c_str());
  }
  if (btn_cancel_) {
    btn_cancel_->SetVisible(!options.cancel_text.empty());
    if (!options.cancel_text.empty()) btn_cancel_->SetText(options.cancel_text.c_str());
  }
  if (ctrl_) ctrl_->SetVisible(!options.cancel_text.empty());
  CenterWindow();
  if (!options.modal) {
    ShowWindow(true, true);
    return kConfirmed;
  }
  ShowModal();
  // Pairs with the disabling at the top of Show: a disabled window takes no mouse or keyboard
  // input.
  if (options.parent) {
    EnableWindow(options.parent, TRUE);
    ::SetFocus(options.parent);
  }
  return result_;
}

// A control the layout lacks stays null, which is why Show tests the pointers. The cast is
// unchecked, so content_name must name a label.
void MsgBox::BindControls(const wchar_t* content_name) {
  content_layout_ = m_PaintManager.FindControl(L"content_layout");
  content_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(content_name));
  btn_ok_ = m_PaintManager.FindControl(L"btnOK");
  btn_cancel_ = m_PaintManager.FindControl(L"btnCancle");
  ctrl_ = m_PaintManager.FindControl(L"ctrl");
  if (ctrl_) ctrl_->SetVisible(false);
}

void MsgBox::InitWindow() { BindControls(L"content"); }

void MsgBox::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    // The title bar's close button ends the box as Alt+F4 does.
    if (name == L"btnOK" || name == L"btnCancle" || name == L"btnClose") {
      result_ = name == L"btnOK" ? kConfirmed : kNotConfirmed;
      Close(1);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT MsgBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The box keeps its size: a double click on its caption does nothing.
  if (uMsg == WM_NCLBUTTONDBLCLK) return 0;
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

std::wstring TimeNotEnoughWnd::FormatRemaining(int seconds) {
  wchar_t text[64];
  // 125 seconds give 125 / 60 = 2 and 125 % 60 = 5, so "2分5秒". Minutes are not carried into hours:
  // 3600 gives "60分0秒".
  swprintf(text, 64, L"%d分%d秒", seconds / 60, seconds % 60);
  return text;
}

void TimeNotEnoughWnd::InitWindow() { BindControls(L"time_label"); }
