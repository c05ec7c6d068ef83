/*
 * Draws a level display as a row of vertical bars, with the control's child layout painted over
 * it. DoInit loads the children and registers for notifications, so the manager must be set by
 * then. Timers drive the rest: one asks for a repaint, and the others make TakeSample append the
 * current level_ to samples_. DoPaint then has DrawWave turn that queue into bars. The queue is
 * shared, so the methods here that touch it hold samples_lock_.
 */
#include "common/ui/AudioWaveControlUI.h"

#include <gdi/gdiplus.h>

#include <cwchar>

using namespace DuiLib;

CAudioWaveControlUI::CAudioWaveControlUI() = default;

CAudioWaveControlUI::~CAudioWaveControlUI() {
  // The manager keeps a plain pointer to this object, which must not outlive it.
  if (m_pManager) m_pManager->RemoveNotifier(this);
}

LPVOID CAudioWaveControlUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"AudioWaveControl") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CAudioWaveControlUI::DoInit() {
  CDialogBuilder builder;
  if (CControlUI* root = builder.Create(L"audio_wave_control.xml", nullptr, nullptr, m_pManager, nullptr))
    Add(root);
  else
    RemoveAll();
  m_pManager->AddNotifier(this);
}

void CAudioWaveControlUI::DoEvent(TEventUI& event) {
  // Only timers reach the control; nothing goes on to the container.
  if (event.Type != UIEVENT_TIMER) return;
  if (event.wParam == kRepaintTimer) {
    // ClearSamples leaves samples_taken_ alone, so repaints go on after a clear and the old bars
    // disappear.
    if (samples_taken_ > 0) Invalidate();
  } else {
    TakeSample();
  }
}

void CAudioWaveControlUI::TakeSample() {
  // Scales a level in percent to a fraction of the height, so 40 becomes 0.4.
  float value = level_ / 100.0f;
  int width = m_rcItem.right - m_rcItem.left;
  {
    std::lock_guard<std::mutex> lock(samples_lock_);
    samples_.push_back(value);
    // The zero after each level is drawn as a bar without height and forms the gap to the next
    // one.
    samples_.push_back(0.0f);
    // Caps the queue by width: at 100 pixels it holds 50 entries, and the pair that makes 52
    // pushes out the oldest pair. Removing two at a time keeps levels and gaps in step.
    if (static_cast<int>(samples_.size()) > width / 2) {
      samples_.pop_front();
      samples_.pop_front();
    }
  }
  ++samples_taken_;
}

void CAudioWaveControlUI::ClearSamples() {
  std::lock_guard<std::mutex> lock(samples_lock_);
  samples_.clear();
}

size_t CAudioWaveControlUI::SampleCount() const {
  std::lock_guard<std::mutex> lock(samples_lock_);
  return samples_.size();
}

void CAudioWaveControlUI::DrawWave(HDC hDC, int height) {
  Gdiplus::Graphics graphics(hDC);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  if (!pen_) {
    pen_ = std::make_unique<Gdiplus::Pen>(Gdiplus::Color(255, red_ & 0xFF, green_ & 0xFF, blue_ & 0xFF), kBarWidth);
    pen_->SetLineJoin(Gdiplus::LineJoinRound);
  }
  const float left = static_cast<float>(m_rcItem.left), top = static_cast<float>(m_rcItem.top);
  const float h = static_cast<float>(height);
  std::lock_guard<std::mutex> lock(samples_lock_);
  const size_t n = samples_.size();
  for (size_t i = 0; i < n; ++i) {
    // The newest entry, i = n - 1, lands on the left edge, and older ones move right.
    float x = left + static_cast<float>(n - 1 - i) * kBarSpacing;
    float s = samples_[i];
    // Bars are centred: with h = 40 and s = 0.5 the line runs from top + 10 to top + 30.
    graphics.DrawLine(pen_.get(), x, top + (h - h * s) / 2, x, top + (h + h * s) / 2);
  }
}

void CAudioWaveControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&paint_rect_, &rcPaint, &m_rcItem)) return;
  // The bars scale with the control, not with whatever part is repainted.
  DrawWave(hDC, m_rcItem.bottom - m_rcItem.top);
  int saved = SaveDC(hDC);
  IntersectClipRect(hDC, paint_rect_.left, paint_rect_.top, paint_rect_.right, paint_rect_.bottom);
  // Calls the base control and not the container, because the loop below paints the children
  // itself.
  CControlUI::DoPaint(hDC, rcPaint);
  RECT inner{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
             m_rcItem.bottom - m_rcInset.bottom};
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) inner.right -= m_pVerticalScrollBar->GetFixedWidth();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    inner.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
  RECT child_area;
  bool inside = IntersectRect(&child_area, &paint_rect_, &inner);
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* c = GetItemAt(i);
    RECT meets;
    if (!c->IsVisible() || !IntersectRect(&meets, &rcPaint, &c->GetPos())) continue;
    // Floating children ignore the inset and scroll bars, so they are painted even when the inner
    // area is empty.
    if (c->IsFloat()) {
      c->DoPaint(hDC, paint_rect_);
    } else if (inside) {
      // Saved per child, since clip regions can only shrink and would otherwise carry over to the
      // next child.
      int s = SaveDC(hDC);
      IntersectClipRect(hDC, child_area.left, child_area.top, child_area.right, child_area.bottom);
      c->DoPaint(hDC, child_area);
      RestoreDC(hDC, s);
    }
  }
  RestoreDC(hDC, saved);
}
