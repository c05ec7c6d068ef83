#include "windows/ui_loading_toast.h"

using namespace DuiLib;

void ui_loading_toast::InitWindow() {
  m_pTip = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"tip"));
  m_pLoadingGif = static_cast<CGifAnimUI*>(m_PaintManager.FindControl(L"loading_gif"));
  m_pLoadingLayout = m_PaintManager.FindControl(L"loadingLayout");
}

void ui_loading_toast::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) m_PaintManager.SetTransparent(kAlpha);
  WindowImplBase::Notify(msg);
}

void ui_loading_toast::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
