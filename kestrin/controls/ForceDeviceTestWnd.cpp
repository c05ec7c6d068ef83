/*
 * Looks up the notice's one button and, on its click, reports the click with the classroom and
 * user ids, tells the delegate if there is one, and closes with kTestNow; clicks from other
 * controls are ignored.
 */
#include "controls/ForceDeviceTestWnd.h"

#include "BiReporter.h"
#include "SessionRecords.h"
#include "http-helper/HttpBusiness.h"

using namespace DuiLib;

void ForceDeviceTestWnd::InitWindow() {
  ok_dlg_button_ = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ok_dlg_button"));
}

void ForceDeviceTestWnd::Notify(TNotifyUI& msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK || !msg.pSender || msg.pSender != ok_dlg_button_) return;
  BiReporter::GetInstance().ReportWithArgs(
      "mine_selfdebugging_click", {{"cid", g_classroom_info.cid}, {"uid", Int32ToString(g_user_info.uid)}});
  if (delegate_) delegate_->OnForceDeviceTestChosen();
  Close(kTestNow);
}

LRESULT ForceDeviceTestWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
