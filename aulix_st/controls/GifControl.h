// The classroom's animated pictures: what GifControl (layout tag
// "GifControl", a plain GIF that reports its end) and CBeansAnimUI share,
// the picture path, its decoded frames, the autoplay, autosize and loop
// flags and the frame timer 100. A picture loads at initialisation or at
// the first paint after its path changed; one that cannot be read shows
// nothing and is not tried again until the path changes.
#pragma once

#include "UIlib.h"
#include "common/ui/GifFrames.h"

namespace DuiLib {

class GifPlayerUI : public CControlUI {
 public:
  static constexpr UINT kFrameTimer = 100;

  ~GifPlayerUI() override;

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetVisible(bool bVisible = true) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;

  // A null path or the current one changes nothing; any other (the empty
  // one too) stops the animation and drops the picture.
  void SetBkImage(LPCTSTR pStrImage);
  LPCTSTR GetBkImage() const { return m_sBkImage; }
  void SetAutoPlay(bool bIsAuto = true) { m_bIsAutoPlay = bIsAuto; }
  bool IsAutoPlay() const { return m_bIsAutoPlay; }
  void SetAutoSize(bool bIsAuto = true) { m_bIsAutoSize = bIsAuto; }
  bool IsAutoSize() const { return m_bIsAutoSize; }
  void SetLoop(bool bLoop = true) { m_bIsLoop = bLoop; }
  bool IsLoop() const { return m_bIsLoop; }
  void PlayGif();
  void PauseGif();
  void StopGif();

  // Loads the picture now when none is loaded.
  void InitGifImage();
  bool HasImage() const { return m_gif.loaded(); }
  bool IsPlaying() const { return m_bIsPlaying; }
  UINT GetFrameCount() const { return m_gif.count(); }
  UINT GetCurrentFrame() const { return m_nFramePosition; }

 protected:
  GifPlayerUI() = default;
  // One tick of timer 100; the timer has been killed.
  virtual void OnFrameTimer() = 0;
  void StartTimer(UINT delay_ms);
  void DrawImage(HDC hDC);

  GifFrames m_gif;
  UINT m_nFramePosition = 0;
  CDuiString m_sBkImage;
  bool m_bIsAutoPlay = true;
  bool m_bIsAutoSize = false;
  bool m_bIsPlaying = false;
  bool m_bIsLoop = true;
  bool m_bLoadFailed = false;
};

class GifControl : public GifPlayerUI {
 public:
  class Delegate {
   public:
    // A non-looping animation has reached its last frame.
    virtual void OnGifEnd() = 0;
    virtual ~Delegate() = default;
  };

  LPCTSTR GetClass() const override { return _T("GifControl"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void SetDelegate(Delegate* delegate) { m_pDelegate = delegate; }

 protected:
  void OnFrameTimer() override;

 private:
  Delegate* m_pDelegate = nullptr;
};

}  // namespace DuiLib
