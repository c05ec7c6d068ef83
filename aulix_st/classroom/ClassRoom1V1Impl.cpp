// The window's construction, set-up, shared operations and destruction.
// Messages, timers and zone events are in ClassRoom1V1ImplMessages.cpp, the
// start of the lesson and the ways of leaving in ClassRoom1V1ImplStart.cpp.
#include "classroom/ClassRoom1V1Impl.h"

#include <glog/logging.h>
#include <win32/profile.h>

#include <cstdlib>
#include <ctime>

#include "BiReporter.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "common/windows/MaskWindow.h"
#include "common/windows/Tooltip.h"
#include "classroom/ZoneAccess.h"
#include "common/zone/zone_message.h"
#include "controls/ToolsBarControlUI.h"
#include "stylor/Stylor.h"
#include "tools/FocusMode.h"
#include "tools/GuideCounter.h"
#include "windows/AulixSkin.h"
#include "windows/ClassroomGuideWnd.h"
#include "windows/DebugWnd.h"
#include "windows/PenRepairWnd.h"
#include "windows/PraiseWnd.h"
#include "windows/RecessWnd.h"
#include "windows/RightPanelWnd.h"
#include "windows/RiskWarningWnd.h"
#include "windows/ToastWnd.h"

using namespace DuiLib;

namespace {

constexpr UINT kWindowIcon = 107;
// A popup with an owner floats above the classroom window and may extend past its edges; a child
// is clipped to it and moves with it.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

std::string ConfigIniPath() { return ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/config/")) + "config.ini"; }

// A missing file, section or key yields an empty string, and a value longer than 255 characters is
// cut.
std::string ReadIni(const std::string& path, const char* section, const char* key) {
  char value[256] = {};
  GetPrivateProfileStringA(section, key, "", value, sizeof value, path.c_str());
  return value;
}

}  // namespace

// The process's session text and pen engine, read by the library's web
// windows and pen tools.
std::string& GlobalSessionText() {
  static std::string text;
  return text;
}

// Returns the pointer by reference, so the constructor can set it by assignment. Null means no pen
// engine, which UpdatePenIcon treats as disconnected.
Stylor::Stylor*& CurrentStylor() {
  static Stylor::Stylor* engine = nullptr;
  return engine;
}

ClassRoom* CreateClassRoomWindow(RoomInfo room_info) {
  auto* room = new ClassRoom1V1Impl(room_info);
  if (!room->CreateAndShow()) {
    LOG(ERROR) << "the classroom window could not be created";
    delete room;
    return nullptr;
  }
  return room;
}

ClassRoom1V1Impl::ClassRoom1V1Impl(const RoomInfo& room_info)
    : room_info_(room_info), data_(room_info.course_id), pen_handler_(this) {
  // The 1 marks a student, which selects the "pc.1v1.fdstudent." event prefix. If the worker
  // already runs, the address and uid are still replaced.
  BiReporter::GetInstance()->Start(room_info_.event_url, room_info_.uid, 1);
  BiReporter::GetInstance()->SetCourseId(room_info_.course_id);

  CurrentStylor() = room_info_.pen;
  zone_wrapper_ = room_info_.zone;
  ZoneParts zone = ZonePartsOf(zone_wrapper_);
  optivo_util_ = zone.optivo_util;
  zone_frame_ = zone.zone_frame;
  media_record_ = zone.media_record;
  publisher_ = zone.publisher;
  zone_event_ = zone.zone_event;

  m_PaintManager.AddTranslateAccelerator(this);

  track_ = Kavmo::CTrack::GetInstance();
  if (track_) track_->SetOrderInfo(room_info_.course_id.c_str(), static_cast<unsigned>(room_info_.roomid));
  LOG(INFO) << "course_id: " << room_info_.course_id;

  if (room_info_.pen) {
    room_info_.pen->AddDelegate(&pen_handler_, true);
    pen_listening_ = true;
  }
  HttpClientTvr::GetInstance()->AddDelegate(this);
  GlobalSessionText() = room_info_.session_id;

  // The cookie carries the session id, and the added "/" meets PostJson's need for a base address
  // that ends with one.
  http_handler_.reset(CreateHttpHandler1V1Impl(HttpHandlerConfig{
      "Cookie: tavrin_session=" + room_info_.session_id, room_info_.base_url + "/", room_info_.host_header}));
  data_.delegate = this;
  // Borrowed: http_handler_ keeps ownership, so the destructor clears this pointer before the
  // handler goes.
  data_.api = http_handler_.get();
  // The room reply's clock until a later reply or the teacher moves it.
  data_.time_stamp = room_info_.time_stamp;

  // The file remembers the start time of one course: entering the same course again keeps its
  // first start time, while another course overwrites it.
  const std::string ini = ConfigIniPath();
  const std::string stored_course = ReadIni(ini, "ClassStartTime", "course_id");
  const std::string stored_start = ReadIni(ini, "ClassStartTime", "start_time");
  char* end = nullptr;
  const long long start = std::strtoll(stored_start.c_str(), &end, 10);
  // *end is '\0' only if the whole text was read as a number: "5000" passes, "50x0" does not. An
  // empty text would pass that test too, hence its own check.
  if (!stored_course.empty() && stored_course == room_info_.course_id && !stored_start.empty() && *end == '\0') {
    class_start_time_ = start;
  } else {
    // Counts in seconds and starts 1000 seconds back: at clock 5000 the stored start is 4000.
    class_start_time_ = static_cast<int64_t>(std::time(nullptr)) - 1000;
    WritePrivateProfileStringA("ClassStartTime", "course_id", room_info_.course_id.c_str(), ini.c_str());
    WritePrivateProfileStringA("ClassStartTime", "start_time", std::to_string(class_start_time_).c_str(),
                               ini.c_str());
  }

  nick_name_ = room_info_.user_text.empty() ? "未定义" : room_info_.user_text;
  data_.RequestTechHelpUrl(room_info_.uid, nick_name_, room_info_.course_id);
}

// Also runs for a window that was never created, so it repeats removals OnDestroy may have made;
// removing an absent HTTP listener does nothing. The HTTP RemoveDelegate waits for a broadcast in
// progress, so once it returns that broadcaster can no longer call this object.
ClassRoom1V1Impl::~ClassRoom1V1Impl() {
  if (zone_frame_) zone_frame_->LeaveZone();
  BiReporter::GetInstance()->Stop();
  if (pen_listening_ && room_info_.pen) room_info_.pen->RemoveDelegate(&pen_handler_);
  HttpClientTvr::GetInstance()->RemoveDelegate(this);
  // No reply reaches the window's callbacks while its members go.
  HttpClientTvr::GetInstance()->RemoveDelegate(&data_);
  HttpDownLoader::GetInstance()->RemoveDelegate(&data_);
  m_PaintManager.RemoveTranslateAccelerator(this);
  UnloadFocusModeLibrary();
  // The data object stops hearing replies before the handler it uses goes.
  data_.api = nullptr;
}

HWND ClassRoom1V1Impl::CreateAndShow() {
  HWND hwnd = Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 1100, 662);
  if (!hwnd) return nullptr;
  // The layout's own size applies at creation; the lesson opens larger.
  SetWindowPos(hwnd, nullptr, 0, 0, 1100, 662, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Follows the resize, because centring uses the window's current size.
  CenterWindow();
  ShowWindow(true, true);
  return hwnd;
}

LPCTSTR ClassRoom1V1Impl::GetResourceID() const { return MAKEINTRESOURCE(aulix_skin::kResourceId); }

// The layout builder asks here for a tag it does not know; null means this window does not know it
// either.
CControlUI* ClassRoom1V1Impl::CreateControl(LPCTSTR pstrClass) {
  if (std::wstring(pstrClass) == L"ToolsBarControl") return new CToolsBarControlUI();
  return nullptr;
}

// Runs while the window is being created, after the layout is loaded, so Find can look controls up
// by name. The order matters further down: the panel is given the praise window, so both must
// exist first, and the zone and pen messages are connected near the end.
void ClassRoom1V1Impl::InitWindow() {
  SetWindowTextW(m_hWnd, L"Zorbel1对1-学生端");
  SetIcon(kWindowIcon);

  btnMin_ = Find(L"btnMin");
  btnMax_ = Find(L"btnMax");
  btnRestore_ = Find(L"btnRestore");
  btnClose_ = Find(L"btnClose");
  optPenSelect_ = Find(L"optPenSelect");
  optMouseSelect_ = Find(L"optMouseSelect");
  optTextSelect_ = Find(L"optTextSelect");
  btnEraser_ = Find(L"btnEraser");
  mark_button_ = Find(L"mark_button");
  eye_protect_button_ = Find(L"eye_protect_button");
  refresh_button_ = Find(L"refresh_button");
  time_label_ = Find(L"time_label");
  right_panel_ = Find(L"right_panel");
  label_current_page_ = Find(L"label_current_page");
  courseware_name_ = Find(L"courseware_name");
  courseware_icon_ = Find(L"courseware_icon");
  lbAll_ = Find(L"lbAll");
  debug_button_ = Find(L"debug_button");
  tech_help_button_ = Find(L"tech_help_button");

  if (debug_button_) debug_button_->SetVisible(IsDebugMode());

  mask_window_ = MaskWindow::GetInstance();
  // The mask is one shared instance whose window can have been destroyed since its last use, so a
  // stale handle is replaced as well as a missing one.
  if (!mask_window_->GetHWND() || !IsWindow(mask_window_->GetHWND())) mask_window_->CreateOver(m_hWnd);

  auto* toast = new ToastWnd(m_hWnd);
  toast->Create(m_hWnd, L"", kDialogStyle, 0);
  toast_.Set(toast);
  auto* tip = new Tooltip();
  tip->Create(m_hWnd, L"", kDialogStyle, 0);
  tooltip_.Set(tip);
  auto* board_select = new WhiteboardSelectWnd(this);
  board_select->Create(m_hWnd, L"", kDialogStyle, 0);
  whiteboard_select_.Set(board_select);
  auto* pen_palette = new PaletteWnd(this);
  pen_palette->Create(m_hWnd, L"", kDialogStyle, 0);
  pen_palette->SetContext(0);
  pen_palette_.Set(pen_palette);
  auto* mouse_palette = new PaletteWnd(this);
  mouse_palette->Create(m_hWnd, L"", kDialogStyle, 0);
  mouse_palette->SetContext(1);
  mouse_palette_.Set(mouse_palette);
  auto* shapes = new ShapeWnd(this);
  shapes->Create(m_hWnd, L"", kDialogStyle, 0);
  shape_palette_.Set(shapes);
  auto* texts = new TextPaletteWnd(this);
  texts->Create(m_hWnd, L"", kDialogStyle, 0);
  text_palette_.Set(texts);
  auto* load_toast = new CoursewareLoadToastWnd(this, m_hWnd);
  load_toast->Create(m_hWnd, L"", kDialogStyle, 0);
  load_toast_.Set(load_toast);
  auto* failed_tip = new CoursewareFailedTipWnd();
  failed_tip->Create(m_hWnd, L"", kDialogStyle, 0);
  failed_tip_.Set(failed_tip);
  auto* debug = new DebugWnd();
  debug->Create(m_hWnd, L"", kDialogStyle, 0);
  debug_wnd_.Set(debug);
  auto* tabs = new BrowserTabsBarWnd(this);
  tabs->Create(m_hWnd, L"", kChildStyle, 0);
  tabs_bar_.Set(tabs);
  auto* panel = new RightPanelWnd(zone_wrapper_);
  panel->Create(m_hWnd, L"", kChildStyle, 0);
  right_panel_wnd_.Set(panel);
  // Without a rest time no window is made and recess_ is not set here.
  if (room_info_.rest_start_time != 0) {
    auto* recess = new RecessWnd(nullptr, nullptr);
    recess->Create(m_hWnd, L"", WS_OVERLAPPEDWINDOW, 0);
    recess_.Set(recess);
  }
  auto* praise = new PraiseWnd();
  praise->Create(m_hWnd, L"", kDialogStyle | WS_VISIBLE, 0);
  praise_.Set(praise);
  ::ShowWindow(praise->GetHWND(), SW_SHOWNOACTIVATE);

  if (RightPanelWnd* p = right_panel_wnd_.get()) {
    p->SetNetworkSource(&network_monitor_);
    p->SetRoomInfo(http_handler_.get(), room_info_);
    p->SetPraiseWnd(praise_.get());
  }

  if (http_handler_) http_handler_->GetIncentive(room_info_.course_id);
  if (PraiseWnd* p = praise_.get()) {
    // Each counter's row: praises and trophies from grade 7, beans for every
    // student type but 2.
    auto show_row = [p](const wchar_t* label, bool visible) {
      CControlUI* control = p->m_PaintManager.FindControl(label);
      // The parent is hidden, not the label, so everything else in the row goes with it.
      if (control && control->GetParent()) control->GetParent()->SetVisible(visible);
    };
    // Grade 6 with student type 1 shows only beans; grade 8 with type 2 shows praises and trophies
    // without beans.
    show_row(L"LabelPraiseNum", room_info_.course_grade >= 7);
    show_row(L"LabelTrophyNum", room_info_.course_grade >= 7);
    show_row(L"LabelBeansNum", room_info_.student_type != 2);
  }

  if (zone_event_) {
    SetZoneNotifyWindow(zone_event_, m_hWnd);
    zone_registered_ = true;
  }
  pen_handler_.SetTargetWindow(m_hWnd);
  if (auto* d = debug_wnd_.get()) {
    d->SetCurrentTab(nullptr);
    d->SetPublisher(publisher_);
  }
}

// Posted records travel as heap pointers in wParam, and destroying the window would drop its
// queued messages without freeing them. This takes out the zone, UI and pen message ranges and
// frees what they carry. It must run after the senders are cut off, or a new record could follow.
void ClassRoom1V1Impl::FreeQueued() {
  MSG msg;
  bool quit = false;
  int quit_code = 0;
  auto free_records = [&](UINT first, UINT last) {
    while (PeekMessageW(&msg, m_hWnd, first, last, PM_REMOVE)) {
      // PeekMessageW returns WM_QUIT whatever the filter. Posting it again inside the loop would
      // make the next peek return it again without end, so it is remembered and posted once after
      // all three passes.
      if (msg.message == WM_QUIT) {
        quit = true;
        quit_code = static_cast<int>(msg.wParam);
        continue;
      }
      if (msg.message == WM_UI_MESSAGE) {
        // Made with new, as in PostSelf; the pen and zone records are released with free, so the
        // branches cannot be merged.
        delete reinterpret_cast<UIMessage*>(msg.wParam);
      } else if (msg.message == WM_PEN_SEGMENT) {
        free(reinterpret_cast<void*>(msg.wParam));
      } else if (ZoneMessageHasRecord(msg.message)) {
        free(reinterpret_cast<void*>(msg.wParam));
      }
    }
  };
  free_records(W_ZONE_CONNECTED, W_ZONE_DATA);
  free_records(WM_UI_MESSAGE, WM_UI_MESSAGE);
  free_records(WM_PEN_SEGMENT, WM_PEN_SEGMENT);
  if (quit) PostQuitMessage(quit_code);
}

// Saves the lesson, detaches the zone, pen and HTTP sources that post to the window, empties the
// queue, and then lets the base class finish. A source detached after FreeQueued could leave a
// record that nobody frees.
LRESULT ClassRoom1V1Impl::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // A window destroyed without a close: its boards are still there.
  SaveLessonOnLeave();
  // Nothing the sink or the pen handler posts reaches the window after this;
  // what they posted already is freed here, not dropped unfreed.
  if (zone_registered_) {
    ClearZoneNotifyWindow(zone_event_, m_hWnd);
    zone_registered_ = false;
  }
  pen_handler_.SetTargetWindow(nullptr);
  // The test window may outlive this object by a message or two.
  if (test_wnd_) {
    test_wnd_->delegate = nullptr;
    test_wnd_ = nullptr;
  }
  if (zone_frame_ && camera_input_) {
    // The camera device dies with this window; neither the preview nor a
    // recorder the teacher started may keep reading it.
    zone_frame_->StopVideoRecorder();
    zone_frame_->StopCamera();
  }
  // The teacher's picture stops reaching the tile before the panel goes
  // (the panel does the same for the camera).
  if (video_output_) video_output_->UpdateSink(nullptr);
  // Replies to what the window saved as it closed must not be posted after
  // the queue is emptied.
  HttpClientTvr::GetInstance()->RemoveDelegate(this);
  HttpClientTvr::GetInstance()->RemoveDelegate(&data_);
  HttpDownLoader::GetInstance()->RemoveDelegate(&data_);
  // By now each RemoveDelegate has waited for a running broadcast, so no HTTP callback is still
  // posting.
  FreeQueued();
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

// The window handle is gone by now and this is the last call on the object; no member may be
// touched after the delete.
void ClassRoom1V1Impl::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

void ClassRoom1V1Impl::ShowToast(const std::string& text) {
  LOG(INFO) << "ShowToast " << text;
  if (ToastWnd* toast = toast_.get()) toast->ShowToast(text);
}

// x and y are client coordinates, while dx and dy are added after the conversion to screen
// coordinates. With the client origin at (200, 300), the point (100, 50) and the offset (8, -4)
// put the tip at (308, 346). The tip's size is read after ShowTip has been given the text.
void ClassRoom1V1Impl::ShowTooltip(int x, int y, int dx, int dy, const std::string& text) {
  Tooltip* tip = tooltip_.get();
  if (!tip) return;
  tip->ShowTip(text);
  POINT point{x, y};
  ClientToScreen(m_hWnd, &point);
  RECT client{};
  GetClientRect(tip->GetHWND(), &client);
  SetWindowPos(tip->GetHWND(), nullptr, point.x + dx, point.y + dy, client.right, client.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Picks the tool state from the pen connection: state 1 and mode 0 with a pen connected, otherwise
// state 2 and mode 1, both with colour 0. The images change only if the control exists and really
// is an option, but the state changes either way.
void ClassRoom1V1Impl::UpdatePenIcon() {
  Stylor::Stylor* pen = CurrentStylor();
  const bool connected = pen && pen->GetConnectedCount() != 0;
  auto* option = optPenSelect_ ? static_cast<COptionUI*>(optPenSelect_->GetInterface(L"Option")) : nullptr;
  if (connected) {
    if (option) {
      option->SetNormalImage(L"images/tools_bar/icon_line_normal.png");
      option->SetHotImage(L"images/tools_bar/icon_line_normal_hover.png");
    }
    tool_state_ = 1;
    ApplyPenChoice(0, 0);
  } else {
    if (option) {
      option->SetNormalImage(L"images/tools_bar/icon_line_error.png");
      option->SetHotImage(L"images/tools_bar/icon_line_error_hover.png");
      option->SetSelectedImage(L"images/tools_bar/icon_line_error.png");
      option->SetAttribute(L"selectedhotimage", L"images/tools_bar/icon_line_error_hover.png");
    }
    tool_state_ = 2;
    ApplyPenChoice(1, 0);
  }
}

void ClassRoom1V1Impl::ApplyPenChoice(int mode, int colour) { OnColorSelected(mode, static_cast<uint8_t>(colour)); }

// Only sends: the replies come back later through the HTTP listeners. RecoverCourseTime is called
// even without a handler.
void ClassRoom1V1Impl::RequestCourseExtras() {
  if (http_handler_) {
    http_handler_->GetBeanOnCourse(room_info_.course_id);
    http_handler_->GetUploadQRCode(room_info_.roomid);
  }
  data_.RecoverCourseTime();
}

void ClassRoom1V1Impl::ShowClassroomGuide() {
  int major = 0, minor = 0, build = 0, revision = 0;
  GetOwnFileVersion(&major, &minor, &build, &revision);
  const std::wstring version = FormatWide(L"%d.%d.%d.%d", major, minor, build, revision);
  // A count of 1 or 2 still shows the guide; 3 or more does not.
  if (BumpClassroomGuideCount(version) > 2) return;
  auto* guide = new ClassroomGuideWnd();
  if (!guide->Create(m_hWnd, L"", kDialogStyle, 0)) {
    delete guide;
    return;
  }
  guide_.Set(guide);
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  SetWindowPos(guide->GetHWND(), HWND_TOPMOST, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
               SWP_SHOWWINDOW);
}

// Queues work for this window to do after the current handler has returned. The record belongs to
// PostUIMessage from the call on: it is freed if the post fails, as it does without a window, and
// otherwise DispatchUIMessage looks receiver up among the live ones before running it, so that
// field must be set.
void ClassRoom1V1Impl::PostSelf(const std::string& name, Json::Value params, int tag) {
  auto* message = new UIMessage;
  message->name = name;
  message->params = std::move(params);
  message->tag = tag;
  message->receiver = this;
  message->owner = this;
  PostUIMessage(GetHWND(), message);
}

// The other components' callbacks: their flows come with the tabs, tools
// and popups of the lesson.
void ClassRoom1V1Impl::Reserved(UINT message, WPARAM, LPARAM) { LOG(INFO) << "canvas key " << message; }
void ClassRoom1V1Impl::OnCanvasMouse(UINT message, int x, int y) { pen_handler_.HandleMouseMessage(message, x, y); }
void ClassRoom1V1Impl::OnTestPaperChosen(const std::string& subject_id, const std::string& grade_id, int minutes) {
  LOG(INFO) << "test paper " << subject_id << " " << grade_id << " " << minutes;
}
