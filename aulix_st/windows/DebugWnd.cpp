/*
 * Sends a chosen courseware load status for the current tab through the publisher, one button for
 * each status, and has caption buttons of its own.
 */
#include "windows/DebugWnd.h"

#include "common/zone/MessagePubliser.h"

using namespace DuiLib;

void DebugWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"图片放大");
  SetIcon(107);
  btn_min_ = m_PaintManager.FindControl(L"btnMin");
  btn_max_ = m_PaintManager.FindControl(L"btnMax");
  btn_restore_ = m_PaintManager.FindControl(L"btnRestore");
  btn_close_ = m_PaintManager.FindControl(L"btnClose");
  loading_ = m_PaintManager.FindControl(L"loading_button");
  loading_failed_ = m_PaintManager.FindControl(L"loading_failed_button");
  loading_success_ = m_PaintManager.FindControl(L"loading_success_button");
}

void DebugWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
    CControlUI* c = msg.pSender;
    if (c == btn_close_) return Close(1);
    // Sent as system commands, as a system title bar does, so the window's usual WM_SYSCOMMAND
    // handling runs.
    if (c == btn_min_) return static_cast<void>(SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0));
    if (c == btn_max_) return static_cast<void>(SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0));
    if (c == btn_restore_) return static_cast<void>(SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0));
    // The numbers agree with CoursewareLoadToastWnd::State: 2 loading, 1 failed, 0 loaded.
    if (c == loading_) return SendStatus(2);
    if (c == loading_failed_) return SendStatus(1);
    if (c == loading_success_) return SendStatus(0);
  }
  WindowImplBase::Notify(msg);
}

void DebugWnd::SendStatus(int status) {
  // With either pointer null the click does nothing. The tab id is read through its pointer here,
  // so the field must live as long as this window can be clicked.
  if (!tab_id_ || !publisher_) return;
  publisher_->send_courseware_status_to_tc(*tab_id_, status);
}

void DebugWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
