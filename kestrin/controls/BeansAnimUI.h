// The beans reward animation (layout tag "BeansAnim"): the kit's animated
// GIF behaviour with a beans count, the jump from the counting part to the
// common ending, the reward sounds, the caption and an end callback. The
// GIF stays one decoded image whose frames are selected as they play, so
// an 800 x 600 animation of 158 frames costs one canvas, not 158.
#pragma once

#include "UIlib.h"
#include "common/ui/GifFrames.h"

// The end slot's name in this deliverable, for the shared beans window.
#define BEANS_ANIM_END_SLOT OnBeansAnimFinished

namespace DuiLib {

class CBeansAnimUI : public CControlUI {
 public:
  static constexpr UINT kFrameTimer = 100;
  static constexpr int kEndFrame = 93;

  class Delegate {
   public:
    // Once, when a non-looping animation has shown its last frame.
    virtual void OnBeansAnimFinished() = 0;
    virtual ~Delegate() = default;
  };

  CBeansAnimUI();
  ~CBeansAnimUI() override;

  LPCTSTR GetClass() const override { return _T("BeansAnim"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetVisible(bool bVisible = true) override;
  void DoInit() override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void DoEvent(TEventUI& event) override;

  void SetBkImage(LPCTSTR pStrImage);
  LPCTSTR GetBkImage() const { return m_sBkImage; }
  void SetAutoPlay(bool bIsAuto = true) { m_bIsAutoPlay = bIsAuto; }
  bool IsAutoPlay() const { return m_bIsAutoPlay; }
  void SetAutoSize(bool bIsAuto = true) { m_bIsAutoSize = bIsAuto; }
  bool IsAutoSize() const { return m_bIsAutoSize; }
  void SetLoop(bool bLoop = true) { m_bIsLoop = bLoop; }
  void PlayGif();
  void PauseGif();
  void StopGif();
  void SetBeans(int count);
  void SetDelegate(Delegate* delegate) { m_pDelegate = delegate; }

  // Loads the picture now when none is loaded (a paint does it otherwise).
  void InitGifImage();
  bool HasImage() const { return m_gif.loaded(); }
  bool IsPlaying() const { return m_bIsPlaying; }
  UINT GetFrameCount() const { return m_gif.count(); }
  UINT GetCurrentFrame() const { return m_nFramePosition; }
  int GetStopFrame() const { return m_nStopFrame; }
  int GetBeans() const { return m_nBeans; }

 private:
  void DeleteGif();
  void OnTimer(UINT_PTR idEvent);
  void DrawFrame(HDC hDC);
  void PlaySoundFile(const char* name);

  GifFrames m_gif;
  UINT m_nFramePosition = 0;
  CDuiString m_sBkImage;
  bool m_bIsAutoPlay = true;
  bool m_bIsAutoSize = false;
  bool m_bIsPlaying = false;
  bool m_bIsLoop = true;
  int m_nStopFrame = 16;
  int m_nBeans = 0;
  Delegate* m_pDelegate = nullptr;
};

}  // namespace DuiLib
