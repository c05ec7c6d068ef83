/*
 * Draws live video into a layout tile. OnFrame, on the source's thread, pushes a picture into
 * queue_ and counts it in pending_; the timer turns that count into a repaint, and DoPaint takes
 * one picture from the queue, copies it into bitmap_ and stretches it over the tile. DoInit must
 * run before the timer or the child pointers exist.
 */
#include "controls/CameraControlUI.h"

#include <glog/logging.h>

#include <cstring>

#include "tools/NetworkInfoStore.h"

using namespace DuiLib;

namespace {

const wchar_t kUnusablePicture[] = L"images/camera_control/icon_camera_unusual.png";

}  // namespace

CCameraControlUI::CCameraControlUI() = default;

CCameraControlUI::~CCameraControlUI() {
  if (m_pManager) {
    m_pManager->KillTimer(this, kTimer);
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
  else
    RemoveAll();
  m_pManager->AddNotifier(this);
  m_pManager->SetTimer(this, kTimer, kTimerMs);
  net_stats_ = m_pManager->FindSubControlByName(this, L"net_stats_button");
  camera_layout_ = m_pManager->FindSubControlByName(this, L"camera_layout");
}

void CCameraControlUI::OnFrame(const void* buffer, int width, int height, int) {
  // A picture the queue refuses is not counted, so it causes no repaint.
  if (queue_.Push(buffer, width, height)) ++pending_;
}

void CCameraControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kTimer) OnTimer();
}

void CCameraControlUI::OnTimer() {
  // exchange reads and clears in one step: a picture counted just afterwards stays for the next
  // tick, and several waiting ones cause a single repaint.
  if (pending_.exchange(0) != 0) Invalidate();
  if (++ticks_ < kNetworkTicks) return;
  ticks_ = 0;
  if (!network || !net_stats_) return;
  net_stats_->SetBkColor(network->IsGood(party) ? kGood : kBad);
}

void CCameraControlUI::Notify(TNotifyUI& msg) {
  // The null check matters: without it a message with no sender would match a net_stats_ that was
  // not found.
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender == net_stats_)
    m_pManager->SendNotify(this, L"camera_control_menu", static_cast<WPARAM>(menu_index_), 0, true);
}

void CCameraControlUI::DrawFrame(HDC hDC) {
  if (!bitmap_.handle()) bitmap_.Ensure(bitmap_.width(), bitmap_.height());
  std::unique_ptr<CameraFrame> frame = queue_.Pop();
  if (!frame) {
    LOG(WARNING) << "empty";
    return;
  }
  if (bitmap_.Copy(*frame)) bitmap_.StretchTo(hDC, m_rcItem);
}

// Only a change is set: setting invalidates, and this runs while painting.
void CCameraControlUI::SetLayoutPicture(const wchar_t* name) {
  if (camera_layout_ && std::wcscmp(camera_layout_->GetBkImage(), name) != 0) camera_layout_->SetBkImage(name);
}

void CCameraControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT visible;
  if (!IntersectRect(&visible, &rcPaint, &m_rcItem)) return;
  if (!queue_.Empty()) {
    SetLayoutPicture(L"");
    DrawFrame(hDC);
    empty_paints_ = 0;
  } else {
    // Frozen on the last picture; the unusable one lies over it.
    bitmap_.StretchTo(hDC, m_rcItem);
    // The eleventh empty paint in a row takes the count to 11 and sets the picture. The count is
    // then held at 10, so it cannot overflow and the next empty paint passes the test again.
    if (++empty_paints_ > kEmptyPaints) {
      empty_paints_ = kEmptyPaints;
      SetLayoutPicture(kUnusablePicture);
    }
  }
  // Children go last, so the network dot and the unusable picture lie over the video.
  CContainerUI::DoPaint(hDC, rcPaint);
}
