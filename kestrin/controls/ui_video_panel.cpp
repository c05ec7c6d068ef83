/*
 * Hosts two camera previews, one above the other, and three popups that open beneath the options
 * of the skin. InitWindow builds all of it and leaves the popups hidden; a click then travels from
 * Notify to ShowBelow. When a popup hides, its delegate call comes back here and clears the
 * options' selected state. Layout recomputes the previews' rectangles from the window's width at
 * window init and at each WM_SIZE.
 */
#include "controls/ui_video_panel.h"

#include "controls/ui_camera_preview.h"

using namespace DuiLib;

namespace {

constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// Without WS_VISIBLE, so a popup stays hidden after Create until ShowBelow shows it.
constexpr DWORD kPopupStyle = WS_POPUPWINDOW;

// A skin that lacks the control yields a null option, which is passed over.
void SetImages(COptionUI* option, const wchar_t* normal, const wchar_t* selected) {
  if (!option) return;
  option->SetNormalImage(normal);
  option->SetSelectedImage(selected);
}

// Windows destroys owned popups together with their owner, so the handle may already be dead by
// the time the panel object is deleted; IsWindow keeps it from being destroyed twice.
void DestroyIfAlive(WindowImplBase* wnd) {
  if (wnd && IsWindow(wnd->GetHWND())) DestroyWindow(wnd->GetHWND());
}

}  // namespace

ui_video_panel::ui_video_panel() = default;

// The windows go first, while the unique_ptr members still hold their objects: members are
// released only after this body ends, so messages sent during destruction still find a live
// object.
ui_video_panel::~ui_video_panel() {
  DestroyIfAlive(microphone_popup_.get());
  DestroyIfAlive(camera_popup_.get());
  DestroyIfAlive(noise_popup_.get());
}

void ui_video_panel::InitWindow() {
  double_camera_height_ = m_PaintManager.FindControl(L"double_camera_height");
  audio_select_option_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"audio_select_option"));
  video_select_option_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"video_select_option"));
  remote_ns_panel_ = static_cast<COptionUI*>(m_PaintManager.FindControl(L"remote_ns_panel"));

  // Created with no size and without WS_VISIBLE: Layout gives it a rectangle but does not show it,
  // unlike the bottom view.
  top_view_ = new ui_camera_preview(1);
  top_view_->Create(m_hWnd, L"", kChildStyle, 0, 0, 0, 0, 0);

  SetImages(audio_select_option_, L"images_st/video_panel/icon_mic_grey_st.png",
            L"images_st/video_panel/icon_mic_red_st.png");
  SetImages(video_select_option_, L"images_st/video_panel/icon_video_normal_st.png",
            L"images_st/video_panel/icon_video_red_st.png");
  SetImages(remote_ns_panel_, L"images_st/video_panel/icon_audio_grey_st.png",
            L"images_st/video_panel/icon_audio_red_st.png");

  bottom_view_ = new ui_camera_preview(0);
  bottom_view_->Create(m_hWnd, L"", kChildStyle | WS_VISIBLE, 0, 0, 0, 0, 0);

  // The popups are owned by the panel but post their choices to its parent window.
  HWND target = GetParent(m_hWnd);
  camera_popup_ = std::make_unique<ui_popup>();
  camera_popup_->Create(m_hWnd, L"pPopup1", kPopupStyle, 0, 0, 0, 0, 0);
  camera_popup_->title_ = L"检查出多视频设备";
  camera_popup_->kind_ = ui_popup::kCamera;
  camera_popup_->target_ = target;

  microphone_popup_ = std::make_unique<ui_popup>();
  microphone_popup_->Create(m_hWnd, L"pPopup", kPopupStyle, 0, 0, 0, 0, 0);
  microphone_popup_->title_ = L"检查出多音频设备";
  microphone_popup_->kind_ = ui_popup::kMicrophone;
  microphone_popup_->target_ = target;

  noise_popup_ = std::make_unique<ui_voice_enhance>();
  noise_popup_->Create(m_hWnd, L"", kPopupStyle, 0, 0, 0, 0, 0);
  noise_popup_->target_ = target;

  // Set after all three Create calls; ui_voice_enhance tests its delegate for null, so messages
  // during its creation do not call back into a half-built panel.
  camera_popup_->delegate_ = this;
  microphone_popup_->delegate_ = this;
  noise_popup_->delegate_ = this;
}

void ui_video_panel::SetCameraNames(const std::vector<std::wstring>& names) {
  camera_names_ = names;
  if (camera_popup_) camera_popup_->device_names_ = camera_names_;
}

void ui_video_panel::SetMicrophoneNames(const std::vector<std::wstring>& names) {
  microphone_names_ = names;
  if (microphone_popup_) microphone_popup_->device_names_ = microphone_names_;
}

// Senders are matched by pointer. pSender is known to be non-null there, so an option missing from
// the skin, being null, cannot match. A click that opens a popup ends here; everything else goes
// on to the base class.
void ui_video_panel::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    Layout();
  } else if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    if (msg.pSender == audio_select_option_ && microphone_popup_) {
      return ShowBelow(microphone_popup_->GetHWND(), audio_select_option_, 0, 0);
    }
    if (msg.pSender == video_select_option_ && camera_popup_) {
      return ShowBelow(camera_popup_->GetHWND(), video_select_option_, 0, 0);
    }
    if (msg.pSender == remote_ns_panel_ && noise_popup_) {
      // The switch was created with no size, so it gets one here; the two device lists pass 0 and
      // keep their own.
      return ShowBelow(noise_popup_->GetHWND(), remote_ns_panel_, 80, 38);
    }
  }
  WindowImplBase::Notify(msg);
}

// SW_SHOW also activates the popup, which matters because the noise popup hides itself on losing
// activation. The option's position is in the panel's client coordinates and must become screen
// coordinates: an option at (10, 200) in a panel whose client area starts at (1000, 50) puts the
// popup at (1010, 274).
void ui_video_panel::ShowBelow(HWND popup, CControlUI* option, int width, int height) {
  ::ShowWindow(popup, SW_SHOW);
  RECT pos = option->GetPos();
  POINT corner{pos.left, pos.top};
  ClientToScreen(m_hWnd, &corner);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  // Zero width means the popup's current size stays, and the height is then ignored too.
  if (width == 0) flags |= SWP_NOSIZE;
  SetWindowPos(popup, nullptr, corner.x, corner.y + kPopupOffset, width, height, flags);
}

LRESULT ui_video_panel::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_SIZE) Layout();
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

// Each view is 4:3. A 300 pixel wide panel gives views 225 high, the lower one starting at y 225,
// and a skin spacer of 450. A narrower panel than kMinimumWidth is laid out as 160 by 120 per
// view. The pointer tests let a WM_SIZE arrive before InitWindow has filled them.
void ui_video_panel::Layout() {
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  int width = r.right - r.left;
  if (width <= kMinimumWidth) width = kMinimumWidth;
  // Multiplied before dividing, since 120 / 160 alone is 0 in integers.
  int height = width * 120 / 160;
  if (double_camera_height_) double_camera_height_->SetFixedHeight(2 * height);
  if (top_view_) MoveWindow(top_view_->GetHWND(), 0, 0, width, height, TRUE);
  if (bottom_view_) MoveWindow(bottom_view_->GetHWND(), 0, height, width, height, TRUE);
}

// The hidden callbacks do not say which popup closed, so all three options are cleared.
void ui_video_panel::UnselectOptions() {
  for (COptionUI* option : {audio_select_option_, video_select_option_, remote_ns_panel_}) {
    if (option) option->Selected(false, false);
  }
}

void ui_video_panel::OnPopupHidden() { UnselectOptions(); }

void ui_video_panel::OnVoiceEnhanceHidden() { UnselectOptions(); }
