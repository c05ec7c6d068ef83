#include "common/windows/ZorbelBeansWnd.h"

#include <glog/logging.h>
#include <win32/mmsystem.h>

#include <cstring>

#include "common/path_util.h"

// Each deliverable names the resource its skin archive is.
#ifndef KIT_SKIN_RESOURCE_ID
#define KIT_SKIN_RESOURCE_ID 129
#endif

using namespace DuiLib;

LPCTSTR ZorbelBeansWnd::GetResourceID() const { return MAKEINTRESOURCE(KIT_SKIN_RESOURCE_ID); }

CControlUI* ZorbelBeansWnd::CreateControl(LPCTSTR pstrClass) {
  if (std::wcscmp(pstrClass, L"BeansAnim") == 0) return new CBeansAnimUI();
  return nullptr;
}

void ZorbelBeansWnd::InitWindow() {
  gif_ = static_cast<CBeansAnimUI*>(m_PaintManager.FindControl(L"gif_name"));
  if (!gif_) return;
  gif_->PlayGif();
  gif_->SetDelegate(this);
}

void ZorbelBeansWnd::ShowBeans(int count) {
  if (!gif_) return;
  gif_->SetBeans(count);
  if (count == 1) {
    std::string sound = NormalizePath(GetExeDirectory()) + "/sound/one_bean.wav";
    PlaySoundA(sound.c_str(), CPaintManagerUI::GetInstance(), SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
    SetGif(L"zorbel_beans_one.gif");
  } else {
    SetGif(L"zorbel_beans.gif");
  }
}

void ZorbelBeansWnd::SetGif(LPCTSTR name) {
  if (!gif_ || !name || !*name) return;
  gif_->SetBkImage(name);
  gif_->PlayGif();
  // Loaded now rather than at the next paint: an animation that cannot be
  // read would leave an empty 800 x 600 window over the lesson.
  gif_->InitGifImage();
  if (!gif_->HasImage()) {
    LOG(WARNING) << "beans window hidden: no animation";
    ShowWindow(false, false);
  }
}

void ZorbelBeansWnd::BEANS_ANIM_END_SLOT() { ShowWindow(false, false); }

void ZorbelBeansWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
