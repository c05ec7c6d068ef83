#include "classroom/classroom.h"

#include <glog/logging.h>
#include <win32/mmsystem.h>

#include <cstdlib>
#include <ctime>

#include "BiReporter.h"
#include "Configure.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "classroom/PenManager.h"
#include "chat/CRichEditUIPlus.h"
#include "classroom/chat_wnd.h"
#include "classroom/course_helper.h"
#include "classroom/version_control.h"
#include "common/JsonRead.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "common/windows/MaskWindow.h"
#include "common/windows/Tooltip.h"
#include "common/windows/ZorbelBeansWnd.h"
#include "common/zone/zone_message.h"
#include "controls/ui_camera_preview.h"
#include "controls/ui_rightVideo.h"
#include "controls/ui_screen_capture.h"
#include "controls/ui_video_panel.h"
#include "http-helper/HttpBusiness.h"
#include "im_report.h"
#include "record_db.h"
#include "utils/config_ini.h"
#include "whiteboard/SuperClassView.h"
#include "whiteboard/WhiteBoardFactory.h"
#include "windows/GuideWnd.h"
#include "windows/PraiseWnd.h"
#include "windows/recess_window.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_recorder_bar.h"
#include "windows/ui_toast_wnd.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

namespace {

constexpr UINT kWindowIcon = 107;
constexpr int kBoardMargin = 64;
// The board keeps the 8000:5800 of the pen paper.
constexpr float kBoardRatio = 1.3793104f;

std::string Decimal(int64_t value) { return std::to_string(value); }

// A reply with what its request carried along.
void FreeReply(HttpRequestResult* result) {
  if (!result) return;
  if (result->request_id == RSP_FLAG_GET_TMP_DATA) free(reinterpret_cast<char*>(result->user_value));
  delete result;
}

// The MsgType of a classroom message; -1 when there is none.
int MessageType(const Json::Value& message) {
  return message.isObject() && message["MsgType"].isInt() ? message["MsgType"].asInt() : -1;
}

RECT WindowRectOf(HWND hwnd) {
  RECT rc{0, 0, 0, 0};
  if (hwnd && IsWindow(hwnd)) GetWindowRect(hwnd, &rc);
  return rc;
}

}  // namespace

// The modeless notice: it tells the classroom when its window is gone.
class ClassRoom::NoticeBox : public ui_msg_box {
 public:
  explicit NoticeBox(ClassRoom* owner) : owner_(owner) {}
  void Forget() { owner_ = nullptr; }

 protected:
  void OnFinalMessage(HWND hwnd) override {
    ui_msg_box::OnFinalMessage(hwnd);
    if (owner_) owner_->OnNoticeBoxClosed(this);
    delete this;
  }

 private:
  ClassRoom* owner_;
};

ClassRoom::ClassRoom(int room_id, int course_grade, std::string microphone_name, std::string speaker_name,
                     std::wstring camera_name, std::string course_id)
    : tmp_data_(course_id) {
  if (!LoadVersionControlJson(version_control_.table_text())) LOG(WARNING) << "no feature-support table";
  room_id_ = room_id;
  senior_grade_ = course_grade >= 7;
  microphone_name_ = std::move(microphone_name);
  speaker_name_ = std::move(speaker_name);
  camera_name_ = std::move(camera_name);
  course_id_ = std::move(course_id);

  courseware_type_ = g_classroom_info.courseware.courseware_type;
  g_classroom_info.cid = course_id_;

  zone_wrapper_ = &g_zone_wrapper;
  optivo_util_ = zone_wrapper_->GetOptivoUtil();
  zone_ = zone_wrapper_->zone_frame;
  media_record_ = zone_wrapper_->media_record;
  publisher_ = zone_wrapper_->publisher;

  // The engine tells the current device state at once; without a window yet
  // only the log line and the report's pen state come of it.
  if (Stylor::Stylor* engine = PenManager::Instance()->GetEngine()) {
    engine->AddDelegate(this, true);
    pen_delegate_added_ = true;
  } else {
    LOG(WARNING) << "no pen engine";
  }

  m_PaintManager.AddTranslateAccelerator(this);
  accelerator_added_ = true;

  LOG(INFO) << "course_id: " << course_id_;
  course_helper::GetStayLonlyTime(course_id_);

  track_ = Kavmo::CTrack::GetInstance();
  if (track_) track_->SetOrderInfo(course_id_.c_str(), static_cast<unsigned>(room_id_));

  whiteboard_ = CreateWhiteBoard(courseware_type_, course_id_);
  if (whiteboard_) whiteboard_->SetDelegate(this);

  Report("inclass_pv", {{"tid", Decimal(g_classroom_info.tid)}, {"uid", Decimal(g_classroom_info.uid)}});

  const std::string ini = GetConfigIniPath();
  const std::string stored_course = ReadConfigIniString(ini, "ClassStartTime", "course_id");
  const std::string stored_start = ReadConfigIniString(ini, "ClassStartTime", "start_time");
  char* end = nullptr;
  const long long start = std::strtoll(stored_start.c_str(), &end, 10);
  // A damaged value counts as none: the lesson gets a new start.
  if (!stored_course.empty() && stored_course == g_course_info.course_id && !stored_start.empty() && end &&
      *end == '\0') {
    class_start_time_ = start;
  } else {
    class_start_time_ = static_cast<int64_t>(std::time(nullptr)) - 1000;
    WriteConfigIniString(ini, "ClassStartTime", "course_id", g_course_info.course_id);
    WriteConfigIniString(ini, "ClassStartTime", "start_time", Decimal(class_start_time_));
  }
}

ClassRoom::~ClassRoom() {
  delete whiteboard_;
  whiteboard_ = nullptr;
  if (accelerator_added_) m_PaintManager.RemoveTranslateAccelerator(this);
  if (pen_delegate_added_) {
    if (Stylor::Stylor* engine = PenManager::Instance()->GetEngine()) engine->RemoveDelegate(this);
  }
  // The focus-mode binding is the process's; the registry's teardown frees
  // the library. Only this window's binding ends here.
  UnbindParentModeLibrary();
  if (zone_wrapper_ && zone_wrapper_->zone_event && zone_target_) {
    HWND expected = zone_target_;
    zone_wrapper_->zone_event->notify_window.compare_exchange_strong(expected, nullptr);
  }
  if (notice_box_) notice_box_->Forget();
  if (chat_wnd_) DestroyWindow(chat_wnd_.hwnd);
  StopCamera();
  for (auto& user : room_users_) free(user.second);
  room_users_.clear();
  cpu_metric_.Stop();
}

HWND ClassRoom::CreateAndShow() {
  HWND hwnd = Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 1100, 662);
  if (!hwnd) return nullptr;
  // The layout's own size applies at creation; the lesson opens larger.
  SetWindowPos(hwnd, nullptr, 0, 0, 1100, 662, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  ShowWindow(true);
  return hwnd;
}

void ClassRoom::StopCamera() {
  if (zone_ && camera_input_) zone_->StopCamera();
  if (camera_input_ && right_video_ && right_video_->video_panel())
    camera_input_->ClearSink(right_video_->video_panel()->bottom_view());
  camera_input_.reset();
  camera_output_.reset();
}

LRESULT ClassRoom::OnDestroy(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  StopCamera();
  // No zone event comes after this; those queued are freed with the window.
  if (zone_wrapper_ && zone_wrapper_->zone_event && zone_target_) {
    HWND expected = zone_target_;
    zone_wrapper_->zone_event->notify_window.compare_exchange_strong(expected, nullptr);
    zone_target_ = nullptr;
  }
  FreeQueuedRecords(m_hWnd, W_ZONE_CONNECTED, W_ZONE_DATA, [this](const MSG& queued) {
    FreeZoneRecord(queued.message, queued.wParam);
  });
  FreeQueuedRecords(m_hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE, [](const MSG& queued) {
    FreeReply(reinterpret_cast<HttpRequestResult*>(queued.lParam));
  });
  return WindowImplBase::OnDestroy(msg, wparam, lparam, handled);
}

void ClassRoom::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

CControlUI* ClassRoom::Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

void ClassRoom::InitWindow() {
  SetWindowTextW(m_hWnd, L"Zorbel1对1-学生端");
  SetIcon(kWindowIcon);

  btnMin = Find(L"btnMin");
  btnMax = Find(L"btnMax");
  btnRestore = Find(L"btnRestore");
  btnClose = Find(L"btnClose");
  optPenSelect = Find(L"optPenSelect");
  optMouseSelect = Find(L"optMouseSelect");
  optTextSelect = Find(L"optTextSelect");
  btnEraser = Find(L"btnEraser");
  optArrowSelect = Find(L"optArrowSelect");
  btnCapture = Find(L"btnCapture");
  screen_close_button = Find(L"screen_close_button");
  btnFileUpload = Find(L"btnFileUpload");
  qa_button = Find(L"qa_button");
  btnChat = Find(L"btnChat");
  btnTechnicalHelp = Find(L"btnTechnicalHelp");
  btnEyecare = Find(L"btnEyecare");
  optPraise = Find(L"optPraise");
  btnTrophy = Find(L"btnTrophy");
  btnBeans = Find(L"btnBeans");
  btnIM = Find(L"btnIM");
  screenArea_interval = Find(L"screenArea_interval");
  btnEndClass_layout = Find(L"btnEndClass_layout");
  lbTime = Find(L"lbTime");
  btnEndClass = Find(L"btnEndClass");
  btnDecount = Find(L"btnDecount");
  rightVideo = Find(L"rightVideo");
  class_time_area = Find(L"class_time_area");
  label_current_page = Find(L"label_current_page");
  lbAll = Find(L"lbAll");
  screenArea = Find(L"screenArea");
  screenArea_button = Find(L"screenArea_button");
  btnPrePage = Find(L"btnPrePage");
  btnNextPage = Find(L"btnNextPage");
  curPage = Find(L"curPage");
  lbAll2 = Find(L"lbAll");
  btnClone = Find(L"btnClone");
  btnNewBlank = Find(L"btnNewBlank");
  btnStartTest = Find(L"btnStartTest");
  btnViewReport = Find(L"btnViewReport");

  // The palette's first choice: digital-pen writing in colour 0.
  pen_color_ = 2;
  mouse_color_ = 0;
  input_mode_ = 1;
  pen_color_ = 0;
  if (COptionUI* pen = static_cast<COptionUI*>(optPenSelect ? optPenSelect->GetInterface(L"Option") : nullptr))
    pen->Selected(true, false);

  right_video_ = std::make_unique<ui_rightVideo>();
  right_video_->Create(m_hWnd, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0);
  // Without a slide owner the toasts stay where the classroom puts them.
  ui_toast_wnd* toast = new ui_toast_wnd(nullptr);
  toast->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  toast_.Set(toast);
  ui_toast_wnd* notice = new ui_toast_wnd(nullptr);
  notice->SetHideDelay(5000);
  notice->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  notice_toast_.Set(notice);
  screen_capture_ = std::make_unique<ui_screen_capture>();
  screen_capture_->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  Tooltip* tip = new Tooltip();
  tip->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  tooltip_.Set(tip);

  // A lesson without a break has a break start of 0, so the window exists.
  if (g_classroom_info.rest_start_time != -1) {
    RecessWnd* recess = new RecessWnd();
    recess->Create(m_hWnd, L"", WS_OVERLAPPED, 0, 0, 0, 0, 0);
    recess_wnd_.Set(recess);
  }

  if (btnEraser) {
    btnEraser->SetEnabled(false);
    btnEraser->SetToolTip(L"学生进入教室后即可使用");
  }

  g_http_business.req_get_beans(course_id_, m_hWnd);

  PraiseWnd* praise = new PraiseWnd();
  praise->Create(m_hWnd, L"", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  praise_wnd_.Set(praise);
  praise_wnd_->ShowWindow(true, false);
  praise_wnd_->ShowPraiseAndTrophy(senior_grade_);
  if (senior_grade_) g_http_business.req_get_incentive(course_id_, m_hWnd);
  praise_wnd_->ShowBeans(g_classroom_info.student_type != 2);

  GuideWnd* guide = new GuideWnd();
  guide->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  guide_wnd_.Set(guide);

  if (optArrowSelect) {
    optArrowSelect->SetEnabled(false);
    optArrowSelect->SetToolTip(L"课件加载完毕后即可使用");
  }

  mask_window_ = MaskWindow::GetInstance();
  if (!mask_window_->GetHWND()) mask_window_->CreateOver(m_hWnd);

  ui_chat_wnd* chat = new ui_chat_wnd();
  chat->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  chat_wnd_.Set(chat);

  g_http_business.req_get_chat_url(g_user_info.uid, m_hWnd, g_user_info.nick_name, g_course_info.course_id);

  ui_recorder_bar* bar = new ui_recorder_bar();
  bar->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  recorder_bar_.Set(bar);

  if (zone_wrapper_->zone_event) {
    zone_wrapper_->zone_event->notify_window = m_hWnd;
    zone_target_ = m_hWnd;
  }

  current_server_time_ = g_classroom_info.time_stamp;
  if (whiteboard_) whiteboard_->SetPenColor(pen_color_);
}

void ClassRoom::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    if (Stylor::Stylor* engine = PenManager::Instance()->GetEngine()) {
      if (engine->GetConnectedCount() > 0) WindowRegistry::GetInstance()->ShowPenWriteReminder(m_hWnd, 2);
    }
    OnWindowInit();
    return;
  }
  if (msg.sType == L"click" && msg.pSender == btnClose) {
    OnClose();
    return;
  }
  if (msg.sType == L"click" && msg.pSender == btnMin) {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return;
  }
  if (msg.sType == L"click" && msg.pSender == btnMax) {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    return;
  }
  if (msg.sType == L"click" && msg.pSender == btnRestore) {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    return;
  }
  if (msg.sType == L"click" && msg.pSender == btnEyecare) {
    if (mask_window_) mask_window_->Toggle();
    return;
  }
}

void ClassRoom::OnWindowInit() {
  tmp_data_.RequestTmpData(m_hWnd);
  if (whiteboard_) {
    whiteboard_->SetLayout(btnClone, btnNewBlank, btnPrePage, btnNextPage, curPage, lbAll2, qa_button, btnFileUpload,
                           label_current_page, lbAll, optArrowSelect, btnEraser, optTextSelect, btnTechnicalHelp);
    whiteboard_->SetTmpData(&tmp_data_);
    whiteboard_->SetParentWnd(m_hWnd);
    writing_area_ = whiteboard_->GetWritingArea();
  }
  EnterRoom();
  ReportCourseLog(1);
  window_inited_ = true;
  OnSizeLayout();
  Shake(true);
  ResumeRecord();
  SetTimer(m_hWnd, kTimerServerClock, 1000, nullptr);
  // The initial break check belongs to the break handling, not built yet.
  if (guide_wnd_ && BumpBeansGuideCount() < 3) {
    RECT rc = WindowRectOf(m_hWnd);
    MoveWindow(guide_wnd_->GetHWND(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    guide_wnd_->ShowWindow(true);
  }
}

void ClassRoom::EnterRoom() {
  zone_wrapper_->SetAudioDevices(microphone_name_, speaker_name_);
  if (optivo_util_ && right_video_ && right_video_->video_panel()) {
    ui_video_panel* panel = right_video_->video_panel();
    if (panel->top_view()) ::ShowWindow(panel->top_view()->GetHWND(), SW_HIDE);
    camera_input_ = optivo_util_->CreateInputDevice(camera_name_);
    if (camera_input_) {
      camera_input_->SetSink(panel->bottom_view());
      if (zone_ && !zone_->StartCamera(camera_input_.get())) LOG(WARNING) << "camera not started";
    } else {
      LOG(WARNING) << "no camera named " << ::WideToUtf8(camera_name_);
    }
    camera_output_ = optivo_util_->CreateOutputDevice();
    if (camera_output_) camera_output_->SetSink(panel->top_view());
    right_video_->SetCameraDevice(camera_input_);
  }
  LOG(INFO) << "pre-enter room!!!";
  if (zone_) {
    const std::string room = std::to_string(room_id_);
    const std::string& nick = g_user_info.nick_name;
    int result = zone_->JoinZone(g_user_info.uid, room.c_str(), g_course_info.course_id.c_str(),
                                 g_classroom_info.rtc_info.c_str(), nick.c_str(), static_cast<int>(nick.size()), 1);
    LOG(INFO) << "enter =" << result;
  } else {
    LOG(ERROR) << "no zone frame";
  }
  if (media_record_) media_record_->Start(::Utf8ToWide(g_course_info.course_id).c_str());
  cpu_metric_.Start();
  SetTimer(m_hWnd, kTimerCpuCheck, 30000, nullptr);
}

void ClassRoom::ReportCourseLog(int type) {
  LOG(INFO) << "class_log  time:" << type;
  ClassInfoStore::GetInstance().ReportCourseLog(type, class_seconds_, 0, course_id_);
}

void ClassRoom::Report(const std::string& event, std::map<std::string, std::string> args) {
  args["cid"] = course_id_;
  BiReporter::GetInstance().ReportWithArgs(event, args);
}

LRESULT ClassRoom::TranslateAccelerator(MSG*) { return 1; }

LRESULT ClassRoom::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
  MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lparam);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
    info->ptMaxPosition.x = monitor.rcWork.left - monitor.rcMonitor.left;
    info->ptMaxPosition.y = monitor.rcWork.top - monitor.rcMonitor.top;
    info->ptMaxSize.x = monitor.rcWork.right - monitor.rcWork.left;
    info->ptMaxSize.y = monitor.rcWork.bottom - monitor.rcWork.top;
  }
  info->ptMinTrackSize.x = 620;
  info->ptMinTrackSize.y = 420;
  handled = TRUE;
  return 0;
}

LRESULT ClassRoom::OnSysCommand(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  if ((wparam & 0xFFF0) == SC_CLOSE) {
    // As a click on the close button.
    if (btnClose) {
      btnClose->Activate();
    } else {
      OnClose();
    }
    handled = TRUE;
    return 0;
  }
  const bool was_zoomed = IsZoomed(m_hWnd);
  LRESULT result = WindowImplBase::OnSysCommand(msg, wparam, lparam, handled);
  if (was_zoomed != static_cast<bool>(IsZoomed(m_hWnd))) {
    if (btnMax) btnMax->SetVisible(was_zoomed);
    if (btnRestore) btnRestore->SetVisible(!was_zoomed);
  }
  if ((wparam & 0xFFF0) == SC_RESTORE) handled = FALSE;
  return result;
}

void ClassRoom::OnClose() {
  // The lesson's end proper (leaving, the evaluation page) is the close
  // handling's; here the room is left and the window goes.
  if (m_bEndClassDoing) return;
  m_bEndClassDoing = true;
  if (zone_) zone_->LeaveZone();
  ReportCourseLog(2);
  if (delegate) delegate->OnClassroomClosed(m_hWnd);
  DestroyWindow(m_hWnd);
}

bool ClassRoom::LeaveRoom() {
  OnClose();
  return true;
}

LRESULT ClassRoom::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  if (msg >= W_ZONE_CONNECTED && msg <= W_ZONE_DATA) {
    OnZoneEvent(msg, wparam, lparam);
    return 0;
  }
  switch (msg) {
    case WM_SIZE:
      OnSizeLayout();
      LayoutPopups();
      PlaceRecorderBar();
      return 0;
    case WM_MOVE:
      OnMoveLayout();
      PlaceRecorderBar();
      return 0;
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
      LayoutPopups();
      return 0;
    case WM_TIMER:
      if (wparam >= kTimerLessonClock && wparam - kTimerLessonClock <= 21)
        OnClassTimer(static_cast<int>(wparam - kTimerLessonClock));
      return 0;
    case WM_CLOSE:
      // The window may be gone on return: nothing else may handle it.
      handled = TRUE;
      OnClose();
      return 0;
    case WM_CLASSROOM_PEN_DEVICE:
      OnPenDeviceChanged(wparam != 0);
      return 0;
    case WM_HTTP_RESPONSE: {
      HttpRequestResult* result = reinterpret_cast<HttpRequestResult*>(lparam);
      // The reply handlers come with the classroom's requests and replies.
      if (!m_bEndClassDoing && result) LOG(INFO) << "reply " << result->request_id << ": " << result->http_status;
      FreeReply(result);
      return 0;
    }
    default:
      break;
  }
  if (!m_bEndClassDoing && whiteboard_) whiteboard_->HandleWindowMessage(static_cast<int>(msg), static_cast<int>(wparam), lparam);
  return 0;
}

// ---- zone

void ClassRoom::FreeZoneRecord(UINT message, WPARAM wparam) {
  switch (message) {
    case W_ZONE_CONNECTED:
    case W_ZONE_USR_ADD:
    case W_ZONE_MESSAGE:
    case W_ZONE_1138:
    case W_NETWORK_BAD:
      free(reinterpret_cast<void*>(wparam));
      break;
    default:
      break;
  }
}

LRESULT ClassRoom::OnZoneEvent(UINT message, WPARAM wparam, LPARAM) {
  if (!zone_) {
    LOG(ERROR) << "why get here??";
    FreeZoneRecord(message, wparam);
    return 0;
  }
  switch (message) {
    case W_ZONE_USR_ADD: {
      void* record = reinterpret_cast<void*>(wparam);
      if (!record) return 0;
      int uid = 0;
      std::memcpy(&uid, static_cast<const char*>(record) + 4, sizeof uid);
      auto it = room_users_.find(uid);
      if (it != room_users_.end()) free(it->second);
      room_users_[uid] = record;
      StudentUsrAdd(uid);
      return 0;
    }
    case W_ZONE_USR_DEL:
      OnZoneUsrDel(static_cast<int>(wparam));
      return 0;
    case W_ZONE_MESSAGE:
      OnClassroomMessage(reinterpret_cast<const void*>(wparam));
      free(reinterpret_cast<void*>(wparam));
      return 0;
    default:
      // The other zone events come with the zone handling of the classroom.
      FreeZoneRecord(message, wparam);
      return 0;
  }
}

void ClassRoom::StudentUsrAdd(int uid) {
  LOG(INFO) << "StudentUsrAdd";
  if (uid == g_classroom_info.tid) {
    LOG(INFO) << "老师进入";
    teacher_in_room_ = true;
    if (btnEraser) {
      btnEraser->SetEnabled(true);
      btnEraser->SetToolTip(L"橡皮檫");
    }
    if (optArrowSelect) {
      optArrowSelect->SetEnabled(true);
      if (COptionUI* arrow = static_cast<COptionUI*>(optArrowSelect->GetInterface(L"Option"))) arrow->Selected(true);
    }
    if (writing_area_) {
      writing_area_->set_enable_draw_arrow(true);
      writing_area_->set_enable_eraser(false);
    }
    SetTimer(m_hWnd, kTimerLessonClock, 1000, nullptr);
    if (notice_box_ && IsWindow(notice_box_hwnd_)) DestroyWindow(notice_box_hwnd_);
    if (publisher_) publisher_->send_version();
    if (chat_wnd_ && chat_wnd_->input()) chat_wnd_->input()->SetEnabled(true);
  }
  if (uid == g_classroom_info.uid) {
    student_in_room_ = true;
    LOG(INFO) << "学生进入";
  }
  if (uid != g_classroom_info.tid) LOG(WARNING) << "游客进入。id=" << uid;
}

void ClassRoom::OnZoneUsrDel(int uid) {
  LOG(INFO) << "OnZoneUsrDel";
  auto it = room_users_.find(uid);
  if (it != room_users_.end()) {
    LOG(INFO) << "on usr del:" << uid;
    if (whiteboard_) whiteboard_->OnTeacherExit(uid);
    if (uid == g_classroom_info.tid) {
      teacher_in_room_ = false;
      KillTimer(m_hWnd, kTimerLessonClock);
      LOG(INFO) << "on_close_remote_mic_notify, rt=" << zone_->CloseRemoteMic(uid);
      if (btnEraser) btnEraser->SetEnabled(false);
      if (COptionUI* arrow =
              static_cast<COptionUI*>(optArrowSelect ? optArrowSelect->GetInterface(L"Option") : nullptr))
        arrow->Selected(true);
      if (g_parent_mode_library.SetEnable) g_parent_mode_library.SetEnable(0);
      if (writing_area_) writing_area_->ResetTool();
      if (chat_wnd_ && chat_wnd_->input()) chat_wnd_->input()->SetEnabled(false);
    }
    if (uid == g_classroom_info.uid) student_in_room_ = false;
    free(it->second);
    room_users_.erase(it);
  }
  if (!m_bEndClassDoing && uid == g_classroom_info.tid) {
    ShowMsgBox(3, L"", std::wstring(L"老师意外退出了，请稍等一下，你也可以联系你的学习顾问或客服") +
                           ::Utf8ToWide(Configure::Instance().GetServicePhone()));
  }
}

void ClassRoom::OnClassroomMessage(const void* record) {
  Json::Value message;
  if (!json_read::Parse(ZoneMessageText(record), &message) || !message.isObject()) {
    LOG(WARNING) << "classroom message not parsed";
    return;
  }
  switch (MessageType(message)) {
    case 109:
      DoMsgTimeTick(message);
      break;
    case 811:
      if (chat_wnd_) chat_wnd_->ReceiveChatMessage(message);
      break;
    case 813:
      OnLockScreen(message);
      break;
    default:
      // The other teacher messages come with the classroom's message table.
      break;
  }
}

// ---- pen devices

void ClassRoom::OnDeviceConnected(std::string name) {
  LOG(INFO) << "Pen: " << name << "connected!";
  HWND hwnd = m_hWnd;
  if (hwnd && IsWindow(hwnd) && PostMessageW(hwnd, WM_CLASSROOM_PEN_DEVICE, 1, 0)) return;
  ImReport::Instance().SetPenStatus("正常");
}

void ClassRoom::OnDeviceDisconnected(std::string name) {
  LOG(INFO) << "Pen: " << name << "disconnected!";
  HWND hwnd = m_hWnd;
  if (hwnd && IsWindow(hwnd) && PostMessageW(hwnd, WM_CLASSROOM_PEN_DEVICE, 0, 0)) return;
  ImReport::Instance().SetPenStatus("故障");
}

void ClassRoom::OnPenDeviceChanged(bool connected) {
  ImReport::Instance().SetPenStatus(connected ? "正常" : "故障");
}

void ClassRoom::OnQrCodeReady(std::string local_path) { LOG(INFO) << "QR code picture: " << local_path; }

void ClassRoom::OnSelected(const std::string& subject, const std::string& grade, int plan_time) {
  LOG(INFO) << "grade selected: " << subject << " " << grade << " " << plan_time;
}

// ---- layout and window services

int ClassRoom::PanelWidthFor(int w) {
  if (w < 1025) return kPanelNarrow;
  if (w <= 1142) return w - 864;
  return kPanelWide;
}

ClassRoom::BoardLayout ClassRoom::LayoutFor(int w, int h, bool writing_area) {
  BoardLayout out;
  out.panel = writing_area ? PanelWidthFor(w) : kPanelNarrow;
  int bw = w - (out.panel + kBoardMargin), bh = h - kBoardMargin;
  const int t = static_cast<int>(static_cast<float>(bh) * kBoardRatio);
  if (t > bw) {
    bh = static_cast<int>(static_cast<float>(bw) / kBoardRatio);
  } else {
    bw = t;
  }
  out.width = bw;
  out.height = bh;
  return out;
}

void ClassRoom::OnSizeLayout() {
  if (!window_inited_) return;
  RECT c{0, 0, 0, 0};
  GetClientRect(m_hWnd, &c);
  const int w = c.right - c.left, h = c.bottom - c.top;
  if (rightVideo) rightVideo->SetFixedWidth(kPanelNarrow);
  if (right_video_ && IsWindow(right_video_->GetHWND()) && !IsWindowVisible(right_video_->GetHWND()))
    right_video_->ShowWindow(true, false);
  const BoardLayout layout = LayoutFor(w, h, writing_area_ != nullptr);
  const int p = layout.panel, bw = layout.width, bh = layout.height;
  board_width_ = bw;
  board_height_ = bh;
  if (screenArea) {
    screenArea->SetFixedHeight(bh);
    screenArea->SetFixedWidth(bw);
  }
  if (screenArea_interval) screenArea_interval->SetFixedHeight(h - bh - 40);
  if (class_time_area) class_time_area->SetFixedWidth(p);
  if (whiteboard_) whiteboard_->Move(kBoardLeft, kBoardTop, kBoardLeft + bw, kBoardTop + bh);
  if (right_video_ && IsWindow(right_video_->GetHWND()))
    MoveWindow(right_video_->GetHWND(), c.right - p, 40, p, h - 104, TRUE);
  if (praise_wnd_) {
    POINT panel{c.right - p, 40};
    ClientToScreen(m_hWnd, &panel);
    MoveWindow(praise_wnd_->GetHWND(), panel.x + p - 43, panel.y + p * 120 / 160 * 2 - 68, 53, 73, TRUE);
  }
}

void ClassRoom::OnMoveLayout() {
  if (!window_inited_) return;
  if (whiteboard_) whiteboard_->Move(kBoardLeft, kBoardTop, kBoardLeft + board_width_, kBoardTop + board_height_);
  if (praise_wnd_) {
    RECT c{0, 0, 0, 0};
    GetClientRect(m_hWnd, &c);
    const int p = writing_area_ ? PanelWidthFor(c.right - c.left) : kPanelNarrow;
    POINT panel{c.right - p, 40};
    ClientToScreen(m_hWnd, &panel);
    MoveWindow(praise_wnd_->GetHWND(), panel.x + p - 43, panel.y + p * 120 / 160 * 2 - 68, 53, 73, TRUE);
  }
}

RECT ClassRoom::BoardScreenRect() {
  if (writing_area_ && IsWindow(writing_area_->GetHWND())) return WindowRectOf(writing_area_->GetHWND());
  // Until a board gives its writing area, the popups keep to the board's place.
  RECT rc{kBoardLeft, kBoardTop, kBoardLeft + board_width_, kBoardTop + board_height_};
  if (screenArea) rc = screenArea->GetPos();
  POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
  ClientToScreen(m_hWnd, &tl);
  ClientToScreen(m_hWnd, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

void ClassRoom::LayoutPopups() {
  const RECT area = BoardScreenRect();
  const int aw = area.right - area.left, ah = area.bottom - area.top;
  if (toast_ && IsWindowVisible(toast_.hwnd)) {
    RECT rc{0, 0, 0, 0};
    GetClientRect(toast_->GetHWND(), &rc);
    MoveWindow(toast_->GetHWND(), area.left + (aw - rc.right) / 2, area.bottom - rc.bottom - 6, rc.right, rc.bottom,
               TRUE);
  }
  if (beans_wnd_ && IsWindowVisible(beans_wnd_.hwnd))
    MoveWindow(beans_wnd_->GetHWND(), area.left + (aw - 640) / 2, area.top + (ah - 480) / 2, 640, 480, TRUE);
  if (recess_wnd_ && IsWindowVisible(recess_wnd_.hwnd)) {
    RECT c{0, 0, 0, 0};
    GetClientRect(m_hWnd, &c);
    POINT origin{0, 38};
    ClientToScreen(m_hWnd, &origin);
    MoveWindow(recess_wnd_->GetHWND(), origin.x, origin.y, c.right, c.bottom - 38, TRUE);
    if (writing_area_ && IsWindow(writing_area_->GetHWND()))
      SetWindowLongPtrW(recess_wnd_->GetHWND(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(writing_area_->GetHWND()));
  }
}

void ClassRoom::ShowToast(const std::wstring& text) {
  if (!toast_) return;
  LOG(INFO) << "ShowToast:" << ::WideToUtf8(text);
  toast_->SetIconVisible(false);
  // The toast takes its size from the text: it is placed once it has it.
  toast_->ShowText(36, text);
  RECT rc{0, 0, 0, 0};
  GetClientRect(toast_.hwnd, &rc);
  const RECT area = BoardScreenRect();
  MoveWindow(toast_.hwnd, area.left + (area.right - area.left - rc.right) / 2, area.bottom - rc.bottom - 6, rc.right,
             rc.bottom, TRUE);
}

int ClassRoom::ShowMsgBox(int type, const std::wstring& tip, const std::wstring& content) {
  LOG(INFO) << "ShowMsgBox" << ::WideToUtf8(content);
  MsgBoxOptions options;
  options.parent = m_hWnd;
  options.width = 200;
  options.height = 280;
  options.tip = tip;
  options.content = content;
  switch (type) {
    case 3: {
      if (right_video_ && right_video_->video_panel()) {
        ::ShowWindow(right_video_->video_panel()->GetHWND(), SW_HIDE);
      }
      options.tip.clear();
      options.ok_text = L"知道了";
      options.modal = false;
      // One notice at a time: a newer one replaces the old.
      if (notice_box_ && IsWindow(notice_box_hwnd_)) DestroyWindow(notice_box_hwnd_);
      NoticeBox* box = new NoticeBox(this);
      box->Show(options);
      if (!IsWindow(box->GetHWND())) {
        delete box;
        notice_box_ = nullptr;
        notice_box_hwnd_ = nullptr;
        return 2;
      }
      notice_box_ = box;
      notice_box_hwnd_ = box->GetHWND();
      return 1;
    }
    case 4:
      options.ok_text = L"退出教室";
      break;
    case 5:
      options.cancel_text.clear();
      break;
    default:
      break;
  }
  ui_msg_box box;
  return box.Show(options);
}

void ClassRoom::OnNoticeBoxClosed(NoticeBox* box) {
  if (box == notice_box_) {
    notice_box_ = nullptr;
    notice_box_hwnd_ = nullptr;
  }
}

void ClassRoom::Shake(bool with_sound) {
  if (!student_in_room_ || !window_inited_) return;
  LOG(INFO) << "Shake";
  if (with_sound) {
    const std::wstring sound = ::Utf8ToWide(GetExeDirectory() + "/sound/st_login.wav");
    PlaySoundW(sound.c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  }
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RECT rc = WindowRectOf(m_hWnd);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  static const POINT kOffsets[8] = {{-6, 6}, {0, 8}, {6, 6}, {8, 0}, {6, -6}, {0, -8}, {-6, -6}, {-8, 0}};
  for (int round = 0; round < 5; ++round) {
    for (const POINT& offset : kOffsets) {
      MoveWindow(m_hWnd, rc.left + offset.x, rc.top + offset.y, w, h, TRUE);
      Sleep(20);
    }
  }
  MoveWindow(m_hWnd, rc.left, rc.top, w, h, TRUE);
}

void ClassRoom::OnLockScreen(const Json::Value& message) {
  if (!message.isMember("LockFlag")) return;
  BindParentModeLibrary(m_hWnd);
  const int flag = message["LockFlag"].isInt() ? message["LockFlag"].asInt() : -1;
  if (flag == 1) {
    Report("focus_mode.notice.view", {{"status", "1"}});
    if (btnMin) btnMin->SetEnabled(false);
    if (g_parent_mode_library.SetHookAllMsg) g_parent_mode_library.SetHookAllMsg(1);
    if (g_parent_mode_library.SetEnable) g_parent_mode_library.SetEnable(1);
    SetTimer(m_hWnd, kTimerFocusNotice, 500, nullptr);
  } else if (flag == 0) {
    if (g_parent_mode_library.SetEnable) g_parent_mode_library.SetEnable(0);
    if (btnMin) btnMin->SetEnabled(true);
    Report("focus_mode.notice.view", {{"status", "0"}});
    ShowToast(L"关闭专注模式");
  }
}

void ClassRoom::OnFocusNoticeTick() {
  Shake(false);
  if (g_parent_mode_library.SetHookAllMsg) g_parent_mode_library.SetHookAllMsg(0);
  ShowWindow(true);
  SetForegroundWindow(m_hWnd);
  ShowToast(L"已开启专注模式,认真听讲解哦");
  KillTimer(m_hWnd, kTimerFocusNotice);
}

void ClassRoom::ShowScreenCapture() {
  if (!screen_capture_ || !writing_area_) return;
  const RECT rc = WindowRectOf(writing_area_->GetHWND());
  MoveWindow(screen_capture_->GetHWND(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  screen_capture_->ShowWindow(true);
}

void ClassRoom::PlaceRecorderBar() {
  if (!recorder_bar_ || !writing_area_) return;
  const RECT rc = WindowRectOf(writing_area_->GetHWND());
  MoveWindow(recorder_bar_->GetHWND(), rc.right - 250, rc.bottom - 80, 240, 50, TRUE);
}

int ClassRoom::GetRecordTime(const std::wstring& course_id) {
  const std::string ini = GetConfigIniPath();
  std::string id = ReadConfigIniString(ini, "Record", "id");
  if (id.empty()) id = "-1";
  const std::string course = ::WideToUtf8(course_id);
  if (id != course) {
    LOG(INFO) << "Course id can't found : id = " << course;
    return -1;
  }
  std::string time = ReadConfigIniString(ini, "Record", "time");
  if (time.empty()) time = "-1";
  LOG(INFO) << "Course id found : id = " << id << " time : " << time;
  return std::atoi(time.c_str());
}

bool ClassRoom::ResumeRecord() {
  const int t = GetRecordTime(::Utf8ToWide(g_course_info.course_id));
  if (t == -1) return false;
  if (recorder_bar_) {
    recorder_bar_->SetElapsedSeconds(t);
    recorder_bar_->ShowWindow(true, false);
    recorder_bar_->StartRecord();
  }
  PlaceRecorderBar();
  return true;
}

HWND ClassRoom::GetPopupParent() {
  if (whiteboard_ && whiteboard_->GetHwnd() && IsWindow(whiteboard_->GetHwnd())) return whiteboard_->GetHwnd();
  return m_hWnd;
}

// ---- clocks

void ClassRoom::OnClassTimer(int index) {
  switch (kTimerLessonClock + index) {
    case kTimerLessonClock: {
      ++class_seconds_;
      if (lbTime) {
        const int s = class_seconds_;
        lbTime->SetText(FormatWide(L"%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60).c_str());
      }
      break;
    }
    case kTimerFocusNotice:
      OnFocusNoticeTick();
      break;
    case kTimerCpuCheck:
      OnCpuCheck();
      break;
    case kTimerServerClock:
      OnPerSecondTimer();
      break;
    default:
      // The reward and technical-help timers come with their handlers.
      break;
  }
}

void ClassRoom::DoMsgTimeTick(const Json::Value& message) {
  if (message["time"].isInt()) class_seconds_ = message["time"].asInt();
  if (message.isMember("server_time") && message["server_time"].isInt64())
    current_server_time_ = message["server_time"].asInt64();
  LOG(INFO) << "DoMsgTimeTick  classsecond" << class_seconds_;
}

void ClassRoom::OnPerSecondTimer() {
  ++current_server_time_;
  // The break checks come with the break handling.
}

void ClassRoom::OnCpuCheck() {
  const int load = cpu_metric_.cpu_percent.load();
  if (load <= kCpuNoticePercent) return;
  ShowToast(L"电脑使用率较高将导致上课卡顿、死机，建议关闭不必要的软件");
  Report("cpu_occupation_notice.view", {{"ratio", Decimal(load)},
                                        {"type", courseware_type_ != 0 ? "1" : "0"},
                                        {"uid", Decimal(g_classroom_info.uid)}});
}

ui_msg_box* ClassRoom::notice_box() const { return notice_box_; }
