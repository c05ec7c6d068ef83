// The first-generation lesson window: it joins the process's zone, opens
// the student's camera for the right column, shows the courseware board
// with its writing area, and hosts the chat, the reward counters, the
// eye-care mask, the recorder bar and the toasts. While it exists it is the
// one target of the zone's event messages. The main window makes one per
// lesson; the object deletes itself with its window.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "SystemMetric.h"
#include "classroom/class_tmp_data.h"
#include "common/version_control.h"
#include "common/windows/OwnedPopup.h"
#include "kavmo/kavmo.h"
#include "optivo/IOptivoUtil.h"
#include "stylor/Stylor.h"
#include "whiteboard/WhiteBoard.h"
#include "windows/GradeSelectWnd.h"
#include "windows/QAPictureWnd.h"
#include "windows/SetSizecolorWnd.h"
#include "windows/TempWebBrowser.h"
#include "windows/skin_window.h"

class GuideWnd;
class MaskWindow;
class MediaInteractPlugin;
class MessagePubliser;
class PraisePopWinow;
class PraiseWnd;
class RecessWnd;
class SuperClassView;
class Tooltip;
class ZoneWrapper;
class ZorbelBeansWnd;
class ui_chat_wnd;
class ui_msg_box;
class ui_pen_repair;
class ui_recorder_bar;
class ui_rightVideo;
class ui_screen_capture;
class ui_technical_help_wnd;
class ui_toast_wnd;
struct HttpRequestResult;

// Timers of the classroom window (ids 3024..3045 reach OnClassTimer).
constexpr UINT_PTR kTimerLessonClock = 3024;
constexpr UINT_PTR kTimerFocusNotice = 3032;
constexpr UINT_PTR kTimerPraisePop = 3038;
constexpr UINT_PTR kTimerCupPop = 3039;
constexpr UINT_PTR kTimerCpuCheck = 3042;
constexpr UINT_PTR kTimerTechHelp = 3044;
constexpr UINT_PTR kTimerServerClock = 3045;
// A pen device came or went: wParam 1 connected, 0 disconnected.
constexpr UINT WM_CLASSROOM_PEN_DEVICE = WM_USER + 2700;

// The user value of a question picture's upload: the file sent, and whether
// it is the classroom's own re-encoded copy (removed with the reply).
struct QaUploadRecord {
  std::string path;
  bool temporary = false;
};
// Frees the record of a RSP_FLAG_UPLOAD_LOCAL_PICTURE reply (null is fine).
void FreeQaUploadRecord(intptr_t user_value);

class ClassRoom : public DuiLib::WindowImplBase,
                  public DuiLib::ITranslateAccelerator,
                  public Stylor::Stylor::Delegate,
                  public WhiteBoard::Delegate,
                  public GradeSelectWnd::Delegate,
                  public QAPictureWnd::Delegate,
                  public SetSizecolorWnd::Delegate,
                  public TempWebBrowser::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnClassroomClosed(HWND classroom) = 0;
    virtual void OnShowMainWindow() = 0;
    virtual void OnUploadPdf(const std::string& pdf_path, const std::string& course_id) = 0;
    virtual ~Delegate() = default;
  };

  // Loads above this percent get the CPU notice.
  static constexpr int kCpuNoticePercent = 70;
  static constexpr int kPanelNarrow = 160;
  static constexpr int kPanelWide = 280;
  static constexpr int kBoardLeft = 52;
  static constexpr int kBoardTop = 40;

  ClassRoom(int room_id, int course_grade, std::string microphone_name, std::string speaker_name,
            std::wstring camera_name, std::string course_id);
  ~ClassRoom() override;

  // Set by the main window right after construction.
  Delegate* delegate = nullptr;
  HWND main_hwnd = nullptr;

  // Creates the window as the main window does (overlapped, 1100 x 662),
  // centres and shows it.
  HWND CreateAndShow();

  // The lesson's end from the main window (sign-out, closing): true when
  // the room has been left and the window is closing; false (with a box)
  // while the lesson is already ending or its evaluation was opened.
  virtual bool LeaveRoom();
  // The close button and the system close command: asks while the teacher
  // is in.
  void OnCloseClick();
  // The teacher ended the lesson (108) or the server did (auto_notice):
  // leaves, makes the notes, shows the evaluation page and closes.
  int OnEndClass(bool auto_notice);

  // --- window services
  void OnSizeLayout();
  void OnMoveLayout();
  void LayoutPopups();
  void ShowToast(const std::wstring& text);
  int ShowMsgBox(int type, const std::wstring& tip, const std::wstring& content);
  void Shake(bool with_sound);
  void OnLockScreen(const Json::Value& message);
  void ShowScreenCapture();
  void PlaceRecorderBar();
  bool ResumeRecord();
  int GetRecordTime(const std::wstring& course_id);
  HWND GetPopupParent();
  void ReportCourseLog(int type);

  // --- clocks
  void OnClassTimer(int index);
  void DoMsgTimeTick(const Json::Value& message);
  void OnPerSecondTimer();

  // --- pre-class test (900 from the teacher, 901 from a peer)
  void DoMsgHandleTcCommonCmd(const Json::Value& message);
  void DoMsgHandleStCommonCmd(const Json::Value& message);
  void OnStartTest(const std::string& url);
  void ShowTestReport(const std::string& url);
  void ForceEndTest();
  void TeacherShowPaperReport(const std::string& url);
  void SetPreTestState(int cmd);
  void OnViewReportClick();
  void OnGetTestPaperReportUrl(const std::string& body);
  void MarkCourseTested();

  // --- rewards
  void OnPraise();
  void OnCup();
  void OnAwardBeans(const Json::Value& message);
  void ShowBeans(int count);
  void ShowPraisePop();
  void FlyPraisePop(float x, float y, float duration, int kind);

  // --- break
  void StartRecess(int64_t remaining);
  void EndRecess();
  void DoMsgRecessChange(int type, const Json::Value& message);

  // --- zone
  LRESULT OnZoneEvent(UINT message, WPARAM wparam, LPARAM lparam);
  void OnZoneUsrAdd(void* record);
  void StudentUsrAdd(int uid);
  void OnZoneUsrDel(int uid);
  // A classroom message of the teacher (the record stays the caller's).
  void OnClassMessage(const void* record, LPARAM sender_info);
  void OnNetInfo(const std::string& probe);

  // --- replies of the business service (the result is freed here)
  LRESULT OnHttpResponse(int request_id, HttpRequestResult* result);

  // The panel width for a client width; the writing area must exist.
  static int PanelWidthFor(int client_width);
  struct BoardLayout {
    int panel = 0;
    int width = 0;
    int height = 0;
  };
  // The right panel's width and the board's size (8000:5800) for a client
  // size; without a writing area the panel stays narrow.
  static BoardLayout LayoutFor(int client_width, int client_height, bool writing_area);

  // For the main window and the tests.
  WhiteBoard* whiteboard() const { return whiteboard_; }
  ui_chat_wnd* chat_wnd() const { return chat_wnd_.get(); }
  ui_rightVideo* right_video() const { return right_video_.get(); }
  ui_toast_wnd* toast() const { return toast_.get(); }
  ui_toast_wnd* notice_toast() const { return notice_toast_.get(); }
  ui_msg_box* notice_box() const;
  PraiseWnd* praise_wnd() const { return praise_wnd_.get(); }
  ui_recorder_bar* recorder_bar() const { return recorder_bar_.get(); }
  RecessWnd* recess_wnd() const { return recess_wnd_.get(); }
  Kavmo::CSystemMetric& cpu_metric() { return cpu_metric_; }
  int class_seconds() const { return class_seconds_; }
  int64_t current_server_time() const { return current_server_time_; }
  int64_t class_start_time() const { return class_start_time_; }
  int board_width() const { return board_width_; }
  int board_height() const { return board_height_; }
  bool window_inited() const { return window_inited_; }
  bool teacher_in_room() const { return teacher_in_room_; }
  bool student_in_room() const { return student_in_room_; }
  bool end_class_doing() const { return m_bEndClassDoing; }
  bool remark_opened() const { return remark_wnd_; }
  int cup_count() const { return cup_count_; }
  int praise_count() const { return praise_count_; }
  int beans_sent() const { return beans_sent_; }
  int beans_max() const { return beans_max_; }
  const VersionControl& version_control() const { return version_control_; }
  const class_tmp_data& tmp_data() const { return tmp_data_; }
  QAPictureWnd* qa_picture_wnd() const { return qa_picture_wnd_.get(); }
  MediaInteractPlugin* media_plugin() const { return media_plugin_.get(); }
  int courseware_type() const { return courseware_type_; }
  const std::string& course_id() const { return course_id_; }
  TempWebBrowser* test_browser() const { return test_browser_.get(); }
  int pre_test_state() const { return pre_test_state_; }
  PraisePopWinow* praise_pop() const { return praise_pop_.get(); }
  int praise_pop_ticks() const { return praise_pop_ticks_; }
  ZorbelBeansWnd* beans_wnd() const { return beans_wnd_.get(); }
  int recess_status() const { return recess_status_; }
  bool in_recess() const { return in_recess_; }

  // --- toolbar and pen input
  // A colour of a palette: mode 1 digital pen, 2 mouse.
  void OnPaletteColor(int mode, int colour);
  void RefreshPenOption();
  void RefreshMouseOption();
  // The tooltip at the control's top-left corner plus the offsets.
  void ShowTip(const RECT& control, int dx, int dy, const std::wstring& text);
  int input_mode() const { return input_mode_; }
  int pen_color() const { return pen_color_; }
  int mouse_color() const { return mouse_color_; }
  SetSizecolorWnd* pen_palette() const { return pen_palette_.get(); }
  Tooltip* tooltip() const { return tooltip_.get(); }
  SuperClassView* writing_area() const { return writing_area_; }

  // --- question picture
  void UploadLocalPicture();
  void OnQaPictureDone();
  const std::wstring& qa_picture_path() const { return qa_picture_path_; }

  // --- technical help
  void OnTechHelpClick();
  void RequestTechHelpMsgCount();
  ui_technical_help_wnd* tech_help_wnd() const { return tech_help_wnd_.get(); }
  const std::string& tech_help_url() const { return tech_help_url_; }
  int tech_help_msg_count() const { return tech_help_msg_count_; }
  bool tech_help_polling() const { return tech_help_polling_; }

  // --- Stylor::Stylor::Delegate, on the pen vendors' threads: points are
  // posted as WM_PEN_SEGMENT, never waited for.
  void OnPenDown() override;
  void OnPenUp() override;
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int pressure) override;
  void OnPenHover(int x, int y) override;
  void OnDeviceConnected(std::string name) override;
  void OnDeviceDisconnected(std::string name) override;

  // --- WhiteBoard::Delegate
  void OnCloseQrCode() override;
  void OnQrCodeReady(std::string local_path) override;

  // --- QAPictureWnd::Delegate
  void OnUploadPicture() override;
  void OnQAPictureClosed() override;

  // --- SetSizecolorWnd::Delegate
  void OnColorSelected(int mode, int colour) override { OnPaletteColor(mode, colour); }

  // --- GradeSelectWnd::Delegate: no flow of this window opens it.
  void OnSelected(const std::string& subject, const std::string& grade, int plan_time) override;

  // --- TempWebBrowser::Delegate
  void OnTempBrowserClosed(std::string window_name) override;
  void OnTempPageLoaded(int status, std::string url) override;

  // --- ITranslateAccelerator
  LRESULT TranslateAccelerator(MSG* msg) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"Aulix"; }
  DuiLib::CDuiString GetSkinFile() override { return L"classroom_st.xml"; }
  KESTRIN_SKIN_WINDOW
  void OnFinalMessage(HWND hwnd) override;
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT OnGetMinMaxInfo(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT OnSysCommand(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  LRESULT HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;
  // Before the panel's views go: the camera stops drawing into them.
  LRESULT OnDestroy(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) override;

 private:
  void StopCamera();
  class NoticeBox;
  void OnNoticeBoxClosed(NoticeBox* box);
  void OnWindowInit();
  void EnterRoom();
  void OnConnected();
  void OnDisconnected();
  void OnReconect(int state);
  void OnKickOff();
  void OnVCHConnected(int result);
  void OnVCHDisconnected();
  void OnVCHStartPlay(int uid);
  void OnVCHStopPlay(int uid);
  void OnVCHStartRecord(int result);
  void OnVCHStopRecord();
  void OnForceExit();
  void ShowQaPicture();
  void OnChatMessage(const Json::Value& message);
  void ShowMediaPlugin(int id);
  void OnAlertMessage(const Json::Value& message);
  void OnPermission(const Json::Value& message);
  void OnNetworkBad(char* probe);
  void TouchOwnNetwork();
  void OnNetworkInfo(const Json::Value& message);
  void OnReadTmpData(const std::string& key, const std::string& body);
  void OnGetIncentive(const std::string& body);
  void OnGetBeans(const std::string& body);
  // The zone room is left (when there is a zone) and the window closes.
  void LeaveAndClose();
  // WM_CLOSE: the end of the window, told to the main window.
  void OnClose();
  void OnCpuCheck();
  void OnFocusNoticeTick();
  void OnPenDeviceChanged(bool connected);
  // Toolbar notifications; false when the message is none of theirs.
  bool NotifyToolbar(DuiLib::TNotifyUI& msg);
  void OnEyeCareClick();
  void OnChatClick();
  void OnPenOptionClick();
  void OnEraserSelected();
  void ShowPalette(int mode);
  bool PenConnected();
  void PostPenPoint(int kind, int x, int y);
  void OnUploadPictureReply(HttpRequestResult* result);
  void OnGetTechHelpUrl(const std::string& body);
  void OnGetTechHelpMsgCount(const std::string& body);
  void Report(const std::string& event, std::map<std::string, std::string> args);
  void FreeZoneRecord(UINT message, WPARAM wparam);
  // The writing area's screen rectangle; the board's place without one.
  RECT BoardScreenRect();
  DuiLib::CControlUI* Find(const wchar_t* name);
  // The test browser on a page, made (800 x 580, centred) when there is
  // none; false when the address is no web address.
  bool OpenTestBrowser(const std::string& url, bool show_again);
  void RunTestTransfer(const Json::Value& body);
  void OnRewardPopTick(int kind);
  void OnReward(int* count, const char* sound, int type, UINT_PTR timer);
  void CheckRecessAtStart();
  void CheckRecessEachSecond();
  // The break's countdown from `from` (A21); 0 or less when it is over.
  int64_t RecessRemaining(int64_t from) const;
  void AnnounceRecess();
  // The windows of the activities let go of the classroom before it goes.
  void ForgetActivities();

  ZoneWrapper* zone_wrapper_ = nullptr;
  Kavmo::IZoneFrame* zone_ = nullptr;
  Kavmo::ITvrMediaRecord* media_record_ = nullptr;
  MessagePubliser* publisher_ = nullptr;
  std::shared_ptr<Kavmo::IVideoInputDevice> camera_input_;
  std::shared_ptr<Kavmo::IVideoOutputDevice> camera_output_;
  std::shared_ptr<Kavmo::IOptivoUtil> optivo_util_;
  bool window_inited_ = false;

  // Controls of the layout; null when it lacks the name.
  DuiLib::CControlUI *btnMin = nullptr, *btnMax = nullptr, *btnRestore = nullptr, *btnClose = nullptr;
  DuiLib::CControlUI *optPenSelect = nullptr, *optMouseSelect = nullptr, *optTextSelect = nullptr;
  DuiLib::CControlUI *btnEraser = nullptr, *optArrowSelect = nullptr, *btnCapture = nullptr;
  DuiLib::CControlUI *screen_close_button = nullptr, *btnFileUpload = nullptr, *qa_button = nullptr;
  DuiLib::CControlUI *btnChat = nullptr, *btnTechnicalHelp = nullptr, *btnEyecare = nullptr;
  DuiLib::CControlUI *optPraise = nullptr, *btnTrophy = nullptr, *btnBeans = nullptr, *btnIM = nullptr;
  DuiLib::CControlUI *screenArea_interval = nullptr, *btnEndClass_layout = nullptr, *lbTime = nullptr;
  DuiLib::CControlUI *btnEndClass = nullptr, *btnDecount = nullptr, *rightVideo = nullptr;
  DuiLib::CControlUI *class_time_area = nullptr, *label_current_page = nullptr, *lbAll = nullptr;
  DuiLib::CControlUI *screenArea = nullptr, *screenArea_button = nullptr, *btnPrePage = nullptr;
  DuiLib::CControlUI *btnNextPage = nullptr, *curPage = nullptr, *lbAll2 = nullptr, *btnClone = nullptr;
  DuiLib::CControlUI *btnNewBlank = nullptr, *btnStartTest = nullptr, *btnViewReport = nullptr;

  NoticeBox* notice_box_ = nullptr;
  HWND notice_box_hwnd_ = nullptr;
  MaskWindow* mask_window_ = nullptr;  // the process's
  OwnedPopup<ZorbelBeansWnd> beans_wnd_;
  VersionControl version_control_;
  bool m_bEndClassDoing = false;
  bool teacher_in_room_ = false;
  bool student_in_room_ = false;
  OwnedPopup<PraiseWnd> praise_wnd_;
  Kavmo::CTrack* track_ = nullptr;
  OwnedPopup<Tooltip> tooltip_;
  OwnedPopup<ui_recorder_bar> recorder_bar_;
  OwnedPopup<ui_chat_wnd> chat_wnd_;
  OwnedPopup<ui_toast_wnd> notice_toast_;
  OwnedPopup<GuideWnd> guide_wnd_;
  int pen_color_ = 2;
  int mouse_color_ = 0;
  // Read by the pen threads.
  std::atomic<int> input_mode_{1};
  bool senior_grade_ = false;
  SuperClassView* writing_area_ = nullptr;
  std::unique_ptr<ui_rightVideo> right_video_;
  OwnedPopup<ui_toast_wnd> toast_;
  int courseware_type_ = 0;
  std::string course_id_;
  int class_seconds_ = 0;
  int room_id_ = 0;
  std::string microphone_name_, speaker_name_;
  std::wstring camera_name_;
  int64_t current_server_time_ = 0;
  class_tmp_data tmp_data_;
  std::unique_ptr<ui_screen_capture> screen_capture_;
  // Zone user records (malloc'ed 1127 blocks) of the users present.
  std::map<int, void*> room_users_;
  int board_width_ = 0;
  int board_height_ = 0;
  WhiteBoard* whiteboard_ = nullptr;
  Kavmo::CSystemMetric cpu_metric_;
  int64_t class_start_time_ = 0;
  OwnedPopup<RecessWnd> recess_wnd_;
  bool pen_delegate_added_ = false;
  bool accelerator_added_ = false;
  // This window while it is the zone sink's target.
  HWND zone_target_ = nullptr;
  OwnedPopup<QAPictureWnd> qa_picture_wnd_;
  std::wstring qa_picture_path_;
  OwnedPopup<MediaInteractPlugin> media_plugin_;
  // The evaluation page was opened (it frees itself).
  bool remark_wnd_ = false;
  int cup_count_ = 0;
  int praise_count_ = 0;
  // The pre-class test.
  OwnedPopup<TempWebBrowser> test_browser_;
  int pre_test_state_ = 0;
  bool report_requested_ = false;
  std::string test_paper_url_;
  bool test_link_pending_ = false;
  // The reward pop and its fly-in: start left, top, width, height, and the
  // current rectangle (top, left, height, width) kept between ticks.
  OwnedPopup<PraisePopWinow> praise_pop_;
  int praise_pop_ticks_ = 0;
  uint8_t praise_pop_kind_ = 0;
  float praise_anim_rect_[4] = {0, 0, 0, 0};
  float fly_rect_[4] = {0, 0, 0, 0};
  bool fly_started_ = false;
  // The break.
  int recess_status_ = 0;
  bool in_recess_ = false;
  // The server time of the last break check: a clock that jumped past the
  // break's start or end since then still crosses it.
  int64_t recess_checked_time_ = 0;
  int beans_sent_ = 0;
  int beans_max_ = 0;
  OwnedPopup<SetSizecolorWnd> pen_palette_;
  // Only while its modal loop runs.
  ui_pen_repair* pen_repair_wnd_ = nullptr;
  OwnedPopup<ui_technical_help_wnd> tech_help_wnd_;
  std::string tech_help_url_;
  int32_t tech_help_msg_count_ = 0;
  bool tech_help_polling_ = false;
  // The window's handle for the pen threads (cleared when it goes).
  std::atomic<HWND> pen_target_{nullptr};
};
