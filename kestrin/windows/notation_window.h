// The lesson notes window: the notes' heading, subject, time and knowledge
// points on the left; on the right the note pictures one at a time in the
// reduced writing area, where the student writes with the mouse or the
// digital pen, and a remark of at most 200 characters. Annotated pictures
// are rendered to JPEG and uploaded when the student turns away from them
// or submits; the submit sends their addresses with the remark. The window
// remembers the picture, tool, colours and remark per course in
// notation/<course>.xml.
//
// Made with new by the main window, which calls LoadNotationXml and
// OnNotationData before creating it; deletes itself with its window.
// Threads: the download workers and the pen vendors' threads only post to
// the window (the task table has a lock of its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SessionRecords.h"
#include "http-helper/HttpDownLoader.h"
#include "windows/download_task_table.h"
#include "stylor/Stylor.h"
#include "web_browser/WebView.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/PenPointRecord.h"
#include "whiteboard/SuperClassViewNew.h"
#include "windows/SetSizecolorWnd.h"
#include "windows/skin_window.h"

struct HttpRequestResult;
class ui_toast_wnd;
class ui_view_picture;

// A picture downloaded: wParam 0, lParam a NotationPictureTask made with
// new, deleted by the window (by the worker when the post fails).
constexpr UINT WM_NOTATION_PICTURE = 6025;

// One picture's download and where it stands.
using NotationPictureTask = TrackedDownload;

class NotationWnd : public DuiLib::WindowImplBase,
                    public SuperClassViewNew::Delegate,
                    public httpclient::FileDownloader::Delegate,
                    public SetSizecolorWnd::Delegate,
                    public Stylor::Stylor::Delegate,
                    public WebView::Delegate {
 public:
  class Delegate {
   public:
    // Not called by this window.
    virtual void OnWindowClosedWithParams(const std::string& window_name, const std::vector<std::string>& texts) {
      (void)window_name, (void)texts;
    }
    // After a successful submit, with the notes' short address.
    virtual void OnWindowClosed(const std::string& window_name, const std::string& url) = 0;
    virtual ~Delegate() = default;
  };

  static constexpr const char* kTaskName = "ppt_downlaod_task";
  static constexpr int kRemarkLimit = 200;
  static constexpr int kRenderWidth = 800, kRenderHeight = 580;
  enum Tool { kToolPen = 1, kToolMouse = 2, kToolEraser = 3 };
  // The pen engine's device reports on the UI thread: wParam 1 connected.
  static constexpr UINT kPenDeviceMessage = WM_USER + 0x1A25;

  NotationWnd(const std::string& course_id, Delegate* delegate);
  // For an object whose window was never made; a window deletes itself.
  ~NotationWnd() override;

  // Before the window is created.
  bool LoadNotationXml();
  bool SaveNotationXml();
  void OnNotationData(const std::string& body);

  // The save-and-move step of a picture turn, and the submit's first step:
  // false when no upload was started.
  bool UploadCurrentPicture(bool submit);
  // A picture turn (btnPicPre with `previous`, btnPicNext without).
  bool MovePicture(bool previous);
  void Submit();
  void ShowPicture(int index);

  // "notation/" of the per-user data folder, and this course's notes file
  // ("" when the course id cannot name a file).
  static std::string NotesFolder();
  std::string NotesFilePath() const;
  static std::wstring SubjectText(int code);
  // "%Y年%m月%d日 星期X %H:%M-%H:%M" in local time.
  static std::wstring TimeText(int64_t start, int64_t end);

  // --- Read by the main window and tests.
  const std::vector<CoursewarePoint>& pictures() const { return pictures_; }
  int current_picture() const { return current_; }
  int tool() const { return tool_; }
  int pen_colour() const { return pen_colour_; }
  int mouse_colour() const { return mouse_colour_; }
  const std::wstring& remark() const { return remark_; }
  const std::string& points_text() const { return points_text_; }
  const std::string& nick_name() const { return nick_name_; }
  int subject() const { return subject_; }
  std::map<int, int> TaskStatuses();
  SuperClassViewNew* writing_area() const { return writing_area_; }
  SetSizecolorWnd* colour_popup() const { return colour_popup_; }
  ui_toast_wnd* message_toast() const { return message_toast_; }
  ui_view_picture* picture_viewer() const { return viewer_; }
  const std::wstring& last_notice() const { return last_notice_; }
  // The segment drawn last (one record reused for every segment) and how
  // many were drawn.
  const InkCommand& last_stroke() const { return stroke_; }
  int strokes_drawn() const { return strokes_drawn_; }

  // --- SuperClassViewNew::Delegate
  void OnDrawEraser(float, float, float, float) override {}
  void OnEraseArea(float, float, float, float) override {}
  void OnMouseMessage(int msg, int wParam, int x, int y) override;
  void OnViewPicture() override;
  // --- httpclient::FileDownloader::Delegate (download workers)
  void OnDownloadProgress(httpclient::FileDownloader::Task, double, double) override {}
  void OnDownloadDone(httpclient::FileDownloader::Task task, int result) override;
  // --- SetSizecolorWnd::Delegate
  void OnColorSelected(int mode, int colour) override { OnColourChosen(mode, colour); }
  void OnColourChosen(int kind, int colour);
  // --- Stylor::Stylor::Delegate (pen vendors' threads: post only)
  void OnPenDown() override;
  void OnPenUp() override;
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int pressure) override;
  void OnPenHover(int x, int y) override;
  void OnDeviceConnected(std::string name) override;
  void OnDeviceDisconnected(std::string name) override;
  void OnDeviceEvent(int, int, int) override {}
  // --- WebView::Delegate: only logs.
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string&, CefRefPtr<CefListValue>) override {}

 protected:
  LPCTSTR GetWindowClassName() const override { return L"notation_window"; }
  DuiLib::CDuiString GetSkinFile() override { return L"notation_wnd.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  void StartPictureDownloads();
  void OnPictureDownloaded(NotationPictureTask* record);
  void UpdatePictureNavigation(bool shown);
  // Previous when the previous flag is set, else next; false at an end.
  bool MoveAfterSave();
  void TurnPicture();
  void ShowMouseColourPopup();
  void ShowPenColourPopup();
  void ApplyMouseColour();
  void ApplyPenColour();
  bool PenConnected() const;
  void OnPenPoint(const PenPointRecord& point);
  void DrawSegment(bool writing, bool pen, int colour, int x, int y);
  void OnRemarkChanged();
  void LayoutWritingArea();
  void PlaceToast(ui_toast_wnd* toast);
  void ShowMessageToast(const std::wstring& text, int mode);
  void OnHttpResponse(HttpRequestResult* result);
  void OnUploadPictureReply(const HttpRequestResult& result);
  void OnUploadNotationReply(const HttpRequestResult& result);

  // Controls.
  DuiLib::CLabelUI* title_label_ = nullptr;
  DuiLib::CLabelUI* subject_label_ = nullptr;
  DuiLib::CLabelUI* time_label_ = nullptr;
  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::COptionUI* opt_pen_ = nullptr;
  DuiLib::COptionUI* opt_mouse_ = nullptr;
  DuiLib::COptionUI* btn_eraser_ = nullptr;
  DuiLib::CRichEditUI* note_edit_ = nullptr;
  DuiLib::CRichEditUI* mark_edit_ = nullptr;
  DuiLib::CLabelUI* words_label_ = nullptr;
  DuiLib::CControlUI* btn_pic_pre_ = nullptr;
  DuiLib::CLabelUI* picnum_ = nullptr;
  DuiLib::CControlUI* btn_pic_next_ = nullptr;
  DuiLib::CControlUI* btn_pic_turn_ = nullptr;
  DuiLib::CControlUI* submit_button_ = nullptr;
  DuiLib::CControlUI* white_board_area_ = nullptr;
  DuiLib::CControlUI* resize_bar_ = nullptr;

  ui_toast_wnd* tip_toast_ = nullptr;
  ui_toast_wnd* message_toast_ = nullptr;
  ui_view_picture* viewer_ = nullptr;
  std::string viewer_file_;  // the BMP copy the viewer shows
  std::string course_id_;
  httpclient::FileDownloader downloader_{this};
  int current_ = 0;
  SuperClassViewNew* writing_area_ = nullptr;
  DownloadTaskTable tasks_;  // picture index -> task
  SetSizecolorWnd* colour_popup_ = nullptr;
  int pen_colour_ = 2;
  int mouse_colour_ = 2;
  int tool_ = kToolMouse;
  Delegate* delegate_;

  // The notes.
  int subject_ = 0;
  int grade_ = 0;
  int course_status_ = 0;
  int course_type_ = 0;
  int cw_id_ = 0;
  int tid_ = 0;
  int uid_ = 0;
  std::string nick_name_;
  int grade_type_ = 0;
  int64_t start_time_ = 0;
  int64_t end_time_ = 0;
  std::string points_text_;
  std::vector<std::string> picture_urls_;
  std::string review_;

  std::wstring remark_;
  bool previous_ = false;
  std::vector<CoursewarePoint> pictures_;
  PenStrokePoint last_;  // the pen's or the mouse's
  InkCommand stroke_;
  int strokes_drawn_ = 0;
  std::wstring last_notice_;

  // Where the workers and the pen threads post; null once the window goes.
  std::atomic<HWND> post_target_{nullptr};
  Stylor::Stylor* pen_engine_ = nullptr;  // the engine listened to, not owned
};
