// The window's messages: zone events, timers, pen segments, UI messages and
// the layout on size and move.
#include <glog/logging.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "classroom/ClassRoom1V1Impl.h"
#include "common/JsonRead.h"
#include "common/file_name.h"
#include "common/json_writer.h"
#include "common/local_time.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/windows/OwnedPopup.h"
#include "classroom/ZoneAccess.h"
#include "common/zone/zone_message.h"
#include "windows/PraiseWnd.h"
#include "windows/RecessWnd.h"
#include "windows/RightPanelWnd.h"
#include "windows/RiskWarningWnd.h"
#include "windows/ToastWnd.h"

using namespace DuiLib;

namespace {

constexpr float kBoardRatio = 1.3793104f;  // the 8000 x 5800 board
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

}  // namespace

// Zone events are taken by range first, both ends included, and leave through DispatchZoneEvent;
// the switch sees only what falls outside that range. What wParam holds depends on the message: a
// timer id, a pointer to a UIMessage or PenSegment, or nothing that is read. Each branch returns
// 0.
LRESULT ClassRoom1V1Impl::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL&) {
  // The kit's handled flag stays as it is: every message goes on to the
  // kit's own handling.
  if (uMsg >= W_ZONE_CONNECTED && uMsg <= W_ZONE_DATA) return DispatchZoneEvent(uMsg, wParam);
  switch (uMsg) {
    case WM_MOVE:
    case WM_SIZE:
      // Moves matter as well as sizes: the recess window and the failed tip are placed in screen
      // coordinates, so they have to be placed again when this window moves.
      Relayout();
      return 0;
    case WM_TIMER:
      // Ids above kClassroomInfoTimer are not this class's and never reach OnTimer. A timer added
      // to the class with a higher id would be dropped here until this bound is raised.
      if (wParam <= kClassroomInfoTimer) OnTimer(wParam);
      return 0;
    case WM_CLOSE:
      HandleCloseMessage();
      return 0;
    case WM_UI_MESSAGE:
      DispatchUIMessage(reinterpret_cast<UIMessage*>(wParam));
      return 0;
    case WM_PEN_SEGMENT:
      OnPenSegment(reinterpret_cast<PenSegment*>(wParam));
      return 0;
    default:
      return 0;
  }
}

// wParam is a heap record, a text or a plain number, depending on the message, and the casts below
// must match what the sender posted. The handlers called from here may use zone_frame_ without
// testing it, because a null one is turned away at the top.
LRESULT ClassRoom1V1Impl::DispatchZoneEvent(UINT message, WPARAM wParam) {
  if (!zone_frame_) {
    LOG(ERROR) << "why get here??";
    // With no zone frame no handler runs, so a record would have no one left to release it.
    // Messages that carry a number must not get to free, hence the test.
    if (ZoneMessageHasRecord(message)) free(reinterpret_cast<void*>(wParam));
    return 0;
  }
  switch (message) {
    case W_ZONE_CONNECTED:
      LOG(INFO) << "OnConnected";
      // Nothing in the connect record is used, but it was handed over with the message and has to
      // be released here.
      free(reinterpret_cast<void*>(wParam));
      break;
    case W_ZONE_DISCONNECTED:
      OnDisconnected();
      break;
    case W_ZONE_RECONNECT:
      OnReconect(static_cast<int>(wParam));
      break;
    case W_ZONE_USR_ADD:
      OnZoneUsrAdd(reinterpret_cast<void*>(wParam));
      break;
    case W_ZONE_USR_DEL:
      OnZoneUsrDel(static_cast<int>(wParam));
      break;
    case W_OPEN_LOCAL_MIC: {
      LOG(INFO) << "on_open_local_mic_notify";
      const int ret = zone_frame_->OpenLocalMic();
      LOG(INFO) << "on_open_local_mic_notify,ret =" << ret;
      break;
    }
    case W_CLOSE_LOCAL_MIC: {
      LOG(INFO) << "on_close_local_mic_notify";
      const int ret = zone_frame_->CloseLocalMic();
      LOG(INFO) << "on_close_local_mic_notify, rt=" << ret;
      break;
    }
    case W_OPEN_REMOTE_MIC: {
      LOG(INFO) << "on_open_remote_mic_notify";
      const int ret = zone_frame_->OpenRemoteMic(static_cast<int>(wParam));
      LOG(INFO) << "on_open_remote_mic_notify,ret=" << ret;
      break;
    }
    case W_CLOSE_REMOTE_MIC: {
      LOG(INFO) << "on_close_remote_mic_notify";
      const int ret = zone_frame_->CloseRemoteMic(static_cast<int>(wParam));
      LOG(INFO) << "on_close_remote_mic_notify, rt=" << ret;
      break;
    }
    case W_ZONE_MESSAGE:
      DoMsgRoutine(reinterpret_cast<void*>(wParam));
      break;
    case W_ZONE_ERROR:
      LOG(ERROR) << "errcode=" << static_cast<unsigned>(wParam);
      break;
    case W_NETWORK_BAD:
      OnNetworkReport(reinterpret_cast<char*>(wParam));
      break;
    case W_ZONE_1138:
      OnGraphData(reinterpret_cast<PenSegment*>(wParam));
      break;
    case W_ZONE_KICKED:
      OnKickOff(static_cast<int>(wParam));
      break;
    case W_VCH_CONNECTED:
      OnVCHConnected(static_cast<int>(wParam));
      break;
    case W_VCH_DISCONNECTED:
    case W_VCH_DISCONNECTED2:
      OnVCHDisconnected();
      break;
    case W_VCH_START_PLAY:
      OnVCHStartPlay(static_cast<int>(wParam));
      break;
    case W_VCH_STOP_PLAY:
      OnVCHStopPlay(static_cast<int>(wParam));
      break;
    case W_VCH_START_RECORD:
      OnVCHStartRecord(static_cast<int>(wParam));
      break;
    case W_VCH_STOP_RECORD:
      OnVCHStopRecord();
      break;
    case W_ZONE_WARNING:
      OnZoneWarning(static_cast<int>(wParam));
      break;
    case W_ZONE_DATA:
      PullPenData();
      break;
    default:
      break;
  }
  return 0;
}

void ClassRoom1V1Impl::PullPenData() {
  const void* block = nullptr;
  int count = 0;
  // A non-zero result, a null block or a count of zero or less all mean there is nothing to draw.
  // The check also keeps a negative count from becoming a huge unsigned one in the call below.
  if (zone_frame_->FetchData(&block, &count) != 0 || !block || count <= 0) return;
  // The block stays the zone layer's.
  whiteboard_manager_.DispatchPenSegments(static_cast<const PenSegment*>(block), static_cast<unsigned>(count));
}

void ClassRoom1V1Impl::OnTimer(UINT_PTR id) {
  switch (id) {
    case kClassClockTimer:
      UpdateClassClock();
      data_.course_time += 1;
      break;
    case kRiskWarningTimer:
      HideRiskWarning();
      break;
    case kSecondTickTimer:
      OnSecondTick();
      break;
    case kTechHelpTimer:
      data_.RequestTechHelpMsgCount(room_info_.uid, class_start_time_, nick_name_);
      break;
    case kClassroomInfoTimer:
      // Killing the timer first makes this a one-shot: OnWindowInit starts it with 30000 ms, and
      // the classroom info is asked for once, not every 30 seconds.
      KillTimer(m_hWnd, kClassroomInfoTimer);
      if (http_handler_) http_handler_->GetClassroomInfo(room_info_.roomid);
      break;
    default:
      break;
  }
}

// A non-zero state means the connection is back, zero that it is lost and being retried. The
// window stays open either way; OnDisconnected is the handler that ends the lesson.
void ClassRoom1V1Impl::OnReconect(int state) {
  LOG(INFO) << "OnReconect " << state;
  if (!toast_) return;
  ShowToast(state ? "重连成功，网络已恢复。" : "网络断开，正在重连");
}

void ClassRoom1V1Impl::OnVCHConnected(int error) {
  LOG(INFO) << "OnVCHConnected";
  if (error) {
    LOG(ERROR) << "conenct error";
    return;
  }
  // Zero is success for the zone frame's calls here. A failure is only logged, so the lesson goes
  // on without the local video.
  if (zone_frame_->OpenLocalVideo() != 0) {
    LOG(ERROR) << "open local failed";
  } else {
    LOG(INFO) << "open local success";
  }
}

void ClassRoom1V1Impl::OnVCHDisconnected() {
  LOG(INFO) << "OnVCHDisconnected";
  // While the student is leaving, the video link is expected to drop, so neither the teardown nor
  // the toast is wanted.
  if (closing_) return;
  zone_frame_->StopVideoRecorder();
  zone_frame_->CloseLocalVideo();
  zone_frame_->StopPlay(room_info_.tid);
  ShowToast("视频连接错误，或者断开了");
}

void ClassRoom1V1Impl::OnVCHStartPlay(int uid) {
  LOG(WARNING) << "W_VCH_START_PLAY,uid=" << uid;
  if (uid != room_info_.tid && uid != room_info_.uid) return;
  // video_output_ is made in EnterZone before the join, so it is there when play events arrive.
  // StartPlay is called inside the log statement: taking the line out as mere logging would also
  // stop the playback.
  if (video_output_) LOG(INFO) << "play " << uid << " =" << zone_frame_->StartPlay(uid, video_output_.get());
}

void ClassRoom1V1Impl::OnVCHStopPlay(int uid) {
  LOG(INFO) << "OnVCHStopPlay";
  if (uid == room_info_.tid || uid == room_info_.uid) zone_frame_->StopPlay(uid);
}

void ClassRoom1V1Impl::OnVCHStartRecord(int result) {
  LOG(INFO) << "W_VCH_START_RECORD, res=" << result;
  // Recording needs both a zero result and a camera that EnterZone managed to open; without a
  // camera the event is passed over.
  if (result != 0 || !camera_input_) return;
  if (zone_frame_->StartVideoRecorder(camera_input_.get()) != 0) {
    LOG(ERROR) << "start_video_recorder error";
  } else {
    LOG(INFO) << "video recorder started";
  }
}

void ClassRoom1V1Impl::OnVCHStopRecord() {
  LOG(INFO) << "OnVCHStopRecord";
  zone_frame_->StopVideoRecorder();
}

void ClassRoom1V1Impl::OnNetworkReport(char* text) {
  if (!text) return;
  const std::string report = text;
  // The text belongs to this method. It is copied and freed before the closing_ test, so the early
  // return cannot leak it.
  free(text);
  if (closing_) return;
  network_monitor_.UpdateQuality(report);
  // Only a result of exactly 0 brings up the toast, and it does so on each such report.
  if (network_monitor_.IsGood(NetworkInfoStore::kOwn) == 0) ShowToast("当前网络不佳，可能影响上课");
  // Every tenth report is sent on: the counter goes from 9 to 10, passes the test and starts again
  // at 0. Reports that arrive while closing are not counted.
  if (++network_report_count_ > 9) {
    network_report_count_ = 0;
    ReportNetworkQuality();
  }
}

void ClassRoom1V1Impl::ReportNetworkQuality() {
  NetworkInfo info = network_monitor_.GetOwn();
  info.tick = GetTickCount();
  SendNetworkInfo(publisher_, info);
}

// Every level is logged and tracked, but only levels 1 to 7 show the popup. The popup is made on
// first use and kept for later warnings.
void ClassRoom1V1Impl::OnZoneWarning(int level) {
  Json::Value body;
  body["level"] = level;
  const std::string text = WriteJsonCompact(body);
  LOG(INFO) << "Warning: " << text;
  if (track_) track_->TrackOrderState(803, 0, 0, text.c_str());
  if (level < 1 || level > 7) return;
  RiskWarningWnd* popup = risk_warning_.get();
  if (!popup) {
    popup = new RiskWarningWnd();
    if (!popup->Create(m_hWnd, L"", kChildStyle, 0)) {
      // risk_warning_ has not been given the popup yet, so a failed creation must be cleaned up
      // here.
      delete popup;
      return;
    }
    risk_warning_.Set(popup);
  } else if (IsWindowVisible(popup->GetHWND())) {
    // A warning that is already on screen stays as it is: its level is not replaced and its 10
    // seconds are not started again.
    return;
  }
  popup->ShowWarning(level);
  // Centred in the classroom window (both window rectangles); the popup is
  // a child, so its place is in client coordinates.
  RECT own{}, win{};
  GetWindowRect(m_hWnd, &own);
  GetWindowRect(popup->GetHWND(), &win);
  // Half the spare space goes on each side: a window at left 100 and 1000 wide with a popup 400
  // wide gives 100 + 600 / 2 = 400, still in screen coordinates.
  POINT at{own.left + ((own.right - own.left) - (win.right - win.left)) / 2,
           own.top + ((own.bottom - own.top) - (win.bottom - win.top)) / 2};
  ScreenToClient(m_hWnd, &at);
  SetWindowPos(popup->GetHWND(), HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  InvalidateRect(popup->GetHWND(), nullptr, TRUE);
  // Ten seconds later OnTimer gets this id and calls HideRiskWarning.
  SetTimer(m_hWnd, kRiskWarningTimer, 10000, nullptr);
}

// The file holds one JSON array that is read whole, extended by one row and written back whole. A
// row looks like ["09:05", rtt, loss], with 0 for a value the report lacks. Text that is not a
// JSON object leaves the file untouched.
void ClassRoom1V1Impl::AppendNetworkRecord(const std::string& path, const std::string& text) {
  Json::Value report;
  if (!json_read::Parse(text, &report) || !report.isObject()) return;
  Json::Value records(Json::arrayValue);
  {
    // A missing file, unreadable JSON or anything but an array leaves records empty, so the
    // history starts over. The inner block closes the reader before the same path is opened for
    // truncation.
    std::ifstream in(path, std::ios::binary);
    std::stringstream stored;
    stored << in.rdbuf();
    Json::Value old;
    if (json_read::Parse(stored.str(), &old) && old.isArray()) records = old;
  }
  SYSTEMTIME local{};
  ToLocalSystemTime(std::time(nullptr), &local);
  char at[8];
  std::snprintf(at, sizeof at, "%02d:%02d", local.wHour, local.wMinute);
  Json::Value item(Json::arrayValue);
  item.append(at);
  item.append(report.get("rtt", 0));
  item.append(report.get("loss", 0));
  records.append(item);
  CreateDirectories(GetParentPath(path));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << WriteJsonCompact(records, false);
  if (!out) LOG(ERROR) << "cannot write " << path;
}

std::string ClassRoom1V1Impl::NetworkRecordPath(const std::string& course_id) {
  // The course id comes from the service: one plain name in that folder.
  return ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/cefcache/")) + FileNameFromUrl(course_id) + "_st.data";
}

// The segment comes from the heap and is owned here. It is drawn first, then sent to the zone, and
// freed on every path, so neither DrawPenSegment nor SendData may keep the pointer. With no
// current board it is neither drawn nor sent.
void ClassRoom1V1Impl::OnPenSegment(PenSegment* segment) {
  if (!segment) return;
  if (current_whiteboard_) {
    current_whiteboard_->DrawPenSegment(segment);
    if (segment->state() == PenSegment::kEraser) {
      LOG(INFO) << "[Eraser] [HandlePenData]"
                << " role: " << segment->sender() << " tab_id : " << segment->tab_id()
                << " sn: " << int(segment->page) << " " << segment->x0 << " " << segment->y0 << " " << segment->x1
                << " " << segment->y1;
    }
    if (zone_frame_) zone_frame_->SendData(segment);
  }
  free(segment);
}

// The steps meet without a jump and keep at least 800 pixels beside the panel from a width of 1024
// up: 1080 gives 280, 1050 gives 250, and 1024 gives 224, which is also the minimum.
int ClassRoom1V1Impl::PanelWidthFor(int client_width) {
  if (client_width >= 1080) return 280;
  if (client_width >= 1025) return client_width - 800;
  return 224;
}

// Fits the largest board of the fixed ratio into the space and centres it. For 1000 x 600, 600 *
// 1.3793104 is about 827.6, so height is the limit: the board is 827 x 600, left is 86 and top is
// 42. The 42 moves the board down from the top of the client area.
RECT ClassRoom1V1Impl::BoardRectFor(int available_width, int available_height) {
  int width, height;
  if (available_width < available_height * kBoardRatio) {
    width = available_width;
    height = static_cast<int>(available_width / kBoardRatio);
  } else {
    width = static_cast<int>(available_height * kBoardRatio);
    height = available_height;
  }
  const int left = (available_width - width) / 2;
  const int top = (available_height - height) / 2 + 42;
  return RECT{left, top, left + width, top + height};
}

// The panel width comes first because the board gets what is left beside it, and the praise window
// is placed from the panel's new rectangle. Child windows take client coordinates, the others are
// converted to screen ones.
void ClassRoom1V1Impl::Relayout() {
  // Size messages arrive before the lesson is set up. They are ignored, and OnWindowInit calls
  // this itself once started_ is set.
  if (!started_) return;
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int w = client.right, h = client.bottom;

  if (RecessWnd* recess = recess_.get(); recess && IsWindowVisible(recess->GetHWND())) {
    POINT at{0, 38};
    ClientToScreen(m_hWnd, &at);
    MoveWindow(recess->GetHWND(), at.x, at.y, w, h - 38, TRUE);
    // The owner follows the current board's canvas, because an owned window stays above its owner
    // and the board may have changed since the last layout.
    if (current_whiteboard_) SetWindowLongPtrW(recess->GetHWND(), GWLP_HWNDPARENT,
                                               reinterpret_cast<LONG_PTR>(current_whiteboard_->GetCanvasHwnd()));
  }

  right_panel_width_ = PanelWidthFor(w);
  if (right_panel_) right_panel_->SetFixedWidth(right_panel_width_);

  if (auto* tip = failed_tip_.get(); tip && refresh_button_) {
    RECT tip_rect{};
    GetWindowRect(tip->GetHWND(), &tip_rect);
    const RECT button = refresh_button_->GetPos();
    POINT at{button.left, button.top};
    ClientToScreen(m_hWnd, &at);
    const int tip_w = tip_rect.right - tip_rect.left;
    // The tip's right edge lands 70 pixels right of the button's left edge: a tip 200 wide starts
    // 130 pixels before the button.
    SetWindowPos(tip->GetHWND(), nullptr, at.x - (tip_w - 70), at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  const int available_w = w - right_panel_width_;
  // Of these 90 pixels BoardRectFor puts 42 above the board, which leaves 48 below it when the
  // board takes the full height.
  const int available_h = h - 90;
  board_rect_ = BoardRectFor(available_w, available_h);
  board_width_ = board_rect_.right - board_rect_.left;
  board_height_ = board_rect_.bottom - board_rect_.top;
  if (current_whiteboard_) current_whiteboard_->Move(board_rect_.left, board_rect_.top, board_width_, board_height_);

  RightPanelWnd* panel = right_panel_wnd_.get();
  if (panel) {
    SetWindowPos(panel->GetHWND(), nullptr, w - right_panel_width_, 39, right_panel_width_, h - 41,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (!IsWindowVisible(panel->GetHWND())) ::ShowWindow(panel->GetHWND(), SW_SHOWNOACTIVATE);
  }
  if (PraiseWnd* praise = praise_.get(); praise && panel) {
    RECT column{};
    GetWindowRect(panel->GetHWND(), &column);
    // The 53 x 80 window sits against the column's right edge, with its bottom two camera heights
    // below the column's top. At a camera height of 200 it spans 320 to 400.
    SetWindowPos(praise->GetHWND(), nullptr, column.right - 53, column.top + 2 * panel->camera_height() - 80, 53, 80,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }

  if (auto* tabs = tabs_bar_.get()) {
    // Above the boards, whose top it covers: a board made or shown after it
    // would hide the strip.
    SetWindowPos(tabs->GetHWND(), HWND_TOP, 0, 40, available_w, 40, SWP_NOACTIVATE | SWP_NOREDRAW);
    // Made hidden; the strip and its add button show once the lesson is laid out.
    if (!IsWindowVisible(tabs->GetHWND())) ::ShowWindow(tabs->GetHWND(), SW_SHOWNOACTIVATE);
  }
}
