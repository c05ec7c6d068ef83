/*
 * Runs the student's side of a live one-to-one lesson in one window, from joining the room to
 * rating the teacher. InitWindow finds the controls and builds the popups, and OnWindowInit then
 * wires the board and joins the room. After that, zone events, HTTP replies, pen changes and
 * timers arrive as window messages at HandleCustomMessage, which routes them and gives the
 * remainder to the whiteboard. Many of these messages carry a heap record, so each path has to
 * free it or pass it on. m_bEndClassDoing is the shared latch of the endings: once it is set,
 * replies and board messages are released unread and a second ending is turned away.
 */
#include "classroom/classroom.h"

#include <glog/logging.h>
#include <win32/mmsystem.h>

#include <cstdlib>
#include <ctime>

#include "BiReporter.h"
#include "Configure.h"
#include "LogHelper.h"
#include "NetworkSpace.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "classroom/PenManager.h"
#include "chat/CRichEditUIPlus.h"
#include "classroom/chat_wnd.h"
#include "classroom/class_replies.h"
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
#include "whiteboard/BoardDownloads.h"
#include "whiteboard/PenPointRecord.h"
#include "whiteboard/SuperClassView.h"
#include "whiteboard/WhiteBoardFactory.h"
#include "windows/GuideWnd.h"
#include "windows/MediaInteractPlugin.h"
#include "windows/PraiseWnd.h"
#include "windows/recess_window.h"
#include "windows/technical_help.h"
#include "windows/ui_msg_box.h"
#include "windows/ui_recorder_bar.h"
#include "windows/ui_toast_wnd.h"
#include "windows/ui_webViewWrapper.h"
#include "zone/zone_wrapper_instance.h"

using namespace DuiLib;

namespace {

constexpr UINT kWindowIcon = 107;
// Pixels held back from the client area, in width and in height, before LayoutFor fits the board
// into the rest.
constexpr int kBoardMargin = 64;
// The board keeps the 8000:5800 of the pen paper.
constexpr float kBoardRatio = 1.3793104f;

std::string Decimal(int64_t value) { return std::to_string(value); }

// A reply with what its request carried along.
void FreeReply(HttpRequestResult* result) {
  // user_value is released before the result because it is read from the result. What it holds
  // depends on the request: a C string for a temp-data read, an upload record for a picture. For
  // other requests it is left alone, so a new request that carries heap data needs its own line
  // here.
  if (!result) return;
  if (result->request_id == RSP_FLAG_GET_TMP_DATA) free(reinterpret_cast<char*>(result->user_value));
  if (result->request_id == RSP_FLAG_UPLOAD_LOCAL_PICTURE) FreeQaUploadRecord(result->user_value);
  delete result;
}

// The MsgType of a classroom message; -1 when there is none.
int MessageType(const Json::Value& message) {
  // The type tests come before asInt because jsoncpp throws on a value it cannot convert. A
  // missing member reads as null, which is not an int, and so gives -1 as well.
  return message.isObject() && message["MsgType"].isInt() ? message["MsgType"].asInt() : -1;
}

// A null or already destroyed window gives an all-zero rectangle, so callers that subtract its
// edges get a size of 0 instead of leftover values.
RECT WindowRectOf(HWND hwnd) {
  RECT rc{0, 0, 0, 0};
  if (hwnd && IsWindow(hwnd)) GetWindowRect(hwnd, &rc);
  return rc;
}

}  // namespace

// The modeless notice: it tells the classroom when its window is gone.
class ClassRoom::NoticeBox : public ui_msg_box {
 public:
  // The box deletes itself with its window, so it has to come from new. The owner pointer is
  // borrowed and may be cleared before the box goes.
  explicit NoticeBox(ClassRoom* owner) : owner_(owner) {}
  // Called from the classroom's destructor, so that a box closing later does not call back into a
  // freed classroom.
  void Forget() { owner_ = nullptr; }

 protected:
  // The last message the window receives. The owner is told before the delete because it compares
  // this pointer with its own; nothing may touch the box after this returns.
  void OnFinalMessage(HWND hwnd) override {
    ui_msg_box::OnFinalMessage(hwnd);
    if (owner_) owner_->OnNoticeBoxClosed(this);
    delete this;
  }

 private:
  ClassRoom* owner_;
};

// tmp_data_ gets the course id in the initializer list, while the parameter is still intact; the
// body later moves that string into course_id_. Reading course_id after the move would yield an
// unspecified value, so code added to the body should use course_id_.
ClassRoom::ClassRoom(int room_id, int course_grade, std::string microphone_name, std::string speaker_name,
                     std::wstring camera_name, std::string course_id)
    : tmp_data_(course_id) {
  // A missing table is logged and does not stop the lesson.
  if (!LoadVersionControlJson(version_control_.table_text())) LOG(WARNING) << "no feature-support table";
  room_id_ = room_id;
  // Grades 7 and up count as senior. The flag is handed to the praise window and decides whether
  // InitWindow asks for the praise and trophy numbers.
  senior_grade_ = course_grade >= 7;
  microphone_name_ = std::move(microphone_name);
  speaker_name_ = std::move(speaker_name);
  camera_name_ = std::move(camera_name);
  course_id_ = std::move(course_id);

  courseware_type_ = g_classroom_info.courseware.courseware_type;
  g_classroom_info.cid = course_id_;

  // These pointers are borrowed from the process-wide wrapper: the destructor does not delete
  // them. Some may be null, so users test them first, above all zone_, on which the zone handlers
  // depend.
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

  // The flag records that the registration took place, so the destructor removes exactly what was
  // added.
  m_PaintManager.AddTranslateAccelerator(this);
  accelerator_added_ = true;

  LOG(INFO) << "course_id: " << course_id_;
  course_helper::GetStayLonlyTime(course_id_);

  track_ = Kavmo::CTrack::GetInstance();
  if (track_) track_->SetOrderInfo(course_id_.c_str(), static_cast<unsigned>(room_id_));

  // The board is owned here and deleted in the destructor. It may be null, and callers throughout
  // the class test for that.
  whiteboard_ = CreateWhiteBoard(courseware_type_, course_id_);
  if (whiteboard_) whiteboard_->SetDelegate(this);

  Report("inclass_pv", {{"tid", Decimal(g_classroom_info.tid)}, {"uid", Decimal(g_classroom_info.uid)}});

  // The start time survives a restart of the lesson window: if the ini file still names this
  // course, its stored start is used again. For another course, a missing value or a damaged one,
  // a new start is written at once, so that the next opening finds it.
  const std::string ini = GetConfigIniPath();
  const std::string stored_course = ReadConfigIniString(ini, "ClassStartTime", "course_id");
  const std::string stored_start = ReadConfigIniString(ini, "ClassStartTime", "start_time");
  char* end = nullptr;
  // end shows whether the whole text was a number. "1700000000" leaves it on the terminator and is
  // accepted, while "1700000000x" leaves it on the x and is refused. An empty text would also
  // leave it on the terminator, which is why emptiness has a test of its own below.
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
  // The board goes first because it holds pointers into this object: itself as delegate and the
  // address of tmp_data_. Both still exist at this point; as members they would end only after
  // this body.
  delete whiteboard_;
  whiteboard_ = nullptr;
  if (accelerator_added_) m_PaintManager.RemoveTranslateAccelerator(this);
  if (pen_delegate_added_) {
    if (Stylor::Stylor* engine = PenManager::Instance()->GetEngine()) engine->RemoveDelegate(this);
  }
  // The focus-mode binding is the process's; the registry's teardown frees
  // the library. Only this window's binding ends here.
  UnbindParentModeLibrary();
  // OnDestroy normally did this already and set zone_target_ to null; this covers an object whose
  // window did not get that far.
  if (zone_wrapper_ && zone_wrapper_->zone_event && zone_target_) {
    HWND expected = zone_target_;
    zone_wrapper_->zone_event->notify_window.compare_exchange_strong(expected, nullptr);
  }
  // The box may outlive this object, so its way back is cut before the members go.
  if (notice_box_) notice_box_->Forget();
  if (chat_wnd_) DestroyWindow(chat_wnd_.hwnd);
  if (tech_help_wnd_) DestroyWindow(tech_help_wnd_.hwnd);
  StopCamera();
  // The values are the join records that OnZoneUsrAdd took over. Users who are still in the room
  // at the end have no later exit event to free theirs.
  for (auto& user : room_users_) free(user.second);
  room_users_.clear();
  cpu_metric_.Stop();
}

// Returns null when the window cannot be created. Once the window exists the object belongs to it
// and is deleted in OnFinalMessage, so the caller must allocate it with new and must not delete
// it.
HWND ClassRoom::CreateAndShow() {
  HWND hwnd = Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 1100, 662);
  if (!hwnd) return nullptr;
  // The layout's own size applies at creation; the lesson opens larger.
  SetWindowPos(hwnd, nullptr, 0, 0, 1100, 662, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  ShowWindow(true);
  return hwnd;
}

// Runs from OnDestroy and again from the destructor. After the first run camera_input_ is empty,
// so the second one skips the zone calls and the sink and merely resets empty pointers.
void ClassRoom::StopCamera() {
  // The recorder borrows the camera too: both let go before it is freed.
  if (zone_ && camera_input_) {
    zone_->StopVideoRecorder();
    zone_->StopCamera();
  }
  // The preview view is detached while the device still exists; after the reset there would be
  // nothing left to detach it from.
  if (camera_input_ && right_video_ && right_video_->video_panel())
    camera_input_->ClearSink(right_video_->video_panel()->bottom_view());
  camera_input_.reset();
  camera_output_.reset();
}

LRESULT ClassRoom::OnDestroy(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
  // Cleared first, so that pen callbacks no longer post to a window that is going away; from now
  // on they set the report's pen status directly.
  pen_target_ = nullptr;
  StopCamera();
  ForgetActivities();
  // No zone event comes after this; those queued are freed with the window.
  if (zone_wrapper_ && zone_wrapper_->zone_event && zone_target_) {
    // The exchange clears the target only if it is still this window. If another window has
    // registered itself in the meantime, its registration stays in place.
    HWND expected = zone_target_;
    zone_wrapper_->zone_event->notify_window.compare_exchange_strong(expected, nullptr);
    zone_target_ = nullptr;
  }
  // A posted message that is never dispatched would leak the record it carries, so the queue is
  // emptied by message range and each record freed by the rule for its kind. This has to follow
  // the withdrawal of notify_window above, or new zone events could queue up behind the sweep.
  FreeQueuedRecords(m_hWnd, W_ZONE_CONNECTED, W_ZONE_DATA, [this](const MSG& queued) {
    FreeZoneRecord(queued.message, queued.wParam);
  });
  FreeQueuedRecords(m_hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE, [](const MSG& queued) {
    FreeReply(reinterpret_cast<HttpRequestResult*>(queued.lParam));
  });
  for (UINT board_message : {WM_WHITEBOARD_DOWNLOAD, WM_PEN_SEGMENT}) {
    FreeQueuedRecords(m_hWnd, board_message, board_message,
                      [](const MSG& queued) { FreeBoardMessageRecord(queued.message, queued.lParam); });
  }
  return WindowImplBase::OnDestroy(msg, wparam, lparam, handled);
}

void ClassRoom::OnFinalMessage(HWND hwnd) {
  // The base handles the message first because the object no longer exists after the delete.
  WindowImplBase::OnFinalMessage(hwnd);
  delete this;
}

// Gives null when the layout has no control of that name, which is why the members filled from it
// are tested before use.
CControlUI* ClassRoom::Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

// Runs while the window is being created: it looks up the controls, builds the popups in hidden or
// empty form and registers for zone events. Joining the room waits for OnWindowInit.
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
  // Resolves to the same control as lbAll; the board's SetLayout takes it in two places.
  lbAll2 = Find(L"lbAll");
  btnClone = Find(L"btnClone");
  btnNewBlank = Find(L"btnNewBlank");
  btnStartTest = Find(L"btnStartTest");
  btnViewReport = Find(L"btnViewReport");

  // From here on the pen callbacks post to this window instead of setting the status themselves.
  pen_target_ = m_hWnd;
  // The palette's first choice: digital-pen writing in colour 0.
  pen_color_ = 2;
  mouse_color_ = 0;
  OnPaletteColor(SetSizecolorWnd::kModeDigitalPen, 0);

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
    // Stays off until StudentUsrAdd sees the teacher's uid, which also replaces the tooltip. When
    // the teacher leaves, OnZoneUsrDel turns it off again.
    btnEraser->SetEnabled(false);
    btnEraser->SetToolTip(L"学生进入教室后即可使用");
  }

  // The answer comes back to this window as WM_HTTP_RESPONSE and is read in OnGetBeans.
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
  // The mask is a shared instance, so it may already have a window; it is created over this one
  // only if it has none.
  if (!mask_window_->GetHWND()) mask_window_->CreateOver(m_hWnd);

  ui_chat_wnd* chat = new ui_chat_wnd();
  chat->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  chat_wnd_.Set(chat);

  g_http_business.req_get_chat_url(g_user_info.uid, m_hWnd, g_user_info.nick_name, g_course_info.course_id);

  ui_recorder_bar* bar = new ui_recorder_bar();
  bar->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
  recorder_bar_.Set(bar);

  if (zone_wrapper_->zone_event) {
    // Zone events can arrive from this point. zone_target_ remembers which window was registered,
    // so that teardown withdraws this one and no other.
    zone_wrapper_->zone_event->notify_window = m_hWnd;
    zone_target_ = m_hWnd;
  }

  // The starting value of the server clock. OnPerSecondTimer advances it locally and DoMsgTimeTick
  // replaces it whenever the server sends its time.
  current_server_time_ = g_classroom_info.time_stamp;
  if (whiteboard_) whiteboard_->SetPenColor(pen_color_);
}

void ClassRoom::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    // DuiLib sends windowinit once, when the window is first laid out. A pen that is already
    // connected by then gets its reminder here.
    if (Stylor::Stylor* engine = PenManager::Instance()->GetEngine()) {
      if (engine->GetConnectedCount() > 0) WindowRegistry::GetInstance()->ShowPenWriteReminder(m_hWnd, 2);
    }
    OnWindowInit();
    return;
  }
  if (msg.sType == L"click" && msg.pSender == btnClose) {
    OnCloseClick();
    return;
  }
  if (msg.sType == L"click" && msg.pSender == btnMin) {
    // The three size buttons go through WM_SYSCOMMAND rather than ShowWindow, so that OnSysCommand
    // sees the change and swaps the maximize and restore buttons.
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
  NotifyToolbar(msg);
}

void ClassRoom::OnWindowInit() {
  // The replies arrive later as window messages. The one for the arrows makes the board restore
  // them, which relies on the SetTmpData call below.
  tmp_data_.RequestTmpData(m_hWnd);
  if (whiteboard_) {
    whiteboard_->SetLayout(btnClone, btnNewBlank, btnPrePage, btnNextPage, curPage, lbAll2, qa_button, btnFileUpload,
                           label_current_page, lbAll, optArrowSelect, btnEraser, optTextSelect, btnTechnicalHelp);
    // The board gets the address of the cache, not a copy it owns, so the cache has to outlive the
    // board.
    whiteboard_->SetTmpData(&tmp_data_);
    whiteboard_->SetParentWnd(m_hWnd);
    // Whether a writing area exists decides the panel width in OnSizeLayout, so it is fetched
    // before the first layout.
    writing_area_ = whiteboard_->GetWritingArea();
  }
  EnterRoom();
  ReportCourseLog(1);
  // Has to be set before the call below: OnSizeLayout, OnMoveLayout and Shake return at once while
  // it is false.
  window_inited_ = true;
  OnSizeLayout();
  Shake(true);
  ResumeRecord();
  SetTimer(m_hWnd, kTimerServerClock, 1000, nullptr);
  CheckRecessAtStart();
  // The counter is touched only if the guide window exists, because the test stops at the first
  // false part. Returned counts below 3 show the guide, laid over the whole classroom window.
  if (guide_wnd_ && BumpBeansGuideCount() < 3) {
    RECT rc = WindowRectOf(m_hWnd);
    MoveWindow(guide_wnd_->GetHWND(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
    guide_wnd_->ShowWindow(true);
  }
}

// Prepares the devices first and joins the room afterwards. A missing camera or one that will not
// start is logged, and the student still joins without a picture.
void ClassRoom::EnterRoom() {
  zone_wrapper_->SetAudioDevices(microphone_name_, speaker_name_);
  // The bottom view shows the student's own camera, the top view the played stream. The top view
  // is hidden until something is played.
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
    // The nickname's length is counted in bytes, not characters. The result is logged and nothing
    // here branches on it; the course of the connection is reported by the zone events.
    int result = zone_->JoinZone(g_user_info.uid, room.c_str(), g_course_info.course_id.c_str(),
                                 g_classroom_info.rtc_info.c_str(), nick.c_str(), static_cast<int>(nick.size()), 1);
    LOG(INFO) << "enter =" << result;
  } else {
    LOG(ERROR) << "no zone frame";
  }
  if (media_record_) media_record_->Start(::Utf8ToWide(g_course_info.course_id).c_str());
  cpu_metric_.Start();
  // Every 30 seconds OnCpuCheck looks at the load that cpu_metric_ has measured.
  SetTimer(m_hWnd, kTimerCpuCheck, 30000, nullptr);
}

// Type 1 is sent when the window is ready and type 2 from OnClose, each with the lesson seconds
// counted so far.
void ClassRoom::ReportCourseLog(int type) {
  LOG(INFO) << "class_log  time:" << type;
  ClassInfoStore::GetInstance().ReportCourseLog(type, class_seconds_, 0, course_id_);
}

// args is taken by value so that the course id can be added without touching the caller's map; it
// replaces a "cid" the caller may have put in.
void ClassRoom::Report(const std::string& event, std::map<std::string, std::string> args) {
  args["cid"] = course_id_;
  BiReporter::GetInstance().ReportWithArgs(event, args);
}

// DuiLib treats 0 as "handled" and stops there. Returning 1 lets every key message go on to its
// normal handling.
LRESULT ClassRoom::TranslateAccelerator(MSG*) { return 1; }

// Limits a maximized window to the work area, so that it does not cover the taskbar. The position
// is relative to the monitor: on a 1920 x 1080 screen with a 60-pixel taskbar on the left, it
// becomes (60, 0) with a size of 1860 x 1080.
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
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing.
  if ((wparam & 0xFFF0) == SC_CLOSE) {
    // As a click on the close button.
    if (btnClose) {
      btnClose->Activate();
    } else {
      OnCloseClick();
    }
    handled = TRUE;
    return 0;
  }
  // The state is compared before and after the base call, so the buttons change only if the window
  // really did. If it was zoomed and no longer is, maximize shows and restore hides.
  const bool was_zoomed = IsZoomed(m_hWnd);
  LRESULT result = WindowImplBase::OnSysCommand(msg, wparam, lparam, handled);
  if (was_zoomed != static_cast<bool>(IsZoomed(m_hWnd))) {
    if (btnMax) btnMax->SetVisible(was_zoomed);
    if (btnRestore) btnRestore->SetVisible(!was_zoomed);
  }
  if ((wparam & 0xFFF0) == SC_RESTORE) handled = FALSE;
  return result;
}

// Close posts WM_CLOSE, so the window is destroyed from the message loop later and not inside the
// caller. The zone is left beforehand, while everything still exists.
void ClassRoom::LeaveAndClose() {
  if (zone_) zone_->LeaveZone();
  Close(1);
}

void ClassRoom::OnCloseClick() {
  LOG(INFO) << "on click close-button";
  if (m_bEndClassDoing) {
    LOG(INFO) << "on click close-button after rev endclass";
    return;
  }
  // Set before the question is shown, because the modal box keeps dispatching messages: a second
  // click or an end-of-class message that arrives meanwhile finds the latch set and does nothing.
  // Cancelling clears it again.
  m_bEndClassDoing = true;
  Report("close_room_click", {});
  // The question is asked only while the teacher is in the room; otherwise the window closes
  // without one. ShowMsgBox returns 1 for the confirming button.
  if (teacher_in_room_) {
    if (ShowMsgBox(4, L"", L"老师正在上课，确定现在要离开吗？") != 1) {
      Report("close_room_cancel_click", {});
      m_bEndClassDoing = false;
      return;
    }
    Report("close_room_ok_click", {});
    ImReport::Instance().AddUserAction("退出房间");
  }
  LeaveAndClose();
}

// The regular end of a lesson. auto_notice is false for the teacher's message 108 and true from
// OnForceExit, where the student is first told that the lesson ended by itself. The chat records
// are cleared even if another ending is already running; the rest is done once.
int ClassRoom::OnEndClass(bool auto_notice) {
  ClearChatRecords();
  LOG(INFO) << "recv end class msg";
  if (m_bEndClassDoing) {
    LOG(INFO) << "student no remark before close classview windows";
    return 0;
  }
  m_bEndClassDoing = true;
  if (auto_notice) {
    Report("inclass_delay_notice_view", {});
    MsgBoxOptions options;
    options.parent = m_hWnd;
    options.content = L"距上课结束时间已超10分钟，课程已自动结束";
    options.cancel_text.clear();
    options.ok_text = L"知道了";
    ui_msg_box box;
    box.Show(options);
    Report("inclass_delay_notice_close", {});
  }
  LogHelper::Instance().UploadLogsTask();
  if (zone_) zone_->LeaveZone();
  // The board's end, then the notes of a picture lesson for the main window
  // to upload.
  if (whiteboard_) {
    whiteboard_->OnEndClass();
    // Only the picture board produces a PDF. For course "a1" the file looked for is a1.pdf in the
    // cache folder; the delegate hears of it only if the file exists.
    if (whiteboard_->GetTypeName() == "WhiteBoardPictureImpl") {
      whiteboard_->MakePdf();
      const std::string pdf = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/cache/")) + course_id_ + ".pdf";
      if (FileExists(pdf) && delegate) delegate->OnUploadPdf(pdf, course_id_);
    }
  }
  // Course types 0 and 1 end with the rating page. Other types skip straight to closing.
  const int course_type = g_classroom_info.courseware.course_type;
  if (course_type == 0 || course_type == 1) {
    LOG(INFO) << "student start remark!!!!";
    ImReport::Instance().AddUserAction("评价老师");
    const std::wstring url = ::Utf8ToWide(g_course_info.remark_page + "=" + course_id_);
    auto* page = new ui_webViewWrapper(ui_webViewWrapper::kKindPlain, url, L"评价老师");
    page->SetAutoClose();
    // Stays set from here on, which makes LeaveRoom refuse to leave.
    remark_wnd_ = true;
    if (page->Create(GetPopupParent(), L"评价老师", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                     0, 600, 540)) {
      SetWindowPos(page->GetHWND(), nullptr, 0, 0, 600, 540, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      page->CenterWindow();
      // Blocks until the rating page is closed, so the window's own Close further down comes after
      // the rating. If the page could not be created, no window looks after the object and it is
      // deleted here instead.
      page->ShowModal();
    } else {
      delete page;
    }
    LOG(INFO) << "student end remark!!!!";
  }
  if (main_hwnd && IsWindow(main_hwnd)) PostMessageW(main_hwnd, 6028, 0, 0);
  Close(1);
  return 0;
}

// Called for WM_CLOSE just before DestroyWindow, so the handle given to the delegate still names a
// living window. The second course log is sent here, which covers each ending that goes through
// Close.
void ClassRoom::OnClose() {
  LOG(INFO) << "OnClose";
  if (chat_wnd_) chat_wnd_->Close();
  if (whiteboard_) whiteboard_->StopDownloads();
  ReportCourseLog(2);
  if (delegate) delegate->OnClassroomClosed(m_hWnd);
}

// Leaves without asking the student. False means that an ending is already running or the rating
// is open, and the room stays as it is; true means that the close has been posted, not that the
// window is already gone.
bool ClassRoom::LeaveRoom() {
  if (m_bEndClassDoing) {
    ShowMsgBox(5, L"提示", L"正在关闭教室，请确认没有弹框后在关闭");
    return false;
  }
  if (remark_wnd_) {
    ShowMsgBox(5, L"提示", L"请先完成评价！");
    return false;
  }
  m_bEndClassDoing = true;
  LeaveAndClose();
  return true;
}

// Takes zone events first, as one continuous range of ids, then the messages listed below; the
// remainder goes to the board. Apart from WM_CLOSE the cases leave handled as it came in, so that
// DuiLib can still do its own work for sizes and timers.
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
      // Timer ids map to index 0 to 21 counted from kTimerLessonClock. The lower bound is tested
      // first because wparam is unsigned and the subtraction would wrap to a huge number. Ids
      // outside the range, such as those of controls, are ignored here.
      if (wparam >= kTimerLessonClock && wparam - kTimerLessonClock <= 21)
        OnClassTimer(static_cast<int>(wparam - kTimerLessonClock));
      return 0;
    case WM_CLOSE:
      // The window may be gone on return: nothing else may handle it.
      handled = TRUE;
      OnClose();
      DestroyWindow(m_hWnd);
      return 0;
    case WM_CLASSROOM_PEN_DEVICE:
      OnPenDeviceChanged(wparam != 0);
      return 0;
    case WM_HTTP_RESPONSE: {
      HttpRequestResult* result = reinterpret_cast<HttpRequestResult*>(lparam);
      // During an ending the reply is released unread. Otherwise OnHttpResponse takes it over and
      // frees it.
      if (m_bEndClassDoing) {
        FreeReply(result);
      } else {
        OnHttpResponse(static_cast<int>(wparam), result);
      }
      return 0;
    }
    default:
      break;
  }
  // With a board and no ending under way, the board handles the message and its record. Otherwise
  // nobody else will take a record that lparam may carry, so it is released here according to the
  // message id.
  if (!m_bEndClassDoing && whiteboard_)
    whiteboard_->HandleWindowMessage(static_cast<int>(msg), static_cast<int>(wparam), lparam);
  else
    FreeBoardMessageRecord(msg, lparam);
  return 0;
}

// ---- zone

void ClassRoom::FreeZoneRecord(UINT message, WPARAM wparam) {
  // These five messages carry a heap pointer in wparam; the others carry a plain number such as a
  // uid or a result, and freeing that would crash. The same rule serves OnZoneEvent and the sweep
  // in OnDestroy, so a new message with a record has to be listed here.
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

// The way a case ends decides who owns the record. A break leads to FreeZoneRecord at the bottom,
// while "return 0" means that the handler has kept the record or freed it itself. Mixing these up
// leaks the record or frees it twice.
LRESULT ClassRoom::OnZoneEvent(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!zone_) {
    LOG(ERROR) << "why get here??";
    FreeZoneRecord(message, wparam);
    return 0;
  }
  switch (message) {
    case W_ZONE_CONNECTED:
      OnConnected();
      break;
    case W_ZONE_DISCONNECTED:
      OnDisconnected();
      break;
    case W_ZONE_RECONNECT:
      OnReconect(static_cast<int>(wparam));
      break;
    case W_ZONE_USR_ADD:
      // The record is kept while its user is in the room.
      OnZoneUsrAdd(reinterpret_cast<void*>(wparam));
      return 0;
    case W_ZONE_USR_DEL:
      OnZoneUsrDel(static_cast<int>(wparam));
      break;
    case W_OPEN_LOCAL_MIC:
      LOG(INFO) << "on_open_local_mic_notify";
      LOG(INFO) << "on_open_local_mic_notify,ret = " << zone_->OpenLocalMic();
      break;
    case W_CLOSE_LOCAL_MIC:
      LOG(INFO) << "on_close_local_mic_notify";
      LOG(INFO) << "on_close_local_mic_notify, rt=" << zone_->CloseLocalMic();
      break;
    case W_OPEN_REMOTE_MIC:
      LOG(INFO) << "on_open_remote_mic_notify";
      LOG(INFO) << "on_open_remote_mic_notify,ret=" << zone_->OpenRemoteMic(static_cast<int>(wparam));
      break;
    case W_CLOSE_REMOTE_MIC:
      LOG(INFO) << "on_close_remote_mic_notify";
      LOG(INFO) << "on_close_remote_mic_notify, rt=" << zone_->CloseRemoteMic(static_cast<int>(wparam));
      break;
    case W_ZONE_MESSAGE:
      OnClassMessage(reinterpret_cast<const void*>(wparam), lparam);
      break;
    case W_ZONE_ERROR:
      LOG(ERROR) << "errcode=" << static_cast<unsigned>(wparam);
      break;
    case W_NETWORK_BAD:
      // OnNetworkBad frees the probe text itself, hence the return.
      OnNetworkBad(reinterpret_cast<char*>(wparam));
      return 0;
    case W_ZONE_1138:
      // The board takes the ink command over. Without a board the break lets it be freed below.
      if (whiteboard_) {
        whiteboard_->QueueInk(reinterpret_cast<InkCommand*>(wparam));
        return 0;
      }
      break;
    case W_ZONE_KICKED:
      OnKickOff();
      break;
    case W_VCH_CONNECTED:
      OnVCHConnected(static_cast<int>(wparam));
      break;
    case W_VCH_DISCONNECTED:
    case W_VCH_DISCONNECTED2:
      OnVCHDisconnected();
      break;
    case W_VCH_START_PLAY:
      OnVCHStartPlay(static_cast<int>(wparam));
      break;
    case W_VCH_STOP_PLAY:
      OnVCHStopPlay(static_cast<int>(wparam));
      break;
    case W_VCH_START_RECORD:
      OnVCHStartRecord(static_cast<int>(wparam));
      break;
    case W_VCH_STOP_RECORD:
      OnVCHStopRecord();
      break;
    case W_ZONE_DATA:
      if (whiteboard_) whiteboard_->RestoreInkFromZone(nullptr);
      break;
    default:
      break;
  }
  FreeZoneRecord(message, wparam);
  return 0;
}

void ClassRoom::OnConnected() { LOG(INFO) << "OnConnected"; }

void ClassRoom::OnDisconnected() {
  LOG(INFO) << "OnDisconnected";
  if (m_bEndClassDoing) return;
  // The latch is set before the box appears, because messages still arrive while it is open and
  // must not start a second ending.
  m_bEndClassDoing = true;
  LOG(INFO) << "leave room";
  zone_->LeaveZone();
  ShowMsgBox(5, L"提示", L"服务断开连接，请退出重试。");
  Close(1);
}

// State 0 means that the connection was lost and is being retried; other values mean that it is
// back.
void ClassRoom::OnReconect(int state) {
  LOG(INFO) << "OnReconect" << state;
  if (!toast_) return;
  if (state != 0) {
    ShowToast(L"重连成功，网络已恢复。");
    return;
  }
  toast_->ShowText(36, L"网络断开，正在重连");
  toast_->SetIconVisible(true);
  toast_->ShowDimmed();
  // LayoutPopups moves a toast only if it is visible, so it runs after the toast has been shown
  // and has its size.
  LayoutPopups();
}

void ClassRoom::OnKickOff() {
  LOG(ERROR) << "kick off";
  // The zone is left even if an ending is already running; the box and the close are then left to
  // that ending.
  if (m_bEndClassDoing) {
    LOG(WARNING) << "m_bEndClassDoing";
    if (zone_) zone_->LeaveZone();
    return;
  }
  if (zone_) zone_->LeaveZone();
  m_bEndClassDoing = true;
  ShowMsgBox(5, L"提示", L"您已退出房间。");
  Close(1);
}

void ClassRoom::OnVCHConnected(int result) {
  LOG(INFO) << "OnVCHConnected";
  // A result other than 0 is a failed video connection, and the local video is not opened.
  if (result != 0) {
    LOG(ERROR) << "conenct error";
    return;
  }
  if (zone_->OpenLocalVideo() != 0) {
    LOG(ERROR) << "open local failed";
  } else {
    LOG(INFO) << "open local success";
  }
}

void ClassRoom::OnVCHDisconnected() {
  LOG(INFO) << "OnVCHDisconnected";
  if (m_bEndClassDoing) return;
  zone_->StopVideoRecorder();
  zone_->CloseLocalVideo();
  // The map is in ascending uid order.
  for (const auto& user : room_users_) {
    // The first byte of a join record selects the user whose playback is stopped. The search ends
    // at the first match, the lowest such uid, and the toast appears only if there was none.
    if (static_cast<const uint8_t*>(user.second)[0] == 1) {
      zone_->StopPlay(user.first);
      return;
    }
  }
  ShowToast(L"视频连接错误，或者断开了");
}

void ClassRoom::OnVCHStartPlay(int uid) {
  LOG(INFO) << "W_VCH_START_PLAY,uid=" << uid;
  // Streams of users other than the teacher and the student are ignored. Both play into the same
  // output device.
  if (uid != g_classroom_info.tid && uid != g_classroom_info.uid) return;
  if (camera_output_) zone_->StartPlay(uid, camera_output_.get());
}

void ClassRoom::OnVCHStopPlay(int uid) {
  LOG(INFO) << "OnVCHStopPlay";
  if (uid == g_classroom_info.tid || uid == g_classroom_info.uid) zone_->StopPlay(uid);
}

void ClassRoom::OnVCHStartRecord(int result) {
  LOG(INFO) << "W_VCH_START_RECORD, res=" << result;
  if (result == 0 && camera_input_ && zone_->StartVideoRecorder(camera_input_.get()) != 0)
    LOG(ERROR) << "start_video_recorder error";
}

void ClassRoom::OnVCHStopRecord() {
  LOG(INFO) << "OnVCHStopRecord";
  zone_->StopVideoRecorder();
}

// Takes ownership of the record: it is freed at once during an ending, otherwise kept in
// room_users_ until the user leaves, joins again or the classroom is destroyed.
void ClassRoom::OnZoneUsrAdd(void* record) {
  if (!record) return;
  if (m_bEndClassDoing) {
    free(record);
    return;
  }
  LOG(INFO) << "OnZoneUsrAdd";
  int uid = 0;
  // The uid lies 4 bytes into the record. memcpy reads it without assuming that the address is
  // aligned for an int.
  std::memcpy(&uid, static_cast<const char*>(record) + 4, sizeof uid);
  auto it = room_users_.find(uid);
  // A repeated join of the same uid replaces the stored record, so the old one is freed before its
  // pointer is overwritten.
  if (it != room_users_.end()) free(it->second);
  room_users_[uid] = record;
  StudentUsrAdd(uid);
  if (whiteboard_) whiteboard_->OnTeacherJoin(uid);
  // Undoes the hiding done by the modeless notice in ShowMsgBox, once the teacher or the student
  // is in the room.
  if ((student_in_room_ || teacher_in_room_) && right_video_ && right_video_->video_panel())
    ::ShowWindow(right_video_->video_panel()->GetHWND(), SW_SHOW);
}

void ClassRoom::StudentUsrAdd(int uid) {
  LOG(INFO) << "StudentUsrAdd";
  // The teacher's arrival unlocks the lesson tools and starts the lesson clock. OnZoneUsrDel takes
  // most of this back, so a change here usually needs its counterpart there.
  if (uid == g_classroom_info.tid) {
    LOG(INFO) << "老师进入";
    teacher_in_room_ = true;
    TouchOwnNetwork();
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
    // Setting a timer id again restarts that timer rather than adding a second one, so a repeated
    // join does not make the clock run twice as fast.
    SetTimer(m_hWnd, kTimerLessonClock, 1000, nullptr);
    // Closes the notice that the teacher had left. Destroying its window ends in
    // OnNoticeBoxClosed, which clears both members.
    if (notice_box_ && IsWindow(notice_box_hwnd_)) DestroyWindow(notice_box_hwnd_);
    if (publisher_) publisher_->send_version();
    if (chat_wnd_ && chat_wnd_->input()) chat_wnd_->input()->SetEnabled(true);
  }
  if (uid == g_classroom_info.uid) {
    student_in_room_ = true;
    LOG(INFO) << "学生进入";
  }
  if (uid != g_classroom_info.tid) LOG(WARNING) << "游客进入。id=" << uid;
  // A peer that comes back can reopen the same test.
  if (test_browser_ && publisher_) {
    Json::Value body;
    body["action"] = "PreTest";
    body["cmd"] = test_browser_->m_nTestState;
    body["url"] = test_browser_->GetUrl();
    publisher_->send_st_common_cmd(body);
  }
}

void ClassRoom::OnZoneUsrDel(int uid) {
  LOG(INFO) << "OnZoneUsrDel";
  // A uid that is not in the map has nothing to undo, but the notice at the end still appears if
  // it is the teacher's.
  auto it = room_users_.find(uid);
  if (it != room_users_.end()) {
    LOG(INFO) << "on usr del:" << uid;
    if (whiteboard_) whiteboard_->OnTeacherExit(uid);
    if (uid == g_classroom_info.tid) {
      teacher_in_room_ = false;
      // The clock stands still while the teacher is away; class_seconds_ keeps its value and
      // counts on after the return.
      KillTimer(m_hWnd, kTimerLessonClock);
      LOG(INFO) << "on_close_remote_mic_notify, rt=" << zone_->CloseRemoteMic(uid);
      if (btnEraser) btnEraser->SetEnabled(false);
      if (COptionUI* arrow =
              static_cast<COptionUI*>(optArrowSelect ? optArrowSelect->GetInterface(L"Option") : nullptr))
        arrow->Selected(true);
      // Focus mode is switched off when the teacher goes, since the teacher's message would
      // otherwise be the one to end it. The function pointer is empty while the library is not
      // bound.
      if (g_parent_mode_library.SetEnable) g_parent_mode_library.SetEnable(0);
      if (writing_area_) writing_area_->ResetTool();
      if (chat_wnd_ && chat_wnd_->input()) chat_wnd_->input()->SetEnabled(false);
    }
    if (uid == g_classroom_info.uid) student_in_room_ = false;
    free(it->second);
    room_users_.erase(it);
  }
  // The notice is of the modeless kind, so messages keep flowing and the teacher's return can
  // close it.
  if (!m_bEndClassDoing && uid == g_classroom_info.tid) {
    ShowMsgBox(3, L"", std::wstring(L"老师意外退出了，请稍等一下，你也可以联系你的学习顾问或客服") +
                           ::Utf8ToWide(Configure::Instance().GetServicePhone()));
  }
}

// The record is only borrowed: OnZoneEvent frees it after this returns, so neither a handler nor
// the board may keep the pointer. Sender, JSON form and MsgType are checked in that order before a
// message takes effect.
void ClassRoom::OnClassMessage(const void* record, LPARAM sender_info) {
  LOG(INFO) << "handler message in ui - routine----";
  if (!record) return;
  const std::string text = ZoneMessageText(record);
  LOG(INFO) << text;
  // Only the lesson's teacher steers the classroom.
  const int sender = ZoneMessageSender(record);
  if (sender != g_classroom_info.tid) {
    LOG(WARNING) << "classroom message from " << sender << " dropped";
    return;
  }
  Json::Value message;
  if (!json_read::Parse(text, &message) || !message.isObject()) {
    LOG(ERROR) << "parse cmd error," << text;
    return;
  }
  // A MsgType of the wrong type drops the message. A missing one is allowed: it reads as -1,
  // matches no case and reaches the board.
  if (message.isMember("MsgType") && !message["MsgType"].isInt()) {
    LOG(WARNING) << "MsgType is not a number: " << text;
    return;
  }
  const int type = MessageType(message);
  switch (type) {
    case 108:
      OnEndClass(false);
      return;
    case 109:
      DoMsgTimeTick(message);
      return;
    case 114:
      OnNetworkInfo(message);
      return;
    case 115:
      if (teacher_in_room_) TouchOwnNetwork();
      return;
    case 116: {
      const Json::Value& client = message["client"];
      if (client.isObject() && client["appId"].isInt() && client["appVersion"].isInt())
        version_control_.Parse(client["appId"].asInt(), client["appVersion"].asInt());
      return;
    }
    case 300:
      LOG(INFO) << "MSG_V2_FORCE_EXIT_SERVER";
      OnForceExit();
      return;
    case 400:
      LOG(INFO) << "学生尝试进入教室停止倒计时";
      return;
    case 805:
      ShowToast(L"老师正在做课程总结，请跟随老师一起回顾本堂课的内容");
      return;
    case 807:
      OnPraise();
      return;
    case 808:
      OnCup();
      return;
    case 821:
      OnAwardBeans(message);
      return;
    case 822:
    case 823:
    case 824:
    case 825:
      DoMsgRecessChange(type, message);
      return;
    case 900:
      DoMsgHandleTcCommonCmd(message);
      return;
    case 901:
      DoMsgHandleStCommonCmd(message);
      return;
    case 809:
      ShowQaPicture();
      return;
    case 810:
      if (qa_picture_wnd_ && IsWindowVisible(qa_picture_wnd_.hwnd)) qa_picture_wnd_->ShowWindow(false, false);
      return;
    case 811:
      OnChatMessage(message);
      break;  // the board hears it too
    case 812:
      if (media_plugin_) media_plugin_->ForwardMouseEvent(message);
      return;
    case 813:
      OnLockScreen(message);
      return;
    case 814:
      // A missing or non-integer id becomes -1, which closes the plugin, because only 0 opens it.
      ShowMediaPlugin(message["id"].isInt() ? message["id"].asInt() : -1);
      return;
    case 815:
      if (media_plugin_) media_plugin_->ApplyOption(message);
      return;
    case 816:
      return;
    case 818:
      LOG(WARNING) << text;
      return;
    case 819:
      OnAlertMessage(message);
      return;
    case 820:
      LOG(INFO) << "MSG_V2_FORCE_EXIT";
      OnForceExit();
      return;
    case 826:
      OnPermission(message);
      return;
    default:
      break;
  }
  // Reached by chat messages, by types without a case above and by messages without a type.
  if (whiteboard_) whiteboard_->HandleZoneMessage(record, static_cast<int>(sender_info));
}

void ClassRoom::OnForceExit() {
  // Lessons of course type 2 ignore the forced end. For others it runs like a normal end, with the
  // notice first.
  if (g_classroom_info.courseware.course_type == 2 || m_bEndClassDoing) return;
  OnEndClass(true);
}

void ClassRoom::OnChatMessage(const Json::Value& message) {
  if (!chat_wnd_) return;
  // The preview is shown only while the chat window is hidden; the button's picture changes and
  // the message is delivered either way.
  if (!IsWindowVisible(chat_wnd_.hwnd) && notice_toast_ && btnChat) {
    // Peers send the chat's fields inside "msg"; a flat message reads the same.
    const Json::Value& body = message["msg"].isObject() ? message["msg"] : message;
    const std::string text = body["msg"].isString() ? body["msg"].asString() : "";
    const int type = body["type"].isInt() ? body["type"].asInt() : 0;
    const RECT chat = btnChat->GetPos();
    POINT at{chat.left + 30, chat.top};
    ClientToScreen(m_hWnd, &at);
    // A client rectangle starts at 0, so right and bottom are the toast's width and height.
    RECT rc{0, 0, 0, 0};
    GetClientRect(notice_toast_.hwnd, &rc);
    SetWindowPos(notice_toast_.hwnd, HWND_TOP, at.x, at.y, rc.right, rc.bottom, SWP_NOACTIVATE);
    notice_toast_->ShowText(36, type != 0 ? std::wstring(L"收到一张图片") : ::Utf8ToWide(text));
    Report("message_preview.view", {});
  }
  if (btnChat) {
    if (CButtonUI* button = static_cast<CButtonUI*>(btnChat->GetInterface(L"Button"))) {
      const wchar_t* image = L"images/classroom/icon_customer_chat_new.png";
      button->SetNormalImage(image);
      button->SetHotImage(image);
      button->SetPushedImage(image);
    }
  }
  chat_wnd_->ReceiveChatMessage(message);
}

void ClassRoom::ShowMediaPlugin(int id) {
  // 0 opens the plugin, creating it on first use; every other id closes one that exists.
  if (id != 0) {
    if (media_plugin_) media_plugin_->Close();
    return;
  }
  if (!media_plugin_) {
    MediaInteractPlugin* plugin = new MediaInteractPlugin();
    // The object is its window's from the first message on; it is freed with it.
    if (!plugin->Create(m_hWnd, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0, 0, 0, 0, 0))
      return;
    media_plugin_.Set(plugin);
  }
  media_plugin_->CenterWindow();
  media_plugin_->ShowWindow(true);
}

void ClassRoom::OnAlertMessage(const Json::Value& message) {
  const std::string text = message["alertMsg"].isString() ? message["alertMsg"].asString() : "";
  LOG(INFO) << "收到消息： " << text;
  ShowToast(::Utf8ToWide(text));
  Report("inclass_delay_notice_view", {});
}

void ClassRoom::OnPermission(const Json::Value& message) {
  // Both fields must have the right type, or the message changes nothing. Permission 0 controls
  // drawing with the mouse, 1 the input of the pen.
  if (!whiteboard_ || !message["permission"].isInt() || !message["enable"].isBool()) return;
  const bool enable = message["enable"].asBool();
  switch (message["permission"].asInt()) {
    case 0:
      whiteboard_->EnableMouseDraw(enable);
      break;
    case 1:
      whiteboard_->EnablePenInput(enable);
      break;
    default:
      break;
  }
}

void ClassRoom::OnNetworkBad(char* probe) {
  // OnNetInfo receives a std::string made from the probe, so the original can be freed right
  // after. A null probe is skipped, and free accepts null.
  if (probe && !m_bEndClassDoing) OnNetInfo(probe);
  free(probe);
}

void ClassRoom::OnNetInfo(const std::string& probe) {
  if (m_bEndClassDoing) return;
  // Starts at 1, so the notice appears only if the update sets it to 0, the value treated here as
  // a bad network.
  int state = 1;
  if (!NetworkSpace::Instance().UpdateFromProbe(&state, probe)) {
    LOG(WARNING) << "NetInfo parse error! detail: " << probe;
    return;
  }
  if (state != 0) return;
  ShowToast(L"当前网络不佳，可能影响上课");
  for (const char* event : {"student_internet_interrupt_pv", "student_audio_interrupt_pv", "student_video_interrupt_pv"})
    Report(event, {});
}

void ClassRoom::TouchOwnNetwork() {
  // Stamps entry 0, the student's own, with the current tick. This happens when the teacher
  // arrives and on message 115.
  if (NetworkMetric* own = NetworkSpace::Instance().FindMetric(0)) own->notice_tick = GetTickCount();
}

void ClassRoom::OnNetworkInfo(const Json::Value& message) {
  if (!message.isMember("msg")) return;
  const Json::Value& msg = message["msg"];
  if (!msg.isObject()) return;
  // A field that is missing or not an integer counts as 0, so an incomplete report is still
  // recorded.
  auto number = [&](const char* name) { return msg[name].isInt() ? msg[name].asInt() : 0; };
  PeerNetworkReport report;
  report.appId = number("appId");
  report.netType = number("netType");
  report.sigStrong = number("sigStrong");
  report.netSpeed = number("netSpeed");
  report.appVersion = msg["appVersion"].isString() ? msg["appVersion"].asString() : "0.0.0.0";
  NetworkSpace::Instance().UpdateFromReport(report);
}

void ClassRoom::OnCloseQrCode() { OnQaPictureDone(); }

// ---- replies

namespace class_reply {

// Reads replies that signal their outcome with a "success" flag. Only the boolean true counts as
// good; a 1 or the text "true" does not. parsed is set as soon as the body is a JSON object,
// whatever the outcome.
ReplyS ReadReplyS(const std::string& body) {
  ReplyS reply;
  Json::Value root;
  if (!json_read::Parse(body, &root) || !root.isObject()) return reply;
  reply.parsed = true;
  reply.msg = root["msg"].isString() ? root["msg"].asString() : "";
  reply.good = root["success"].isBool() && root["success"].asBool();
  reply.data = root["data"];
  return reply;
}

// Reads replies that signal their outcome with "statusCode", where 0 is success and a missing or
// non-integer code counts as -1. msg is filled for each JSON object, data only on success, so
// callers must not use data after false.
bool ReadReplyC(const char* handler, const std::string& body, Json::Value* data, std::string* msg) {
  Json::Value root;
  if (!json_read::Parse(body, &root) || !root.isObject()) {
    LOG(ERROR) << handler << " paras error: " << body;
    return false;
  }
  *msg = root["msg"].isString() ? root["msg"].asString() : "";
  const int code = root["statusCode"].isInt() ? root["statusCode"].asInt() : -1;
  if (code != 0) {
    LOG(ERROR) << handler << " error status code : " << code << " error msg: " << Utf8ToAnsi(*msg);
    return false;
  }
  *data = root["data"];
  return true;
}

void LogUnlessGood(const std::string& body, const char* failure) {
  const ReplyS reply = ReadReplyS(body);
  if (!reply.good) LOG(ERROR) << failure << Utf8ToAnsi(reply.msg);
}

}  // namespace class_reply

using namespace class_reply;

// Owns the result and frees it once at the end, together with what user_value carries. The
// handlers therefore borrow body and user_value and must neither keep nor free them.
LRESULT ClassRoom::OnHttpResponse(int request_id, HttpRequestResult* result) {
  if (!result) {
    LOG(INFO) << "why get here???";
    return 0;
  }
  const std::string& body = result->body;
  switch (request_id) {
    case RSP_FLAG_GET_QRCODE:
      LOG(INFO) << "[Http Response] Get RCode";
      if (whiteboard_) whiteboard_->OnHttpResponse(request_id, result);
      break;
    case RSP_FLAG_SET_TMP_DATA:
      LOG(INFO) << "[Http Response] Write temp data";
      LogUnlessGood(body, "write tmpdata :");
      break;
    case RSP_FLAG_GET_TMP_DATA: {
      LOG(INFO) << "[Http Response] Read temp data";
      const char* key = reinterpret_cast<const char*>(result->user_value);
      // A missing key is passed as an empty text, which has no "_" and is refused by the key test.
      OnReadTmpData(key ? key : "", body);
      break;
    }
    case RSP_FLAG_REPORT_STUDENT_TEST:
      LogUnlessGood(body, "report test result :");
      break;
    case RSP_FLAG_UPLOAD_LOCAL_PICTURE:
      LOG(INFO) << "[Http Response] Upload Local Picture response";
      OnUploadPictureReply(result);
      break;
    case RSP_FLAG_SET_WRITE_PAGE:
      LOG(INFO) << "[Http Response] Update writen page count";
      LogUnlessGood(body, "write page result :");
      break;
    case RSP_FLAG_SET_INCENTIVE: {
      LOG(INFO) << "[Http Response] Update parise cpu";
      const ReplyS reply = ReadReplyS(body);
      if (reply.good) {
        LOG(INFO) << "UPDATE_PARISECUPSUCCESS  :";
      } else {
        LOG(ERROR) << "PARISECUP FILE :" << Utf8ToAnsi(reply.msg);
      }
      break;
    }
    case RSP_FLAG_GET_INCENTIVE:
      LOG(INFO) << "[Http Response] Get parisecpu number";
      OnGetIncentive(body);
      break;
    case RSP_FLAG_GET_TEST_PAPER_REPORT_URL:
      LOG(INFO) << "[Http Response] Get Paper report";
      OnGetTestPaperReportUrl(body);
      break;
    case RSP_FLAG_GET_BEANS:
      LOG(INFO) << "[Http Response] Get Beans";
      OnGetBeans(body);
      break;
    case RSP_FLAG_GET_TECH_HELP_MSG:
      LOG(INFO) << "[Http Response] Get TechHelp Msg Num";
      OnGetTechHelpMsgCount(body);
      break;
    case RSP_FLAG_GET_CHAT_URL:
      LOG(INFO) << "[Http Response] Get TechHelp Url";
      OnGetTechHelpUrl(body);
      break;
    default:
      break;
  }
  FreeReply(result);
  return 0;
}

void ClassRoom::OnReadTmpData(const std::string& key, const std::string& body) {
  // The suffix after the last "_", after the course id (which may hold "_").
  const size_t cut = key.rfind('_');
  if (cut == std::string::npos || key.compare(0, cut, course_id_) != 0 || cut != course_id_.size()) {
    LOG(ERROR) << "Key Error : " << key;
    return;
  }
  const std::string suffix = key.substr(cut);
  std::string value;
  Json::Value root;
  if (json_read::Parse(body, &root) && root.isObject()) {
    const std::string msg = root["msg"].isString() ? root["msg"].asString() : "";
    // Only an explicit false ends here. A reply without the flag goes on to the key test.
    if (root["success"].isBool() && !root["success"].asBool()) {
      LOG(ERROR) << key << " : " << Utf8ToAnsi(msg);
      return;
    }
    const Json::Value& data = root["data"];
    const std::string data_key = data.isObject() && data["key"].isString() ? data["key"].asString() : "";
    // The server repeats the key it answers. A value that belongs to another key must not be
    // merged into this one.
    if (data_key != key) {
      LOG(ERROR) << "bkey:" << data_key << " ,key:" << key;
      return;
    }
    value = data["value"].isString() ? data["value"].asString() : "";
  }
  if (suffix == "_SelectAnswer") {
    LOG(INFO) << "KEY_StudentAnswers";
    tmp_data_.init_student_answer(value);
  } else if (suffix == "_Arrows") {
    LOG(INFO) << "KEY_StudentArrow";
    tmp_data_.init_student_arrow(value);
    // The board restores its arrows whether or not the merge took new entries; the cache then
    // simply holds what it held before.
    if (whiteboard_) whiteboard_->RestoreArrows();
  }
}

void ClassRoom::OnGetIncentive(const std::string& body) {
  const ReplyS reply = ReadReplyS(body);
  if (!reply.good) {
    LOG(ERROR) << "PARISECUP FILE :" << Utf8ToAnsi(reply.msg);
    return;
  }
  if (reply.data.isNull()) return;
  // Both numbers are checked before either is stored, so the two counters and the praise window
  // never show half of a reply.
  if (!reply.data.isObject() || !reply.data["trophies_num"].isInt() || !reply.data["praise_num"].isInt()) {
    LOG(ERROR) << "GETPARISECUP FILE :" << Utf8ToAnsi(reply.msg);
    return;
  }
  cup_count_ = reply.data["trophies_num"].asInt();
  praise_count_ = reply.data["praise_num"].asInt();
  if (praise_wnd_) {
    praise_wnd_->SetPraiseNum(praise_count_);
    praise_wnd_->SetTrophyNum(cup_count_);
  }
  LOG(INFO) << "GETPARISECUP SUCCESS :";
}

void ClassRoom::OnGetBeans(const std::string& body) {
  Json::Value data;
  std::string msg;
  if (!ReadReplyC("OnGetBeans", body, &data, &msg)) return;
  // data may be something other than an object, in which case the list counts as null. A null list
  // is no error: the counters stay as they are.
  const Json::Value list = data.isObject() ? data["list"] : Json::Value();
  if (list.isNull()) return;
  if (!list.isObject() || !list["bean_on_course"].isInt() || !list["bean_on_course_max"].isInt()) {
    LOG(ERROR) << "GET Beans Failed :" << Utf8ToAnsi(msg);
    return;
  }
  beans_sent_ = list["bean_on_course"].asInt();
  beans_max_ = list["bean_on_course_max"].asInt();
  if (praise_wnd_) praise_wnd_->SetBeansNum(beans_sent_);
  LOG(INFO) << "GET Beans SUCCESS ";
}

// ---- pen devices

void ClassRoom::OnDeviceConnected(std::string name) {
  LOG(INFO) << "Pen: " << name << "connected!";
  // The status change is left to the window's own thread by posting. If there is no window yet or
  // any more, or the post fails, the status is set right here, without the toolbar refresh.
  HWND hwnd = pen_target_.load();
  if (hwnd && PostMessageW(hwnd, WM_CLASSROOM_PEN_DEVICE, 1, 0)) return;
  ImReport::Instance().SetPenStatus("正常");
}

void ClassRoom::OnDeviceDisconnected(std::string name) {
  LOG(INFO) << "Pen: " << name << "disconnected!";
  // As for the connection: posted if possible, otherwise reported directly.
  HWND hwnd = pen_target_.load();
  if (hwnd && PostMessageW(hwnd, WM_CLASSROOM_PEN_DEVICE, 0, 0)) return;
  ImReport::Instance().SetPenStatus("故障");
}

void ClassRoom::OnPenDeviceChanged(bool connected) {
  // The half that runs on the window's thread, where the pen option may be refreshed as well.
  ImReport::Instance().SetPenStatus(connected ? "正常" : "故障");
  RefreshPenOption();
}

void ClassRoom::OnQrCodeReady(std::string local_path) {
  LOG(INFO) << "QR code picture: " << local_path;
  qa_picture_path_ = ::Utf8ToWide(local_path);
}

void ClassRoom::OnSelected(const std::string& subject, const std::string& grade, int plan_time) {
  LOG(INFO) << "grade selected: " << subject << " " << grade << " " << plan_time;
}

// ---- layout and window services

int ClassRoom::PanelWidthFor(int w) {
  // In the middle range the panel grows with the window: 161 at a width of 1025, 236 at 1100 and
  // 278 at 1142. Since the margin is 64, the room left for the board stays at 800 throughout that
  // range.
  if (w < 1025) return kPanelNarrow;
  if (w <= 1142) return w - 864;
  return kPanelWide;
}

// Fits the largest board of the fixed ratio into the space beside the panel. At 1100 x 600 with a
// writing area, 800 x 536 is free; 536 high would need 739 wide, which fits, so the board is 739 x
// 536. At 1100 x 662 the free height of 598 would need 824, so the width stays 800 and the height
// shrinks to about 580.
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
  // WM_SIZE also arrives during creation, before the board and the popups are ready.
  if (!window_inited_) return;
  RECT c{0, 0, 0, 0};
  GetClientRect(m_hWnd, &c);
  const int w = c.right - c.left, h = c.bottom - c.top;
  if (rightVideo) rightVideo->SetFixedWidth(kPanelNarrow);
  if (right_video_ && IsWindow(right_video_->GetHWND()) && !IsWindowVisible(right_video_->GetHWND()))
    right_video_->ShowWindow(true, false);
  const BoardLayout layout = LayoutFor(w, h, writing_area_ != nullptr);
  const int p = layout.panel, bw = layout.width, bh = layout.height;
  // Kept for OnMoveLayout and BoardScreenRect, which place things by the board without computing
  // its size again.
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
    // The praise window is a popup and needs screen coordinates, unlike the video child above. p *
    // 120 / 160 * 2 is the height of two stacked 4:3 pictures, in whole numbers from left to
    // right: a panel of 236 gives 177, then 354, so the window sits 286 below the panel's top and
    // 193 from its left edge.
    MoveWindow(praise_wnd_->GetHWND(), panel.x + p - 43, panel.y + p * 120 / 160 * 2 - 68, 53, 73, TRUE);
  }
}

void ClassRoom::OnMoveLayout() {
  if (!window_inited_) return;
  // Moving does not change the client size, so the stored board size is still right and only the
  // positions are set again. Popups do not follow their owner by themselves.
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
  // The position so far is in client coordinates; both corners are converted so that the result
  // matches the other branch.
  POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
  ClientToScreen(m_hWnd, &tl);
  ClientToScreen(m_hWnd, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

void ClassRoom::LayoutPopups() {
  const RECT area = BoardScreenRect();
  const int aw = area.right - area.left, ah = area.bottom - area.top;
  // Hidden popups are skipped here; ShowToast places the toast itself when it appears.
  if (toast_ && IsWindowVisible(toast_.hwnd)) {
    RECT rc{0, 0, 0, 0};
    GetClientRect(toast_->GetHWND(), &rc);
    MoveWindow(toast_->GetHWND(), area.left + (aw - rc.right) / 2, area.bottom - rc.bottom - 6, rc.right, rc.bottom,
               TRUE);
  }
  // A reward popup that has not yet begun its flight is shown again to take its new place; one in
  // flight is left alone.
  if (praise_pop_ && !fly_started_) ShowPraisePop();
  if (beans_wnd_ && IsWindowVisible(beans_wnd_.hwnd))
    MoveWindow(beans_wnd_->GetHWND(), area.left + (aw - 640) / 2, area.top + (ah - 480) / 2, 640, 480, TRUE);
  if (recess_wnd_ && IsWindowVisible(recess_wnd_.hwnd)) {
    RECT c{0, 0, 0, 0};
    GetClientRect(m_hWnd, &c);
    // The cover starts 38 pixels down, so the title bar with its buttons stays reachable during
    // the break.
    POINT origin{0, 38};
    ClientToScreen(m_hWnd, &origin);
    MoveWindow(recess_wnd_->GetHWND(), origin.x, origin.y, c.right, c.bottom - 38, TRUE);
    // For a top-level window this sets the owner, not a parent. An owned window stays above its
    // owner, so the cover remains over the writing area.
    if (writing_area_ && IsWindow(writing_area_->GetHWND()))
      SetWindowLongPtrW(recess_wnd_->GetHWND(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(writing_area_->GetHWND()));
  }
}

void ClassRoom::ShowToast(const std::wstring& text) {
  if (!toast_) return;
  LOG(INFO) << "ShowToast:" << ::WideToUtf8(text);
  // OnReconect may have left the icon on, and a plain text toast has none.
  toast_->SetIconVisible(false);
  // The toast takes its size from the text: it is placed once it has it.
  toast_->ShowText(36, text);
  RECT rc{0, 0, 0, 0};
  GetClientRect(toast_.hwnd, &rc);
  const RECT area = BoardScreenRect();
  MoveWindow(toast_.hwnd, area.left + (area.right - area.left - rc.right) / 2, area.bottom - rc.bottom - 6, rc.right,
             rc.bottom, TRUE);
}

// Type 3 shows a modeless notice and returns at once, with 1, or 2 if its window could not be
// created. The other types block until the student answers and return the box's result: 4 offers
// leaving or cancelling, 5 has no cancel button.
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
      // Without a window there will be no final message in which the box could delete itself, so
      // it is deleted here.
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
  // This box lives on the stack and is therefore the plain class: a NoticeBox would delete itself
  // when its window closes.
  ui_msg_box box;
  return box.Show(options);
}

void ClassRoom::OnNoticeBoxClosed(NoticeBox* box) {
  // Only the current box clears the members; an older one that closes late leaves them alone.
  if (box == notice_box_) {
    notice_box_ = nullptr;
    notice_box_hwnd_ = nullptr;
  }
}

void ClassRoom::Shake(bool with_sound) {
  // Does nothing until the student's own join has been seen and the window is ready.
  if (!student_in_room_ || !window_inited_) return;
  LOG(INFO) << "Shake";
  if (with_sound) {
    const std::wstring sound = ::Utf8ToWide(GetExeDirectory() + "/sound/st_login.wav");
    PlaySoundW(sound.c_str(), nullptr, SND_ASYNC | SND_FILENAME);
  }
  // Going topmost and straight back lifts the window above the others without leaving it pinned
  // there.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  RECT rc = WindowRectOf(m_hWnd);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  static const POINT kOffsets[8] = {{-6, 6}, {0, 8}, {6, 6}, {8, 0}, {6, -6}, {0, -8}, {-6, -6}, {-8, 0}};
  // Five rounds of eight steps with 20 ms each hold the window's thread for about 800 ms. Each
  // step is measured from the starting rectangle, so the offsets do not add up, and the last move
  // restores the exact place.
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
  // Bound before the flag is read because both branches call into the library. Each function is
  // still tested, since the binding may leave it empty.
  BindParentModeLibrary(m_hWnd);
  const int flag = message["LockFlag"].isInt() ? message["LockFlag"].asInt() : -1;
  if (flag == 1) {
    Report("focus_mode.notice.view", {{"status", "1"}});
    if (btnMin) btnMin->SetEnabled(false);
    // Lasts only until the notice: OnFocusNoticeTick takes it back 500 ms later, while SetEnable
    // stays on until the teacher unlocks or leaves.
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
  // A window timer repeats until it is killed; this makes the notice appear once.
  KillTimer(m_hWnd, kTimerFocusNotice);
}

void ClassRoom::ShowScreenCapture() {
  if (!screen_capture_ || !writing_area_) return;
  // The capture window covers exactly the writing area, so it needs one.
  const RECT rc = WindowRectOf(writing_area_->GetHWND());
  MoveWindow(screen_capture_->GetHWND(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  screen_capture_->ShowWindow(true);
}

void ClassRoom::PlaceRecorderBar() {
  if (!recorder_bar_ || !writing_area_) return;
  const RECT rc = WindowRectOf(writing_area_->GetHWND());
  // The bar of 240 x 50 ends 10 pixels from the right edge of the writing area and 30 above its
  // bottom.
  MoveWindow(recorder_bar_->GetHWND(), rc.right - 250, rc.bottom - 80, 240, 50, TRUE);
}

// Gives the stored recording time if the ini entry belongs to this course, otherwise -1. A missing
// time also becomes -1, while a text that is no number reads as 0 through atoi and would resume
// from the start.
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
  // -1 means that there is nothing to resume, so the bar stays hidden.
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
  // Prefers the board's window, so that a popup opens above the board; without one the classroom
  // is the parent.
  if (whiteboard_ && whiteboard_->GetHwnd() && IsWindow(whiteboard_->GetHwnd())) return whiteboard_->GetHwnd();
  return m_hWnd;
}

// ---- clocks

void ClassRoom::OnClassTimer(int index) {
  switch (kTimerLessonClock + index) {
    case kTimerLessonClock: {
      // Ticks only while the teacher is in the room, since the timer is set on arrival and killed
      // on exit. 3725 seconds are shown as 01:02:05.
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
    case kTimerPraisePop:
      OnRewardPopTick(0);
      break;
    case kTimerCupPop:
      OnRewardPopTick(1);
      break;
    case kTimerCpuCheck:
      OnCpuCheck();
      break;
    case kTimerServerClock:
      OnPerSecondTimer();
      break;
    case kTimerTechHelp:
      RequestTechHelpMsgCount();
      break;
    default:
      break;
  }
}

void ClassRoom::DoMsgTimeTick(const Json::Value& message) {
  // The teacher's count replaces the local one, which corrects drift and lost ticks. A field of
  // the wrong type leaves its clock unchanged.
  if (message["time"].isInt()) class_seconds_ = message["time"].asInt();
  if (message.isMember("server_time") && message["server_time"].isInt64())
    current_server_time_ = message["server_time"].asInt64();
  LOG(INFO) << "DoMsgTimeTick  classsecond" << class_seconds_;
}

void ClassRoom::OnPerSecondTimer() {
  // Bridges the time between two server times; the break check then works with the advanced clock.
  ++current_server_time_;
  CheckRecessEachSecond();
}

void ClassRoom::OnCpuCheck() {
  const int load = cpu_metric_.cpu_percent.load();
  // A load exactly at the limit gives no notice. There is no memory of earlier notices, so a
  // lasting high load brings the toast back at each check.
  if (load <= kCpuNoticePercent) return;
  ShowToast(L"电脑使用率较高将导致上课卡顿、死机，建议关闭不必要的软件");
  Report("cpu_occupation_notice.view", {{"ratio", Decimal(load)},
                                        {"type", courseware_type_ != 0 ? "1" : "0"},
                                        {"uid", Decimal(g_classroom_info.uid)}});
}

// Null while no modeless notice is open; the pointer goes stale once the box closes, so it should
// not be kept.
ui_msg_box* ClassRoom::notice_box() const { return notice_box_; }
