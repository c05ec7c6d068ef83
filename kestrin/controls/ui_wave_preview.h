// Small child windows that draw a scrolling bar wave of an audio level,
// newest at the left, driven by two window timers their owners start:
// timer 1 takes a sample, timer 0 repaints when samples came since the
// last repaint. ui_wave_preview reads the microphone level of the zone
// frame itself (red bars on dark grey; the recorder bar's wave);
// ui_wave_preview2 draws its owner's level in its owner's colour on white.
#pragma once

#include <deque>
#include <mutex>

#include "kavmo/kavmo.h"
#include "windows/skin_window.h"

class WavePreviewBase : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT_PTR kRepaintTimer = 0;
  static constexpr UINT_PTR kSampleTimer = 1;

  ~WavePreviewBase() override;
  // The owner clears the wave before starting it again.
  void ClearSamples();
  size_t SampleCount() const;

 protected:
  explicit WavePreviewBase(COLORREF background);
  LPCTSTR GetWindowClassName() const override { return L"ui_wave_preview"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_wave_preview.xml"; }
  KESTRIN_SKIN_WINDOW
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  // The level of the next sample, 0 to 100.
  virtual int SampleLevel() = 0;
  // Draws the bars on the memory context of the client's size.
  virtual void DrawBars(HDC hdc, int height) = 0;
  void DrawLines(HDC hdc, COLORREF colour, float width, float height, float margin);

 private:
  void AddSample();
  void Paint();

  int new_samples_ = 0;
  HBRUSH background_;
  std::deque<float> samples_;
  mutable std::mutex samples_lock_;
};

class ui_wave_preview : public WavePreviewBase {
 public:
  ui_wave_preview();

 protected:
  int SampleLevel() override;
  void DrawBars(HDC hdc, int height) override;

 private:
  Kavmo::IZoneFrame* zone_frame_;
};

class ui_wave_preview2 : public WavePreviewBase {
 public:
  ui_wave_preview2();

  // Owner-written: the bars' colour and, without a zone frame, the level.
  int red_ = 0;
  int green_ = 0;
  int blue_ = 0;
  int level_ = 0;
  // When set, the window samples its microphone level instead.
  Kavmo::IZoneFrame* zone_frame_ = nullptr;

 protected:
  void InitWindow() override;
  int SampleLevel() override;
  void DrawBars(HDC hdc, int height) override;

 private:
  DuiLib::CControlUI* all_bk_ = nullptr;
};
