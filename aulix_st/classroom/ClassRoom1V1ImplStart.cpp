// The lesson's start on the kit's "windowinit", the zone join, and every
// way of leaving: the close button, a kick, a lost zone, LeaveRoom and the
// WM_CLOSE handling that reports back to MainContent.
#include <glog/logging.h>

#include <cstdio>
#include <ctime>

#include "BiReporter.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "common/local_time.h"
#include "common/string_util.h"
#include "classroom/ZoneAccess.h"
#include "windows/MsgBox.h"
#include "windows/RightPanelWnd.h"

using namespace DuiLib;

// The kit sends "windowinit" once the window is built, and that starts the lesson. The close
// button is tested for null before its click is compared; all else goes to NotifyControls.
void ClassRoom1V1Impl::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
    return;
  }
  if (msg.sType == L"click" && btnClose_ && msg.pSender == btnClose_) {
    OnCloseButton();
    return;
  }
  NotifyControls(msg);
}

void ClassRoom1V1Impl::OnWindowInit() {
  data_.RecoverTabList();
  data_.RecoverTabStatus();
  data_.RecoverAllGraphics();
  RequestCourseExtras();
  EnterZone();
  // Relayout returns at once until this is set, and size messages before now were ignored, so the
  // first real layout is the call that follows.
  started_ = true;
  Relayout();
  ShowToast("欢迎来到Zorbel一对一");
  UpdateClassClock();
  UpdatePenIcon();
  SetTimer(m_hWnd, kSecondTickTimer, 1000, nullptr);
  ShowClassroomGuide();
  RecessCheckAtStart();
  ReportClassLog(1);
  BiReporter::GetInstance()->Report("v2_entry_room_pv");
  SetTimer(m_hWnd, kClassroomInfoTimer, 30000, nullptr);
}

// Covers joining close to or during a recess. With a start of 1000, times 820 to 989 show the
// toast and set the state, 990 to 999 only show the toast, and 1000 up to the end start the recess
// with the time that is left. A zero start, or one not before the end, means no recess.
void ClassRoom1V1Impl::RecessCheckAtStart() {
  const int64_t r = room_info_.rest_start_time;
  const int64_t e = room_info_.rest_end_time;
  const int64_t n = data_.time_stamp;
  if (r == 0 || r >= e) return;
  if (n >= r - 180 && n < r - 10) {
    ShowRecessToast();
    recess_state_ = 822;
  } else if (n >= r - 10 && n < r) {
    ShowRecessToast();
  } else if (n >= r && n <= e) {
    const int64_t left = RecessSecondsLeft(n);
    if (left > 0) {
      StartRecess(left);
      recess_state_ = 824;
    }
  }
}

void ClassRoom1V1Impl::EnterZone() {
  if (!zone_wrapper_) return;
  // Devices and video sinks are set up before JoinZone, so that events following the join find
  // camera_input_ and video_output_ ready.
  SetZoneAudioDevices(zone_wrapper_, room_info_.microphone_name, room_info_.speaker_name);
  if (optivo_util_) {
    RightPanelWnd* panel = right_panel_wnd_.get();
    camera_input_ = optivo_util_->CreateInputDevice(AnsiToWide(room_info_.camera_name));
    if (camera_input_) {
      // The student's own picture in the first tile.
      if (panel && panel->local_cam()) camera_input_->SetSink(panel->local_cam());
      if (zone_frame_ && !zone_frame_->StartCamera(camera_input_.get())) LOG(WARNING) << "camera not started";
    } else {
      LOG(WARNING) << "no camera named " << room_info_.camera_name;
    }
    // The picture the zone plays in the second.
    video_output_ = optivo_util_->CreateOutputDevice();
    if (video_output_ && panel && panel->remote_cam()) video_output_->SetSink(panel->remote_cam());
    if (panel) panel->SetCameraDevice(camera_input_);
  }
  LOG(INFO) << "pre-enter room!!!";
  // Starting from -1 sends a missing zone frame down the same failure path as a refused join.
  int result = -1;
  if (zone_frame_) {
    const std::string room = std::to_string(room_info_.roomid);
    const std::string& nick = room_info_.user_text;
    result = zone_frame_->JoinZone(room_info_.uid, room.c_str(), room_info_.course_id.c_str(),
                                   room_info_.rtc_info.c_str(), nick.c_str(), static_cast<int>(nick.size()), 1);
  }
  LOG(INFO) << "enter =" << result;
  if (result != 0) {
    BiReporter::GetInstance()->Report("v2_error_go_classroom_fail");
    ShowBox(200, 280, L"进入教室失败，请退出重进", L"知道了", L"");
    Close(1);
    return;
  }
  BiReporter::GetInstance()->Report("v2_error_go_classroom_success");
}

// Blocks until the box is answered; true means the confirm button. Messages can still be handled
// meanwhile, which is why callers set closing_ first when a second box must not open.
bool ClassRoom1V1Impl::ShowBox(int width, int height, const wchar_t* content, const wchar_t* ok,
                               const wchar_t* cancel) {
  MsgBoxOptions options;
  options.parent = m_hWnd;
  options.width = width;
  options.height = height;
  options.content = content;
  options.confirm_text = ok;
  options.cancel_text = cancel;
  MsgBox box;
  return box.Show(options);
}

void ClassRoom1V1Impl::OnCloseButton() {
  LOG(INFO) << "on click close-button";
  if (closing_) return;
  // Set before the question, so a kick or a lost zone that arrives while the box is open does not
  // put up another one. Cancelling clears it again.
  closing_ = true;
  if (ShowBox(200, 280, L"老师正在上课，确定现在要离开吗？", L"确定", L"取消")) {
    if (zone_frame_) zone_frame_->LeaveZone();
    Close(1);
  } else {
    closing_ = false;
  }
}

void ClassRoom1V1Impl::OnKickOff(int uid) {
  LOG(ERROR) << "kick off uid = " << uid;
  // A kick names the member it removes; one for somebody else leaves this
  // student in the room.
  if (uid != room_info_.uid) return;
  KillTimer(m_hWnd, kClassClockTimer);
  // The zone is left even when another way out is already under way; only the box and Close are
  // skipped then.
  if (zone_frame_) zone_frame_->LeaveZone();
  if (closing_) return;
  closing_ = true;
  if (ShowBox(200, 280, L"您已离开房间", L"知道了", L"")) Close(1);
}

void ClassRoom1V1Impl::OnDisconnected() {
  LOG(INFO) << "OnDisconnected";
  if (closing_) return;
  closing_ = true;
  BiReporter::GetInstance()->Report("v2_error_RTC_disconnect");
  LOG(INFO) << "leave room";
  // The zone is left before the box opens, not after the student has answered it. The window then
  // closes whatever the answer.
  if (zone_frame_) zone_frame_->LeaveZone();
  ShowBox(184, 280, L"服务断开连接，请退出重试。", L"确定", L"");
  Close(1);
}

// Leaves the zone only; the window is not closed here and closing_ stays unset. While another exit
// is in progress it just tells the user so.
void ClassRoom1V1Impl::LeaveRoom() {
  if (closing_) {
    ShowBox(184, 280, L"正在关闭教室，请确认没有弹框后在关闭", L"确定", L"");
    return;
  }
  if (zone_frame_) {
    zone_frame_->LeaveZone();
    LOG(INFO) << "leave_room";
  }
}

LRESULT ClassRoom1V1Impl::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // FALSE lets the kit go on with its own handling of the close.
  bHandled = FALSE;
  // Every way out passes here while the boards still hold the lesson.
  SaveLessonOnLeave();
  whiteboard_manager_.CloseAll();
  // OnPenSegment and Relayout test this pointer, so clearing it keeps later messages away from the
  // boards just closed.
  current_whiteboard_ = nullptr;
  return 0;
}

void ClassRoom1V1Impl::HandleCloseMessage() {
  LOG(INFO) << "OnClose";
  // The log report still uses this object afterwards, so the delegate must not destroy it inside
  // the callback.
  if (delegate_) delegate_->OnClassroomClosed();
  ReportClassLog(2);
}
