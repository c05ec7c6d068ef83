/*
 * Offers retry or skip, with an optional header and tip text. Texts given early are stored until
 * InitWindow shows them; once the window exists the setters update its controls as well. Notify
 * turns the two buttons into kRetry and kSkip, and OnFinalMessage frees the object, so its creator
 * must not use the pointer after that.
 */
#include "windows/ui_msgbox2.h"

using namespace DuiLib;

// An empty text leaves the control's text and visibility alone, so a tip hidden by InitWindow
// stays hidden.
void ui_msgbox2::ShowText(CControlUI* control, const std::wstring& text) {
  if (!control || text.empty()) return;
  control->SetText(text.c_str());
  control->SetVisible(true);
}

void ui_msgbox2::SetHeaderText(const std::wstring& text) {
  if (text.empty()) return;
  m_sHeader = text;
  if (IsWindow(m_hWnd)) ShowText(m_PaintManager.FindControl(L"header_text"), text);
}

void ui_msgbox2::SetTipText(const std::wstring& text) {
  if (text.empty()) return;
  m_sTip = text;
  if (IsWindow(m_hWnd)) ShowText(m_PaintManager.FindControl(L"tip"), text);
}

void ui_msgbox2::InitWindow() {
  if (CControlUI* install = m_PaintManager.FindControl(L"install_button")) install->SetVisible(false);
  // Hidden before the ShowText calls below, which bring it back if a tip is stored; the other
  // order would hide that tip.
  if (CControlUI* tip = m_PaintManager.FindControl(L"tip")) tip->SetVisible(false);
  if (CControlUI* header = m_PaintManager.FindControl(L"header")) header->SetVisible(true);
  if (CControlUI* ok = m_PaintManager.FindControl(L"btnOK")) {
    ok->SetText(L"重试");
    ok->SetVisible(true);
  }
  if (CControlUI* cancel = m_PaintManager.FindControl(L"btnCancle")) {
    cancel->SetText(L"跳过");
    cancel->SetVisible(true);
  }
  if (CControlUI* spacer = m_PaintManager.FindControl(L"ctrl")) spacer->SetVisible(true);
  ShowText(m_PaintManager.FindControl(L"header_text"), m_sHeader);
  ShowText(m_PaintManager.FindControl(L"tip"), m_sTip);
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 280, 200, SWP_NOMOVE);
  CenterWindow();
}

void ui_msgbox2::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CDuiString name = msg.pSender->GetName();
    if (name == L"btnOK") return Close(kRetry);
    if (name == L"btnCancle") return Close(kSkip);
  }
  WindowImplBase::Notify(msg);
}

void ui_msgbox2::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
