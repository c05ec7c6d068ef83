/*
 * Shows a question with texts set beforehand and reports the chosen button as the window's close
 * result. The setters only store strings, and InitWindow copies them into the controls once, so
 * later calls do not change an open box.
 */
#include "windows/MsgBox.h"

#include "common/string_util.h"

using namespace DuiLib;

void MsgBox::SetTexts(const std::string& title, const std::string& content) {
  m_title = title;
  m_content = content;
}

void MsgBox::SetButtonTexts(const std::string& confirm, const std::string& cancel) {
  m_confirm = confirm;
  m_cancel = cancel;
}

void MsgBox::InitWindow() {
  // The size is set before CenterWindow, which centres the window by its current size.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 280, 186, SWP_NOMOVE);
  if (CControlUI* title = m_PaintManager.FindControl(L"title")) title->SetText(AnsiToWide(m_title).c_str());
  if (CControlUI* tip = m_PaintManager.FindControl(L"tip")) tip->SetText(AnsiToWide(m_content).c_str());
  CControlUI* ok = m_PaintManager.FindControl(L"ok_button");
  CControlUI* cancel = m_PaintManager.FindControl(L"cancel_button");
  // An empty text leaves the layout's own caption.
  if (ok && !m_confirm.empty()) ok->SetText(AnsiToWide(m_confirm).c_str());
  if (cancel && !m_cancel.empty()) cancel->SetText(AnsiToWide(m_cancel).c_str());
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  CenterWindow();
}

void MsgBox::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"cancel_button") return Close(kCancel);
    if (name == L"ok_button") return Close(kConfirm);
  }
  // Anything but a click on the two named buttons goes on to the base class.
  WindowImplBase::Notify(msg);
}

void MsgBox::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
