// The whiteboard of picture courseware: the pages the teacher builds during
// the lesson (pictures, blank pages, copies) shown one at a time as the
// background of a writing area in which teacher and student write. Page
// pictures download in the background into the course's image folder;
// their events come back as 6025 through the classroom window. The
// student's pen strokes go to the teacher through the zone. Everything but
// the downloader's callbacks runs on the classroom window's thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SessionRecords.h"
#include "cdn_helper.h"
#include "classroom/make_courseware.h"
#include "common/DownloadRecord.h"
#include "common/zone/MessagePubliser.h"
#include "http-helper/HttpDownLoad.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/BoardDownloads.h"
#include "whiteboard/PageList.h"
#include "whiteboard/SuperClassView.h"
#include "whiteboard/WhiteBoard.h"
#include "windows/GuideWnd.h"
#include "windows/ui_test_bar.h"
#include "windows/ui_test_feedback.h"

class ui_toast_wnd2;
class ui_view_picture;
class ui_webViewWrapper;
namespace Kavmo {
class CTrack;
class IZoneFrame;
}  // namespace Kavmo

class WhiteBoardPictureImpl : public WhiteBoard,
                              public HttpDownloadNotify,
                              public ui_test_bar::ui_test_bar_callback,
                              public SuperClassView::view_class_interface,
                              public ui_test_feedback::ui_test_feedback_callback,
                              public RefreshWindow::Delegate {
 public:
  // Page kinds of CoursewarePoint::kind as this board shows them.
  enum PageKind { kBlankPage = 0, kQuestionPage = 3, kExamplePage = 4, kPicturePage = 7, kQuestionPicturePage = 9 };
  // Download ids: a page's is its ppt index; from here on, pictures that
  // are no page, the upload QR code among them.
  static constexpr int kFirstOtherTask = 10000;
  static constexpr int kQrCodeTask = kUploadQrCodeTask;
  static constexpr int kRefreshWidth = 128, kRefreshHeight = 192;
  // Strokes longer than this do not count as writing time.
  static constexpr DWORD kMaxStrokeMs = 60000;

  explicit WhiteBoardPictureImpl(std::string course_id);
  // Stops the downloader and closes the windows that would call back.
  ~WhiteBoardPictureImpl() override;

  // --- WhiteBoard
  void SetTmpData(class_tmp_data* data) override { m_tmp_data = data; }
  void SetPenColor(int color) override { m_pen_color = color; }
  void SetMode(int) override {}
  void SetParentWnd(HWND parent) override;
  void SetLayout(DuiLib::CControlUI* clone, DuiLib::CControlUI* new_blank, DuiLib::CControlUI* prev_page,
                 DuiLib::CControlUI* next_page, DuiLib::CControlUI* cur_page, DuiLib::CControlUI* all_pages,
                 DuiLib::CControlUI* qa_button, DuiLib::CControlUI* file_upload, DuiLib::CControlUI* page_label,
                 DuiLib::CControlUI* page_count_label, DuiLib::CControlUI* arrow_option, DuiLib::CControlUI* eraser,
                 DuiLib::CControlUI* text_option, DuiLib::CControlUI* technical_help) override;
  void Init() override;
  void SetSpare1(int value) override { m_value = value; }
  void OnEndClass() override;
  void GotoPage(int) override {}
  void StopDownloads() override { m_downloader.StopAll(); }
  void Move(int left, int top, int right, int bottom) override;
  void SetDelegate(WhiteBoard::Delegate* delegate) override { m_delegate = delegate; }
  void RequestSync() override;
  void RestoreArrows() override;
  HWND GetHwnd() override { return m_parent_wnd; }
  SuperClassView* GetWritingArea() override { return m_writing_area; }
  void Screenshot() override;
  void PrevPage() override;
  void NextPage() override;
  void CopyPage() override;
  void NewBlankPage() override;
  void OnTeacherJoin(int uid) override;
  void OnTeacherExit(int) override {}
  void ResendPages(int uid) override;
  void SetSpare2(int value) override { m_value = value; }
  void ReportWritePages() override;
  void HandleZoneMessage(const void* record, int value) override;
  int OnDownloadEvent(int wParam, DownloadEventRecord* record) override;
  int OnPenInput(int wParam, PenPointRecord* record) override;
  void QueueInk(InkCommand* command) override;
  int RestoreInkFromZone(void* data) override;
  void ShowLastPage() override;
  void MakePdf() override;
  std::string GetTypeName() override { return "WhiteBoardPictureImpl"; }
  int HandleWindowMessage(int message, int wParam, LPARAM lParam) override;
  int OnHttpResponse(int request_id, HttpRequestResult* result) override;
  void EnableMouseDraw(bool on) override { m_mouse_draw_enabled = on; }
  void EnablePenInput(bool on) override { m_pen_input_enabled = on; }

  // --- HttpDownloadNotify, on a download worker: each only posts.
  void OnDownloadProgress(int total, int now, int task_id, std::string url, std::string local_path) override;
  void OnDownloadFailed(int code, const char* message, int task_id, std::string url,
                        std::string local_path) override;
  void OnDownloadFinished(int task_id, std::string url, std::string local_path) override;

  // --- ui_test_bar::ui_test_bar_callback
  void OnStartTest() override;
  void OnEndTest() override;
  void OnNextQuestion() override;

  // --- SuperClassView::view_class_interface
  void OnDrawArrow(float x1, float y1, float x2, float y2) override;
  void OnDrawEraser(float left, float top, float right, float bottom) override;
  void OnEraseArea(float left, float top, float right, float bottom) override;
  void OnToolReset() override;
  void OnChoice(int option) override;
  void OnViewPicture() override;
  void OnViewAnswer() override;

  // --- ui_test_feedback::ui_test_feedback_callback: the student continues.
  void OnFeedbackHidden() override;
  // --- RefreshWindow::Delegate: the page's picture is asked for again.
  void OnRefreshClick() override;

  // --- Question runs (the question bar's; nothing else starts one).
  // The run of question pages from ppt index `ppt_index`, its first
  // unanswered page shown; mode 2 from here on.
  void StartQuestionRun(int ppt_index);
  // The answers to the teacher, the server and the feedback popup.
  void EndQuestionRun(int ppt_index);
  // The same without the popup, then on to the next page that is no
  // question.
  void EndQuestionRunAndContinue(int ppt_index);
  // The right or wrong mark for a second over the writing area's foot.
  void ShowAnswerToast(bool right);

  // --- The lesson's outputs.
  // The courseware pages out of the example pages (key -> score) and the
  // lesson's ink in page pixels, at most six: the best scored that also
  // carry the most ink first. Every example key gets an entry in `ink`.
  static std::vector<std::pair<int, int>> ChooseCoursewarePages(const std::map<int, int>& example_pages,
                                                                PageInkMap* ink);
  // The writing area's ink as the page renderers take it.
  static PageInkMap PageInkOf(const WritingAreaBase::InkMap& ink);
  // The progress window's client point in its parent: centred over the
  // board left of the side column, above the parent's foot.
  static POINT PdfWindowPoint(SIZE parent, SIZE window);

  // --- Pages
  void ShowPage(int page_id);
  // Each inserts behind `page_id` and returns the new ppt index, -1 when
  // nothing was inserted.
  int InsertBlankPage(int page_id);
  int InsertCopyPage(int page_id);
  void UpdatePageLabels();

  // --- The teacher's page messages (the JSON object of each).
  void OnShowPicPage(const Json::Value& msg);       // 102
  void OnNewBlankMessage(const Json::Value& msg);   // 103, 800
  void OnCopyPageMessage(const Json::Value& msg);   // 104, 801
  void OnQaPage(const Json::Value& msg);            // 106
  void AddPicturePage(const Json::Value& msg);      // 110, 802
  void OnInitDataDone() { m_bRecvInitData = true; }  // 804
  void OnTeacherArrow(const Json::Value& msg);         // 101
  void OnTeacherEraseArea(const Json::Value& msg);     // 806
  void OnTestAnswerMessage(const Json::Value& msg);    // 105
  void OnSelectOptionMessage(const Json::Value& msg);  // 107
  // The page of the answer window: the course's template with the page's
  // texts, or a plain page of its answer.
  std::string AnswerPageHtml(const CoursewarePoint& page) const;
  // "imgtmp/view_<course>.bmp" of the user's data ("" when the course id
  // is not one plain name).
  std::string ViewPictureFile() const;

  // The course's image folder ("" when the course id names none).
  std::string ImageFolder() const;
  // The file a picture address downloads to: its plain name, or the MD5 of
  // the address when it has none or another address took that name.
  std::string LocalPathFor(const std::string& url);

  // --- Read by the classroom and tests.
  const PageList& pages() const { return m_pages; }
  // Courseware may bring question and example pages of its own.
  PageList& mutable_pages() { return m_pages; }
  int cur_page_id() const { return m_cur_page_id; }
  int mode() const { return m_mode; }
  int write_ms() const { return m_write_ms; }
  bool init_data_received() const { return m_bRecvInitData; }
  // Null until the first final failure; null again once its window is gone.
  RefreshWindow* refresh_window() const;
  ui_test_feedback* test_feedback() const;
  const std::map<int, int>& qa_tries() const { return m_qa_tries; }
  const std::string& failed_url() const { return m_failed_url; }
  bool IsDownloaded(const std::string& name) const { return m_download_record.IsDone(name); }
  const std::map<int, TestAnswer>& answers() const { return m_answers; }
  const std::vector<std::pair<int, int>>& gen_pages() const { return m_gen_pages; }
  ui_toast_wnd2* toast() const { return m_toast && IsWindow(m_toast_hwnd) ? m_toast : nullptr; }
  // Null until first opened; kept once its window is only hidden.
  ui_view_picture* picture_viewer() const {
    return m_picture_viewer && IsWindow(m_picture_viewer_hwnd) ? m_picture_viewer : nullptr;
  }
  ui_webViewWrapper* answer_view() const {
    return m_answer_view && IsWindow(m_answer_view_hwnd) ? m_answer_view : nullptr;
  }

 protected:
  // GetTickCount of the last pen down and up.
  DWORD m_pen_down_tick = 0, m_pen_up_tick = 0;

 private:
  // Adds the task and registers its address for CDN candidates.
  void StartPageDownload(const CoursewarePoint& page);
  // Adds the task again; false when the address may not be fetched.
  bool AddDownload(int task_id, const std::string& url, const std::string& local_path);
  void OnDownloadDone(const DownloadEventRecord& record);
  void OnDownloadFailure(const DownloadEventRecord& record);
  void OnPageFinallyFailed(const DownloadEventRecord& record);
  void TrackFailure(const std::string& url, const char* source);
  // The next CDN address of the task that may be fetched, "" when none.
  std::string NextCandidate(int task_id, const std::string& failed_url);
  // The page's picture is recorded and on disk.
  bool HasPicture(const CoursewarePoint& page) const;
  // The ppt index on show: 0 for a page id without one (lookups only
  // search).
  int CurrentPptIndex() const;
  void ShowButtonsFor(const CoursewarePoint& page, int ppt_index);
  void ReportEvent(const std::string& name, std::map<std::string, std::string> args = {});
  // Pen points in pen units, drawn and sent as the student's segment.
  void SendPenSegment(int status, int x, int y);
  // The student's erase rectangle on that page, to the zone.
  void SendEraser(int page, float left, float top, float right, float bottom);
  // The page on show, or null with the log line of a failed lookup.
  const CoursewarePoint* PageOnShow() const;
  // The next question of a question run; false when none was shown.
  bool ShowNextQuestion();
  // The answers so far as 105 to the teacher, with `popup` in the
  // feedback popup, and to the server.
  void ReportAnswers(int idx, int pageid, bool popup);
  void CentreFeedback();
  // The practice courseware of the lesson's end, made on the maker's
  // worker.
  void GenCourseWare();

  DuiLib::CControlUI* m_layout[8] = {};
  SuperClassView* m_writing_area = nullptr;
  DuiLib::CControlUI* m_page_label = nullptr;
  DuiLib::CControlUI* m_page_count_label = nullptr;
  bool m_mouse_draw_enabled = true;
  bool m_pen_input_enabled = true;
  PageList m_pages;
  int m_cur_page_id = 0;
  cdn_helper m_cdn;
  RefreshWindow* m_refresh_wnd = nullptr;  // frees itself with its window
  HWND m_refresh_hwnd = nullptr;
  WhiteBoard::Delegate* m_delegate = nullptr;
  int m_test_end = 0;
  int m_test_cur = 0;
  std::map<int, TestAnswer> m_answers;
  ui_test_feedback* m_test_feedback = nullptr;  // frees itself with its window
  HWND m_test_feedback_hwnd = nullptr;
  DownloadRecord m_download_record;
  HttpDownLoad m_downloader;
  std::vector<InkCommand> m_ink_queue;
  std::mutex m_ink_mutex;
  bool m_teacher_join_pending = true;
  bool m_bRecvInitData = false;
  int m_mode = 1;
  std::string m_course_id;
  int m_value = 0;
  std::wstring m_qr_path;
  class_tmp_data* m_tmp_data = nullptr;
  int m_pen_color = 0;
  DuiLib::CControlUI* m_arrow_option = nullptr;
  DuiLib::CControlUI* m_layout_extra = nullptr;
  ui_view_picture* m_picture_viewer = nullptr;  // frees itself with its window
  HWND m_picture_viewer_hwnd = nullptr;
  ui_webViewWrapper* m_answer_view = nullptr;  // frees itself with its window
  HWND m_answer_view_hwnd = nullptr;
  int m_last_pen_x = -1, m_last_pen_y = -1;
  int m_write_ms = 0;
  Kavmo::CTrack* m_track = nullptr;
  InkCommand m_ink_cmd;
  Kavmo::IZoneFrame* m_zone = nullptr;
  MessagePubliser* m_publisher = nullptr;
  // Page key -> score; filled with the example pages at the lesson's end.
  std::map<int, int> m_example_pages;
  std::vector<std::pair<int, int>> m_gen_pages;
  make_courseware m_courseware_maker;
  // First question of the run in progress.
  int m_test_begin = 0;
  std::map<int, int> m_qa_tries;
  std::string m_failed_url;
  ui_toast_wnd2* m_toast = nullptr;  // frees itself with its window
  HWND m_toast_hwnd = nullptr;
  HWND m_parent_wnd = nullptr;
  // Local file name -> the address it was given to.
  std::map<std::string, std::string> m_file_urls;
  // Files being downloaded -> the task writing them.
  std::map<std::string, int> m_fetching;
};
