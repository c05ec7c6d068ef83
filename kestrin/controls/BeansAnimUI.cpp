/*
 * Plays a GIF by a one-shot timer that is set again for each frame, since frames have their own
 * delays. OnTimer advances the frame position and asks for a repaint; DoPaint loads the picture if
 * needed and DrawFrame draws it. SetBeans picks the frame where a non-looping run leaves the
 * counting part for kEndFrame, so it should be called before that frame is reached. Loading,
 * stopping and replacing the picture all put the position back to 0.
 */
#include "controls/BeansAnimUI.h"

#include <glog/logging.h>
#include <win32/mmsystem.h>

#include <cstring>

#include "common/path_util.h"
#include "common/string_util.h"

namespace DuiLib {
namespace {

// Stop frame by beans count, 1 to 10.
constexpr int kStopFrames[] = {16, 23, 31, 40, 48, 55, 63, 71, 79, 92};

// The match is exact: True or 1 in a layout counts as false.
bool ExactTrue(LPCTSTR value) { return value && std::wcscmp(value, L"true") == 0; }

}  // namespace

CBeansAnimUI::CBeansAnimUI() = default;

CBeansAnimUI::~CBeansAnimUI() {
  DeleteGif();
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
}

LPVOID CBeansAnimUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"BeansAnim") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CBeansAnimUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (std::wcscmp(pstrName, L"bkimage") == 0) SetBkImage(pstrValue);
  else if (std::wcscmp(pstrName, L"autoplay") == 0) SetAutoPlay(ExactTrue(pstrValue));
  else if (std::wcscmp(pstrName, L"autosize") == 0) SetAutoSize(ExactTrue(pstrValue));
  else if (std::wcscmp(pstrName, L"loop") == 0) SetLoop(ExactTrue(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CBeansAnimUI::SetBkImage(LPCTSTR pStrImage) {
  // Setting the same picture again is ignored, so a running animation is not restarted by it.
  if (!pStrImage || !*pStrImage || m_sBkImage == pStrImage) return;
  m_sBkImage = pStrImage;
  StopGif();
  DeleteGif();
  // Nothing is loaded here; the repaint finds no picture and loads the new one through
  // InitGifImage.
  Invalidate();
}

void CBeansAnimUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  // Showing the control starts the animation even with autoplay off, provided the picture is
  // loaded; hiding it rewinds to frame 0.
  if (bVisible) PlayGif();
  else StopGif();
}

void CBeansAnimUI::DoInit() { InitGifImage(); }

void CBeansAnimUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  // After a failed load the picture is still missing, so the next paint tries again.
  if (!m_gif.loaded()) InitGifImage();
  DrawFrame(hDC);
}

void CBeansAnimUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER) OnTimer(event.wParam);
}

void CBeansAnimUI::PlayGif() {
  if (m_bIsPlaying || !m_gif.loaded() || !m_pManager) return;
  m_pManager->SetTimer(this, kFrameTimer, m_gif.DelayMs(m_nFramePosition));
  m_bIsPlaying = true;
}

void CBeansAnimUI::PauseGif() {
  if (!m_bIsPlaying || !m_gif.loaded()) return;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
  Invalidate();
  // Unlike StopGif this keeps the frame position, so PlayGif resumes where it paused.
  m_bIsPlaying = false;
}

void CBeansAnimUI::StopGif() {
  if (!m_bIsPlaying) return;
  if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
  m_nFramePosition = 0;
  Invalidate();
  m_bIsPlaying = false;
}

void CBeansAnimUI::SetBeans(int count) {
  m_nBeans = count;
  // Three beans give 31, the third entry. A count outside 1 to 10 is stored for the caption but
  // leaves the earlier stop frame in place.
  if (count >= 1 && count <= 10) m_nStopFrame = kStopFrames[count - 1];
}

void CBeansAnimUI::InitGifImage() {
  if (m_gif.loaded() || m_sBkImage.IsEmpty() || !m_gif.Load(m_sBkImage)) return;
  m_nFramePosition = 0;
  if (m_bIsAutoSize) {
    SetFixedWidth(static_cast<int>(m_gif.image()->GetWidth()));
    SetFixedHeight(static_cast<int>(m_gif.image()->GetHeight()));
  }
  if (m_bIsAutoPlay) PlayGif();
}

void CBeansAnimUI::DeleteGif() {
  m_gif.Reset();
  m_nFramePosition = 0;
}

void CBeansAnimUI::PlaySoundFile(const char* name) {
  std::string path = NormalizePath(GetExeDirectory()) + name;
  // SND_ASYNC returns at once, so the frame timer is not held up, and SND_NODEFAULT keeps a
  // missing file silent instead of playing the system sound.
  PlaySoundA(path.c_str(), CPaintManagerUI::GetInstance(), SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
}

void CBeansAnimUI::OnTimer(UINT_PTR idEvent) {
  if (idEvent != kFrameTimer || !m_pManager) return;
  m_pManager->KillTimer(this, kFrameTimer);
  Invalidate();
  ++m_nFramePosition;
  if (m_bIsLoop) {
    // A looping run wraps round and returns here, so it has no jump, no sounds and no end
    // callback.
    if (m_nFramePosition >= m_gif.count()) m_nFramePosition = 0;
    m_pManager->SetTimer(this, kFrameTimer, m_gif.DelayMs(m_nFramePosition));
    return;
  }
  if (m_nFramePosition >= m_gif.count()) {
    // The animation is already stopped and rewound when the delegate hears of it, and nothing here
    // touches the control after the call.
    StopGif();
    if (m_pDelegate) m_pDelegate->OnBeansAnimFinished();
    return;
  }
  // Read before the jump, so the tick that jumps lasts as long as the stop frame would have.
  const UINT delay = m_gif.DelayMs(m_nFramePosition);
  // With three beans the position goes 30, then 93 in place of 31. A single bean never jumps and
  // plays the frames straight through.
  if (m_nBeans != 1 && static_cast<int>(m_nFramePosition) == m_nStopFrame) m_nFramePosition = kEndFrame;
  if (m_nFramePosition == 1) PlaySoundFile("/sound/beans_start.wav");
  // Five beans, which the two sounds leave between them, count as few.
  if (m_nFramePosition == 16) PlaySoundFile(m_nBeans <= 5 ? "/sound/beans_short.wav" : "/sound/beans_long.wav");
  if (m_nFramePosition == kEndFrame) PlaySoundFile("/sound/beans_end.wav");
  m_pManager->SetTimer(this, kFrameTimer, delay);
}

void CBeansAnimUI::DrawFrame(HDC hDC) {
  if (!hDC || !m_gif.loaded()) return;
  Gdiplus::Graphics graphics(hDC);
  const RECT& r = m_rcItem;
  graphics.DrawImage(m_gif.image(), Gdiplus::RectF(Gdiplus::REAL(r.left), Gdiplus::REAL(r.top),
                                                       Gdiplus::REAL(r.right - r.left), Gdiplus::REAL(r.bottom - r.top)));
  // A paint shows the frame the previous paint selected.
  m_gif.image()->SelectActiveFrame(&Gdiplus::FrameDimensionTime, m_nFramePosition);
  const bool one = m_nBeans == 1;
  // For two or more beans the caption starts at 94, one frame after the jump target, and the same
  // range holds for the whole common ending.
  const UINT first = one ? 25 : 94, last = one ? 65 : 153;
  if (m_nFramePosition < first || m_nFramePosition > last) return;
  // From nine beans on the first line is left out and only the line with the count is drawn.
  std::wstring line1 = one ? L"表现不错！老师奖励" : (m_nBeans >= 9 ? L"" : L"太棒啦！老师奖励");
  wchar_t line2[64];
  swprintf(line2, 64, L"你%d个Zorbel豆哦～", m_nBeans);
  const Gdiplus::REAL x = one ? 234.4f : 262.4f, y1 = one ? 194.4f : 206.4f, y2 = one ? 232.0f : 244.0f;
  Gdiplus::Font font(L"微软雅黑", 20.8f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  if (!line1.empty()) graphics.DrawString(line1.c_str(), -1, &font, Gdiplus::PointF(x, y1), &white);
  graphics.DrawString(line2, -1, &font, Gdiplus::PointF(x, y2), &white);
}

}  // namespace DuiLib
