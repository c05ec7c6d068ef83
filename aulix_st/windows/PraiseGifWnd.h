// The reward popup: plays one reward GIF once and hides itself at its
// end. Created once by the classroom window and reused; the caller places
// and shows it. Deletes itself once its window is gone.
#pragma once

#include <string>

#include "controls/GifControl.h"
#include "windows/AulixSkin.h"

class PraiseGifWnd : public DuiLib::WindowImplBase, public DuiLib::GifControl::Delegate {
 public:
  PraiseGifWnd() = default;

  // Plays the picture from its first frame; an empty path does nothing.
  void PlayGif(const std::wstring& path);
  void OnGifEnd() override;
  DuiLib::GifControl* gif() const { return gif_; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"praise_gif_wnd"; }
  DuiLib::CDuiString GetSkinFile() override { return L"praise_gif_wnd.xml"; }
  AULIX_SKIN_WINDOW
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  DuiLib::GifControl* gif_ = nullptr;
};
