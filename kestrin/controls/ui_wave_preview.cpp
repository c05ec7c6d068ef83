/*
 * Keeps a queue of recent levels and paints it as vertical bars. A sample timer tick runs
 * AddSample, a repaint tick invalidates the window if anything was added, and WM_PAINT then draws
 * the queue through the subclass's DrawBars into an off-screen bitmap. samples_lock_ guards the
 * queue, while new_samples_ is touched only by the window's own message handling.
 */
#include "controls/ui_wave_preview.h"

#include <gdi/gdiplus.h>

#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

WavePreviewBase::WavePreviewBase(COLORREF background) : background_(CreateSolidBrush(background)) {}

WavePreviewBase::~WavePreviewBase() {
  if (background_) DeleteObject(background_);
}

void WavePreviewBase::ClearSamples() {
  std::lock_guard<std::mutex> lock(samples_lock_);
  samples_.clear();
}

size_t WavePreviewBase::SampleCount() const {
  std::lock_guard<std::mutex> lock(samples_lock_);
  return samples_.size();
}

void WavePreviewBase::AddSample() {
  // Scales the level to a fraction of the full bar height: 50 becomes 0.5.
  float sample = SampleLevel() / 100.0f;
  RECT client{};
  GetClientRect(m_hWnd, &client);
  int width = client.right - client.left;
  {
    std::lock_guard<std::mutex> lock(samples_lock_);
    samples_.push_back(sample);
    // The zero after each level leaves a gap, so bars stand 4 pixels apart at 2 pixels per entry.
    samples_.push_back(0.0f);
    // A 200 pixel wide client holds 100 entries, or 50 levels; the 51st makes 102 and the oldest
    // pair goes. Removing pairs keeps levels and gaps alternating.
    if (static_cast<int>(samples_.size()) > width / 2) {
      samples_.pop_front();
      samples_.pop_front();
    }
  }
  ++new_samples_;
}

// Bars are centred on the middle of the height and shifted down by the margin. With height 100,
// margin 7 and a sample of 0.5, the line runs from y 32 to y 82. The lock is held for the whole
// loop, so the queue cannot change between two indexed reads.
void WavePreviewBase::DrawLines(HDC hdc, COLORREF colour, float width, float height, float margin) {
  Gdiplus::Graphics graphics(hdc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
  Gdiplus::Pen pen(Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour)), width);
  std::lock_guard<std::mutex> lock(samples_lock_);
  const size_t n = samples_.size();
  for (size_t i = 0; i < n; ++i) {
    // The last entry lands at x 0 and older ones further right.
    float x = static_cast<float>((n - 1 - i) * 2);
    float v = samples_[i];
    graphics.DrawLine(&pen, x, (height - v * height) / 2 + margin, x, (v * height + height) / 2 + margin);
  }
}

// Composing in memory and copying once avoids flicker. BeginPaint and EndPaint run even for an
// empty client area, because they validate it; otherwise WM_PAINT would keep coming.
void WavePreviewBase::Paint() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(m_hWnd, &ps);
  if (client.right > 0 && client.bottom > 0) {
    HDC memory = CreateCompatibleDC(hdc);
    HBITMAP bitmap = CreateCompatibleBitmap(hdc, client.right, client.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetStretchBltMode(memory, HALFTONE);
    FillRect(memory, &client, background_);
    DrawBars(memory, client.bottom);
    BitBlt(hdc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &ps);
}

LRESULT WavePreviewBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Without its caption, before the kit builds the window.
  if (uMsg == WM_CREATE) {
    LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
    SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WavePreviewBase::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  if (uMsg == WM_PAINT) {
    Paint();
    // The wave is the whole client area; the kit would paint its layout.
    bHandled = TRUE;
  } else if (uMsg == WM_TIMER) {
    // Any timer other than the repaint timer takes a sample.
    if (wParam != kRepaintTimer) {
      AddSample();
    } else if (new_samples_ > 0) {
      InvalidateRect(m_hWnd, nullptr, TRUE);
      new_samples_ = 0;
    }
  }
  return 0;
}

// The zone frame is read once, here; if it is null at that moment, this window's level stays 0.
ui_wave_preview::ui_wave_preview() : WavePreviewBase(RGB(64, 64, 64)), zone_frame_(g_zone_wrapper.zone_frame) {}

int ui_wave_preview::SampleLevel() { return zone_frame_ ? zone_frame_->GetMicrophoneLevel() : 0; }

void ui_wave_preview::DrawBars(HDC hdc, int height) {
  // Leaves 7 pixels free above and below: in a 64 pixel high client a full bar runs from 7 to 57.
  DrawLines(hdc, RGB(255, 0, 0), 2.0f, static_cast<float>(height - 14), 7.0f);
}

ui_wave_preview2::ui_wave_preview2() : WavePreviewBase(RGB(255, 255, 255)) {}

void ui_wave_preview2::InitWindow() { all_bk_ = m_PaintManager.FindControl(L"all_bk"); }

int ui_wave_preview2::SampleLevel() { return zone_frame_ ? zone_frame_->GetMicrophoneLevel() : level_; }

void ui_wave_preview2::DrawBars(HDC hdc, int height) {
  // Each colour part is cut to its low byte. The height comes out one less than the client's, 40
  // giving 39, so a full bar runs from 0 to 39.
  DrawLines(hdc, RGB(red_ & 0xFF, green_ & 0xFF, blue_ & 0xFF), 1.0f, static_cast<float>(static_cast<int>(height - 0.5)),
            0.0f);
}
