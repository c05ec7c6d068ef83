// The homework marking window: question by question, the question on the
// left and the student's answer pictures on the right in the writing area,
// where the student corrects them with the mouse or the digital pen and
// rates the question right, wrong or half right. Leaving a picture with new
// ink renders it to JPEG and uploads it; leaving a question sends its
// rating with its picture addresses. After the last question the analysis
// page takes over. The position is kept in html/<course>_<homework>.xml so
// that a marking closed half way resumes.
//
// Made with new by the main window, which calls OnHomeworkDetail before
// creating it; deletes itself with its window. Threads: the download
// workers and the pen vendors' threads only post to the window; the task
// table has a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http-helper/HttpDownLoader.h"
#include "windows/download_task_table.h"
#include "stylor/Stylor.h"
#include "web_browser/WebView.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/PenPointRecord.h"
#include "whiteboard/SuperClassView.h"
#include "windows/SetSizecolorWnd.h"
#include "windows/skin_window.h"

struct HttpRequestResult;
class ui_pen_repair;
class ui_toast_wnd;
class ui_view_picture;

struct HomeworkQuestion {
  int ordinal = -1;
  std::string id;
  std::vector<std::string> answer_urls;
  std::string result;  // "0" not rated, "1" right, "2" wrong, "3" half right
  std::string stem_html;
  std::string pic_url;
  std::string pic_path;
  std::string student_answer;
  std::string remark, hint, answer;
  std::string point_name;
  std::string difficulty;
  int type = -1;  // 2 picture question, else HTML
  bool changed = false;
};

struct HomeworkPicture {
  int ordinal = 0;
  std::string url;
  std::string local_path;
  int16_t rotation = 0;
  int64_t question_id = 0;
  bool new_ink = false;
};

// A download finished: wParam 0, lParam a HomeworkDownload made with new,
// deleted by the window (by the worker when the post fails).
constexpr UINT WM_HOMEWORK_DOWNLOAD = 6025;
// Posted to the owner: a 200-byte text made with new[] that it shows and
// deletes; and the marking finished.
constexpr UINT WM_HOMEWORK_TOAST = 6029;
constexpr UINT WM_HOMEWORK_FINISHED = 6030;
// From the analysis page: a tip (heap UTF-8 text, new[]), the report sent
// (wParam 0), and the two popups (heap WebCommandParams).
constexpr UINT WM_HOMEWORK_PAGE_TIP = 7224;
constexpr UINT WM_HOMEWORK_PAGE_DONE = 7225;
constexpr UINT WM_HOMEWORK_PAGE_BROWSER = 7226;
constexpr UINT WM_HOMEWORK_PAGE_WRAPPER = 7227;

using HomeworkDownload = TrackedDownload;

class ui_mark_homework : public DuiLib::WindowImplBase,
                         public Stylor::Stylor::Delegate,
                         public SuperClassView::view_class_interface,
                         public httpclient::FileDownloader::Delegate,
                         public WebView::Delegate,
                         public SetSizecolorWnd::Delegate {
 public:
  class Delegate {
   public:
    // The window has gone: the callback text the main window gave, and an
    // empty text.
    virtual void OnWindowClosed(const std::string& window_name, const std::string& url) = 0;
    virtual ~Delegate() = default;
  };

  static constexpr UINT_PTR kRetryTimer = 10000000;
  static constexpr UINT kRetryMs = 15000;
  static constexpr int kMaxRetries = 9;
  static constexpr const char* kQuestionTask = "quespic_download_task";
  static constexpr const char* kAnswerTask = "ppt_downlaod_task";
  static constexpr int kRenderWidth = 800, kRenderHeight = 580;
  static constexpr UINT kPenDeviceMessage = WM_USER + 0x1A26;
  // What the pages' callbacks post (the runtime's thread only posts): the
  // page loaded; "closeDialog".
  static constexpr UINT kPageLoadedMessage = WM_USER + 0x1A27;
  static constexpr UINT kPageCloseMessage = WM_USER + 0x1A28;
  // A page's "notify" text shown as a tip: at most this many bytes.
  static constexpr size_t kPageTipBytes = 199;
  enum Step { kMarking = 0, kAnalysis = 1, kReported = 2 };
  enum Tool { kToolPen = 1, kToolMouse = 2, kToolEraser = 3 };

  explicit ui_mark_homework(HWND owner);
  // For an object whose window was never made; a window deletes itself.
  ~ui_mark_homework() override;

  // Before the window is made. False when the homework could not be loaded
  // (or its ids cannot name files).
  bool OnHomeworkDetail(const std::string& course_id, const std::string& homework_id);
  void SetDelegate(Delegate* delegate, const std::string& callback) {
    delegate_ = delegate;
    callback_ = callback;
  }

  // --- Files.
  static std::string HomeworkFolder();
  std::string ProgressFilePath() const;
  static std::string QuestionPagePath();
  bool ReadProgressFile();
  void WriteProgressFile(bool remove);
  void WriteQuestionPage(const HomeworkQuestion& question);

  // The analysis page of a course page address: its path +
  // "/history/correctHomework", hw_id and course_id added to its query.
  static std::string AnalysisUrl(const std::string& course_page, const std::string& homework_id,
                                 const std::string& course_id);
  // `size` fitted into `rect` keeping its aspect, below a top margin and
  // within a left margin; centred in the space left, or at its top left.
  static RECT FitRect(const RECT& rect, SIZE size, int top_margin, int left_margin, bool centre);

  // --- Actions (the buttons' and the page's).
  void Rate(const char* result);
  void PreviousQuestion();
  void NextQuestion();
  void Submit();
  void OnCloseClicked();
  void RetryTick();

  // --- Read by tests.
  const std::vector<HomeworkQuestion>& questions() const { return questions_; }
  const std::vector<HomeworkPicture>& pictures() const { return pictures_; }
  std::map<int, int> TaskStates();
  std::map<int, std::string> TaskPaths();
  int step() const { return step_; }
  bool marking_open() const { return marking_open_; }
  int current_question() const { return current_question_; }
  int current_page() const { return current_page_; }
  int current_picture() const { return current_picture_; }
  int pen_colour() const { return pen_colour_; }
  int subject() const { return subject_; }
  SuperClassView* writing_area() const { return writing_area_; }
  ui_toast_wnd* tip_toast() const { return tip_toast_; }
  const std::wstring& last_tip() const { return last_tip_; }
  int tool() const { return tool_; }
  int mouse_colour() const { return mouse_colour_; }
  bool pen_used() const { return pen_used_; }
  bool eraser_used() const { return eraser_used_; }
  bool picture_shown() const { return picture_shown_; }
  WebView* web_view() const { return web_view_; }
  SetSizecolorWnd* colour_popup() const { return colour_popup_; }
  ui_view_picture* question_viewer() const { return question_viewer_; }
  ui_view_picture* answer_viewer() const { return answer_viewer_; }
  // The segment drawn last (one record reused for every segment) and how
  // many were drawn.
  const InkCommand& last_stroke() const { return stroke_; }
  int strokes_drawn() const { return strokes_drawn_; }
  // Marks the current picture as written on, as a stroke does.
  void MarkNewInk();

  // --- SuperClassView::view_class_interface
  void OnDrawArrow(float, float, float, float) override {}
  void OnDrawEraser(float, float, float, float) override {}
  void OnEraseArea(float, float, float, float) override {}
  void OnToolReset() override;
  void OnPrevPage() override;
  void OnNextPage() override;
  void OnMouseMessage(int msg, int wParam, int x, int y) override;
  void OnViewPicture() override;
  void OnViewQuestion() override;
  // --- httpclient::FileDownloader::Delegate (download workers)
  void OnDownloadDone(httpclient::FileDownloader::Task task, int result) override;
  // --- Stylor::Stylor::Delegate (pen vendors' threads: post only)
  void OnPenDown() override;
  void OnPenUp() override;
  void OnPenSegment(int, int, int, int, int) override {}
  void OnPenMove(int x, int y, int pressure) override;
  void OnPenHover(int x, int y) override;
  void OnDeviceConnected(std::string name) override;
  void OnDeviceDisconnected(std::string name) override;
  void OnDeviceEvent(int, int, int) override {}
  // --- WebView::Delegate (the runtime's thread: copy and post only)
  void OnSetAddress(const std::string& url) override;
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;
  void OnLoadingStateChange(bool loading, bool, bool) override;
  void OnBrowserClosed() override;
  // --- SetSizecolorWnd::Delegate
  void OnColorSelected(int mode, int colour) override;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ui_mark_homework"; }
  DuiLib::CDuiString GetSkinFile() override { return L"ui_mark_homework.xml"; }
  KESTRIN_SKIN_WINDOW
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void OnFinalMessage(HWND hWnd) override;
  // The close box; a test answers it. 1 confirms.
  virtual UINT AskQuit(const RECT& box);
  // The pen repair window, modal; a test answers it. Its result code.
  virtual UINT RunPenRepair(ui_pen_repair* repair);

 private:
  void StartDownloads();
  void RetryDownload(const httpclient::FileDownloader::Task& task);
  void OnDownloaded(HomeworkDownload* record);
  void ShowFirst();
  void ShowQuestion();
  void ShowPicture(int index);
  bool ShowQuestionPicture();
  void LayoutQuestionArea(DuiLib::CControlUI* control, bool move_page);
  void EnlargeQuestionPicture();
  void ShowInViewer(ui_view_picture** viewer, const std::string& path);
  void OpenWebBrowser(const std::string& url, int width, int height);
  void OpenWebViewWrapper(const std::string& url, int width, int height);
  void OpenPenRepair();
  void TurnPicture();
  bool PenConnected() const;
  void PlaceFloat(DuiLib::CControlUI* control, const RECT& rect);
  void ShowMark();
  void SaveAndMove(bool question_move);
  void Advance(bool question_move);
  void UpdateQuestionButtons();
  void UpdatePictureButtons();
  bool GenerateMarkedPicture(bool question_move);
  void OnUploadResponse(const HttpRequestResult& result);
  bool CorrectCurrentQuestion();
  bool CorrectHomework(int64_t question_id, const std::string& new_image);
  bool AddToWrongBook();
  void OpenReportPage();
  void CloseWindow();
  void ReportEvent(const std::string& name);
  void ShowTip(DuiLib::CControlUI* control, const std::wstring& text);
  void ShowLoadingTip(const std::wstring& text);
  void PlaceToast(ui_toast_wnd* toast, bool loading);
  void Relayout(int kind);
  void LayoutAnswerArea();
  void PlaceWebView();
  void OnPenPoint(const PenPointRecord& point);
  void DrawSegment(bool writing, bool pen, int colour, int x, int y);
  void PostPage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  bool ValidQuestion() const {
    return current_question_ >= 0 && current_question_ < static_cast<int>(questions_.size());
  }
  bool ValidPicture() const { return current_picture_ >= 0 && current_picture_ < static_cast<int>(pictures_.size()); }
  int FirstPictureOf(int question) const;
  void EnableIfPresent(DuiLib::CControlUI* control, bool enable);

  HWND owner_;
  Delegate* delegate_ = nullptr;
  std::string callback_;
  std::string homework_id_, course_id_;
  int step_ = kMarking;
  bool marking_open_ = true;
  int current_question_ = 0, previous_question_ = 0, current_page_ = 0, previous_page_ = 0, current_picture_ = 0;
  bool picture_shown_ = false, going_back_ = false, closing_ = false, submitting_ = false, pen_used_ = false,
       eraser_used_ = false;
  int tool_ = kToolMouse;
  int pen_colour_ = 1, mouse_colour_ = 2;
  int subject_ = 1;
  PenStrokePoint last_;  // the pen's or the mouse's
  InkCommand stroke_;
  int strokes_drawn_ = 0;
  int question_picture_width_ = 0, question_picture_height_ = 0;
  uint32_t open_tick_ = 0;
  std::vector<HomeworkQuestion> questions_;
  std::vector<HomeworkPicture> pictures_;
  DownloadTaskTable tasks_;
  std::map<std::string, int> retry_counts_;
  httpclient::FileDownloader downloader_{this};
  std::wstring last_tip_;

  SuperClassView* writing_area_ = nullptr;
  SuperClassView* closed_area_ = nullptr;  // closed by the analysis page
  ui_toast_wnd* tip_toast_ = nullptr;
  ui_toast_wnd* loading_toast_ = nullptr;
  WebView* web_view_ = nullptr;  // the pages' view (the question area's)
  SetSizecolorWnd* colour_popup_ = nullptr;
  ui_pen_repair* pen_repair_ = nullptr;  // while it runs
  ui_view_picture* question_viewer_ = nullptr;
  ui_view_picture* answer_viewer_ = nullptr;
  std::vector<std::string> viewer_copies_;  // removed with the window

  DuiLib::CControlUI* operatorstep_ = nullptr;
  DuiLib::CControlUI* btn_min_ = nullptr;
  DuiLib::CControlUI* btn_max_ = nullptr;
  DuiLib::CControlUI* btn_restore_ = nullptr;
  DuiLib::CControlUI* btn_close_ = nullptr;
  DuiLib::CControlUI* btn_send_report_ = nullptr;
  DuiLib::COptionUI* btn_all_ = nullptr;
  DuiLib::COptionUI* btn_half_ = nullptr;
  DuiLib::COptionUI* btn_error_ = nullptr;
  DuiLib::CControlUI* btn_pre_ = nullptr;
  DuiLib::CControlUI* btn_next_ = nullptr;
  DuiLib::COptionUI* opt_pen_ = nullptr;
  DuiLib::COptionUI* btn_eraser_ = nullptr;
  DuiLib::COptionUI* opt_mouse_ = nullptr;
  DuiLib::CControlUI* screen_area_ = nullptr;
  DuiLib::CControlUI* resize_bar_ = nullptr;
  DuiLib::CControlUI* btn_pic_pre_ = nullptr;
  DuiLib::CControlUI* btn_pic_next_ = nullptr;
  DuiLib::CControlUI* btn_pic_turn_ = nullptr;
  DuiLib::CLabelUI* picnum_ = nullptr;
  DuiLib::CLabelUI* question_name_index_ = nullptr;
  DuiLib::CControlUI* difficulty_ = nullptr;  // "难度:"
  DuiLib::CLabelUI* difficulty_level_ = nullptr;
  DuiLib::CControlUI* question_pic_area_ = nullptr;
  DuiLib::CControlUI* question_pic_show_ = nullptr;
  DuiLib::CControlUI* view_question_picture_ = nullptr;

  std::atomic<HWND> post_target_{nullptr};
  std::atomic<bool> close_held_{false};  // a close waits for the page's browser
  Stylor::Stylor* pen_engine_ = nullptr;
};
