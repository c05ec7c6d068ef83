// The teacher's classroom messages by MsgType, the teacher's eraser ink and
// members coming and going. Only the lesson's teacher is obeyed; every zone
// record taken here is freed on every path.
#include <glog/logging.h>
#include <win32/mmsystem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "BiReporter.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "classroom/ZoneAccess.h"
#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/local_time.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "common/zone/zone_message.h"
#include "tools/FocusMode.h"
#include "whiteboard/WhiteBoardH5Imple.h"
#include "windows/PraiseGifWnd.h"
#include "windows/PraiseWnd.h"
#include "windows/RightPanelWnd.h"
#include "windows/chat/ChatWnd.h"

using namespace DuiLib;

namespace {

constexpr DWORD kPopupStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr int kGifWidth = 520, kGifHeight = 260;
constexpr int kBeansWidth = 640, kBeansHeight = 480;
constexpr int kMemoWidth = 460, kMemoHeight = 400;
// Repeats in a row, not segments in total; OnGraphData starts counting anew at every different
// eraser segment.
constexpr int kEraserFloodLimit = 100;

using json_read::Int64Of;
using json_read::IntOf;
using json_read::TextOf;

// A missing key or one of another type reads as 0.
float FloatOf(const Json::Value& object, const char* key) {
  // Looking up a key is permitted on an object or null; on an array, a text or a number jsoncpp
  // treats it as an error.
  if (!object.isObject()) return 0;
  const Json::Value& value = object[key];
  return value.isNumeric() ? value.asFloat() : 0;
}

// Board rectangle (client coordinates) to a screen rectangle of the given
// size centred on it.
RECT CentredOn(HWND window, const RECT& board, int width, int height) {
  // With a board from 100 to 1100 and a width of 520, the left edge is 100 + (1000 - 520) / 2 =
  // 340. A board smaller than the window gives an even overhang on both sides.
  POINT at{board.left + ((board.right - board.left) - width) / 2, board.top + ((board.bottom - board.top) - height) / 2};
  ClientToScreen(window, &at);
  return RECT{at.x, at.y, at.x + width, at.y + height};
}

}  // namespace

// Owns the record from here on. Sender and text are copied out first, so the record can be freed
// before anything that may return early.
void ClassRoom1V1Impl::DoMsgRoutine(void* record) {
  LOG(INFO) << "handler message in ui - routine----";
  if (!record) return;
  const int sender = ZoneMessageSender(record);
  const std::string text = ZoneMessageText(record);
  free(record);
  Json::Value message;
  if (!json_read::Parse(text, &message)) {
    LOG(ERROR) << "parse cmd error," << text;
    return;
  }
  const int type = IntOf(message, "MsgType");
  LOG(WARNING) << "cmd: " << type;
  // The sender comes from the zone record and not from the JSON, so a message cannot name its own
  // sender.
  if (sender != room_info_.tid) {
    LOG(INFO) << "message " << type << " of " << sender << " dropped: not the lesson's teacher";
    return;
  }
  DispatchClassroomMessage(type, message);
}

// Every listed type returns from its case. Only the default leaves the switch, and so reaches
// DispatchBoardMessage; a new case that ended in break would be dispatched a second time.
void ClassRoom1V1Impl::DispatchClassroomMessage(int type, const Json::Value& message) {
  switch (type) {
    case 108:
      DoMsgEndClass(false);
      return;
    case 109:
      DoMsgTimeTick(message);
      return;
    case 114:
      DoMsgNetworkInfo(message);
      return;
    case 115:
      DoMsgRequestNetworkInfo();
      return;
    case 116:
      DoMsgVersion(message);
      return;
    case 119:
      // A refresh meant for another tab is dropped, not kept until that tab comes to the front.
      if (current_whiteboard_ && current_whiteboard_->tab_id == IntOf(message, "tab_id")) current_whiteboard_->Refresh();
      return;
    case 300:
    case 820:
      DoMsgAlert(message);
      return;
    case 806:
      DoMsgEraseArea(message);
      return;
    case 807:
    case 808:
      DoMsgReward(type);
      return;
    case 809:
      DoMsgShowQRCode();
      return;
    case 810:
      if (QAPictureWnd* qr = qa_picture_.get(); qr && IsWindowVisible(qr->GetHWND())) qr->ShowWindow(false);
      return;
    case 811:
      DoMsgInformation(message);
      return;
    case 813:
      DoMsgLockScreen(message);
      return;
    case 821: {
      const int beans = IntOf(message, "beans");
      // ShowBeansAward adds the number to the total, so a negative award would take beans away.
      if (beans <= 0) {
        LOG(WARNING) << "award of " << beans << " beans ignored";
        return;
      }
      beans_pending_ = beans;
      ShowBeansAward(beans);
      return;
    }
    case 822:
    case 823:
    case 824:
    case 825:
      DoMsgRecess(type, message);
      return;
    case 829:
      ShowToast("老师给你标记了重点，记得课后复习哦");
      return;
    case 900:
      DoMsgTcCommonCmd(message);
      return;
    case 901:
      DoMsgHandleStCommonCmd(message);
      return;
    case 1000:
      DoMsgRequestCoursewareInfo();
      return;
    case 1007:
    case 1008:
      DoMsgPlayerEvent(message);
      return;
    default:
      break;
  }
  DispatchBoardMessage(type, message);
}

// The tabs' and boards' own messages.
void ClassRoom1V1Impl::DispatchBoardMessage(int type, const Json::Value& message) {
  switch (type) {
    case 118: DoMsgCoursewareStatus(message); return;
    case 826: DoMsgPermission(message); return;
    case 1001: SaveTabList(); return;
    case 1002: DoMsgCreateTab(message); return;
    case 1003: DoMsgSelectTab(message); return;
    case 1004: DoMsgDestroyTab(message); return;
    case 1005: DoMsgAddImageToTab(message); return;
    case 1006: DoMsgPageStep(message); return;
    case 1009: DoMsgHtmlScroll(message); return;
    case 1100: DoMsgGraphAdd(message); return;
    case 1101: DoMsgGraphModify(message); return;
    case 1102: DoMsgGraphRemove(message); return;
    default: return;  // 400 and every type not listed: nothing.
  }
}

// from_alert tells that DoMsgAlert has set closing_ already. Without it the guard would take the
// alert's own call for a repeated end message, and the lesson would stay open.
void ClassRoom1V1Impl::DoMsgEndClass(bool from_alert) {
  LOG(INFO) << "recv end class msg";
  KillTimer(m_hWnd, kSecondTickTimer);
  if (!from_alert) {
    if (closing_) return;
    closing_ = true;
  }
  // The zone is left before the memorandum opens, since ShowModal holds this method until the
  // student closes it.
  if (zone_frame_) zone_frame_->LeaveZone();
  if (room_info_.course_type == 0 || room_info_.course_type == 1) {
    // The "=" is added here, so memo_url has to end with the bare parameter name: "...?id" and
    // course 42 make "...?id=42".
    const std::string url = room_info_.memo_url + "=" + room_info_.course_id;
    LOG(INFO) << "memorandum start url: " << url;
    HWND owner = current_whiteboard_ ? current_whiteboard_->GetCanvasHwnd() : m_hWnd;
    auto* memo = new WebBrowser(url, 0);
    // Without a memorandum window the lesson still ends through the Close below.
    if (memo->Create(owner, L"", WS_OVERLAPPEDWINDOW, 0, 0, 0, kMemoWidth, kMemoHeight)) {
      MoveWindow(memo->GetHWND(), 0, 0, kMemoWidth, kMemoHeight, TRUE);
      memo->CenterWindow();
      memo->ShowModal();
    } else {
      LOG(ERROR) << "the memorandum window could not be created";
    }
  }
  Close(1);
}

void ClassRoom1V1Impl::DoMsgAlert(const Json::Value& message) {
  if (closing_) return;
  // Set before the box, so a second alert or an end message that arrives while it is open finds
  // the lesson closing and returns.
  closing_ = true;
  // Stopped now and not just in DoMsgEndClass, which runs only after the box has been answered.
  KillTimer(m_hWnd, kSecondTickTimer);
  ShowBox(200, 280, ::Utf8ToWide(TextOf(message, "alertMsg")).c_str(), L"知道了", L"");
  DoMsgEndClass(true);
}

void ClassRoom1V1Impl::DoMsgTimeTick(const Json::Value& message) {
  data_.course_time = static_cast<int64_t>(IntOf(message, "time"));
  // The clock that OnSecondTick advances is corrected here, but only by a message that carries the
  // time; otherwise it keeps its own count.
  if (json_read::Has(message, "server_time")) data_.time_stamp = Int64Of(message, "server_time");
  LOG(INFO) << "DoMsgTimeTick  classsecond" << data_.course_time.load() << "  server_time = " << data_.time_stamp.load();
}

void ClassRoom1V1Impl::DoMsgNetworkInfo(const Json::Value& message) {
  // Looks inside the message only if it is an object. Both branches yield a reference to a lasting
  // value, so msg does not refer to a temporary.
  const Json::Value& msg = message.isObject() ? message["msg"] : Json::Value::nullSingleton();
  if (!msg.isObject()) return;
  NetworkInfo peer;
  peer.app_id = IntOf(msg, "appId");
  if (json_read::Has(msg, "netFrom")) peer.net_type = IntOf(msg, "netFrom");
  // Both keys fill the same field, and "netType" is read last, so it wins when a peer sends both.
  if (json_read::Has(msg, "netType")) peer.net_type = IntOf(msg, "netType");
  peer.signal_strength = IntOf(msg, "sigStrong");
  peer.quality = IntOf(msg, "netSpeed");
  peer.client_version = TextOf(msg, "appVersion");
  peer.loss = IntOf(msg, "loss");
  peer.rtt = IntOf(msg, "rtt");
  peer.os_name = TextOf(msg, "sys_version");
  peer.dev_name = TextOf(msg, "dev_name");
  network_monitor_.SetPeer(peer);
  Json::Value record;
  record["loss"] = peer.loss;
  record["rtt"] = peer.rtt;
  // Only loss and round-trip time go to the course's record; the other values live in the network
  // monitor.
  AppendNetworkRecord(NetworkRecordPath(room_info_.course_id), WriteJsonCompact(record, false));
}

void ClassRoom1V1Impl::DoMsgRequestNetworkInfo() {
  // Takes the values from a store made for this request, not from network_monitor_, which holds
  // the peer's.
  NetworkInfoStore fresh;
  NetworkInfo own = fresh.GetOwn();
  // Milliseconds since the system started, a 32-bit count that wraps after about 49.7 days; it is
  // good for differences, not as a time of day.
  own.tick = GetTickCount();
  SendNetworkInfo(publisher_, own);
}

void ClassRoom1V1Impl::DoMsgVersion(const Json::Value& message) {
  // A message without "client" skips the parsing and is judged by what version_control_ already
  // knows.
  if (json_read::Has(message, "client")) {
    const Json::Value& client = message["client"];
    int app_id = 0, app_version = 0;
    // An incomplete version leaves everything as it was: no tool is switched and the lesson is not
    // closed.
    if (!json_read::Has(client, "appId") || !json_read::Has(client, "appVersion")) return;
    // A version that is no number tells nothing either.
    if (!json_read::Int(client, "appId", &app_id) || !json_read::Int(client, "appVersion", &app_version)) {
      LOG(WARNING) << "peer version unreadable";
      return;
    }
    // The table is loaded at the first need; once its text is there, later version messages reuse
    // it.
    if (version_control_.table_text().empty()) LoadVersionControlJson(version_control_.table_text());
    version_control_.Parse(app_id, app_version);
  }
  // Without this feature the lesson cannot go on. closing_ is set before the box, so a repeated
  // version message does not bring up another.
  if (!version_control_.IsFeatureEnabled(kFeatureClassroomV2)) {
    if (closing_) return;
    closing_ = true;
    ShowBox(200, 280, L"学生版本过低，无法同步课件，请让学生先升级到最新版本！", L"知道了", L"");
    if (zone_frame_) zone_frame_->LeaveZone();
    Close(1);
    return;
  }
  // One answer decides the three tool buttons and the board's scroll synchronisation, so they are
  // switched together, in both directions.
  const bool drawing = version_control_.IsFeatureEnabled(kFeatureDrawingTools);
  for (const wchar_t* name : {L"optTextSelect", L"arrow_tool_option", L"shape_tool_option"}) {
    if (CControlUI* control = Find(name)) control->SetEnabled(drawing);
  }
  if (current_whiteboard_) current_whiteboard_->EnableScrollSync(drawing);
  if (!drawing) ShowToast("学生版本太低不能使用绘图教学工具");
}

void ClassRoom1V1Impl::DoMsgEraseArea(const Json::Value& message) {
  if (!current_whiteboard_) return;
  current_whiteboard_->DrawEraser(IntOf(message, "pageid"), FloatOf(message, "x1"), FloatOf(message, "y1"),
                                  FloatOf(message, "x2"), FloatOf(message, "y2"));
}

void ClassRoom1V1Impl::DoMsgReward(int type) {
  const bool cup = type == 808;
  // A reference, so the increment reaches the member itself. 808 counts as a trophy, 807 as
  // praise.
  int& count = cup ? trophy_count_ : praise_count_;
  ++count;
  const std::string sound = GetExeDirectory() + (cup ? "/sound/cup.wav" : "/sound/praise.wav");
  PlaySoundA(sound.c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  // The window is made at the first reward and reused. If the creation fails the holder stays
  // empty, the count still goes up, and the next reward tries again.
  if (!praise_gif_) {
    auto* gif = new PraiseGifWnd();
    if (gif->Create(m_hWnd, L"", kPopupStyle | WS_VISIBLE, WS_EX_TOOLWINDOW)) praise_gif_.Set(gif);
  }
  // Placed anew for each reward, because the classroom window may have moved since the last one.
  PlacePraiseGif();
  if (PraiseGifWnd* gif = praise_gif_.get()) {
    gif->PlayGif(cup ? L"cup.gif" : L"zan.gif");
    // Shown without taking the focus, so the student's typing or writing is not interrupted.
    gif->ShowWindow(true, false);
  }
  BiReporter::GetInstance()->Report(cup ? "v2_cup_prize_click" : "v2_thumbs_up_click");
  // Stores the new total and not a step of one, which is why "GetIncentive" must not lower the
  // counts. Kind 2 is the trophy, 1 the praise.
  data_.SetIncentive(count, cup ? 2 : 1);
  if (PraiseWnd* praise = praise_.get()) cup ? praise->SetTrophyNum(count) : praise->SetPraiseNum(count);
}

void ClassRoom1V1Impl::PlacePraiseGif() {
  PraiseGifWnd* gif = praise_gif_.get();
  if (!gif) return;
  const RECT at = CentredOn(m_hWnd, board_rect_, kGifWidth, kGifHeight);
  SetWindowPos(gif->GetHWND(), nullptr, at.left, at.top, kGifWidth, kGifHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ClassRoom1V1Impl::DoMsgShowQRCode() {
  QAPictureWnd* qr = QuestionPictureWnd();
  if (!qr) return;
  // A code already on screen is left alone; its picture is loaded only when the prompt is about to
  // be shown.
  if (IsWindowVisible(qr->GetHWND())) return;
  qr->SetQRCodeImage(data_.GetQrCodePath());
  qr->CenterWindow();
  qr->ShowWindow(true);
}

void ClassRoom1V1Impl::DoMsgInformation(const Json::Value& message) {
  const Json::Value& msg = message.isObject() ? message["msg"] : Json::Value::nullSingleton();
  RightPanelWnd* panel = right_panel_wnd_.get();
  if (!panel || !panel->chat()) return;
  panel->chat()->OnRecvMessage(IntOf(msg, "type"), IntOf(msg, "role"), ::Utf8ToAnsi(TextOf(msg, "msg")));
}

void ClassRoom1V1Impl::DoMsgLockScreen(const Json::Value& message) {
  // A message without the flag must neither lock nor unlock.
  if (!json_read::Has(message, "LockFlag")) return;
  const int flag = IntOf(message, "LockFlag");
  if (!IsFocusModeLibraryLoaded()) LoadFocusModeLibrary(m_hWnd);
  // 1 locks and 0 unlocks; any other value changes nothing.
  if (flag == 1) {
    if (btnMin_) btnMin_->SetEnabled(false);
    FocusModeSetHookAllMsg(1);
    FocusModeSetEnable(1);
    // Holds the thread for about 0.8 seconds, so the window is restored and brought to the front
    // after the shaking.
    RingAndShake();
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    SetForegroundWindow(m_hWnd);
    ShowToast("已开启专注模式,认真听讲解哦");
  } else if (flag == 0) {
    FocusModeSetEnable(0);
    if (btnMin_) btnMin_->SetEnabled(true);
    ShowToast("关闭专注模式");
  }
}

void ClassRoom1V1Impl::ShowBeansAward(int beans) {
  LOG(INFO) << "Send Zorbel beans : " << beans;
  if (!beans_wnd_) {
    auto* window = new ZorbelBeansWnd();
    if (window->Create(m_hWnd, L"", kPopupStyle, WS_EX_TOOLWINDOW)) beans_wnd_.Set(window);
  }
  if (ZorbelBeansWnd* window = beans_wnd_.get()) {
    const RECT at = CentredOn(m_hWnd, board_rect_, kBeansWidth, kBeansHeight);
    SetWindowPos(window->GetHWND(), nullptr, at.left, at.top, kBeansWidth, kBeansHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    window->ShowBeans(beans);
  }
  // The total is capped at the lesson's maximum: 8 given, 5 more and a maximum of 10 make 10,
  // while the award window still shows 5. A negative maximum counts as 0.
  beans_given_ = std::min(beans_given_ + beans, std::max(0, data_.bean_on_course_max.load()));
  if (PraiseWnd* praise = praise_.get()) praise->SetBeansNum(beans_given_);
}

void ClassRoom1V1Impl::DoMsgRecess(int type, const Json::Value& message) {
  const int64_t now = Int64Of(message, "time");
  // Repeated notices are ignored, so a second 824 does not restart the countdown. 822 is exempt
  // and shows its toast each time.
  if (type != 822 && recess_state_ == type) return;
  switch (type) {
    case 822:
    case 823:
      ShowRecessToast();
      break;
    case 824: {
      const int64_t length = room_info_.rest_time > 0 ? room_info_.rest_time : 600;
      // With a start of 1000 and a length of 300, a notice at 1100 leaves 200 seconds. At 1400 the
      // result is -100, and the full 300 are used.
      const int64_t left = room_info_.rest_start_time + length - now;
      // A late notice or no planned break: the break's whole length.
      StartRecess(left > 0 ? left : length);
      break;
    }
    case 825:
      EndRecess();
      break;
    default:
      return;
  }
  // OnSecondTick reads the same numbers: 824 or 825 keeps it from starting the break on its own,
  // while 822 and 823 do not.
  recess_state_ = type;
}

void ClassRoom1V1Impl::ShowRecessToast() {
  SYSTEMTIME local{};
  // The planned start, turned into the student's local time before hours and minutes are taken
  // from it.
  ToLocalSystemTime(static_cast<std::time_t>(room_info_.rest_start_time), &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", local.wHour, local.wMinute);
  ShowToast(std::string(text) + " 课间休息");
}

void ClassRoom1V1Impl::DoMsgRequestCoursewareInfo() {
  // Without a board the answer is still sent, with -1 as the tab.
  const int tab_id = current_whiteboard_ ? current_whiteboard_->tab_id : -1;
  SendSelectTab(publisher_, tab_id);
  if (current_whiteboard_) current_whiteboard_->NotifyPageChanged();
}

void ClassRoom1V1Impl::DoMsgPlayerEvent(const Json::Value& message) {
  if (!current_whiteboard_) return;
  // Only HTML5 pages play the courseware's events.
  if (auto* page = dynamic_cast<WhiteBoardH5Imple*>(current_whiteboard_)) page->SendPlayerEvent(TextOf(message, "event"));
}

// Takes ownership of the segment and frees it on every path. The board is handed pointers to it
// and to a local copy, so DrawPenSegment must be done with them when it returns.
void ClassRoom1V1Impl::OnGraphData(PenSegment* segment) {
  if (!segment) return;
  const bool eraser = segment->state() == PenSegment::kEraser;
  if (eraser) {
    LOG(INFO) << "[Eraser] [OnGraphData] "
              << "role: " << segment->sender() << " tab_id : " << segment->tab_id() << " sn: " << int(segment->page)
              << " " << segment->x0 << " " << segment->y0 << " " << segment->x1 << " " << segment->y1;
    const uint16_t points[4] = {segment->x0, segment->y0, segment->x1, segment->y1};
    // The same four coordinates from the same sender as last time would erase nothing new; the
    // repeat is counted and dropped before it is drawn or sent on.
    if (std::memcmp(points, last_eraser_, sizeof points) == 0 && segment->sender() == last_eraser_role_) {
      ++last_eraser_count_;
      free(segment);
      return;
    }
    // A run is judged when it ends, at the first different eraser segment. 101 repeats are
    // reported once, 100 are not.
    if (last_eraser_count_ > kEraserFloodLimit) BiReporter::GetInstance()->Report("v2_eraser_data_unusuale_inclass");
    last_eraser_count_ = 0;
    std::memcpy(last_eraser_, points, sizeof points);
    last_eraser_role_ = segment->sender();
  }
  if (current_whiteboard_) current_whiteboard_->DrawPenSegment(segment);
  if (eraser && segment->sender() == PenSegment::kTeacher) {
    // The student's own copy of the teacher's erasing, in the student's colour.
    PenSegment copy = *segment;
    // One byte holds both: the role in the upper three bits, the colour in the lower five. The
    // mask keeps a larger colour value from spilling into the role.
    copy.sender_color = static_cast<uint8_t>((PenSegment::kStudent << 5) | (pen_handler_.color() & 0x1F));
    if (zone_frame_) zone_frame_->SendData(&copy);
    if (current_whiteboard_) current_whiteboard_->DrawPenSegment(&copy);
  }
  free(segment);
}

void ClassRoom1V1Impl::OnZoneUsrAdd(void* record) {
  LOG(INFO) << "OnZoneUsrAdd";
  if (!record) return;
  int32_t uid = 0;
  // The user id lies four bytes into the raw record. It is copied out byte by byte, which needs no
  // alignment, and before the record is freed.
  std::memcpy(&uid, static_cast<const char*>(record) + 4, sizeof uid);
  free(record);
  OnUserJoined(uid);
}

void ClassRoom1V1Impl::OnZoneUsrDel(int uid) {
  LOG(INFO) << "OnZoneUsrDel";
  OnUserLeft(uid);
}

void ClassRoom1V1Impl::OnUserJoined(int uid) {
  if (uid == room_info_.tid) {
    LOG(INFO) << "老师进入";
    teacher_present_ = true;
    // A teacher who comes back while the timer runs replaces it, so the clock does not tick twice.
    SetTimer(m_hWnd, kClassClockTimer, 1000, nullptr);
    RingAndShake();
    // The version goes out ahead of the request for the page, and both follow the 0.8 seconds of
    // shaking.
    SendVersion(publisher_);
    SendRequestCoursewareInfo(publisher_);
    ShowToast("老师进入教室");
  }
  // A non-null test_wnd_ means a test is open; its state and address are sent so that the other
  // side can join in.
  if (test_wnd_) {
    // A teacher who comes late sees the running test.
    Json::Value body;
    body["action"] = "PreTest";
    body["cmd"] = test_state_;
    body["url"] = test_wnd_->GetUrl();
    SendStCommonCmd(publisher_, body);
  } else if (uid == room_info_.uid) {
    LOG(INFO) << "学生进入";
  } else {
    LOG(INFO) << "游客进入。id=" << uid;
  }
}

void ClassRoom1V1Impl::OnUserLeft(int uid) {
  if (uid == room_info_.tid) {
    teacher_present_ = false;
    // -1 in the log means that there was no zone to ask.
    const int result = zone_frame_ ? zone_frame_->CloseRemoteMic(uid) : -1;
    LOG(INFO) << "on_close_remote_mic_notify, rt=" << result;
    LOG(INFO) << "老师退出";
    ShowToast("老师离开教室");
    // Undoes the timer that OnUserJoined started. The student's own leaving is passed over without
    // any action.
    KillTimer(m_hWnd, kClassClockTimer);
  } else if (uid != room_info_.uid) {
    LOG(INFO) << "游客退出 id = " << uid;
  }
}
