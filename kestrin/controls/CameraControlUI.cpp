/*
 * Passes camera pictures from the capture thread to the window: OnFrame only queues and counts,
 * and the timer's repaint takes them out and draws them. The queue and the atomic counter are what
 * the two sides share; the kit's controls are touched on the window's side.
 */
#include "controls/CameraControlUI.h"

#include <cstring>

using namespace DuiLib;

namespace {

const wchar_t kUnusableIcon[] = L"images/camera_control/icon_camera_unusual.png";

}  // namespace

CCameraControlUI::~CCameraControlUI() {
  // The manager holds a plain pointer to this control as timer target and notifier, so both must
  // go before the control does.
  if (m_pManager) {
    m_pManager->KillTimer(this, kRepaintTimer);
    m_pManager->RemoveNotifier(this);
  }
}

LPVOID CCameraControlUI::GetInterface(LPCTSTR pstrName) {
  if (std::wcscmp(pstrName, L"CameraControl") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CCameraControlUI::DoInit() {
  CDialogBuilder builder;
  if (CControlUI* children = builder.Create(L"camera_control.xml", nullptr, nullptr, m_pManager, nullptr))
    Add(children);
  m_pManager->AddNotifier(this);
  m_pManager->SetTimer(this, kRepaintTimer, kRepaintMs);
  // Found by name only after Add has put the loaded children under this control.
  audio_button_ = m_pManager->FindSubControlByName(this, L"mic_stats_button");
  if (audio_button_) {
    audio_button_->SetVisible(true);
    audio_button_->SetEnabled(true);
  }
  camera_layout_ = m_pManager->FindSubControlByName(this, L"camera_layout");
}

void CCameraControlUI::DoEvent(TEventUI& event) {
  // Mouse and keys do nothing here.
  if (event.Type == UIEVENT_TIMER && event.wParam == kRepaintTimer && frames_received_.load() != 0) Invalidate();
}

void CCameraControlUI::OnFrame(const void* buffer, int width, int height, int) {
  if (queue_.Push(buffer, width, height)) ++frames_received_;
}

void CCameraControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT visible;
  if (!IntersectRect(&visible, &rcPaint, &m_rcItem)) return;
  if (std::unique_ptr<CameraFrame> frame = queue_.Pop()) {
    if (bitmap_.Copy(*frame)) bitmap_.StretchTo(hDC, m_rcItem);
    // The icon is cleared because the children paint after the picture and would cover it.
    if (camera_layout_) camera_layout_->SetBkImage(L"");
  } else if (camera_layout_) {
    camera_layout_->SetBkImage(kUnusableIcon);
  }
  CContainerUI::DoPaint(hDC, rcPaint);
}
