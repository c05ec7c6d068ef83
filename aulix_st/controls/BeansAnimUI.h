// The classroom's beans award animation (layout tag "BeansAnim"): the
// shared GIF behaviour with a beans count that skips from the count's
// jump frame to the common ending at frame 93, the award sounds and the
// caption over the ending. The main program has its own, different
// control of this name.
#pragma once

#include "controls/GifControl.h"

// The end slot's name in this deliverable, for the shared beans window.
#define BEANS_ANIM_END_SLOT OnGifEnd

namespace DuiLib {

class CBeansAnimUI : public GifPlayerUI {
 public:
  static constexpr int kResumeFrame = 93;

  class Delegate {
   public:
    virtual void OnGifEnd() = 0;
    virtual ~Delegate() = default;
  };

  LPCTSTR GetClass() const override { return _T("BeansAnim"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

  // 1 to 10 set their jump frame; other counts keep the one there.
  void SetBeans(int count);
  void SetDelegate(Delegate* delegate) { m_pDelegate = delegate; }
  int GetBeans() const { return m_nBeans; }
  int GetJumpFrame() const { return m_nJumpFrame; }

 protected:
  void OnFrameTimer() override;

 private:
  void PlaySoundFile(const char* name);

  int m_nJumpFrame = 16;
  int m_nBeans = 0;
  Delegate* m_pDelegate = nullptr;
};

}  // namespace DuiLib
