/*
 * Keeps one notice window whose text, picture, width and place are set anew for each load state,
 * and passes a click on its refresh button to the delegate. Two smaller windows beside it only
 * show their skins and free themselves.
 */
#include "windows/CoursewareLoadToastWnd.h"

using namespace DuiLib;

void CoursewareLoadToastWnd::InitWindow() {
  tip_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"tip"));
  icon_ = m_PaintManager.FindControl(L"icon");
  refresh_layout_ = m_PaintManager.FindControl(L"refresh_layout");
  refresh_button_ = m_PaintManager.FindControl(L"refresh_courseware_button");
}

void CoursewareLoadToastWnd::SetLoadState(int state) {
  state_ = state;
  RECT owner{0, 0, 0, 0};
  GetWindowRect(owner_, &owner);
  int width = state == kFailed ? kFailedWidth : kWidth;
  // Placed from the owner's rectangle at the time of the call, so a later move of the owner is not
  // followed until the next state. With the owner's right edge at 1000 and top at 0, a failed
  // notice starts at x 690 (1000 - 280 - 30) and y 30, a loading one at x 775.
  SetWindowPos(m_hWnd, nullptr, owner.right - width - kInset, owner.top + kInset, width, kHeight,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  const wchar_t* text;
  const wchar_t* picture;
  if (state == kFailed) {
    text = L"学生课件加载失败";
    picture = L"images/courseware_load/failed.png";
  } else if (state == kLoaded) {
    text = L"学生课件加载成功";
    picture = L"images/courseware_load/ready.png";
  } else {
    text = L"学生课件加载中...";
    picture = L"images/courseware_load/loading.png";
  }
  if (tip_) tip_->SetText(text);
  if (refresh_layout_) refresh_layout_->SetVisible(state == kFailed);
  if (icon_) icon_->SetBkImage(picture);
  // The fade returns at once: the window is visible from its start to the
  // end of a fade-out, and a fade-in asked for during one turns it back.
  // Shown already: no second fade; hidden: nothing to fade out.
  if (state == kLoaded) {
    AnimateWindow(m_hWnd, kFadeMs, AW_BLEND | AW_HIDE);
  } else {
    AnimateWindow(m_hWnd, kFadeMs, AW_BLEND | AW_CENTER);
  }
}

void CoursewareLoadToastWnd::Notify(TNotifyUI& msg) {
  // The null test on the sender also keeps a refresh button missing from the skin, itself null,
  // from matching.
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender == refresh_button_) {
    if (delegate_) delegate_->OnRefreshCourseware();
    return;
  }
  WindowImplBase::Notify(msg);
}

void CoursewareLoadToastWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

void CoursewareFailedTipWnd::InitWindow() { tip_ = static_cast<CLabelUI*>(m_PaintManager.FindControl(L"tip")); }

void CoursewareFailedTipWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

void LoadFailedPageWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
