/*
 * Starts the popup's GIF during window setup and deletes the object after the final message.
 */
#include "windows/PraisePopWinow.h"

using namespace DuiLib;

void PraisePopWinow::InitWindow() {
  gif_ = static_cast<CGifAnimUI*>(m_PaintManager.FindControl(L"gif_name"));
  if (gif_) gif_->PlayGif();
}

void PraisePopWinow::SetGif(LPCTSTR name) {
  // A null or empty name keeps the present picture.
  if (gif_ && name && *name) gif_->SetBkImage(name);
}

void PraisePopWinow::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
