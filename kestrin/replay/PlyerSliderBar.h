// The floating control bar of the replay windows: play/pause, elapsed and
// total time, the seek slider with the lesson's tip markers and the speed
// button with its popup. It turns clicks into calls on its delegate (the
// replay window), which feeds it the duration, the position and the tips.
// Deletes itself when its window is destroyed.
#pragma once

#include <string>
#include <vector>

#include "replay/PlayFileParser.h"
#include "replay/PlayerSliderBarPOP.h"
#include "windows/skin_window.h"

class Tooltip;

class PlyerSliderBar : public DuiLib::WindowImplBase, public PlayerSliderBarPOP::Delegate {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Seek(int second) = 0;
    virtual void SetSpeed1() = 0;
    virtual void SetSpeed1_5() = 0;
    virtual void SetSpeed2() = 0;
    virtual void SetSpeed1_25() = 0;
  };

  // Left and right of the slider's track in the bar, for the markers: at
  // kMarkerLeft from the left and kMarkerRightGap from the right edge.
  static constexpr int kMarkerLeft = 192;
  static constexpr int kMarkerRightGap = 86;

  // The delegate is not owned and outlives the bar.
  explicit PlyerSliderBar(Delegate* delegate) : m_pDelegate(delegate) {}

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

  void SetDuration(int seconds);
  void SetPosition(int milliseconds);
  // Once the audio file opened.
  void EnableControls();
  void SetTips(const std::vector<TipRecord>& tips);
  void RebuildMarkers();
  int GetSliderValue() const;
  bool IsStartSelected() const;
  void SetStartSelected(bool selected);
  bool IsPopupOpen() const { return m_bPopupOpen; }

  // "%02d:%02d:%02d" of hours, minutes and seconds.
  static std::wstring FormatTime(int seconds);

  // PlayerSliderBarPOP::Delegate
  void OnSpeed1() override;
  void OnSpeed1_5() override;
  void OnSpeed2() override;
  void OnSpeed1_25() override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"player_slider_bar"; }
  DuiLib::CDuiString GetSkinFile() override { return L"player_slder_bar_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hWnd) override;

 private:
  friend class PlyerSliderBarTestAccess;
  void SpeedPicked(const wchar_t* text, void (Delegate::*slot)());
  void PlacePopup();
  bool IsMarker(DuiLib::CControlUI* control) const;

  DuiLib::COptionUI* m_pStart = nullptr;
  DuiLib::CSliderUI* m_pSliderPlay = nullptr;
  DuiLib::CLabelUI* m_pTime1 = nullptr;
  DuiLib::CLabelUI* m_pTime2 = nullptr;
  DuiLib::CButtonUI* m_pPlaySpeed = nullptr;
  DuiLib::CHorizontalLayoutUI* m_pSliderBar = nullptr;
  std::vector<DuiLib::CButtonUI*> m_markers;
  std::vector<TipRecord> m_tips;
  Delegate* m_pDelegate;
  int m_duration = 0;
  int m_currentSecond = 0;
  Tooltip* m_pTooltip = nullptr;
  PlayerSliderBarPOP* m_pSpeedPopup = nullptr;
  bool m_bPopupOpen = false;
};
