/*
 * Runs the replay's control bar: start button, time labels, seek slider, tip markers and speed
 * popup. User input arrives in Notify and leaves through the delegate as Play, Pause, Seek or a
 * speed, while SetDuration, SetTips and SetPosition bring the lesson's state in. Markers derive
 * from the tips, the duration and the window's width, so a change in these lays them out anew. The
 * start button and slider stay disabled until EnableControls, and controls the skin lacks are null
 * and skipped.
 */
#include "replay/PlyerSliderBar.h"

#include <glog/logging.h>

#include <algorithm>
#include <cwchar>

#include "common/string_util.h"
#include "common/windows/Tooltip.h"

using namespace DuiLib;

namespace {

// The popup is created with zero size; PlacePopup gives it this one.
constexpr int kPopupWidth = 66;
constexpr int kPopupHeight = 160;

}  // namespace

std::wstring PlyerSliderBar::FormatTime(int seconds) {
  seconds = std::max(seconds, 0);
  wchar_t text[32];
  // 3725 seconds give 01:02:05: one hour, then 125 / 60 is 2 minutes, and 5 seconds remain.
  std::swprintf(text, 32, L"%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
  return text;
}

void PlyerSliderBar::InitWindow() {
  ::SetWindowTextW(m_hWnd, L"player_slider_bar");
  m_pStart = static_cast<COptionUI*>(m_PaintManager.FindControl(L"start"));
  m_pSliderPlay = static_cast<CSliderUI*>(m_PaintManager.FindControl(L"sliderPlay"));
  m_pTime1 = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"time1"));
  m_pTime2 = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"time2"));
  m_pPlaySpeed = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"play_speed"));
  m_pSliderBar = static_cast<CHorizontalLayoutUI*>(m_PaintManager.FindControl(L"slider_bar"));
  if (m_pSliderPlay) {
    m_pSliderPlay->SetCanSendMove(true);
    m_pSliderPlay->SetEnabled(false);
  }
  if (m_pStart) m_pStart->SetEnabled(false);

  m_pTooltip = new Tooltip();
  if (!m_pTooltip->Create(m_hWnd, L"tooltip", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
    delete m_pTooltip;
    m_pTooltip = nullptr;
  }
  m_pSpeedPopup = new PlayerSliderBarPOP();
  m_pSpeedPopup->set_delegate(this);
  if (!m_pSpeedPopup->Create(m_hWnd, L"speed_wnd", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
    delete m_pSpeedPopup;
    m_pSpeedPopup = nullptr;
  }
}

void PlyerSliderBar::SetDuration(int seconds) {
  m_duration = std::max(seconds, 0);
  if (m_pSliderPlay) {
    m_pSliderPlay->SetMinValue(0);
    m_pSliderPlay->SetMaxValue(m_duration);
    m_pSliderPlay->SetValue(0);
  }
  // Runs after m_duration is set because marker positions are shares of it. Tips that arrived
  // while the duration was 0 get their markers here.
  RebuildMarkers();
  m_currentSecond = 0;
  if (m_pTime1) m_pTime1->SetText(FormatTime(0).c_str());
  if (m_pTime2) m_pTime2->SetText(FormatTime(m_duration).c_str());
  if (m_pSliderPlay) m_pSliderPlay->SetValue(m_currentSecond);
}

void PlyerSliderBar::SetPosition(int milliseconds) {
  int s = std::max(milliseconds, 0) / 1000;
  // Several positions fall in one second (1000 to 1999 ms are all second 1), so repeats are
  // skipped and the pause at the end is not sent again for the same second. Second 0 is let
  // through so that a return to the start refreshes the display.
  if (s == m_currentSecond && s != 0) return;
  m_currentSecond = s;
  if (m_pTime1) m_pTime1->SetText(FormatTime(s).c_str());
  if (m_pTime2) m_pTime2->SetText(FormatTime(m_duration).c_str());
  if (m_pSliderPlay) m_pSliderPlay->SetValue(s);
  if (s == m_duration) {
    if (m_pDelegate) m_pDelegate->Pause();
    if (m_pStart) m_pStart->Selected(false);
  }
}

void PlyerSliderBar::EnableControls() {
  if (m_pStart) m_pStart->SetEnabled(true);
  if (m_pSliderPlay) m_pSliderPlay->SetEnabled(true);
}

void PlyerSliderBar::SetTips(const std::vector<TipRecord>& tips) {
  m_tips = tips;
  RebuildMarkers();
}

void PlyerSliderBar::RebuildMarkers() {
  if (!m_pSliderBar || m_duration == 0) return;
  for (CButtonUI* marker : m_markers) m_pSliderBar->Remove(marker);
  // Cleared together with the removal, so that IsMarker does not match controls that have left the
  // layout.
  m_markers.clear();
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  const int track = (client.right - client.left) - (kMarkerLeft + kMarkerRightGap);
  // Computed in 64 bits, because the product passes the int32 range from 2147484 seconds on.
  const int64_t length_ms = int64_t{m_duration} * 1000;
  for (const TipRecord& tip : m_tips) {
    // A tip outside the lesson would sit off the track, over the buttons.
    if (tip.time < 0 || tip.time > length_ms) {
      LOG(WARNING) << "tip outside the lesson skipped: " << tip.time;
      continue;
    }
    float share = static_cast<float>(tip.time) / (static_cast<float>(m_duration) * 1000.0f);
    // On a track 600 pixels wide, a tip at 300000 ms in a lesson of 1200 seconds has share 0.25
    // and lands 150 pixels right of kMarkerLeft. The marker reaches 5 pixels to either side of x.
    int x = static_cast<int>(static_cast<float>(track) * share) + kMarkerLeft;
    wchar_t attributes[512];
    std::swprintf(attributes, 512,
                  L"name=\"seek_cp\" float=\"true\" pos=\"%d,%d,%d,%d\" normalimage=\"slider/point.png\" "
                  L"hotimage=\"slider/point.png\" pushedimage=\"slider/point.png\" ",
                  x - 5, 17, x + 5, 23);
    auto* marker = new CButtonUI();
    marker->ApplyAttributeList(attributes);
    // The tip is recorded text: set as a value, never parsed as attributes.
    marker->SetToolTip(::Utf8ToWide(tip.text).c_str());
    // The tag is the second a click seeks to, the next whole one after the tip's own: 4500 ms
    // gives 5, and a tip at 0 gives 1.
    marker->SetTag(static_cast<UINT_PTR>(tip.time / 1000 + 1));
    m_pSliderBar->Add(marker);
    m_markers.push_back(marker);
  }
}

int PlyerSliderBar::GetSliderValue() const { return m_pSliderPlay ? m_pSliderPlay->GetValue() : 0; }

bool PlyerSliderBar::IsStartSelected() const { return m_pStart && m_pStart->IsSelected(); }

void PlyerSliderBar::SetStartSelected(bool selected) {
  if (m_pStart) m_pStart->Selected(selected);
}

bool PlyerSliderBar::IsMarker(CControlUI* control) const {
  // Compares addresses only, so any control may be passed in.
  return std::find(m_markers.begin(), m_markers.end(), control) != m_markers.end();
}

void PlyerSliderBar::Notify(TNotifyUI& msg) {
  CControlUI* sender = msg.pSender;
  if (!sender) return;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (sender == m_pPlaySpeed) {
      if (!m_pSpeedPopup) return;
      // The window itself is asked, since the popup also hides on its own after a pick.
      if (::IsWindowVisible(m_pSpeedPopup->GetHWND())) {
        m_pSpeedPopup->ShowWindow(false);
        m_bPopupOpen = false;
      } else {
        // Placed before it is shown, so it does not appear at an old position first.
        PlacePopup();
        m_pSpeedPopup->ShowWindow(true, false);
        m_bPopupOpen = true;
      }
    } else if (sender == m_pStart) {
      // The kit toggles an option before it reports the click: selected
      // now means it showed play when pressed.
      bool showed_pause = !m_pStart->IsSelected();
      if (!m_pDelegate) return;
      if (showed_pause) m_pDelegate->Pause();
      else m_pDelegate->Play();
    } else if (sender->GetName() == L"seek_cp") {
      int t = static_cast<int>(sender->GetTag());
      if (m_pSliderPlay) m_pSliderPlay->SetValue(t);
      LOG(INFO) << "tag:" << t;
      if (t <= m_duration && m_pDelegate) m_pDelegate->Seek(t);
    }
  } else if (msg.sType == DUI_MSGTYPE_VALUECHANGED && sender == m_pSliderPlay) {
    int v = m_pSliderPlay->GetValue();
    if (v >= 0 && v <= m_duration && m_pDelegate) m_pDelegate->Seek(v);
  } else if (msg.sType == DUI_MSGTYPE_MOVEVALUECHANGED && sender == m_pSliderPlay) {
    // While the slider is dragged, playback is paused and only the time label follows; the seek
    // comes with the value-changed message above.
    if (m_pDelegate) m_pDelegate->Pause();
    int maximum = m_pSliderPlay->GetMaxValue();
    // The test for a maximum above 0 keeps a slider without a range from dividing by zero.
    int s = maximum > 0 ? static_cast<int>(static_cast<float>(m_pSliderPlay->GetValue()) /
                                           static_cast<float>(maximum) * static_cast<float>(m_duration))
                        : 0;
    if (m_pTime1) m_pTime1->SetText(FormatTime(s).c_str());
  } else if (msg.sType == DUI_MSGTYPE_MOUSEENTER && IsMarker(sender)) {
    if (!m_pTooltip) return;
    m_pTooltip->ShowTip(WideToAnsi(sender->GetToolTip().str()));
    RECT marker = sender->GetPos();
    // Half the marker's width to the right gives its centre. A marker at left 145, top 17 puts the
    // tooltip at 150, -23 in client coordinates, above the bar, before the conversion to the
    // screen.
    POINT at{marker.left + 5, marker.top - 40};
    ::ClientToScreen(m_hWnd, &at);
    ::SetWindowPos(m_pTooltip->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (msg.sType == DUI_MSGTYPE_MOUSELEAVE) {
    if (m_pTooltip) m_pTooltip->HideTip();
  }
}

// Right edges line up and 8 pixels stay free between popup and bar: with the bar's right at 1000
// and top at 900, the popup spans 934 to 1000 and 732 to 892.
void PlyerSliderBar::PlacePopup() {
  if (!m_pSpeedPopup) return;
  RECT bar{};
  ::GetWindowRect(m_hWnd, &bar);
  ::MoveWindow(m_pSpeedPopup->GetHWND(), bar.right - kPopupWidth, bar.top - (kPopupHeight + 8), kPopupWidth,
               kPopupHeight, TRUE);
}

LRESULT PlyerSliderBar::HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) {
  // Left unhandled so that the base class still does its own work for the move or resize.
  bHandled = FALSE;
  if (uMsg == WM_MOVE || uMsg == WM_SIZE) {
    RebuildMarkers();
    // The popup follows the bar to the place a click would open it at.
    PlacePopup();
  }
  return 0;
}

void PlyerSliderBar::SpeedPicked(const wchar_t* text, void (Delegate::*slot)()) {
  if (m_pPlaySpeed) m_pPlaySpeed->SetText(text);
  m_bPopupOpen = false;
  if (!m_pDelegate) return;
  // Playback is paused before the speed changes; nothing here starts it again.
  m_pDelegate->Pause();
  (m_pDelegate->*slot)();
}

void PlyerSliderBar::OnSpeed1() { SpeedPicked(L"1.0x", &Delegate::SetSpeed1); }
void PlyerSliderBar::OnSpeed1_5() { SpeedPicked(L"1.5x", &Delegate::SetSpeed1_5); }
void PlyerSliderBar::OnSpeed2() { SpeedPicked(L"2.0x", &Delegate::SetSpeed2); }
void PlyerSliderBar::OnSpeed1_25() { SpeedPicked(L"1.25x", &Delegate::SetSpeed1_25); }

void PlyerSliderBar::OnFinalMessage(HWND hWnd) {
  // The tooltip and the popup are owned windows: they went with this one.
  m_pTooltip = nullptr;
  // Only forgotten, not deleted: the popup deletes itself in its own OnFinalMessage, and a second
  // delete would free it twice.
  m_pSpeedPopup = nullptr;
  m_markers.clear();
  WindowImplBase::OnFinalMessage(hWnd);
  // Must stay the last statement, as no member may be touched afterwards; the bar therefore has to
  // be created with new.
  delete this;
}
