// A kit control that draws an audio level as a row of bars moving across
// it, newest at the left edge. Its owner sets the colour, writes the level
// and runs two control timers: 100 repaints, any other takes a sample. One
// source, compiled into each deliverable against its own copy of the kit.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "UIlib.h"

namespace Gdiplus {
class Pen;
}

class CAudioWaveControlUI : public DuiLib::CContainerUI, public DuiLib::INotifyUI {
 public:
  static constexpr UINT kRepaintTimer = 100;
  static constexpr UINT kSampleTimer = 101;
  static constexpr float kBarWidth = 4.0f;
  static constexpr float kBarSpacing = 15.0f;

  CAudioWaveControlUI();
  ~CAudioWaveControlUI() override;

  LPCTSTR GetClass() const override { return _T("AudioWaveControl"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoInit() override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void Notify(DuiLib::TNotifyUI&) override {}

  // Forgets the samples taken so far (the owner does so before a run).
  void ClearSamples();
  size_t SampleCount() const;

  // Owner-written: the bars' colour (low bytes) and the level, 0 to 100
  // (more is drawn clipped).
  int red_ = 0;
  int green_ = 0;
  int blue_ = 0;
  int level_ = 0;

 private:
  void TakeSample();
  void DrawWave(HDC hDC, int height);

  int samples_taken_ = 0;
  RECT paint_rect_{};
  std::deque<float> samples_;
  std::unique_ptr<Gdiplus::Pen> pen_;
  mutable std::mutex samples_lock_;
};
