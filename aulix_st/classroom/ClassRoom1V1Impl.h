// The one-on-one classroom: the lesson's top-level window and its session
// controller. It takes over the main program's zone object and pen engine
// for the lesson, makes the classroom's popups, joins the zone on the kit's
// "windowinit", turns zone events, timers and pen strokes into actions, and
// closes back into MainContent every way. Made with new by
// CreateClassRoomWindow; it deletes itself when its native window goes.
// UI thread only, except the callbacks that say otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpClientTvr.h"
#include "HttpHandler1V1Impl.h"
#include "UIMessage.h"
#include "UIlib.h"
#include "classroom/ClassRoom.h"
#include "common/windows/OwnedPopup.h"
#include "data/Classroom1v1Data.h"
#include "tools/NetworkInfoStore.h"
#include "tools/PenHandler.h"
#include "tools/RoomInfo.h"
#include "tools/VersionControl.h"
#include "tools/WhiteboardManager.h"
#include "web/WebBrowser.h"
#include "web/WebBrowserForTest.h"
#include "whiteboard/WhiteBoard.h"
#include "windows/BrowserTabsBarWnd.h"
#include "windows/CoursewareBaseWnd.h"
#include "windows/CoursewareLoadToastWnd.h"
#include "windows/GradeSelectWnd.h"
#include "windows/PaletteWnd.h"
#include "windows/QAPictureWnd.h"

namespace Kavmo {
class IZoneFrame;
class ITvrMediaRecord;
class CTrack;
class IOptivoUtil;
class IVideoInputDevice;
class IVideoOutputDevice;
}  // namespace Kavmo
class ZoneWrapper;
class MessagePubliser;
class ZoneEvent;
class MaskWindow;
class Tooltip;
class ToastWnd;
class DebugWnd;
class RecessWnd;
class RiskWarningWnd;
class PenRepairWnd;
class ClassroomGuideWnd;
class CoursewareFailedTipWnd;
class RightPanelWnd;
class PraiseWnd;
class PraiseGifWnd;
class ZorbelBeansWnd;

// The classroom's timers (wParam of WM_TIMER).
constexpr UINT_PTR kClassClockTimer = 0;    // lesson clock, 1 s, from the teacher's arrival
constexpr UINT_PTR kRiskWarningTimer = 2;   // hides the risk warning, 10 s
constexpr UINT_PTR kSecondTickTimer = 3;    // server time and break schedule, 1 s
constexpr UINT_PTR kTechHelpTimer = 4;      // teacher-message count, 30 s
constexpr UINT_PTR kClassroomInfoTimer = 5; // classroom information once, after 30 s

class ClassRoom1V1Impl : public ClassRoom,
                         public DuiLib::WindowImplBase,
                         public DuiLib::ITranslateAccelerator,
                         public Classroom1v1Data::Delegate,
                         public WhiteBoard::Delegate,
                         public BrowserTabsBarWnd::Delegate,
                         public WhiteboardSelectWnd::Delegate,
                         public HttpClientTvr::Delegate,
                         public PaletteWnd::Delegate,
                         public QAPictureWnd::Delegate,
                         public PenHandler::Delegate,
                         public UIMessageReciver,
                         public WebBrowser::Delegate,
                         public WebBrowserForTest::Delegate,
                         public CoursewareBaseWnd::Delegate,
                         public ShapeWnd::Delegate,
                         public TextPaletteWnd::Delegate,
                         public GradeSelectWnd::Delegate,
                         public CoursewareLoadToastWnd::Delegate {
 public:
  explicit ClassRoom1V1Impl(const RoomInfo& room_info);
  ~ClassRoom1V1Impl() override;

  // The factory's part: the native window at 1100 x 662, centred, shown.
  HWND CreateAndShow();

  // ClassRoom
  void SetDelegate(ClassRoom::Delegate* delegate) override { delegate_ = delegate; }
  void Reserved(void*) override {}
  HWND GetHwnd() override { return GetHWND(); }
  void LeaveRoom() override;

  // Every toast of the classroom; `text` is UTF-8.
  void ShowToast(const std::string& text);
  void ShowTooltip(int x, int y, int dx, int dy, const std::string& text);

  // What a test of the window reads.
  const RoomInfo& room_info() const { return room_info_; }
  bool started() const { return started_; }
  bool closing() const { return closing_; }
  int recess_state() const { return recess_state_; }
  int tool_state() const { return tool_state_; }
  int64_t class_start_time() const { return class_start_time_; }
  const std::string& nick_name() const { return nick_name_; }
  RECT board_rect() const { return board_rect_; }
  int right_panel_width() const { return right_panel_width_; }
  int network_report_count() const { return network_report_count_; }
  Classroom1v1Data& data() { return data_; }
  ToastWnd* toast() const { return toast_.get(); }
  RiskWarningWnd* risk_warning() const { return risk_warning_.get(); }
  RecessWnd* recess() const { return recess_.get(); }
  RightPanelWnd* right_panel() const { return right_panel_wnd_.get(); }
  PraiseWnd* praise() const { return praise_.get(); }
  bool HasCameraInput() const { return camera_input_ != nullptr; }
  bool HasVideoOutput() const { return video_output_ != nullptr; }
  WhiteBoard* current_whiteboard() const { return current_whiteboard_; }
  // The tab selection is the tab flow's; until then a test or that flow
  // names the current board here.
  void SetCurrentWhiteboard(WhiteBoard* board) { current_whiteboard_ = board; }
  WhiteboardManager& whiteboard_manager() { return whiteboard_manager_; }

  // The teacher's classroom messages (ClassRoom1V1ImplDispatch.cpp).
  // Each takes its heap record and frees it on every path.
  void DoMsgRoutine(void* record);
  void OnGraphData(PenSegment* segment);
  void OnZoneUsrAdd(void* record);
  void OnZoneUsrDel(int uid);
  // What a test of the dispatch reads.
  int praise_count() const { return praise_count_; }
  int trophy_count() const { return trophy_count_; }
  int beans_given() const { return beans_given_; }
  int beans_pending() const { return beans_pending_; }
  bool teacher_present() const { return teacher_present_; }
  const std::vector<int>& peer_features() const { return version_control_.enabled_features(); }
  NetworkInfoStore& network_monitor() { return network_monitor_; }
  PraiseGifWnd* praise_gif() const { return praise_gif_.get(); }
  ZorbelBeansWnd* beans_window() const { return beans_wnd_.get(); }

  // The pre-class test (ClassRoom1V1ImplTest.cpp). The teacher side's
  // handler is reached only from a teacher's client; tests call it.
  void DoMsgTcCommonCmd(const Json::Value& message);
  void DoMsgHandleStCommonCmd(const Json::Value& message);
  void OnTestReportUrlReply(const std::string& response);
  int test_state() const { return test_state_; }
  WebBrowserForTest* test_window() const { return test_wnd_; }

  // The layout rule: panel width for a client width, and the board within
  // an available area (8000 x 5800 ratio).
  static int PanelWidthFor(int client_width);
  static RECT BoardRectFor(int available_width, int available_height);

  // The teacher's network reports kept for the lesson's pages: `text` is
  // {"rtt", "loss"}; [local "%H:%M", rtt, loss] is appended to the JSON
  // array in the file at `path` (a file that is no array starts empty).
  static void AppendNetworkRecord(const std::string& path, const std::string& text);
  // That file for a course, in the web runtime's cache folder.
  static std::string NetworkRecordPath(const std::string& course_id);

  // Classroom1v1Data::Delegate, on the HTTP workers: posted to the window.
  void RecoveryTablist(TabRecoveryInfo info) override;
  void RecoveryTabGrapics(int tab_id, const std::string& graphics) override;
  void OverCourse(bool success) override;
  void GetBeans(int beans, int maximum) override;
  void GetCoursewareList(const Json::Value& courseware_list) override;
  void GetTotalMsgCount(int count) override;
  void GetIncentive(int trophies, int praises) override;
  void RecoveryGraphics() override;
  void GetStudentImages(const std::vector<std::string>& paths) override;
  void OnQaImageUploaded(const std::string& url) override;
  void MarkInClass(const std::string& url, int role) override;
  void GetClassroomInfo(int user_count, const std::string& user_list) override;
  void WirteTempDataError(int tag) override;
  void GetConfigAsyn(const Json::Value& reply) override;
  void GetTestPaperUrl(const std::string& response) override;
  void GetTestPaperReportUrl(const std::string& response) override;
  void RecvCreateCourseSign(int role, const std::string& content, const std::string& image_url,
                            bool success) override;

  // UIMessageReciver: the records this window posted itself; each is freed
  // whatever its name.
  void OnUIMessage(UIMessage* message) override;
  // HttpClientTvr::Delegate, on the HTTP workers: a 200 goes to the window
  // under its request name.
  void OnHttpResponse(httpclientDll::Response response) override;

  // The other components' callbacks; the tab, tool and popup flows fill
  // them in.
  void Reserved(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCanvasMouse(UINT message, int x, int y) override;
  void OnBoardTypeSelected(uint8_t choice) override;
  void OnColorSelected(int context, uint8_t colour) override;
  void OnUploadLocalPicture() override;
  void OnQuestionWindowClosed() override;
  void OnPenConnected(std::string name) override;
  void OnPenDisconnected(std::string name) override;
  void OnBrowserWindowClosed(std::string window_name) override;
  void OnTestButtonClicked(int index) override;
  void OnPageMessage(CefRefPtr<CefListValue> args) override;
  void OnPageLoaded(int status, std::string url) override;
  void OnInsertCourseware(const std::string& json) override;
  void OnTestPaperChosen(const std::string& subject_id, const std::string& grade_id, int minutes) override;
  void OnRefreshCourseware() override;

  // ---- Tabs and whiteboards (ClassRoom1V1ImplTabs.cpp) ----
  // The teacher's tab, board and drawing messages, called by the message
  // dispatch with the parsed classroom message; a missing key reads as 0,
  // false or "", anything but an object as an empty message.
  void DoMsgCreateTab(const Json::Value& msg);         // 1002
  void DoMsgSelectTab(const Json::Value& msg);         // 1003
  void DoMsgDestroyTab(const Json::Value& msg);        // 1004
  void DoMsgAddImageToTab(const Json::Value& msg);     // 1005
  void DoMsgPageStep(const Json::Value& msg);          // 1006
  void DoMsgHtmlScroll(const Json::Value& msg);        // 1009
  void DoMsgGraphAdd(const Json::Value& msg);          // 1100
  void DoMsgGraphModify(const Json::Value& msg);       // 1101
  void DoMsgGraphRemove(const Json::Value& msg);       // 1102
  void DoMsgCoursewareStatus(const Json::Value& msg);  // 118
  void DoMsgPermission(const Json::Value& msg);        // 826
  // The saved records: tab list (also the teacher's 1001), tab states and
  // all graphics, built from the strip and the boards and handed to the
  // data object; the restores take the stored texts.
  void SaveTabList();
  void SaveTabStatus();
  void SaveAllGraphics();
  Json::Value BuildTabListJson();
  Json::Value BuildTabStatusJson();
  Json::Value BuildAllGraphicsJson();
  void RestoreTabList(const std::string& text);
  void RestoreTabStatus(const std::string& text);
  void UnMarshalGrapics(const std::string& text);
  // The closed tab's record (status 2) under its tab id.
  void SaveClosedTabRecord(int tab_id);
  // Tab operations. A new board is hidden until SelectBoard shows it.
  WhiteBoard* AddTabAndBoard(int tab_id, const TabInfo& tab, int index);
  void SelectBoard(int tab_id);
  void DestroyBoard(int tab_id);
  void UpdatePageLabels();
  // The student's picture choice: an array of {"url"} or null.
  Json::Value PickPictures();
  Json::Value EditPictures(const std::vector<std::string>& paths);
  // What the tab flows keep, for their tests.
  int current_tab_id() const { return current_tab_id_; }
  int current_page_index() const { return current_page_index_; }
  int current_tool() const { return current_tool_; }
  int pen_colour_index() const { return pen_colour_index_; }
  bool pen_permission() const { return pen_permission_; }
  int used_tab_count() const { return used_tab_count_; }
  BrowserTabsBarWnd* tabs_bar() const { return tabs_bar_.get(); }
  WhiteboardSelectWnd* whiteboard_select() const { return whiteboard_select_.get(); }
  CoursewareBaseWnd* courseware_library() const { return courseware_library_.get(); }
  int load_toast_state() const { return load_toast_.get() ? load_toast_.get()->state() : -1; }
  // WhiteBoard::Delegate.
  void OnPageChanged(int tab_id, int page, int page_count, int step) override;
  void OnRefreshDone() override;
  void OnEraseArea(float x1, float y1, float x2, float y2) override;
  void OnDrawEraser(float x1, float y1, float x2, float y2) override;
  void OnToolReset() override;
  void OnHtmlEvent(std::string event) override;
  void OnGraphicsChanged(int tab_id, int kind, const char* change) override;
  void OnScrollChanged(int canvas_scroll, std::string content) override;
  void WhiteBoardStatusChanged(int tab_id, int status) override;
  // BrowserTabsBarWnd::Delegate.
  void OnCreateTab() override;
  void OnTabSelected(int tab_id) override;
  void OnTabClosed(int tab_id) override;
  // ---- end of tabs and whiteboards ----

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ClassRoom1V1"; }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override { return L"classroom_st.xml"; }
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  LPCTSTR GetResourceID() const override;
  void InitWindow() override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void OnFinalMessage(HWND hWnd) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT TranslateAccelerator(MSG*) override { return 1; }
  // The kit's handlers of the tabs' flow: the work area as the largest
  // size, Alt+F4 as the close button, keys doing nothing.
  LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

 public:
  // The tool bar, the popups' callbacks, the lesson clock and the break
  // schedule (ClassRoom1V1ImplControls.cpp). The message dispatch and the
  // UI messages call these as well.
  // Shows the break countdown over the board with that many seconds left;
  // nothing without a break window.
  void StartRecess(int64_t remaining_seconds);
  void EndRecess();
  // What is left of the planned break at server time `now`: its start plus
  // its length (the room's, 600 s when it names none) minus `now`.
  int64_t RecessSecondsLeft(int64_t now) const;
  // The arrival sound and the window's shake; blocks about 800 ms.
  void RingAndShake();
  // Logs the code and hands it to the main program with the lesson clock.
  void ReportClassLog(int code);
  // The lesson clock into "time_label"; a clock of 0 leaves it.
  void UpdateClassClock();
  // Timer 3: server time plus one, then the local break schedule.
  void OnSecondTick();
  // Timer 2.
  void HideRiskWarning();
  // The teacher-message count of the technical-help chat.
  void OnTechHelpMsgCount(int count);
  void OnWhiteBoardStatusChanged(int tab_id, int status);
  // Whether "debug.txt" lies beside the program.
  static bool IsDebugMode();
  void OnEraserOption();
  void OnPenOption();
  void OnTechHelpClick();
  void OpenTechHelpWindow();
  void OnRefreshClick();
  void OnSmartPenClick();
  bool recess_active() const { return recess_active_; }
  int last_tech_help_count() const { return last_tech_help_count_; }
  WebBrowser* tech_help() const { return tech_help_.get(); }
  QAPictureWnd* qa_picture() const { return qa_picture_.get(); }
  // The question-picture prompt, made hidden on first use as a popup owned
  // by this window.
  QAPictureWnd* QuestionPictureWnd();
  PenRepairWnd* pen_repair() const { return pen_repair_.get(); }
  PaletteWnd* pen_palette() const { return pen_palette_.get(); }
  PaletteWnd* mouse_palette() const { return mouse_palette_.get(); }
  Tooltip* tooltip() const { return tooltip_.get(); }
  MaskWindow* eye_mask() const { return mask_window_; }

 private:
  // Notify's part for the tool bar and the title bar.
  void NotifyControls(DuiLib::TNotifyUI& msg);
  void OnControlClick(DuiLib::CControlUI* sender);
  void OnControlSelectChanged(DuiLib::CControlUI* sender);
  void OnControlMouseEnter(DuiLib::CControlUI* sender);
  void OnControlMouseLeave(DuiLib::CControlUI* sender);
  void ShowPalette(PaletteWnd* palette, DuiLib::CControlUI* anchor, const wchar_t* title, int mode);
  void SetTechHelpIcon(const wchar_t* normal, const wchar_t* hot, const wchar_t* pushed);
  int last_tech_help_count_ = 0;
  bool recess_active_ = false;
  // The question-picture prompt, made on the teacher's first request.
  OwnedPopup<QAPictureWnd> qa_picture_;
  OwnedPopup<WebBrowser> tech_help_;
  // End of the tool bar, callbacks, clock and schedule.

 private:
  // Start and leaving.
  void OnWindowInit();
  void EnterZone();
  void RecessCheckAtStart();
  void OnCloseButton();
  void OnKickOff(int uid);
  void OnDisconnected();
  void HandleCloseMessage();
  // A modal box of this window; whether OK was chosen.
  bool ShowBox(int width, int height, const wchar_t* content, const wchar_t* ok, const wchar_t* cancel);

  // Messages, timers and zone events.
  LRESULT DispatchZoneEvent(UINT message, WPARAM wParam);
  void OnTimer(UINT_PTR id);
  void OnReconect(int state);
  void OnVCHConnected(int error);
  void OnVCHDisconnected();
  void OnVCHStartPlay(int uid);
  void OnVCHStopPlay(int uid);
  void OnVCHStartRecord(int result);
  void OnVCHStopRecord();
  void OnNetworkReport(char* text);
  void ReportNetworkQuality();
  void OnZoneWarning(int level);
  void OnPenSegment(PenSegment* segment);
  void PullPenData();
  void Relayout();

  // Shared operations.
  void UpdatePenIcon();
  void RequestCourseExtras();
  void ShowClassroomGuide();
  void ApplyPenChoice(int mode, int colour);
  // Posts a UIMessage to this window from any thread.
  void PostSelf(const std::string& name, Json::Value params = Json::Value(), int tag = 0);
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

  // The teacher's classroom messages, by MsgType (ClassRoom1V1ImplDispatch.cpp).
  void DispatchClassroomMessage(int type, const Json::Value& message);
  void DispatchBoardMessage(int type, const Json::Value& message);
  void DoMsgEndClass(bool from_alert);
  void DoMsgAlert(const Json::Value& message);
  void DoMsgTimeTick(const Json::Value& message);
  void DoMsgNetworkInfo(const Json::Value& message);
  void DoMsgRequestNetworkInfo();
  void DoMsgVersion(const Json::Value& message);
  void DoMsgEraseArea(const Json::Value& message);
  // 807 (praise) and 808 (trophy).
  void DoMsgReward(int type);
  void PlacePraiseGif();
  void DoMsgShowQRCode();
  void DoMsgInformation(const Json::Value& message);
  void DoMsgLockScreen(const Json::Value& message);
  void ShowBeansAward(int beans);
  void DoMsgRecess(int type, const Json::Value& message);
  // The break start as local "%H:%M" and " 课间休息".
  void ShowRecessToast();
  void DoMsgRequestCoursewareInfo();
  void DoMsgPlayerEvent(const Json::Value& message);
  void OnUserJoined(int uid);
  void OnUserLeft(int uid);
  // The pre-class test (ClassRoom1V1ImplTest.cpp).
  void OnStartTest(const std::string& url);
  void ShowTestReport(const std::string& url);
  void ForceEndTest();
  void ShowTestWindow(const std::string& url, const char* log_line);
  void SendTestCommand(int cmd, const char* key = nullptr, const std::string& value = std::string());
  void RelayTestAction(const Json::Value& body);
  // Takes what is still queued for the window off the queue and frees it.
  void FreeQueued();

  // Enter data.
  RoomInfo room_info_;
  ZoneWrapper* zone_wrapper_ = nullptr;
  Kavmo::IZoneFrame* zone_frame_ = nullptr;
  Kavmo::ITvrMediaRecord* media_record_ = nullptr;
  MessagePubliser* publisher_ = nullptr;
  ZoneEvent* zone_event_ = nullptr;
  std::shared_ptr<Kavmo::IOptivoUtil> optivo_util_;
  // Devices.
  std::shared_ptr<Kavmo::IVideoInputDevice> camera_input_;
  std::shared_ptr<Kavmo::IVideoOutputDevice> video_output_;
  // Components.
  std::unique_ptr<HttpHandler1V1Impl> http_handler_;
  Classroom1v1Data data_;
  PenHandler pen_handler_;
  WhiteboardManager whiteboard_manager_;
  NetworkInfoStore network_monitor_;
  Kavmo::CTrack* track_ = nullptr;
  // Owner.
  ClassRoom::Delegate* delegate_ = nullptr;
  // State.
  std::string nick_name_;  // "未定义" for an empty one
  bool closing_ = false;
  bool started_ = false;
  bool pen_listening_ = false;
  bool zone_registered_ = false;
  WhiteBoard* current_whiteboard_ = nullptr;
  RECT board_rect_{0, 0, 0, 0};
  int board_width_ = 0;
  int board_height_ = 0;
  int right_panel_width_ = 224;
  int used_tab_count_ = -1;
  int image_tab_used_ = 1;
  int block_tab_used_ = 1;
  int tool_state_ = 0;
  int recess_state_ = -1;
  int64_t class_start_time_ = 0;
  int network_report_count_ = 0;
  int test_state_ = 101;
  bool test_started_ = false;
  bool test_finished_ = false;
  uint16_t last_eraser_[4] = {65535, 65535, 65535, 65535};
  int last_eraser_role_ = -1;
  int last_eraser_count_ = 0;
  // The teacher's rewards and presence, the peer's features.
  int praise_count_ = 0;
  int trophy_count_ = 0;
  int beans_given_ = 0;
  int beans_pending_ = 0;
  bool teacher_present_ = false;
  VersionControl version_control_;
  // The pre-class test window; it frees itself and says so by its name.
  WebBrowserForTest* test_wnd_ = nullptr;
  // Controls (the kit's).
  DuiLib::CControlUI* btnMin_ = nullptr;
  DuiLib::CControlUI* btnMax_ = nullptr;
  DuiLib::CControlUI* btnRestore_ = nullptr;
  DuiLib::CControlUI* btnClose_ = nullptr;
  DuiLib::CControlUI* optPenSelect_ = nullptr;
  DuiLib::CControlUI* optMouseSelect_ = nullptr;
  DuiLib::CControlUI* optTextSelect_ = nullptr;
  DuiLib::CControlUI* btnEraser_ = nullptr;
  DuiLib::CControlUI* mark_button_ = nullptr;
  DuiLib::CControlUI* eye_protect_button_ = nullptr;
  DuiLib::CControlUI* refresh_button_ = nullptr;
  DuiLib::CControlUI* time_label_ = nullptr;
  DuiLib::CControlUI* right_panel_ = nullptr;
  DuiLib::CControlUI* label_current_page_ = nullptr;
  DuiLib::CControlUI* courseware_name_ = nullptr;
  DuiLib::CControlUI* courseware_icon_ = nullptr;
  DuiLib::CControlUI* lbAll_ = nullptr;
  DuiLib::CControlUI* debug_button_ = nullptr;
  DuiLib::CControlUI* tech_help_button_ = nullptr;
  // Popups; each frees itself with its native window.
  MaskWindow* mask_window_ = nullptr;
  OwnedPopup<ToastWnd> toast_;
  OwnedPopup<Tooltip> tooltip_;
  OwnedPopup<WhiteboardSelectWnd> whiteboard_select_;
  OwnedPopup<PaletteWnd> pen_palette_;
  OwnedPopup<PaletteWnd> mouse_palette_;
  OwnedPopup<ShapeWnd> shape_palette_;
  OwnedPopup<TextPaletteWnd> text_palette_;
  OwnedPopup<CoursewareLoadToastWnd> load_toast_;
  OwnedPopup<CoursewareFailedTipWnd> failed_tip_;
  OwnedPopup<DebugWnd> debug_wnd_;
  OwnedPopup<BrowserTabsBarWnd> tabs_bar_;
  OwnedPopup<RightPanelWnd> right_panel_wnd_;
  OwnedPopup<PraiseWnd> praise_;
  OwnedPopup<RecessWnd> recess_;
  OwnedPopup<RiskWarningWnd> risk_warning_;
  OwnedPopup<PenRepairWnd> pen_repair_;
  OwnedPopup<ClassroomGuideWnd> guide_;

  // ---- Tab and board state (ClassRoom1V1ImplTabs.cpp) ----
  // The next free tab id after the used tab count, or -1 past 63.
  int NextTabId();
  // The limit box when no tab id is left; whether it showed.
  bool TabLimitReached();
  // The strip's index of a tab, also with one item in the strip; -1.
  int StripIndexOf(int tab_id) const;
  void AnnounceTab(int tab_id, const TabInfo& tab, const Json::Value& course_wares);
  // A picture tab of the student's uploaded pictures, named and announced;
  // whether the student jumped to it.
  bool AddPictureTab(TabInfo tab, const Json::Value& pictures);
  // The tab a record's "tab_id", "type", "name" and "course_wares" name;
  // none for an id outside 0 to 63.
  void AddTabFromJson(const Json::Value& record, int source);
  void ApplyGraph(int kind, const Json::Value& converted);
  void OpenCoursewareLibrary();
  int current_tab_id_ = 0;
  uint8_t current_page_index_ = 0;
  int current_tool_ = 0;
  uint8_t pen_colour_index_ = 0;
  bool pen_permission_ = true;
  int scroll_value_ = 0;
  std::string scroll_content_;
  OwnedPopup<CoursewareBaseWnd> courseware_library_;
  // ---- end of tab and board state ----
  OwnedPopup<PraiseGifWnd> praise_gif_;
  OwnedPopup<ZorbelBeansWnd> beans_wnd_;

 public:
  // ---- The data replies' flows (ClassRoom1V1ImplData.cpp) ----
  // The first tabs from the teacher's courseware list; null ends the lesson.
  void InitCourseware(const Json::Value& list);
  // A picture tab from the student's phone pictures, edited first.
  void AddImageTabs(const std::vector<std::string>& paths);
  bool recovery_done() const { return recovery_done_; }
  // The tab states and the boards' drawings saved as the lesson is left,
  // once per window: what the teacher led is saved nowhere else. Nothing
  // is saved before the saved records were handled, lest empty boards
  // overwrite them.
  void SaveLessonOnLeave();

 private:
  void RecoverLesson();
  void RecoverSavedGraphics();
  void CheckMembership(const std::string& user_list);
  void RetryTempWrite(int id);
  void SendMarkRequest(const std::string& url, int role);
  void OnMarkCreated(const Json::Value& params);
  // Written by the recovery callback on any thread, read on the UI thread.
  std::mutex saved_texts_mutex_;
  TabRecoveryInfo saved_texts_;
  bool recovery_done_ = false;
  bool graphics_recovered_ = false;  // the saved drawings' text has arrived
  bool lesson_saved_ = false;
  // ---- end of the data replies' flows ----
};
