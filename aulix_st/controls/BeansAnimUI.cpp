/*
 * Plays the award GIF from a frame timer and paints it with a caption. Each tick advances the
 * frame position, may jump to the ending, starts the sound that belongs to the frame and sets the
 * next timer. Painting reads the same position, and loads the image the first time it is needed.
 * After the last frame the delegate is told, unless the GIF loops.
 */
#include "controls/BeansAnimUI.h"

#include <win32/mmsystem.h>

#include <cstring>
#include <cwchar>

#include "common/path_util.h"

namespace DuiLib {
namespace {

// The jump frame by beans count, 1 to 10.
constexpr int kJumpFrames[] = {16, 23, 31, 40, 48, 55, 63, 71, 79, 92};
// The caption shows between these frames (both excluded).
constexpr UINT kCaptionAfter = 93, kCaptionBefore = 154;

}  // namespace

LPVOID CBeansAnimUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"BeansAnim") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CBeansAnimUI::SetBeans(int count) {
  m_nBeans = count;
  // The table starts at 0, so 3 beans read kJumpFrames[2], which is frame 31.
  if (count >= 1 && count <= 10) m_nJumpFrame = kJumpFrames[count - 1];
}

void CBeansAnimUI::PlaySoundFile(const char* name) {
  std::string path = NormalizePath(GetExeDirectory()) + name;
  // SND_ASYNC returns at once, so the sound doesn't hold up the frames. SND_NODEFAULT keeps a
  // missing file silent instead of playing the system sound.
  PlaySoundA(path.c_str(), CPaintManagerUI::GetInstance(), SND_ASYNC | SND_FILENAME | SND_NODEFAULT);
}

void CBeansAnimUI::OnFrameTimer() {
  ++m_nFramePosition;
  const UINT count = m_gif.count();
  if (m_bIsLoop) {
    // Looping only wraps and re-arms the timer: no jump, no sound and no end callback.
    if (m_nFramePosition >= count) m_nFramePosition = 0;
    StartTimer(m_gif.DelayMs(m_nFramePosition));
    return;
  }
  if (m_nFramePosition >= count) {
    StopGif();
    if (m_pDelegate) m_pDelegate->OnGifEnd();
    return;
  }
  // Read before the jump, so a tick that jumps still waits for the delay of the frame it left.
  const UINT delay = m_gif.DelayMs(m_nFramePosition);
  // With 3 beans, reaching 31 sets the position to 93 and skips 31 to 92. One bean plays straight
  // through. The jump comes before the sound checks, so the ending's sound starts on the same
  // tick.
  if (m_nBeans != 1 && static_cast<int>(m_nFramePosition) == m_nJumpFrame) m_nFramePosition = kResumeFrame;
  if (m_nFramePosition == 1) PlaySoundFile("/sound/beans_start.wav");
  if (m_nFramePosition == 16 && m_nBeans < 5) PlaySoundFile("/sound/beans_short.wav");
  if (m_nFramePosition == 16 && m_nBeans > 5) PlaySoundFile("/sound/beans_long.wav");
  if (m_nFramePosition == kResumeFrame) PlaySoundFile("/sound/beans_end.wav");
  StartTimer(delay);
}

void CBeansAnimUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  if (!m_gif.loaded()) InitGifImage();
  if (!m_gif.loaded() || !hDC) return;
  // A paint shows the frame the previous paint selected.
  DrawImage(hDC);
  m_gif.image()->SelectActiveFrame(&Gdiplus::FrameDimensionTime, m_nFramePosition);
  if (m_nFramePosition <= kCaptionAfter || m_nFramePosition >= kCaptionBefore || m_nBeans == 1) return;
  wchar_t line2[64];
  swprintf(line2, 64, L"，奖励了%d个Zorbel豆！", m_nBeans);
  Gdiplus::Graphics graphics(hDC);
  Gdiplus::Font font(L"微软雅黑", 20.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
  Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  graphics.DrawString(L"你真棒！老师奖给你", -1, &font, Gdiplus::PointF(260.0f, 206.4f), &white);
  graphics.DrawString(line2, -1, &font, Gdiplus::PointF(260.0f, 240.0f), &white);
}

}  // namespace DuiLib
