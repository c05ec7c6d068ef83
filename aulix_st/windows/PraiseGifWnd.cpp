/*
 * Hands a reward picture to the GIF control that CreateControl supplies for the skin, and hides
 * the window when the control reports the end. The window survives that, ready for the next
 * PlayGif; calls before InitWindow has found the control are ignored.
 */
#include "windows/PraiseGifWnd.h"

#include <cstring>

using namespace DuiLib;

CControlUI* PraiseGifWnd::CreateControl(LPCTSTR pstrClass) {
  if (std::wcscmp(pstrClass, L"GifControl") == 0) return new GifControl;
  return nullptr;
}

void PraiseGifWnd::InitWindow() {
  gif_ = static_cast<GifControl*>(m_PaintManager.FindControl(L"gif_name"));
  if (!gif_) return;
  gif_->SetDelegate(this);
  if (gif_->HasImage()) gif_->PlayGif();
}

void PraiseGifWnd::PlayGif(const std::wstring& path) {
  if (path.empty() || !gif_) return;
  // Through the empty path, so the same picture plays again from the start.
  gif_->SetBkImage(L"");
  gif_->SetBkImage(path.c_str());
  gif_->InitGifImage();
}

void PraiseGifWnd::OnGifEnd() { ShowWindow(false, false); }

void PraiseGifWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
