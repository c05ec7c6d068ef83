// The main window's road to a lesson: the start gate, the version check,
// the device check, the connect request and the classroom of the version
// the service names; and the classroom's callbacks back into the window.
#include <glog/logging.h>

#include <memory>

#include "BiReporter.h"
#include "HttpDns.h"
#include "LogHelper.h"
#include "SessionRecords.h"
#include "classroom/PenManager.h"
#include "common/JsonRead.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "controls/ui_device_check2.h"
#include "http-helper/HttpBusiness.h"
#include "im_report.h"
#include "kavmo/kavmo.h"
#include "record_db.h"
#include "windows/ui_main.h"
#include "windows/ui_msg_box.h"
#include "zone/zone_wrapper_instance.h"

namespace main_window {

// Tick of the last request that passed the gate. A request the gate turns away leaves it as it is,
// so impatient clicking does not lengthen the wait.
DWORD g_last_start_tick = 0;

// The unsigned difference stays right when the 32-bit tick count wraps: with last 0xFFFFFFFB and
// now 5 it gives 10 ms, where a plain comparison of the two would go wrong.
bool PassesStartGate(DWORD now, DWORD last) { return static_cast<DWORD>(now - last) >= kStartGateMs; }

// Collects the classroom's start values from the connect reply, the chosen devices and the
// session's globals. The globals are read at the moment of the call, so they have to hold this
// lesson's values by then. The reply goes over as unparsed text.
ClassroomEnterParams BuildEnterParams(const std::string& reply_body, const std::string& course_id,
                                      const ChosenDevices& devices, const HttpDns& dns, int env_type) {
  ClassroomEnterParams p;
  p.nick_name = g_user_info.nick_name;
  p.room_info = reply_body;
  // The camera name is wide and is turned to ANSI; the microphone and speaker names pass
  // unchanged, in the UTF-8 that the log line in CheckDevices converts from.
  p.camera_name = WideToAnsi(devices.camera);
  p.mic_name = devices.microphone;
  p.speaker_name = devices.speaker;
  p.course_id = course_id;
  p.session_id = GetSessionValue();
  p.api_base_url = g_http_business.base_url();
  p.env_type = env_type;
  p.top_server = g_preferred_host;
  p.cdn_list = g_course_info.cdn_list;
  p.memo_detail = g_course_info.memo_detail;
  p.trail_over_course_page = g_course_info.trail_over_course_page;
  p.remark_page = g_course_info.remark_page;
  p.bi_url = Configure::Instance().GetBiUrl();
  p.add_courseware_in_class = g_course_info.add_courseware_in_class;
  // Both conditions are needed: a proxy host is set and the environment is PD.
  p.fixed_host = !dns.GetProxyHost().empty() && env_type == PD;
  p.pen = PenManager::Instance()->GetEngine();
  // The address of the global wrapper, not a copy: the classroom works on the same zone object as
  // this window.
  p.zone = &g_zone_wrapper;
  return p;
}

// Gives 0 when the version is absent or unreadable. As 0 is neither 1 nor 2, CheckDevices then
// takes its failure branch. The object tests come first because a JSON value may be indexed by
// name only when it is an object or null.
int ClassroomVersionOf(const Json::Value& reply) {
  int version = 0;
  if (!reply.isObject() || !reply["data"].isObject()) return 0;
  if (!json_read::Int(reply["data"], "classroom_version", &version)) return 0;
  return version;
}

// Both arguments are UTF-8 and are widened here, since the message box takes wide text.
std::wstring StartFailureText(const std::string& message, const std::string& service_phone) {
  return L"开始上课失败，" + ::Utf8ToWide(message) + L"；你也可以联系你的学习顾问或客服" + ::Utf8ToWide(service_phone) +
         L"。";
}

}  // namespace main_window

using namespace main_window;

namespace {

// Reads the wrapper's pointer afresh on each call. It can be null, so callers test the result
// before they use it.
Kavmo::ITvrMediaRecord* ZoneRecorder() { return g_zone_wrapper.media_record; }

}  // namespace

// A lesson that is already open is brought forward instead of starting another. That happens
// before the gate is asked, so returning to an open classroom is not limited by the interval and
// does not change the stored tick.
void ui_main::OnStartRequest(const std::string& course_id, const std::string& text2, const std::string& text3,
                             DWORD now) {
  // The stored handle is tested rather than the object asked, so a window that has gone is noticed
  // without touching the pointer.
  if (m_pClassView && IsWindow(m_hFirstGenClassWnd)) {
    ::ShowWindow(m_hFirstGenClassWnd, SW_SHOW);
    SetForegroundWindow(m_hFirstGenClassWnd);
    return;
  }
  if (ShowSecondGenClassroom()) return;
  LOG(INFO) << "tick : " << now << " last_tick " << g_last_start_tick;
  // A request that comes too soon is dropped, not queued; the user has to ask again.
  if (!PassesStartGate(now, g_last_start_tick)) {
    LOG(INFO) << "becanse time too short ,ignor start";
    return;
  }
  g_last_start_tick = now;
  LOG(INFO) << "start class, id=" << course_id;
  StartClass(course_id, text2, text3);
}

// First step of a start. The version check answers later through OnVersionReply, which calls
// CheckDevices, so the arguments are kept in members until then.
void ui_main::StartClass(const std::string& course_id, const std::string& text2, const std::string& text3) {
  LOG(INFO) << "Start Class!!!";
  if (m_bStartPending) {
    LOG(INFO) << "Under device check!!!!!";
    return;
  }
  // Holds off further starts until CheckDevices clears it. A path through the version check that
  // leaves the window open therefore has to reach CheckDevices, or later starts would be dropped.
  m_bStartPending = true;
  LOG(INFO) << "Device check!!!!!";
  m_strPendingCourseId = course_id;
  m_strPendingText2 = text2;
  m_strPendingText3 = text3;
  LOG(INFO) << "Under uploading CANECL IT!!!!";
  // Recordings are not uploaded during a lesson. CheckDevices resumes the upload when the user
  // closes the check, and the OnClassroomClosed handlers resume it after the lesson.
  if (Kavmo::ITvrMediaRecord* recorder = ZoneRecorder()) recorder->StopUpload();
  if (m_pNotifyWnd && IsWindow(m_pNotifyWnd->GetHWND())) m_pNotifyWnd->Close();
  CheckVersion(1);
}

// The value travels with the request and comes back in the result's user_value. 1 marks a check
// that belongs to a start; with another value the reply does not lead on to a lesson.
void ui_main::CheckVersion(int user_value) {
  if (g_http_business.req_check_version_asyn(GetOwnFileVersionText(), m_hWnd, user_value, g_user_info.phone_no)) return;
  LOG(ERROR) << "check version request not sent";
  // As after a failed reply: else the pending start would drop every later one.
  if (user_value == 1) CheckDevices();
}

// Runs the wizard modally over the main window's rectangle; the wizard gets pointers to the three
// device names to fill. A wizard that cannot be created counts as closed by the user, so the
// caller has one case less to handle.
UINT ui_main::RunDeviceCheck(ChosenDevices* devices) {
  RECT r{};
  GetWindowRect(m_hWnd, &r);
  ui_device_check2 wizard(&devices->microphone, &devices->speaker, &devices->camera, m_strPendingText2);
  if (!wizard.Create(m_hWnd, L"", WS_OVERLAPPEDWINDOW, 0, r.left, r.top, r.right - r.left, r.bottom - r.top))
    return ui_device_check2::kClosed;
  SetWindowPos(wizard.GetHWND(), HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW);
  // Logged before the modal loop, so the time covers bringing up the wizard and not the user's
  // stay in it.
  LOG(INFO) << "devices take time :" << (GetTickCount() - m_dwCheckStart);
  return wizard.ShowModal();
}

// Second half of a start: device check, connect request, then the classroom of the version in the
// reply. It runs on the UI thread from OnVersionReply, or straight from CheckVersion when the
// request could not be sent.
void ui_main::CheckDevices() {
  LOG(INFO) << "CheckDevices for course : " << m_strPendingCourseId;
  ChosenDevices devices;
  m_dwCheckStart = GetTickCount();
  ImReport::Instance().AddUserAction("设备检测");
  // From here StartClass accepts requests again, whatever the check and the connection bring.
  m_bStartPending = false;
  const UINT checked = RunDeviceCheck(&devices);
  // The window went while the check ran: nothing more of it is touched.
  if (m_bFinalPending || !IsWindow(m_hWnd)) return;
  // Also reached when the wizard could not be created. The start ends here, so the upload
  // StartClass stopped is taken up again.
  if (checked == ui_device_check2::kClosed) {
    LOG(INFO) << "Close Device Check Reupload video!!!!";
    if (Kavmo::ITvrMediaRecord* recorder = ZoneRecorder()) recorder->StartUpload();
    ::ShowWindow(m_hWnd, SW_SHOW);
    return;
  }

  // A copy, so the rest of this start keeps its own id even if StartClass stores another one in
  // the member.
  const std::string course_id = m_strPendingCourseId;
  g_http_business.set_logid_prefix(course_id);
  // Cleared before connecting, so a failed start leaves no room data of an earlier lesson behind.
  g_classroom_info.Reset();
  BiReporter::GetInstance().ReportWithArgs("v2_log_connect_classroom_request", {{"course_id", course_id}});
  std::string message, reply;
  if (!g_http_business.req_connect_classroom_v2(course_id, message, reply)) {
    StartFailed(course_id, message);
    return;
  }
  // The course becomes the current one only once the service has accepted it; the report two lines
  // on already reads it from here.
  g_course_info.course_id = course_id;
  SaveUserState(g_user_info.phone_no, course_id, g_user_info.nick_name, Int32ToString(g_user_info.uid));
  BiReporter::GetInstance().ReportWithArgs("entry_room_pv", {{"cid", g_course_info.course_id}});
  LOG(INFO) << "au_capture:" << Utf8ToAnsi(devices.microphone) << ", au_paly=" << Utf8ToAnsi(devices.speaker)
            << ", camera=" << WideToAnsi(devices.camera);

  Json::Value root;
  if (!json_read::Parse(reply, &root)) {
    LOG(ERROR) << "parse error:" << reply;
    return;
  }
  const int version = ClassroomVersionOf(root);
  bool done = false;
  // Version 2 works from the reply already received. Version 1 needs a second request, which fills
  // g_classroom_info with the room id and grade its window is built from.
  if (version == 2) {
    done = EnterSecondGenClassroom(reply, course_id, devices);
  } else if (version == 1) {
    std::string first_reply;
    if (g_http_business.req_connect_classroom(course_id, message, g_classroom_info, first_reply)) {
      ClassRoom* room = OpenFirstGenClassRoom(course_id, devices.microphone, devices.speaker, devices.camera,
                                              g_classroom_info.roomid, g_classroom_info.course_grade);
      if (room) {
        done = true;
        // The handle is stored beside the pointer: OnStartRequest tests it to find the open
        // classroom, and OnClassroomClosed compares it with the window that reports its end.
        m_pClassView = room;
        m_hFirstGenClassWnd = room->GetHWND();
        m_bInFirstGenClass = true;
        Kavmo::CTrack* track = Kavmo::CTrack::GetInstance();
        track->SetOrderInfo(course_id.c_str(), static_cast<unsigned>(g_classroom_info.roomid));
        // The second argument is 0 for success; StartFailed sends the same state with 1.
        track->TrackOrderState(801, 0, 0, "");
      }
    }
  } else {
    LOG(ERROR) << "classroom_version " << version << " has no classroom";
  }
  // Reached for an unknown version, a failed second request or a window that could not be created.
  // The message is what the last request left in it.
  if (!done) {
    StartFailed(course_id, message);
    return;
  }
  // Settings stay out of reach during a lesson; both OnClassroomClosed handlers enable the button
  // again. An open settings window is hidden, not destroyed, so OnSettingClick can reuse it.
  EnableSettingButton(false);
  if (m_pSettingCenter && IsWindow(m_hSettingCenter)) ::ShowWindow(m_hSettingCenter, SW_HIDE);
  BiReporter::GetInstance().ReportWithArgs("v2_log_connect_classroom_success", {{"course_id", course_id}});
}

// Common end of a start that got no classroom. The main window is shown first because it is the
// parent of the message box.
void ui_main::StartFailed(const std::string& course_id, const std::string& message) {
  BiReporter::GetInstance().ReportWithArgs("v2_error_connect_classroom_fail", {{"course_id", course_id}});
  ::ShowWindow(m_hWnd, SW_SHOW);
  LOG(ERROR) << message;
  Kavmo::CTrack* track = Kavmo::CTrack::GetInstance();
  // 0 takes the place of the room id that a successful start passes.
  track->SetOrderInfo(course_id.c_str(), 0);
  ShowStartFailure(StartFailureText(message, Configure::Instance().GetServicePhone()));
  track->TrackOrderState(801, 1, 0, "");
}

void ui_main::ShowStartFailure(const std::wstring& text) {
  MsgBoxOptions options;
  options.parent = m_hWnd;
  options.width = 200;
  options.height = 280;
  options.modal = true;
  options.ok_text = L"知道了";
  options.cancel_text.clear();
  options.tip = text;
  options.content.clear();
  ui_msg_box box;
  box.Show(options);
}

// Returns the shown window, or null after freeing the object itself. On success the caller keeps
// the raw pointer in m_pClassView, and OnClassroomClosed later drops it without deleting.
ClassRoom* ui_main::OpenFirstGenClassRoom(const std::string& course_id, const std::string& microphone,
                                          const std::string& speaker, const std::wstring& camera, int room_id,
                                          int course_grade) {
  auto* room = new ClassRoom(room_id, course_grade, microphone, speaker, camera, course_id);
  // Set before the window exists: its set-up may already report.
  room->delegate = this;
  room->main_hwnd = m_hWnd;
  if (!room->CreateAndShow()) {
    LOG(ERROR) << "first-generation classroom window not created";
    delete room;
    return nullptr;
  }
  SetForegroundWindow(room->GetHWND());
  return room;
}

// Does nothing while the toolbar or its button is absent, so the lesson code can call it at any
// time.
void ui_main::EnableSettingButton(bool enabled) {
  if (m_pToolsBar && m_pToolsBar->SettingButton()) m_pToolsBar->SettingButton()->SetEnabled(enabled);
}

// --- ClassRoom::Delegate ------------------------------------------------------

void ui_main::OnClassroomClosed(HWND classroom) {
  LOG(INFO) << "Close Classroom Reupload video!!!!";
  // Done before the checks below, so the upload resumes even when the window that closed is not
  // the one on record.
  if (Kavmo::ITvrMediaRecord* recorder = ZoneRecorder()) recorder->StartUpload();
  if (!m_pClassView) {
    LOG(WARNING) << "m_pClassView == NULL";
    return;
  }
  // A late report from another classroom must not clear the record of the current one.
  if (m_hFirstGenClassWnd != classroom) return;
  LOG(WARNING) << "m_pClassView->GetHWND() == hWnd";
  m_pClassView = nullptr;
  m_hFirstGenClassWnd = nullptr;
  m_bInFirstGenClass = false;
  ShowWindow(true, true);
  EnableSettingButton(true);
}

void ui_main::OnShowMainWindow() { ShowWindow(true, true); }

// The heap record travels as the request's user value and is freed by OnUploadPdfReply, or by
// OnHttpResponse once the window is going. If the request is not sent no reply will bring it back,
// so it is freed here.
void ui_main::OnUploadPdf(const std::string& pdf_path, const std::string& course_id) {
  auto* record = new PdfUploadRecord{course_id, pdf_path};
  if (!g_http_business.req_upload_pdf(course_id, pdf_path, m_hWnd, reinterpret_cast<intptr_t>(record))) {
    delete record;
    LOG(ERROR) << "upload pdf error :" << pdf_path;
  }
  // Entered as 0 even when sending failed; OnUploadPdfReply changes the entry to 1 when the
  // service confirms the file.
  m_pdfCacheList.SetEntry(0, course_id, pdf_path);
}

// --- the classroom library's delegate ------------------------------------------

void ui_main::OnClassroomClosed() {
  // The lesson's start stopped the recordings' upload, as for the first
  // generation's classroom: the lesson just recorded goes up now.
  LOG(INFO) << "Close Classroom Reupload video!!!!";
  if (Kavmo::ITvrMediaRecord* recorder = ZoneRecorder()) recorder->StartUpload();
  // Destroyed before the next lesson's object or at shutdown, never from
  // inside its own callback.
  m_pFinishedAulix = m_pAulix;
  m_pAulix = nullptr;
  EnableSettingButton(true);
  LogHelper::Instance().UploadLogsTask();
}

int ui_main::OnReportLog(const std::string& course_id, int code, int tick_count) {
  ClassInfoStore::GetInstance().ReportCourseLog(code, tick_count, 0, course_id);
  return 0;
}

// --- device tests ---------------------------------------------------------------

void ui_main::OnForceDeviceTestChosen() { OnSelfDeviceTest(); }

// Opens the test or reuses the one still open, then hides the main windows until
// OnSelfDeviceTestClosed shows them again. A failed creation returns before anything is hidden, so
// the user is not left without a window.
void ui_main::OnSelfDeviceTest() {
  if (!m_pSelfDeviceTest || !IsWindow(m_hSelfDeviceTest)) {
    auto* wnd = new SelfDeviceTestWnd(this);
    if (!wnd->Create(nullptr, L"自助检测", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0, 0, 0, 0, 0)) {
      delete wnd;
      return;
    }
    m_pSelfDeviceTest = wnd;
    m_hSelfDeviceTest = wnd->GetHWND();
    wnd->CenterWindow();
    wnd->ShowWindow(true, true);
  }
  ::ShowWindow(m_hWnd, SW_HIDE);
  if (m_pTitleBar && IsWindow(m_pTitleBar->GetHWND())) ::ShowWindow(m_pTitleBar->GetHWND(), SW_HIDE);
  if (m_pToolsBar && IsWindow(m_pToolsBar->GetHWND())) ::ShowWindow(m_pToolsBar->GetHWND(), SW_HIDE);
  if (m_pSettingCenter && IsWindow(m_hSettingCenter)) ::ShowWindow(m_hSettingCenter, SW_HIDE);
}

void ui_main::OnSelfDeviceTestClosed() {
  ::ShowWindow(m_hWnd, SW_SHOW);
  // The bars are shown without activation, so the focus is not taken from the main window just
  // shown.
  if (m_pTitleBar && IsWindow(m_pTitleBar->GetHWND())) ::ShowWindow(m_pTitleBar->GetHWND(), SW_SHOWNOACTIVATE);
  if (m_pToolsBar && IsWindow(m_pToolsBar->GetHWND())) ::ShowWindow(m_pToolsBar->GetHWND(), SW_SHOWNOACTIVATE);
  if (m_pSettingCenter && IsWindow(m_hSettingCenter)) ::ShowWindow(m_hSettingCenter, SW_SHOW);
  RaiseBars();
  // The forced-test popup goes as well, since its choice leads to this same test.
  ForgetForceDeviceTest();
  // The window deletes itself once this returns.
  m_pSelfDeviceTest = nullptr;
  m_hSelfDeviceTest = nullptr;
}

// Unlike the self test and the settings centre, this window is deleted by its owner. The native
// window goes first; the IsWindow test covers the case that it has gone already.
void ui_main::ForgetForceDeviceTest() {
  if (!m_pForceDeviceTest) return;
  if (IsWindow(m_hForceDeviceTest)) DestroyWindow(m_hForceDeviceTest);
  delete m_pForceDeviceTest;
  m_pForceDeviceTest = nullptr;
  m_hForceDeviceTest = nullptr;
}

void ui_main::ShowForceDeviceTest() {
  if (!m_pForceDeviceTest || !IsWindow(m_hForceDeviceTest)) {
    // Frees an object whose native window has gone before a new one takes its place.
    ForgetForceDeviceTest();
    auto* wnd = new ForceDeviceTestWnd(this);
    // Windows keeps an owned popup above its owner, so with a toolbar present the popup stays
    // above it.
    HWND owner = m_pToolsBar ? m_pToolsBar->GetHWND() : m_hWnd;
    if (!wnd->Create(owner, L"设备检测", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
      delete wnd;
      return;
    }
    m_pForceDeviceTest = wnd;
    m_hForceDeviceTest = wnd->GetHWND();
  }
  // The popup was created with no size, so it is laid out before it is shown.
  LayoutBottomWindows();
  ::ShowWindow(m_hForceDeviceTest, SW_SHOW);
  BiReporter::GetInstance().ReportWithArgs("home_selfdebugging_view",
                                           {{"cid", g_classroom_info.cid}, {"uid", Int32ToString(g_user_info.uid)}});
}

// --- settings centre ------------------------------------------------------------

void ui_main::OnSettingClick() {
  BiReporter::GetInstance().Report("setting_center_click");
  // The object is deleted with its native window, which can leave the pointer stale; the handle is
  // what tells whether it may still be used.
  if (!m_pSettingCenter || !IsWindow(m_hSettingCenter)) {
    auto* wnd = new ui_setting_center(this);
    if (!wnd->Create(m_hWnd, L"SettingCenter", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) {
      delete wnd;
      return;
    }
    m_pSettingCenter = wnd;
    m_hSettingCenter = wnd->GetHWND();
  }
  m_pSettingCenter->CenterWindow();
  m_pSettingCenter->ShowWindow(true, true);
}

void ui_main::DestroySettingCenter() {
  // The window deletes itself with its native window.
  if (m_pSettingCenter && IsWindow(m_hSettingCenter)) DestroyWindow(m_hSettingCenter);
  m_pSettingCenter = nullptr;
  m_hSettingCenter = nullptr;
}
