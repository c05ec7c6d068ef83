/*
 * Plays animated pictures one frame at a time. InitGifImage decodes the picture, PlayGif arms the
 * frame timer, and every tick reaches the subclass through OnFrameTimer, which moves
 * m_nFramePosition and arms the timer again. Painting draws whatever frame that position names.
 * m_bIsPlaying stays true between ticks and guards against starting or stopping twice.
 */
#include "controls/GifControl.h"

#include <cstring>

namespace DuiLib {
namespace {

// The match is exact: null, "TRUE" and "1" all count as false.
bool ExactTrue(LPCTSTR value) { return value && std::wcscmp(value, L"true") == 0; }

}  // namespace

GifPlayerUI::~GifPlayerUI() {
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

void GifPlayerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (std::wcscmp(pstrName, L"bkimage") == 0) SetBkImage(pstrValue);
  else if (std::wcscmp(pstrName, L"autoplay") == 0) SetAutoPlay(ExactTrue(pstrValue));
  else if (std::wcscmp(pstrName, L"autosize") == 0) SetAutoSize(ExactTrue(pstrValue));
  else if (std::wcscmp(pstrName, L"loop") == 0) SetLoop(ExactTrue(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void GifPlayerUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // Showing starts a loaded picture even when autoplay is off; before loading, PlayGif does
  // nothing.
  if (bVisible) PlayGif();
  else StopGif();
}

void GifPlayerUI::DoInit() { InitGifImage(); }

void GifPlayerUI::DoEvent(TEventUI& event) {
  if (event.Type != UIEVENT_TIMER || event.wParam != kFrameTimer || !m_pManager) return;
  // The kit's timer repeats, so it is killed here and armed again per frame, which lets every
  // frame have its own delay.
  m_pManager->KillTimer(this, kFrameTimer);
  Invalidate();
  if (!m_gif.loaded()) {
    m_bIsPlaying = false;
    return;
  }
  OnFrameTimer();
}

void GifPlayerUI::SetBkImage(LPCTSTR pStrImage) {
  if (!pStrImage || m_sBkImage == pStrImage) return;
  m_sBkImage = pStrImage;
  StopGif();
  m_gif.Reset();
  // StopGif returns early for a paused picture and leaves its position, so the position is reset
  // here; otherwise the new picture could start at a frame it does not have.
  m_nFramePosition = 0;
  m_bLoadFailed = false;
  Invalidate();
}

void GifPlayerUI::StartTimer(UINT delay_ms) {
  if (m_pManager) m_pManager->SetTimer(this, kFrameTimer, delay_ms);
}

void GifPlayerUI::PlayGif() {
  if (m_bIsPlaying || !m_gif.loaded() || !m_pManager) return;
  StartTimer(m_gif.DelayMs(m_nFramePosition));
  m_bIsPlaying = true;
}

// Unlike StopGif this keeps m_nFramePosition, so PlayGif resumes at the same frame.
void GifPlayerUI::PauseGif() {
  if (!m_bIsPlaying) return;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
  Invalidate();
  m_bIsPlaying = false;
}

void GifPlayerUI::StopGif() {
  if (!m_bIsPlaying) return;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
  m_nFramePosition = 0;
  Invalidate();
  m_bIsPlaying = false;
}

void GifPlayerUI::InitGifImage() {
  // The failure flag keeps DoPaint, which calls this while nothing is loaded, from reading a bad
  // file at every paint.
  if (m_gif.loaded() || m_bLoadFailed || m_sBkImage.IsEmpty()) return;
  if (!m_gif.Load(m_sBkImage)) {
    m_bLoadFailed = true;
    return;
  }
  if (m_bIsAutoSize) {
    SetFixedWidth(static_cast<int>(m_gif.image()->GetWidth()));
    SetFixedHeight(static_cast<int>(m_gif.image()->GetHeight()));
  }
  if (m_bIsAutoPlay) PlayGif();
}

void GifPlayerUI::DrawImage(HDC hDC) {
  if (!hDC || !m_gif.loaded()) return;
  Gdiplus::Graphics graphics(hDC);
  const RECT& r = m_rcItem;
  graphics.DrawImage(m_gif.image(), Gdiplus::RectF(Gdiplus::REAL(r.left), Gdiplus::REAL(r.top),
                                                   Gdiplus::REAL(r.right - r.left), Gdiplus::REAL(r.bottom - r.top)));
}

LPVOID GifControl::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"GifControl") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void GifControl::OnFrameTimer() {
  const UINT count = m_gif.count();
  // The modulo needs a non-zero count; DoEvent calls this only with a loaded picture. Without
  // looping, a picture of 5 frames arms the timer again at positions 1 to 3; on reaching 4 it
  // stops, which rewinds to 0, and the delegate is told last.
  m_nFramePosition = (m_nFramePosition + 1) % count;
  if (m_bIsLoop || m_nFramePosition != count - 1) {
    StartTimer(m_gif.DelayMs(m_nFramePosition));
    return;
  }
  StopGif();
  if (m_pDelegate) m_pDelegate->OnGifEnd();
}

void GifControl::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  if (!m_gif.loaded()) InitGifImage();
  if (!m_gif.loaded()) return;
  m_gif.image()->SelectActiveFrame(&Gdiplus::FrameDimensionTime, m_nFramePosition);
  DrawImage(hDC);
}

}  // namespace DuiLib
