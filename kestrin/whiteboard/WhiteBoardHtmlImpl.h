// The whiteboard of HTML5 courseware: the player page in a web view child
// of the classroom window, the writing area over it as a see-through
// pop-up, and a loading animation in the middle until the player is ready.
// The player's page calls come in as 3624 (each with its own text copy),
// the upload QR-code picture's download events as 6025; both are posted
// to the classroom window, which hands them back. Messages to the page go
// through the player bridge, each traced to the real-time SDK's tracker.
// The student's pen and mouse writing become ink records for the zone, kept
// per page with the teacher's and handed to the page in batches; the
// teacher's signalling messages turn into page calls, arrows and erase
// areas. Everything but the web view's and the downloader's callbacks runs
// on the classroom window's thread.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SessionRecords.h"
#include "cdn_helper.h"
#include "common/DownloadRecord.h"
#include "common/httpclient/httpclientDll.h"
#include "http-helper/HttpDownLoad.h"
#include "http-helper/HttpDownLoader.h"
#include "replay/PlayerBridge.h"
#include "web_browser/WebView.h"
#include "whiteboard/InkCommand.h"
#include "whiteboard/BoardDownloads.h"
#include "whiteboard/PageList.h"
#include "whiteboard/SuperClassView.h"
#include "whiteboard/WhiteBoard.h"

class MessagePubliser;
namespace Json {
class Value;
}
class ui_loading_toast;
namespace Kavmo {
class CTrack;
class IZoneFrame;
}  // namespace Kavmo

class WhiteBoardHtmlImpl : public WhiteBoard,
                           public WebView::Delegate,
                           public httpclientDll::HttpClientDll::Delegate,
                           public httpclient::FileDownloader2::Delegate,
                           public SuperClassView::view_class_interface,
                           public HttpDownloadNotify {
 public:
  // Page calls, by the wParam of their 3624 message.
  enum PageCall { kPlayerInit = 0, kPlayerPage = 1, kPlayerEvent = 2, kPlayerCanvas = 3, kPlayerInserted = 6 };
  // Texts of init and page calls are shorter than this.
  static constexpr size_t kMaxPageText = 1024;
  static constexpr int kQrCodeTask = kUploadQrCodeTask;
  static constexpr int kToastSize = 128;
  // Where the classroom puts the board, until Move says otherwise.
  static constexpr int kBoardLeft = 52, kBoardTop = 40;

  explicit WhiteBoardHtmlImpl(std::string course_id);
  // Stops the downloader; closes the web view's and the writing area's
  // windows when the classroom has not closed them already.
  ~WhiteBoardHtmlImpl() override;

  // --- WhiteBoard
  void SetTmpData(class_tmp_data* data) override { m_tmp_data = data; }
  void SetPenColor(int color) override { m_pen_color = color; }
  void SetMode(int mode) override;
  void SetParentWnd(HWND parent) override;
  void SetLayout(DuiLib::CControlUI* clone, DuiLib::CControlUI* new_blank, DuiLib::CControlUI* prev_page,
                 DuiLib::CControlUI* next_page, DuiLib::CControlUI* cur_page, DuiLib::CControlUI* all_pages,
                 DuiLib::CControlUI* qa_button, DuiLib::CControlUI* file_upload, DuiLib::CControlUI* page_label,
                 DuiLib::CControlUI* page_count_label, DuiLib::CControlUI* arrow_option, DuiLib::CControlUI* eraser,
                 DuiLib::CControlUI* text_option, DuiLib::CControlUI* technical_help) override;
  void Init() override;
  void SetSpare1(int value) override { m_value = value; }
  void OnEndClass() override;
  void GotoPage(int page) override;
  void StopDownloads() override {}
  void Move(int left, int top, int right, int bottom) override;
  void SetDelegate(WhiteBoard::Delegate* delegate) override { m_delegate = delegate; }
  void RequestSync() override;
  void RestoreArrows() override;
  HWND GetHwnd() override;
  SuperClassView* GetWritingArea() override { return m_writing_area; }
  void Screenshot() override;
  void PrevPage() override {}
  void NextPage() override {}
  void CopyPage() override {}
  void NewBlankPage() override {}
  void OnTeacherJoin(int uid) override;
  void OnTeacherExit(int uid) override;
  void ResendPages(int) override {}
  void SetSpare2(int value) override { m_value = value; }
  void ReportWritePages() override;
  void SetTextSize(int size) override;
  void SetTextColor(int color) override;
  void SetTextTool(bool on) override;
  void HandleZoneMessage(const void* record, int value) override;
  int OnDownloadEvent(int wParam, DownloadEventRecord* record) override;
  int OnPenInput(int wParam, PenPointRecord* record) override;
  void QueueInk(InkCommand* command) override;
  int RestoreInkFromZone(void* data) override;
  void ShowLastPage() override;
  void MakePdf() override {}
  std::string GetTypeName() override { return "WhiteBoardHtmlImpl"; }
  int HandleWindowMessage(int message, int wParam, LPARAM lParam) override;
  int OnHttpResponse(int request_id, HttpRequestResult* result) override;
  void EnableMouseDraw(bool on) override { m_mouse_draw_enabled = on; }
  void EnablePenInput(bool on) override { m_pen_input_enabled = on; }

  // --- WebView::Delegate, on the browser's thread.
  void OnSetAddress(const std::string&) override {}
  void OnSetTitle(const std::string& title) override;
  void OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) override;

  // --- SuperClassView::view_class_interface
  void OnDrawArrow(float x1, float y1, float x2, float y2) override;
  void OnDrawEraser(float left, float top, float right, float bottom) override;
  void OnEraseArea(float left, float top, float right, float bottom) override;
  void OnToolReset() override;
  void OnToolChanged() override;
  void OnInkFlushed() override;
  void OnViewChanged(bool moved) override;
  void OnMouseMessage(int msg, int wParam, int x, int y) override;
  // Key messages the host relays to the page.
  void OnKeyRelay(int message, int wParam, int lParam) override;

  // --- HttpDownloadNotify, on the download worker.
  using httpclientDll::HttpClientDll::Delegate::OnDownloadProgress;
  using httpclient::FileDownloader2::Delegate::OnDownloadProgress;
  void OnDownloadProgress(int total, int now, int task_id, std::string url, std::string local_path) override;
  void OnDownloadFailed(int code, const char* message, int task_id, std::string url,
                        std::string local_path) override;
  void OnDownloadFinished(int task_id, std::string url, std::string local_path) override;

  // --- Page bridge, also for the ink and the lesson's end.
  void SendToPage(int code, int trace_index, const std::string& trace_id, const std::string& text);
  void ReportBridgeTrace(int trace_index, const std::string& trace_id, const std::string& message,
                         const std::string& params);
  void ChangePage(int page_id, int step, int trace_index, const std::string& action, const std::string& trace_id);
  void UpdatePageLabels();
  void PlayerReady();
  // To the zone when `send`, then kept for its page; the page draws the
  // ink from its point arrays, the writing area shows the pen's marker
  // (or, when the page draws the pen too, only counts a change).
  void AddInk(const InkCommand& record, bool send);

  // The course's image folder ("" when the course id cannot name one).
  std::string ImageFolder() const;

  // --- Read by the classroom and tests.
  const PageList& pages() const { return m_pages; }
  int cur_page_id() const { return m_cur_page_id; }
  int cur_step() const { return m_cur_step; }
  int mode() const { return m_mode; }
  bool draw_locally() const { return m_draw_locally; }
  bool player_ready() const { return m_player_ready; }
  const std::string& player_url() const { return m_player_url; }
  // Null once the classroom has closed the view's window.
  WebView* web_view() const { return LiveWebView(); }
  HWND loading_toast() const { return m_toast_hwnd; }
  const std::wstring& qr_path() const { return m_qr_path; }
  const std::map<int, int>& qa_tries() const { return m_qa_tries; }
  const std::map<int, std::vector<InkCommand>>& page_ink() const { return m_page_ink; }
  // Records of the shown page's ink the page has been given.
  int sent_ink_count() const;
  bool teacher_present() const { return m_teacher_present; }
  int text_size() const { return m_text_size; }
  // Page text of the style the text tool gives the page, by the codes.
  static std::string TextStyle(int color_code, int size_code, std::string* color_value, std::string* size_value);

 private:
  // The page call of a 3624 message; the text copy is freed by the caller.
  void OnPageCall(int call, const char* text, size_t length);
  void OnPlayerInit(const std::string& text);
  void OnPlayerPage(const std::string& text);
  void OnPlayerInserted(const std::string& text);
  // The page's ink still unsent, with the restore flag or without.
  void SendPageInk(int ppt_index, int flag);
  // The point array of the page's records from `from` on.
  std::string PointArray(const std::vector<InkCommand>& records, size_t from) const;
  // The ppt index of the page on show, 0 when none is.
  int ShownPptIndex() const;
  // Pen units, or a mouse's client pixels, to paper units; false without a
  // writing area.
  bool PenToPaper(int x, int y, int* px, int* py) const;
  bool ViewToPaper(float x, float y, int* px, int* py) const;
  // A segment or hover of the student from the last point to (x, y).
  void StudentStroke(int status, int x, int y);
  // The student's erase rectangle on ppt index `page`, to the zone.
  void StudentErase(int page, float left, float top, float right, float bottom);
  void OnTeacherPageAction(const Json::Value& message);
  void SendTextStyle();
  void AddDownload(int task_id, const std::string& url, const std::string& local_path);
  // Posts a 3624 message with a copy of `text` (none for the event without
  // one): the classroom window hands it back or frees it.
  void PostPageCall(int call, const std::string& text, bool with_copy);
  WebView* LiveWebView() const;

  std::string m_course_id;
  CoursewareInfo m_courseware;
  class_tmp_data* m_tmp_data = nullptr;
  WhiteBoard::Delegate* m_delegate = nullptr;
  HWND m_parent_wnd = nullptr;
  SuperClassView* m_writing_area = nullptr;
  WebView* m_web_view = nullptr;  // frees itself with its window
  HWND m_web_view_hwnd = nullptr;
  PlayerBridge m_bridge;
  ui_loading_toast* m_loading_toast = nullptr;  // frees itself with its window
  HWND m_toast_hwnd = nullptr;
  DuiLib::CControlUI* m_layout[8] = {};
  DuiLib::CControlUI* m_page_label = nullptr;
  DuiLib::CControlUI* m_page_count_label = nullptr;
  DuiLib::CControlUI* m_arrow_option = nullptr;
  DuiLib::CControlUI* m_eraser_button = nullptr;
  DuiLib::CControlUI* m_text_option = nullptr;
  PageList m_pages;
  int m_cur_page_id = 0;
  int m_cur_step = 0;
  int m_value = 0;
  std::string m_player_url;
  bool m_draw_locally = true;
  bool m_player_ready = false;
  int m_mode = 1;
  int m_pen_color = 0;
  bool m_mouse_draw_enabled = true;
  bool m_pen_input_enabled = true;
  bool m_teacher_present = false;
  bool m_teacher_join_pending = true;
  // Per ppt index, how many of its records the page has been given.
  std::map<int, size_t> m_sent_ink;
  int m_text_color = 1;
  int m_text_size = 48;
  int m_board_left = kBoardLeft;
  int m_board_top = kBoardTop;
  InkCommand m_ink_cmd;
  int m_last_x = -1, m_last_y = -1;
  std::map<int, std::vector<InkCommand>> m_page_ink;
  std::list<InkCommand> m_ink_queue;
  std::mutex m_ink_mutex;
  MessagePubliser* m_publisher = nullptr;
  Kavmo::IZoneFrame* m_zone = nullptr;
  Kavmo::CTrack* m_track = nullptr;

  HttpDownLoad m_downloader;
  DownloadRecord m_download_record;
  cdn_helper m_cdn;
  std::map<int, int> m_qa_tries;
  std::wstring m_qr_path;
};
