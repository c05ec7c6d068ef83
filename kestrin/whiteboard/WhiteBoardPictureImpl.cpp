/*
 * Shows a course's picture pages in a writing area, following the teacher, the pen and the choice
 * questions. Page buttons, teacher messages, question runs and the retry panel lead to ShowPage,
 * which maps a page id to a picture index and starts a missing download. Download callbacks post
 * records to the parent window, and OnDownloadEvent then retries, changes address or draws.
 * SetParentWnd comes first, as it builds the windows and starts the downloader. m_mode is 2 in a
 * question run and 1 after it. Courseware, screenshots and PDFs are made from the same pages and
 * ink.
 */
#include "whiteboard/WhiteBoardPictureImpl.h"

#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "BiReporter.h"
#include "classroom/class_tmp_data.h"
#include "common/JsonRead.h"
#include "common/digest.h"
#include "common/file_name.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "whiteboard/BoardDownloads.h"
#include "common/zone/zone_message.h"
#include "whiteboard/ScreenshotName.h"
#include "whiteboard/TeacherMarks.h"
#include "whiteboard/ui_view_picture.h"
#include "windows/ui_make_pdf.h"
#include "windows/ui_toast_wnd2.h"
#include "windows/ui_webViewWrapper.h"
#include "zone/zone_wrapper_instance.h"

namespace {

constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kPopupStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
constexpr Kavmo::TrackStep kDownloadFailedStep = 802;
// Tries on one address before the next CDN candidate; the log's "5" is the
// program's fixed text.
constexpr int kTriesPerAddress = 2;

// Taken from the steady clock, so a change of the system time during a measurement cannot make the
// logged duration jump or go negative.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

bool IsWebAddress(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// The named integer fields of a teacher message; false, with a log line,
// when one is missing or not a whole number.
bool ReadInts(const char* what, const Json::Value& msg, std::initializer_list<std::pair<const char*, int*>> fields) {
  // Stops at the first bad field, by which time the fields before it have already been written.
  // Callers therefore have to leave on false and not use their variables.
  for (const auto& field : fields) {
    if (!json_read::Has(msg, field.first) || !json_read::Int(msg, field.first, field.second)) {
      LOG(ERROR) << what << " without a whole-number \"" << field.first << "\": " << WriteJsonCompact(msg, false);
      return false;
    }
  }
  return true;
}

}  // namespace

// The zone's three pointers are copied once, here, so a later change in g_zone_wrapper does not
// reach this board. They may be null, which is why their users test them.
WhiteBoardPictureImpl::WhiteBoardPictureImpl(std::string course_id) : m_course_id(std::move(course_id)) {
  m_publisher = g_zone_wrapper.publisher;
  m_zone = g_zone_wrapper.zone_frame;
  m_track = g_zone_wrapper.track;
}

WhiteBoardPictureImpl::~WhiteBoardPictureImpl() {
  // The viewer was created without a parent window, so it does not close along with the classroom
  // and has to be destroyed here.
  if (picture_viewer()) DestroyWindow(m_picture_viewer_hwnd);
  m_picture_viewer = nullptr;
  // Nothing may be posted for this board once it is gone.
  m_downloader.StopAll();
  // Windows that hold this board as their delegate go with it when the
  // classroom has not closed them already.
  for (HWND window : {m_test_feedback_hwnd, m_toast_hwnd})
    if (window && IsWindow(window)) DestroyWindow(window);
  // This object belongs to the board and does not go with its window, so it is deleted even when
  // the classroom has already destroyed the window.
  if (m_writing_area) {
    // The refresh window is its child.
    if (IsWindow(m_writing_area->GetHWND())) DestroyWindow(m_writing_area->GetHWND());
    delete m_writing_area;
  }
}

// ---------------------------------------------------------------------------
// Set-up

void WhiteBoardPictureImpl::SetParentWnd(HWND parent) {
  // The parent must be stored before Init runs, because Init creates its windows under it and
  // names it as the receiver of replies. Init makes new windows and starts the downloader on each
  // call, so the parent is to be set once.
  m_parent_wnd = parent;
  Init();
}

void WhiteBoardPictureImpl::SetLayout(DuiLib::CControlUI* clone, DuiLib::CControlUI* new_blank,
                                      DuiLib::CControlUI* prev_page, DuiLib::CControlUI* next_page,
                                      DuiLib::CControlUI* cur_page, DuiLib::CControlUI* all_pages,
                                      DuiLib::CControlUI* qa_button, DuiLib::CControlUI* file_upload,
                                      DuiLib::CControlUI* page_label, DuiLib::CControlUI* page_count_label,
                                      DuiLib::CControlUI* arrow_option, DuiLib::CControlUI* eraser,
                                      DuiLib::CControlUI*, DuiLib::CControlUI*) {
  // The last two controls of the interface are unnamed and ignored by this board; the eraser
  // button goes to m_layout_extra rather than into the array.
  m_layout[0] = clone;
  m_layout[1] = new_blank;
  m_layout[2] = prev_page;
  m_layout[3] = next_page;
  m_layout[4] = cur_page;
  m_layout[5] = all_pages;
  m_layout[6] = qa_button;
  m_layout[7] = file_upload;
  m_page_label = page_label;
  m_page_count_label = page_count_label;
  m_arrow_option = arrow_option;
  m_layout_extra = eraser;
}

void WhiteBoardPictureImpl::Init() {
  m_writing_area = new SuperClassView(0);
  // The host is set before the window exists, so that an event raised during creation already
  // finds the board.
  m_writing_area->host = this;
  if (m_writing_area->Create(m_parent_wnd, L"", kChildStyle, 0)) {
    // A timer without a callback arrives as WM_TIMER at the writing area's own window, nominally
    // 20 times a second.
    SetTimer(m_writing_area->GetHWND(), 0, 50, nullptr);
  } else {
    // The object is kept although it has no window. A non-null m_writing_area therefore does not
    // prove that there is a window, and code that needs the handle tests it with IsWindow.
    LOG(ERROR) << "the writing area's window was not made";
  }

  // Once its window exists, the toast frees itself when that window closes, and m_toast then
  // points at nothing valid. Test m_toast_hwnd with IsWindow before using the pointer, as
  // ShowAnswerToast does.
  m_toast = new ui_toast_wnd2();
  m_toast_hwnd = m_toast->Create(m_parent_wnd, L"", kPopupStyle, 0);
  if (!m_toast_hwnd) {
    // Without a window it has nothing to free itself with.
    delete m_toast;
    m_toast = nullptr;
  }
  ReportEvent("feedback_pv");
  // The feedback window keeps a pointer to this board as its delegate, so the destructor has to
  // close it before the board is gone.
  m_test_feedback = new ui_test_feedback(this);
  m_test_feedback_hwnd = m_test_feedback->Create(m_parent_wnd, L"", kPopupStyle, 0);
  if (!m_test_feedback_hwnd) {
    delete m_test_feedback;
    m_test_feedback = nullptr;
  }
  // The second argument keeps the focus where it is while the area is shown.
  if (m_writing_area->GetHWND()) m_writing_area->ShowWindow(true, false);

  const auto start = std::chrono::steady_clock::now();
  m_downloader.Start(4);
  const std::string folder = ImageFolder();
  // The list of finished downloads has to be loaded before a page is shown: HasPicture relies on
  // it, and without it files from an earlier run would be fetched again. When the course id gives
  // no folder, nothing is loaded and no picture gets a local path.
  if (!folder.empty()) m_download_record.Load(folder);
  // The reply comes back through OnHttpResponse, which may queue the QR picture as one more
  // download.
  g_http_business.req_get_upload_qrcode(g_classroom_info.roomid, m_parent_wnd);
  LOG(INFO) << "IntImageDownloader: " << MsSince(start);
}

// Takes edges, while MoveWindow wants a size: (52, 40, 852, 620) gives an area of 800 by 580 at
// (52, 40). The handle is tested because the classroom may have closed the window already.
void WhiteBoardPictureImpl::Move(int left, int top, int right, int bottom) {
  if (m_writing_area && IsWindow(m_writing_area->GetHWND()))
    MoveWindow(m_writing_area->GetHWND(), left, top, right - left, bottom - top, FALSE);
}

std::string WhiteBoardPictureImpl::ImageFolder() const { return CourseImageFolder(m_course_id); }

// Picks the file for an address so that two addresses never share one through an equal name. If
// ".../a/1.png" took "1.png", then ".../b/1.png" gets the MD5 of its whole address as its name.
// Asking again for either address gives the same path as before, since emplace leaves the first
// owner of a name in place. An empty result means there is no course folder, and AddDownload
// refuses it.
std::string WhiteBoardPictureImpl::LocalPathFor(const std::string& url) {
  const std::string folder = ImageFolder();
  if (folder.empty()) return std::string();
  std::string name = PlainFileName(url);
  auto taken = name.empty() ? m_file_urls.end() : m_file_urls.find(name);
  if (name.empty() || (taken != m_file_urls.end() && taken->second != url)) name = Md5Hex(url.data(), url.size());
  m_file_urls.emplace(name, url);
  return folder + name;
}

// The panel goes when its parent window does, so the stored pointer may be stale; the handle
// decides whether it may be used. Go through this method instead of reading m_refresh_wnd.
RefreshWindow* WhiteBoardPictureImpl::refresh_window() const {
  return m_refresh_wnd && IsWindow(m_refresh_hwnd) ? m_refresh_wnd : nullptr;
}

ui_test_feedback* WhiteBoardPictureImpl::test_feedback() const {
  return m_test_feedback && IsWindow(m_test_feedback_hwnd) ? m_test_feedback : nullptr;
}

// The arguments are taken by value so that the course id can be added; a "cid" given by the caller
// is overwritten.
void WhiteBoardPictureImpl::ReportEvent(const std::string& name, std::map<std::string, std::string> args) {
  args["cid"] = m_course_id;
  BiReporter::GetInstance().ReportWithArgs(name, args);
}

// The lParam of both messages is a heap record whose ownership passes to the board. It is freed on
// each path, by OnPenInput, by OnDownloadEvent or right here when pen input is off, so the sender
// must not touch it afterwards.
int WhiteBoardPictureImpl::HandleWindowMessage(int message, int wParam, LPARAM lParam) {
  switch (message) {
    case WM_PEN_SEGMENT: {
      auto* record = reinterpret_cast<PenPointRecord*>(lParam);
      if (m_pen_input_enabled) return OnPenInput(wParam, record);
      delete record;
      return 0;
    }
    case WM_WHITEBOARD_DOWNLOAD:
      return OnDownloadEvent(wParam, reinterpret_cast<DownloadEventRecord*>(lParam));
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Pages

int WhiteBoardPictureImpl::CurrentPptIndex() const {
  // Falls back to index 0 when the page id is not mapped, unlike PptIndexOf, which gives a
  // negative value. Use PptIndexOf where "no page" has to be told from the first page.
  const int ppt = m_pages.PptIndexOf(m_cur_page_id);
  return ppt < 0 ? 0 : ppt;
}

bool WhiteBoardPictureImpl::HasPicture(const CoursewarePoint& page) const {
  // Both the record and the file are needed. A file alone may be half written by a download that
  // was broken off, and a record alone may outlive a file that was deleted.
  return !page.local_path.empty() && m_download_record.IsDone(GetFileName(page.local_path)) &&
         FileExists(page.local_path);
}

void WhiteBoardPictureImpl::UpdatePageLabels() {
  // Page ids count from 0 and the label from 1: id 4 of 12 pages shows 5 and 12.
  if (m_page_label) m_page_label->SetText(std::to_wstring(m_cur_page_id + 1).c_str());
  if (m_page_count_label) m_page_count_label->SetText(std::to_wstring(m_pages.size()).c_str());
}

// Takes a page id, the position in the lesson, and works out the ppt index, the place of the
// picture in the list. The two drift apart once pages are inserted or copied, so they must not be
// swapped.
void WhiteBoardPictureImpl::ShowPage(int page_id) {
  const int i = m_pages.PptIndexOf(page_id);
  // An unknown id changes nothing: the page on show, the labels and the buttons stay as they were.
  if (i < 0) {
    LOG(WARNING) << "error page id:" << page_id;
    return;
  }
  if (m_writing_area) {
    std::wstring picture;
    int rotation = 0;
    CoursewarePoint* stored = m_pages.Page(i);
    if (stored) {
      const CoursewarePoint r = *stored;
      if (!r.url.empty() && !HasPicture(r)) {
        // A second download into a file still being written would spoil it.
        if (m_fetching.count(r.local_path)) {
          LOG(INFO) << "Image still downloading: " << r.local_path;
        } else {
          LOG(INFO) << "Image do not exist try re-download";
          // Counts the fetch started here as the first try and is written to the stored page,
          // since OnDownloadFailure reads it there; the copy r would lose it. With
          // kTriesPerAddress at 2, one more try follows on the same address before another one is
          // used.
          stored->tries = 1;
          StartPageDownload(*stored);
        }
      } else if (RefreshWindow* refresh = refresh_window()) {
        // This page needs no fetch, so a retry panel left over from a failed page is taken away.
        // For a page still being fetched, OnDownloadDone hides it when the picture arrives.
        refresh->ShowWindow(false, false);
      }
      picture = AnsiToWide(r.local_path);
      rotation = r.rotation;
      LOG(INFO) << "page type:" << r.kind;
      ShowButtonsFor(r, i);
    }
    m_writing_area->ResetTool();
    // Whatever is there yet: a missing file shows a white page until the
    // download draws it.
    if (stored) m_writing_area->TurnToPage(i, picture, rotation);
    else m_writing_area->SetPage(i);
  }
  // Set even without a writing area, so the page number and the labels follow the lesson in any
  // case.
  m_cur_page_id = page_id;
  UpdatePageLabels();
}

// A question page has three states. In a run (m_mode 2) the buttons are shown and can be pressed;
// outside a run an answered question shows them locked and marked; an unanswered one hides them.
// m_mode therefore has to be set before ShowPage, which calls this.
void WhiteBoardPictureImpl::ShowButtonsFor(const CoursewarePoint& page, int ppt_index) {
  SuperClassView* area = m_writing_area;
  if (page.kind == kQuestionPage) {
    int chosen = 0;
    if (m_mode == 2) {
      area->ShowAnswerButtons(true);
      area->EnableAnswerButtons(true);
    } else if (m_tmp_data && m_tmp_data->GetStudentAnswer(ppt_index, chosen)) {
      area->ShowAnswerButtons(true);
      area->EnableAnswerButtons(false);
      area->ResetAnswerButtons();
      // Wrong first: a right answer ends up marked right.
      area->MarkAnswerWrong(chosen);
      area->MarkAnswerCorrect(page.answer_index);
    } else {
      area->ResetAnswerButtons();
      area->ShowAnswerButtons(false);
    }
  } else {
    area->ShowAnswerButtons(false);
  }
  const bool picture_button = page.kind == kQuestionPage || page.kind == kExamplePage || page.kind == kPicturePage;
  area->ShowPictureButton(picture_button);
  // An example page shows both this control and the picture button, while a question or picture
  // page shows the button without it.
  if (DuiLib::CControlUI* spacer = area->m_PaintManager.FindControl(L"ctrl4Right"))
    spacer->SetVisible(page.kind != kQuestionPage && page.kind != kPicturePage);
  area->AddChange();
}

int WhiteBoardPictureImpl::InsertBlankPage(int page_id) {
  // The new page comes after page_id, which is why NewBlankPage passes -1 for an empty board and
  // steps one id on otherwise. A negative result means nothing was inserted, and the writing area
  // is then not told.
  const int ppt = m_pages.InsertBlank(page_id);
  if (ppt >= 0 && m_writing_area) m_writing_area->AddPage(ppt);
  return ppt;
}

int WhiteBoardPictureImpl::InsertCopyPage(int page_id) { return m_pages.InsertCopy(page_id); }

void WhiteBoardPictureImpl::PrevPage() {
  // The target is tested before the id is changed, so m_cur_page_id keeps naming an existing page.
  // On the first page nothing happens.
  if (m_cur_page_id <= 0 || m_pages.PptIndexOf(m_cur_page_id - 1) < 0) return;
  --m_cur_page_id;
  ShowPage(m_cur_page_id);
}

void WhiteBoardPictureImpl::NextPage() {
  if (m_pages.PptIndexOf(m_cur_page_id + 1) < 0) return;
  ++m_cur_page_id;
  ShowPage(m_cur_page_id);
}

void WhiteBoardPictureImpl::CopyPage() {
  // Reported before the copy is tried, so a click counts even when no page could be copied.
  ReportEvent("copy_click");
  if (InsertCopyPage(m_cur_page_id) < 0) return;
  ++m_cur_page_id;
  ShowPage(m_cur_page_id);
}

void WhiteBoardPictureImpl::NewBlankPage() {
  ReportEvent("create_click");
  if (m_pages.size() == 0) {
    // The first page of an empty board goes in front.
    if (InsertBlankPage(-1) >= 0) ShowPage(0);
    return;
  }
  if (InsertBlankPage(m_cur_page_id) < 0) return;
  ++m_cur_page_id;
  ShowPage(m_cur_page_id);
}

void WhiteBoardPictureImpl::RequestSync() {
  // The page the cached class state names, then the tools.
  auto start = std::chrono::steady_clock::now();
  int page_id = m_tmp_data ? m_tmp_data->GetClassState().pageid : 0;
  // A cached id outside the list falls back to the first page: with 12 pages both -1 and 12 become
  // 0.
  if (page_id < 0 || page_id >= m_pages.size()) page_id = 0;
  ShowPage(page_id);
  LOG(INFO) << "step3_init_ppt: " << MsSince(start);
  start = std::chrono::steady_clock::now();
  if (m_writing_area) {
    // A freshly synchronised board starts with the arrow allowed and the eraser off.
    m_writing_area->set_enable_draw_arrow(true);
    m_writing_area->set_enable_eraser(false);
  }
  LOG(INFO) << "step5_init_ppt: " << MsSince(start);
}

void WhiteBoardPictureImpl::RestoreArrows() { teacher_marks::RestoreArrows(m_tmp_data, m_writing_area); }

// ---------------------------------------------------------------------------
// The teacher's page messages

void WhiteBoardPictureImpl::OnShowPicPage(const Json::Value& msg) {
  // All four numbers must be present or the message is dropped, yet only pageid chooses the page.
  // The picture and its rotation come from the board's own list, and a different page count is
  // logged but does not stop the page from being shown.
  int idx = 0, pageid = 0, rot = 0, page_count = 0;
  std::string url;
  if (!ReadInts("show page", msg, {{"idx", &idx}, {"pageid", &pageid}, {"rot", &rot}, {"page_count", &page_count}}))
    return;
  json_read::Text(msg, "url", &url);
  LOG(INFO) << "recv msg show ppt: idx" << idx << ", pageid=" << pageid << "， url=" << url << ", all=" << page_count;
  if (m_pages.size() != page_count) {
    const std::string line(40, '!');
    LOG(WARNING) << line;
    LOG(WARNING) << "count=" << page_count << "ppt.size=" << m_pages.size();
    LOG(WARNING) << line;
  }
  ShowPage(pageid);
}

void WhiteBoardPictureImpl::OnNewBlankMessage(const Json::Value& msg) {
  int idx = 0, pageid = 0;
  if (!ReadInts("new blank page", msg, {{"idx", &idx}, {"pageid", &pageid}})) return;
  InsertBlankPage(pageid);
  LOG(INFO) << "recv msg new blank: idx=" << idx << ", pageid=" << pageid << ", cur_pageid=" << m_cur_page_id;
  ShowPage(pageid);
}

void WhiteBoardPictureImpl::OnCopyPageMessage(const Json::Value& msg) {
  int idx = 0, pageid = 0;
  // Both numbers are required, although idx is just logged; the page to copy and to show is found
  // by pageid.
  if (!ReadInts("copy page", msg, {{"idx", &idx}, {"pageid", &pageid}})) return;
  LOG(INFO) << "recv msg new blank: idx=" << idx << ", pageid=" << pageid << ", cur_pageid=" << m_cur_page_id;
  InsertCopyPage(pageid);
  ShowPage(pageid);
}

void WhiteBoardPictureImpl::OnQaPage(const Json::Value& msg) {
  int idx = 0, pageid = 0;
  if (!ReadInts("question page", msg, {{"idx", &idx}, {"pageid", &pageid}})) return;
  // Has to come before ShowPage, which may mark the answer given earlier on this page; a reset
  // afterwards would wipe that mark.
  if (m_writing_area) m_writing_area->ResetAnswerButtons();
  ShowPage(pageid);
}

// Inserts a picture page and starts its download without turning to it. The "url" field must be
// there but may be empty: the page then has no local file and nothing is fetched.
void WhiteBoardPictureImpl::AddPicturePage(const Json::Value& msg) {
  int idx = 0, pageid = 0, rot = 0, sub_type = 0;
  std::string url;
  if (!json_read::Has(msg, "url") || !json_read::Text(msg, "url", &url)) {
    LOG(ERROR) << "picture page without its address: " << WriteJsonCompact(msg, false);
    return;
  }
  if (!ReadInts("picture page", msg, {{"idx", &idx}, {"pageid", &pageid}, {"rot", &rot}, {"sub_type", &sub_type}}))
    return;
  const int mapped = m_pages.PptIndexOf(pageid);
  // A different index is only logged; the page goes where InsertPicture puts it, and the index it
  // returns is used from here on.
  if ((mapped < 0 ? 0 : mapped) != idx)
    LOG(WARNING) << "m_pageid2pptIndex[page.pageid] != page.index" << (mapped < 0 ? 0 : mapped) << ":" << idx;
  const int ppt = m_pages.InsertPicture(url, pageid);
  LOG(INFO) << "add picture:" << url << ",idx=" << ppt;
  if (ppt < 0) return;
  CoursewarePoint* page = m_pages.Page(ppt);
  page->local_path = url.empty() ? std::string() : LocalPathFor(url);
  page->rotation = static_cast<int16_t>(rot);
  page->kind = sub_type == 1 ? kQuestionPicturePage : kPicturePage;
  // Skipped when the file is already there, for instance when the same address was fetched in an
  // earlier run and LocalPathFor gives the same name again.
  if (!url.empty() && !HasPicture(*page)) StartPageDownload(*page);
}

// ---------------------------------------------------------------------------
// Downloads

bool WhiteBoardPictureImpl::AddDownload(int task_id, const std::string& url, const std::string& local_path) {
  // Teachers' and the service's addresses are fetched over the web only.
  if (!IsWebAddress(url) || local_path.empty()) {
    LOG(ERROR) << "picture not fetched: " << url;
    return false;
  }
  // Keyed by file, not by task, because what must not happen twice at once is writing to the same
  // file. ShowPage looks here before it starts a fetch.
  m_fetching[local_path] = task_id;
  return m_downloader.AddTask(this, task_id, true, url, local_path);
}

// The page's index serves as its task id, so that later events lead back to the page. The CDN
// helper gets the address under the same id, which NextCandidate uses when this address fails.
void WhiteBoardPictureImpl::StartPageDownload(const CoursewarePoint& page) {
  if (page.url.empty()) return;
  AddDownload(page.index, page.url, page.local_path);
  m_cdn.AddResource(page.index, page.url);
}

// Takes ownership of the record. wParam 0 is a finished and 1 a failed download; other values,
// such as the progress event's 2, only have their record freed.
int WhiteBoardPictureImpl::OnDownloadEvent(int wParam, DownloadEventRecord* record) {
  if (!record) return 0;
  if (wParam == 0 || wParam == 1) {
    auto fetching = m_fetching.find(record->local_path);
    // The mark is removed before the handlers run, because OnDownloadFailure may start the next
    // try for the same file and task, and clearing afterwards would delete that new mark. The task
    // id is compared so that a late event of one task does not unmark a fetch another task has
    // since begun.
    if (fetching != m_fetching.end() && fetching->second == record->task_id) m_fetching.erase(fetching);
  }
  if (wParam == 0) {
    OnDownloadDone(*record);
  } else if (wParam == 1) {
    OnDownloadFailure(*record);
  }
  delete record;
  return 0;
}

void WhiteBoardPictureImpl::OnDownloadDone(const DownloadEventRecord& record) {
  const int id = record.task_id;
  // Ids below the page count are pages and ids from kFirstOtherTask on are other pictures.
  // Anything in between belongs to nothing here and is not recorded as done.
  const bool page = id >= 0 && id < m_pages.size();
  if (!page && id < kFirstOtherTask) {
    LOG(INFO) << "download event of no picture of ours: " << id;
    return;
  }
  // The name the file was given, which a CDN address may not carry.
  m_download_record.MarkDone(GetFileName(record.local_path));
  if (page) {
    // The page on show, or a copy on show that shares its file.
    const CoursewarePoint* p = m_pages.Page(m_pages.PptIndexOf(m_cur_page_id));
    if (p && p->local_path == record.local_path && m_writing_area) {
      // Draws the picture into the page on show without turning to it again, so the tool in use
      // and the buttons stay as they are.
      m_writing_area->LoadPicture(AnsiToWide(p->local_path), p->rotation);
      if (RefreshWindow* refresh = refresh_window()) refresh->ShowWindow(false, false);
    }
  } else if (id == kQrCodeTask) {
    ShowPage(m_cur_page_id);
  }
}

// For a page the count starts at 1. The first failure raises it to 2 and fetches again; the second
// finds 2 and moves to the next CDN address with the count back at 1. Each address thus gets two
// fetches, and when NextCandidate has no more, the page is given up and the retry panel may
// appear.
void WhiteBoardPictureImpl::OnDownloadFailure(const DownloadEventRecord& record) {
  const int id = record.task_id;
  LOG(INFO) << "download error index: " << id << "ppt size is: " << m_pages.size();
  if (CoursewarePoint* page = m_pages.Page(id)) {
    if (page->tries < kTriesPerAddress) {
      LOG(INFO) << "download normal image: " << record.url << " times : " << page->tries;
      ++page->tries;
      AddDownload(id, record.url, record.local_path);
      return;
    }
    LOG(WARNING) << "download picture:" << id << ", " << record.url << " had try 5 times";
    const std::string next = NextCandidate(id, record.url);
    if (!next.empty()) {
      // The page keeps the new address for later fetches and for the messages that carry it, while
      // the local path stays the same. The file is thus still found under the name it got from the
      // first address.
      page->url = next;
      page->tries = 1;
      AddDownload(id, next, record.local_path);
      return;
    }
    OnPageFinallyFailed(record);
  } else if (id >= kFirstOtherTask) {
    // An id without a count is entered here as 0 and so gets one fetch more on its first address
    // than one that starts at 1. After a change of address the count is set to 1, as for pages.
    int& tries = m_qa_tries[id];
    LOG(INFO) << "dwonload qa image: " << record.url << " times : " << tries;
    if (tries < kTriesPerAddress) {
      ++tries;
      AddDownload(id, record.url, record.local_path);
      return;
    }
    LOG(WARNING) << "download picture:" << id << ", " << record.url << " had try 5 times";
    const std::string next = NextCandidate(id, record.url);
    if (!next.empty()) {
      LOG(INFO) << "try new url:" << next;
      tries = 1;
      AddDownload(id, next, record.local_path);
      return;
    }
    TrackFailure(record.url, "QA");
  } else {
    LOG(INFO) << "download event of no picture of ours: " << id;
  }
}

std::string WhiteBoardPictureImpl::NextCandidate(int task_id, const std::string& failed_url) {
  // An empty result means that the candidates are used up, and the caller then gives up.
  std::string next = m_cdn.NextCandidateUrl(task_id, failed_url);
  // A candidate that may not be fetched counts as tried.
  while (!next.empty() && !IsWebAddress(next)) next = m_cdn.NextCandidateUrl(task_id, next);
  return next;
}

// Called once no candidate is left, which is why the new address is reported empty. The source is
// "PPT" for pages and "QA" for other pictures.
void WhiteBoardPictureImpl::TrackFailure(const std::string& url, const char* source) {
  Json::Value failure(Json::objectValue);
  failure["failed_image_url"] = url;
  failure["new_image_url"] = "";
  failure["image_source"] = source;
  if (m_track) m_track->TrackOrderState(kDownloadFailedStep, 1, 0, WriteJsonCompact(failure, false).c_str());
}

// Makes the retry panel at the first final failure and uses it again later, as long as its window
// lives. It is created hidden, because the failed page may not be the one on show.
void WhiteBoardPictureImpl::OnPageFinallyFailed(const DownloadEventRecord& record) {
  TrackFailure(record.url, "PPT");
  if (!refresh_window() && m_writing_area && IsWindow(m_writing_area->GetHWND())) {
    m_refresh_wnd = new RefreshWindow();
    m_refresh_hwnd = m_refresh_wnd->Create(m_writing_area->GetHWND(), L"", WS_CHILD | WS_VISIBLE | kChildStyle, 0);
    if (m_refresh_hwnd) {
      m_refresh_wnd->delegate_ = this;
      m_refresh_wnd->ShowWindow(false, false);
      LOG(INFO) << "课件下载失败";
    } else {
      delete m_refresh_wnd;
      m_refresh_wnd = nullptr;
    }
  }
  RefreshWindow* refresh = refresh_window();
  // The task id is the failed page's index, so the panel comes up only when that page is on show.
  // For another page the failure is just reported, and turning to it later starts a new fetch.
  if (refresh && m_pages.PptIndexOf(m_cur_page_id) == record.task_id) {
    LOG(INFO) << "显示刷新";
    refresh->ShowWindow(true, false);
    if (IsWindowVisible(m_refresh_hwnd)) {
      RECT area{};
      GetWindowRect(m_writing_area->GetHWND(), &area);
      // The panel is a child window, so its place is relative to the writing area: the window
      // rectangle gives the size, and its left and top edges are not added. CentreFeedback does
      // add them, since it moves a pop-up in screen coordinates.
      MoveWindow(m_refresh_hwnd, (area.right - area.left - kRefreshWidth) / 2,
                 (area.bottom - area.top - kRefreshHeight) / 2, kRefreshWidth, kRefreshHeight, FALSE);
    }
  }
  // Kept for OnRefreshClick, which reports the address when the student tries again.
  m_failed_url = record.url;
  ReportEvent("courseware_loading_fail", {{"cw_id", std::to_string(g_classroom_info.courseware.cw_id)},
                                          {"pageIndex", std::to_string(m_cur_page_id)},
                                          {"url", record.url}});
}

// The downloader's callbacks do not touch the board's state. They post a record to the parent
// window, and the work is done when HandleWindowMessage gets it back.
void WhiteBoardPictureImpl::OnDownloadProgress(int, int, int task_id, std::string url, std::string local_path) {
  PostDownloadEvent(m_parent_wnd, 2, task_id, std::move(url), std::move(local_path));
}

void WhiteBoardPictureImpl::OnDownloadFailed(int, const char* message, int task_id, std::string url,
                                             std::string local_path) {
  // Logged before the post, because std::move hands the two strings away. A null message is
  // replaced, since streaming a null char pointer is not allowed.
  LOG(WARNING) << "dowload picture err, notify_error:" << task_id << ", err:" << (message ? message : "")
               << ", url=" << url << ", local=" << local_path;
  PostDownloadEvent(m_parent_wnd, 1, task_id, std::move(url), std::move(local_path));
}

void WhiteBoardPictureImpl::OnDownloadFinished(int task_id, std::string url, std::string local_path) {
  PostDownloadEvent(m_parent_wnd, 0, task_id, std::move(url), std::move(local_path));
  LOG(INFO) << "download success:" << task_id;
}

// ---------------------------------------------------------------------------
// Pen input

int WhiteBoardPictureImpl::OnPenInput(int, PenPointRecord* record) {
  if (!record) return 0;
  switch (record->kind) {
    case PenPointRecord::kDown:
      // Also drops the start point that hovering has left behind; otherwise the first move of a
      // new stroke would draw a line from there.
      m_last_pen_x = m_last_pen_y = -1;
      m_pen_down_tick = GetTickCount();
      break;
    case PenPointRecord::kUp: {
      m_last_pen_x = m_last_pen_y = -1;
      m_pen_up_tick = GetTickCount();
      // Unsigned subtraction stays right when the tick counter wraps: down at 0xFFFFFFF0 and up at
      // 0x10 gives 32 ms. A stroke longer than kMaxStrokeMs adds nothing to the writing time, not
      // even the limit itself.
      const DWORD stroke = m_pen_up_tick - m_pen_down_tick;
      if (stroke <= kMaxStrokeMs) m_write_ms += static_cast<int>(stroke);
      break;
    }
    case PenPointRecord::kMove:
      if (m_last_pen_x != -1 || m_last_pen_y != -1) SendPenSegment(InkCommand::kLine, record->x, record->y);
      m_last_pen_x = record->x;
      m_last_pen_y = record->y;
      break;
    case PenPointRecord::kHover:
      if (m_last_pen_x != -1 || m_last_pen_y != -1) {
        // The air moves all start where the pen left the paper.
        SendPenSegment(InkCommand::kHover, record->x, record->y);
      } else {
        m_last_pen_x = record->x;
        m_last_pen_y = record->y;
      }
      break;
    default:
      break;
  }
  delete record;
  return 0;
}

// Needs a last point, which OnPenInput checks first: the casts to 16 bits would turn a -1 into
// 65535. The segment is drawn at once, so the student sees it without waiting for the zone.
void WhiteBoardPictureImpl::SendPenSegment(int status, int x, int y) {
  m_ink_cmd = InkCommand::Make(CurrentPptIndex(), status, InkCommand::kStudent, m_pen_color,
                               static_cast<uint16_t>(m_last_pen_x), static_cast<uint16_t>(m_last_pen_y),
                               static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  if (m_writing_area) m_writing_area->DrawInkCommand(m_ink_cmd);
  if (m_zone) m_zone->SendData(&m_ink_cmd);
}

// ---------------------------------------------------------------------------
// Classroom messages

void WhiteBoardPictureImpl::HandleZoneMessage(const void* record, int) {
  LOG(INFO) << "handler message in ui - routine----";
  if (!record) return;
  const std::string text = ZoneMessageText(record);
  LOG(WARNING) << text;
  Json::Value msg;
  int type = 0;
  // The text has to be a JSON object, since the handlers look up named fields, which jsoncpp does
  // not allow on an array or a plain value.
  if (!json_read::Parse(text, &msg) || !msg.isObject()) {
    LOG(ERROR) << "parse cmd error," << text;
    return;
  }
  if (!json_read::Int(msg, "MsgType", &type)) {
    LOG(ERROR) << "classroom message without a whole-number MsgType: " << text;
    return;
  }
  // Several codes share a handler: 103 with 800, and 104 with 801. A picture page comes as 110 or
  // 802, but 110 is accepted only once m_bRecvInitData is set, while 802 is taken at any time.
  // Unknown codes are ignored.
  switch (type) {
    case 101:
      OnTeacherArrow(msg);
      break;
    case 102:
      OnShowPicPage(msg);
      break;
    case 103:
    case 800:
      OnNewBlankMessage(msg);
      break;
    case 104:
    case 801:
      OnCopyPageMessage(msg);
      break;
    case 105:
      OnTestAnswerMessage(msg);
      break;
    case 106:
      OnQaPage(msg);
      break;
    case 107:
      OnSelectOptionMessage(msg);
      break;
    case 110:
      if (m_bRecvInitData) {
        AddPicturePage(msg);
      } else {
        LOG(ERROR) << "未收到init结束的消息，！m_bRecvInitData";
      }
      break;
    case 802:
      AddPicturePage(msg);
      break;
    case 804:
      OnInitDataDone();
      break;
    case 806:
      OnTeacherEraseArea(msg);
      break;
    case 111: {
      int pen_state = 0;
      json_read::Int(msg, "pen_state", &pen_state);
      break;
    }
    default:
      break;
  }
}


void WhiteBoardPictureImpl::OnTeacherArrow(const Json::Value& msg) {
  teacher_marks::TakeArrow(msg, m_writing_area, m_tmp_data);
}

void WhiteBoardPictureImpl::OnTeacherEraseArea(const Json::Value& msg) {
  teacher_marks::TakeEraseArea(msg, m_writing_area);
}

// Takes ownership of the command and releases it with free, so it has to come from malloc, not
// from new. The record itself is copied into the queue first.
void WhiteBoardPictureImpl::QueueInk(InkCommand* command) {
  if (!command) return;
  {
    // Held while the queue is drawn and sent, so records keep their order. The mutex is not
    // recursive: nothing called from this loop may come back into QueueInk on the same thread.
    std::lock_guard<std::mutex> lock(m_ink_mutex);
    m_ink_queue.push_back(*command);
    while (!m_ink_queue.empty()) {
      InkCommand c = m_ink_queue.front();
      m_ink_queue.erase(m_ink_queue.begin());
      // Without a writing area there is nothing to draw on or erase.
      if (!m_writing_area) continue;
      m_writing_area->DrawInkCommand(c);
      if (c.penStatus() == InkCommand::kErase) {
        // The teacher's erase takes the student's ink too: the student's
        // own erase of the same rectangle, on the record's page.
        SendEraser(c.pageNum, c.x1, c.y1, c.x2, c.y2);
        c.set_role(InkCommand::kStudent);
        m_writing_area->DrawInkCommand(c);
      }
    }
  }
  std::free(command);
}

int WhiteBoardPictureImpl::RestoreInkFromZone(void*) {
  const void* block = nullptr;
  int count = 0;
  // FetchData reports success with 0. The method returns 0 either way, so the caller cannot tell
  // restored ink from none.
  if (!m_zone || m_zone->FetchData(&block, &count) != 0 || !block) return 0;
  if (m_writing_area) m_writing_area->DrawInkBatch(static_cast<const InkCommand*>(block), count);
  return 0;
}

void WhiteBoardPictureImpl::OnTeacherJoin(int uid) {
  // Reacts to this classroom's teacher only, and once: the flag is cleared after the first join,
  // so a repeated join event sends no second request.
  if (uid != g_classroom_info.tid || !m_teacher_join_pending) return;
  if (m_publisher) m_publisher->send_sync_request(g_user_info.uid, uid);
  m_teacher_join_pending = false;
}

// Brings one peer up to date from the cached class state. The inserted pages go first and the
// answers next; the page on show comes last, because the peer can turn to it only when it has the
// pages. Without cached state just the page on show is sent.
void WhiteBoardPictureImpl::ResendPages(int uid) {
  if (!m_publisher) return;
  if (m_tmp_data) {
    for (const TmpPageInfo& page : m_tmp_data->GetPageInfos()) {
      if (page.type == "copy") {
        m_publisher->send_copy_page(uid, page.index, page.pageid, page.rot, page.url);
      } else if (page.type == "blank") {
        m_publisher->send_new_blank(uid, page.index, page.pageid);
      } else if (page.type == "qa") {
        m_publisher->send_test_page(uid, page.index, page.pageid, page.rot, 0, 0, page.url);
      }
    }
    for (const TmpStudentAnswer& answer : m_tmp_data->GetStudentAnswers())
      m_publisher->send_option_state(uid, answer.index, answer.pageid, answer.st_answer, answer.pure_answer);
  }
  // No page on show yet: nothing to show the peer.
  const int idx = CurrentPptIndex();
  const CoursewarePoint* page = m_pages.Page(idx);
  if (!page) return;
  // During a question run the page goes out as a question page, so the peer shows it in that
  // state.
  if (m_mode == 2) {
    m_publisher->send_qa_page(uid, idx, m_cur_page_id, page->url);
  } else {
    // Pages keep no alignment of their own: the default one.
    m_publisher->send_pic_page(uid, idx, m_cur_page_id, page->rotation, 0, m_pages.size(), page->url);
  }
}

// ---------------------------------------------------------------------------
// Choice questions

void WhiteBoardPictureImpl::CentreFeedback() {
  // Centres the pop-up over the writing area in screen coordinates. With an area of 800 by 580 at
  // (52, 40) and a window of 400 by 300, it goes to (252, 180).
  ui_test_feedback* feedback = test_feedback();
  if (!feedback || !IsWindowVisible(m_test_feedback_hwnd) || !m_writing_area) return;
  RECT area{}, client{};
  GetWindowRect(m_writing_area->GetHWND(), &area);
  GetClientRect(m_test_feedback_hwnd, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  MoveWindow(m_test_feedback_hwnd, area.left + (area.right - area.left - w) / 2,
             area.top + (area.bottom - area.top - h) / 2, w, h, TRUE);
}

void WhiteBoardPictureImpl::OnTestAnswerMessage(const Json::Value& msg) {
  int idx = 0, pageid = 0;
  bool state = false;
  if (!ReadInts("question state", msg, {{"idx", &idx}, {"pageid", &pageid}})) return;
  if (!json_read::Bool(msg, "state", &state)) {
    LOG(ERROR) << "question state with a mistyped state: " << WriteJsonCompact(msg, false);
    return;
  }
  if (state) {
    // Set before ShowPage, which reads it to decide whether the answer buttons can be pressed.
    m_mode = 2;
    ShowPage(pageid);
    return;
  }
  // Results: a result that is no array, or an element without a true
  // "right", counts as wrong.
  const Json::Value& result = msg["result"];
  bool right[3] = {false, false, false};
  // At most three results are read, but the full number is passed to the window. m_mode stays as
  // it is here; OnFeedbackHidden puts it back to 1.
  const int n = result.isArray() ? static_cast<int>(result.size()) : 0;
  for (int i = 0; i < 3 && i < n; ++i) {
    if (result[i].isObject()) json_read::Bool(result[i], "right", &right[i]);
  }
  if (ui_test_feedback* feedback = test_feedback()) {
    feedback->update_state(right[0], right[1], right[2], n);
    CentreFeedback();
  }
  if (m_writing_area) m_writing_area->ShowAnswerButtons(false);
}

// Takes an answer only when the message fits the page on show in both id and index; a late message
// for an earlier page is dropped. The answer is stored, the toast shown and the next open question
// opened. The report goes out when none is left.
void WhiteBoardPictureImpl::OnSelectOptionMessage(const Json::Value& msg) {
  int idx = 0, pageid = 0, sel_opt = 0;
  if (!ReadInts("selected option", msg, {{"idx", &idx}, {"pageid", &pageid}, {"sel_opt", &sel_opt}})) return;
  if (pageid != m_cur_page_id) {
    LOG(WARNING) << "pageid != m_cur_page_id";
    return;
  }
  // Page 0 is the overview page, never a question.
  if (idx <= 0 || idx >= m_pages.size()) {
    LOG(WARNING) << "index:" << idx << ", all=" << m_pages.size();
    return;
  }
  const int mapped = m_pages.PptIndexOf(pageid);
  if ((mapped < 0 ? 0 : mapped) != idx) {
    LOG(WARNING) << "index=" << idx << ", pageid=" << pageid << ", m_pageid2pptIndex[pageid]=" << mapped;
    return;
  }
  const int right = m_pages.Page(idx)->answer_index;
  // The cached answer is what ShowButtonsFor and the search for the next question read later;
  // m_answers collects the same answer for the report of this run.
  if (m_tmp_data) m_tmp_data->WriteStudentAnswer(idx, pageid, right, sel_opt);
  m_answers[idx] = TestAnswer{idx, sel_opt, right};
  if (m_writing_area) m_writing_area->ResetAnswerButtons();
  ShowAnswerToast(sel_opt == right);
  if (ShowNextQuestion()) return;
  ReportAnswers(idx, pageid, true);
}

// Searches from the page after m_test_cur to the end of the run, passing over copied pages and
// answered ones. In a run from 3 to 6 with m_test_cur at 3, page 4 copied and page 5 answered, it
// opens page 6. False means no question could be opened, and the callers then end the run.
bool WhiteBoardPictureImpl::ShowNextQuestion() {
  int stored = 0;
  for (int i = m_test_cur + 1; i <= m_test_end; ++i) {
    const CoursewarePoint* page = m_pages.Page(i);
    if (page && page->copied) continue;
    if (m_tmp_data && m_tmp_data->GetStudentAnswer(i, stored)) continue;
    const int page_id = m_pages.PageIdOf(i);
    if (page_id < 0) return false;
    m_test_cur = i;
    ShowPage(page_id);
    return true;
  }
  return false;
}

// Sends the run's answers to the teacher's side and to the web service. With popup false the
// student sees no result window, which EndQuestionRunAndContinue uses to go straight on.
void WhiteBoardPictureImpl::ReportAnswers(int idx, int pageid, bool popup) {
  std::vector<StudentTestAnswer> entries;
  std::vector<TestAnswer> answers;
  int point_id = 0;
  for (const auto& entry : m_answers) {
    const TestAnswer& a = entry.second;
    const CoursewarePoint* page = m_pages.Page(a.idx);
    StudentTestAnswer report;
    report.q_id = page ? static_cast<int>(page->test_id) : 0;
    // The letter the student chose; right or not is told apart.
    report.student_answer = std::string(1, SuperClassView::OptionLetter(a.st_answer));
    report.is_correct = a.st_answer == a.pure_answer;
    entries.push_back(report);
    answers.push_back(a);
    // Overwritten in each round, so the report names the point of the last answer in the list, or
    // 0 when that page is gone.
    point_id = page ? page->point_id : 0;
  }
  const CoursewarePoint* page = m_pages.Page(idx);
  if (m_publisher) m_publisher->send_test_answer(idx, pageid, answers, page ? page->url : std::string());
  if (popup) {
    if (ui_test_feedback* feedback = test_feedback()) {
      bool f[3] = {false, false, false};
      // The window shows three results at most, while the number of answers is passed along in
      // full.
      for (size_t i = 0; i < 3 && i < entries.size(); ++i) f[i] = entries[i].is_correct;
      feedback->update_state(f[0], f[1], f[2], static_cast<int>(m_answers.size()));
      CentreFeedback();
    }
  }
  // A run without answers names no point.
  if (!g_http_business.req_report_student_test(m_course_id, point_id, entries, m_parent_wnd, 5, 0))
    LOG(ERROR) << "tc_req_report_student_test:" << "";
}

// Places the toast centred and 70 pixels above the lower edge of the writing area. An area of 800
// by 580 at (52, 40) ends at 620, so a toast of 128 by 128 goes to (388, 422).
void WhiteBoardPictureImpl::ShowAnswerToast(bool right) {
  if (!m_toast || !IsWindow(m_toast_hwnd)) return;
  m_toast->ShowImage(right ? L"images/toasts/toast_right.png" : L"images/toasts/toast_wrong.png", 1);
  if (!IsWindowVisible(m_toast_hwnd) || !m_writing_area) return;
  RECT area{}, client{};
  GetWindowRect(m_writing_area->GetHWND(), &area);
  GetClientRect(m_toast_hwnd, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  MoveWindow(m_toast_hwnd, area.left + (area.right - area.left - w) / 2, area.bottom - h - 70, w, h, TRUE);
}

// Takes the ppt index on which the run begins. The run covers the question pages that follow each
// other from there: with questions at 3, 4 and 5 and another kind at 6 it is 3 to 5, logged as 4
// to 6. The answers of the previous run are dropped first, so they do not get into the new report.
void WhiteBoardPictureImpl::StartQuestionRun(int a) {
  m_answers.clear();
  m_test_begin = m_test_end = a;
  // The unsigned comparison rejects negative indexes too, as they turn into very large numbers.
  if (static_cast<unsigned>(a) < static_cast<unsigned>(m_pages.size())) {
    // Starting one below a makes the range empty when page a is no question, and the test on begin
    // and end below then stops.
    int last = a - 1;
    for (int i = a; i < m_pages.size() && m_pages.Page(i)->kind == kQuestionPage; ++i) last = i;
    m_test_end = last;
  }
  LOG(INFO) << "cur test range begin at:" << m_test_begin + 1 << ", end at:" << m_test_end + 1;
  m_mode = 2;
  if (m_test_begin > m_test_end) return;
  int stored = 0;
  for (int i = m_test_begin; i <= m_test_end; ++i) {
    const CoursewarePoint* page = m_pages.Page(i);
    // Opens the first question that is neither a copy nor answered already. m_test_cur is set to
    // it, and ShowNextQuestion goes on from there.
    if (page && page->copied) continue;
    if (m_tmp_data && m_tmp_data->GetStudentAnswer(i, stored)) continue;
    const int page_id = m_pages.PageIdOf(i);
    if (page_id >= 0) {
      m_test_cur = i;
      ShowPage(page_id);
    }
    return;
  }
}

void WhiteBoardPictureImpl::EndQuestionRun(int a) { ReportAnswers(a, m_cur_page_id, true); }

// Does what closing the result window would do, without showing it: back to mode 1 and on to the
// next page that is no question.
void WhiteBoardPictureImpl::EndQuestionRunAndContinue(int a) {
  ReportAnswers(a, m_cur_page_id, false);
  OnFeedbackHidden();
}

namespace {

// The question bar acts on the page on show only.
bool BarPageValid(int index, int pages) {
  if (index >= 0 && index < pages) return true;
  LOG(WARNING) << "index=" << index << ", allsize:" << pages;
  return false;
}

}  // namespace

void WhiteBoardPictureImpl::OnStartTest() {
  const int i = m_pages.PptIndexOf(m_cur_page_id);
  if (BarPageValid(i, m_pages.size())) StartQuestionRun(i);
}

void WhiteBoardPictureImpl::OnEndTest() {
  const int i = m_pages.PptIndexOf(m_cur_page_id);
  if (BarPageValid(i, m_pages.size())) EndQuestionRun(i);
}

void WhiteBoardPictureImpl::OnNextQuestion() {
  const int i = m_pages.PptIndexOf(m_cur_page_id);
  if (!BarPageValid(i, m_pages.size())) return;
  // The last question answered: the run ends with one report.
  if (!ShowNextQuestion()) EndQuestionRunAndContinue(i);
}

// ---------------------------------------------------------------------------
// Writing-area events

void WhiteBoardPictureImpl::OnDrawArrow(float x1, float y1, float x2, float y2) {
  if (m_publisher) m_publisher->send_arrow(CurrentPptIndex(), m_cur_page_id, x1, y1, x2, y2);
}

void WhiteBoardPictureImpl::OnDrawEraser(float left, float top, float right, float bottom) {
  SendEraser(CurrentPptIndex(), left, top, right, bottom);
}

// The page is a parameter because QueueInk erases on the page of the teacher's record, not on the
// one on show. This only sends the record; drawing is left to the caller.
void WhiteBoardPictureImpl::SendEraser(int page, float left, float top, float right, float bottom) {
  // The coordinates pass through int, because converting a negative float straight to an unsigned
  // type is undefined. Fractions are cut off, so 12.9 becomes 12, and a value outside 16 bits
  // wraps: -1 becomes 65535.
  m_ink_cmd = InkCommand::Make(page, InkCommand::kErase, InkCommand::kStudent, m_pen_color,
                               static_cast<uint16_t>(static_cast<int>(left)), static_cast<uint16_t>(static_cast<int>(top)),
                               static_cast<uint16_t>(static_cast<int>(right)),
                               static_cast<uint16_t>(static_cast<int>(bottom)));
  char line[160];
  std::snprintf(line, sizeof line, " !!!!!!!!!!!!!! draw_eraser x1: %f, y1: %f, x2: %f, y2: %f", left, top, right,
                bottom);
  LOG(WARNING) << line;
  if (m_zone) m_zone->SendData(&m_ink_cmd);
}

// Sends the area as a classroom message through the publisher, while OnDrawEraser sends its
// rectangle as an ink record through the zone.
void WhiteBoardPictureImpl::OnEraseArea(float left, float top, float right, float bottom) {
  if (m_publisher) m_publisher->send_erase_area(CurrentPptIndex(), m_cur_page_id, left, top, right, bottom);
}

void WhiteBoardPictureImpl::OnToolReset() {
  // The cast gives null both for a missing control and for one that is not an option button, so
  // one test covers the two cases.
  if (auto* option = dynamic_cast<DuiLib::COptionUI*>(m_arrow_option)) option->Selected(true);
}

// Sends the student's choice and caches it, with -1 as the right answer when the page is unknown.
// m_answers is not filled here but in OnSelectOptionMessage.
void WhiteBoardPictureImpl::OnChoice(int option) {
  const int idx = CurrentPptIndex();
  if (m_publisher) m_publisher->send_select_option(idx, m_cur_page_id, option, "");
  const CoursewarePoint* page = m_pages.Page(idx);
  if (m_tmp_data) m_tmp_data->WriteStudentAnswer(idx, m_cur_page_id, page ? page->answer_index : -1, option);
}

const CoursewarePoint* WhiteBoardPictureImpl::PageOnShow() const {
  const int idx = m_pages.PptIndexOf(m_cur_page_id);
  if (idx < 0) {
    LOG(ERROR) << "error page id=" << m_cur_page_id;
    return nullptr;
  }
  // The cast is there to call Page from a const method; the result is handed out as const, so
  // callers cannot change the page through it.
  const CoursewarePoint* page = const_cast<PageList&>(m_pages).Page(idx);
  if (!page) LOG(ERROR) << "error indx=" << idx;
  return page;
}

namespace {

bool FindEncoder(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  // GDI+ gives the size in bytes, which covers the array and the strings its entries point to. A
  // vector of count entries would be too small, and the buffer has to live as long as MimeType is
  // read.
  std::vector<uint8_t> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == mime) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string WhiteBoardPictureImpl::ViewPictureFile() const {
  // The course id becomes part of a file name, so an id that is not a plain name gives no path at
  // all. There is one file per course, written anew for each view.
  if (PlainFileName(m_course_id) != m_course_id) return std::string();
  return NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/imgtmp/"))) + "/view_" + m_course_id + ".bmp";
}

void WhiteBoardPictureImpl::OnViewPicture() {
  const CoursewarePoint* page = PageOnShow();
  if (!page || !FileExists(page->local_path)) return;
  LOG(INFO) << "click_view_picture localpicture : " << page->local_path;
  const std::string target = ViewPictureFile();
  if (target.empty()) return;
  bool saved = false;
  {
    // GDI+ keeps a picture's file locked while the bitmap lives. The enclosing block ends that
    // before the viewer opens, so a later download can write to the file again.
    Gdiplus::Bitmap picture(AnsiToWide(page->local_path).c_str());
    if (picture.GetLastStatus() != Gdiplus::Ok || picture.GetWidth() < 2 || picture.GetHeight() < 2) return;
    // The rotation counts quarter turns clockwise; values other than 1 to 3 leave the picture as
    // it is.
    switch (page->rotation) {
      case 1:
        picture.RotateFlip(Gdiplus::Rotate90FlipNone);
        break;
      case 2:
        picture.RotateFlip(Gdiplus::Rotate180FlipNone);
        break;
      case 3:
        picture.RotateFlip(Gdiplus::Rotate270FlipNone);
        break;
      default:
        break;
    }
    ReportEvent(page->kind == kQuestionPage ? "review_example_answer_click" : "review_answer_click");
    // Read after the turn, which swaps the sides: a picture of 800 by 600 with rotation 1 needs a
    // canvas of 600 by 800.
    const INT w = static_cast<INT>(picture.GetWidth()), h = static_cast<INT>(picture.GetHeight());
    Gdiplus::Bitmap canvas(w, h, PixelFormat32bppARGB);
    canvas.SetResolution(picture.GetHorizontalResolution(), picture.GetVerticalResolution());
    {
      Gdiplus::Graphics g(&canvas);
      // Transparent parts of the picture come out white in the saved file.
      g.Clear(Gdiplus::Color(255, 255, 255, 255));
      g.DrawImage(&picture, 0, 0, w, h);
    }
    CLSID bmp;
    saved = FindEncoder(L"image/bmp", &bmp) && canvas.Save(AnsiToWide(target).c_str(), &bmp) == Gdiplus::Ok;
  }
  if (!saved || !FileExists(target)) {
    LOG(ERROR) << "local bmp not exist!!!!!";
    return;
  }
  const std::wstring path = AnsiToWide(target);
  // A viewer whose window still lives gets the new picture; otherwise a new one is made. It is
  // deleted by hand only when its window could not be created.
  if (m_picture_viewer && IsWindow(m_picture_viewer_hwnd)) {
    m_picture_viewer->LoadPicture(path);
    m_picture_viewer->ShowWithChildren(true);
    if (m_picture_viewer->surface) m_picture_viewer->surface->FitPicture();
  } else {
    m_picture_viewer = new ui_view_picture(path, 0);
    m_picture_viewer_hwnd = m_picture_viewer->Create(nullptr, L"", ui_view_picture::kPopupStyle, 0);
    if (!m_picture_viewer_hwnd) {
      delete m_picture_viewer;
      m_picture_viewer = nullptr;
      return;
    }
    m_picture_viewer->CenterWindow();
    m_picture_viewer->hide_on_close = 1;
    m_picture_viewer->ShowWindow(true, true);
  }
  SwitchToThisWindow(m_picture_viewer_hwnd, TRUE);
}

// Fills the course's first question template, or builds a small page with just the answer when
// there is none. The text is in the ANSI code page here; OnViewAnswer converts it to UTF-8 when
// writing, which is what the page's charset announces.
std::string WhiteBoardPictureImpl::AnswerPageHtml(const CoursewarePoint& page) const {
  const std::string& first = page.answer;
  const std::string& second = page.pure_answer;
  std::string html = Utf8ToAnsi(g_course_info.question_templates[0].text);
  if (html.empty()) {
    return "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
           "<meta charset=\"utf-8\"><meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\">"
           "<style>img{max-width:100%;}body{margin:1em 2em;}</style></head>"
           "<body style=\"background:#FFFFFF;color:#66686E;font-size:16px;font-family:'黑体';\">" +
           first + "</body></html>";
  }
  auto replace_first = [&html](const std::string& placeholder, const std::string& value) {
    // A placeholder without a value stays as it is.
    if (value.empty()) return;
    const size_t at = html.find(placeholder);
    if (at != std::string::npos) html.replace(at, placeholder.size(), value);
  };
  replace_first("${pageTitle}", "查看答案");
  replace_first("${question}", page.stem_html);
  // Kinds 1 and 7 show pure_answer, other kinds answer. If the chosen text is empty, the
  // placeholder stays in the page.
  replace_first("${answer}", page.kind == 1 || page.kind == 7 ? second : first);
  replace_first("${hint}", page.hint);
  replace_first("${remark}", page.remark);
  return html;
}

void WhiteBoardPictureImpl::OnViewAnswer() {
  const CoursewarePoint* page = PageOnShow();
  if (!page) return;
  ReportEvent(page->kind == kQuestionPage ? "enlarge_test_click" : "enlarge_example_click");
  const std::string file = NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/html/"))) + "/view_answer_st.html";
  if (FILE* out = std::fopen(file.c_str(), "w")) {
    const std::string html = AnsiToUtf8(AnswerPageHtml(*page));
    std::fwrite(html.data(), 1, html.size(), out);
    std::fclose(out);
  }
  if (m_answer_view && IsWindow(m_answer_view_hwnd)) {
    SwitchToThisWindow(m_answer_view_hwnd, TRUE);
    return;
  }
  m_answer_view = new ui_webViewWrapper(ui_webViewWrapper::kKindPopup, AnsiToWide(file), L"查看答案");
  m_answer_view_hwnd = m_answer_view->Create(nullptr, L"查看答案", kPopupStyle, 0);
  if (!m_answer_view_hwnd) {
    delete m_answer_view;
    m_answer_view = nullptr;
    return;
  }
  // The size is set first, because centring depends on it; the position given here does not last.
  MoveWindow(m_answer_view_hwnd, 0, 0, 600, 500, FALSE);
  m_answer_view->CenterWindow();
  m_answer_view->ShowWindow(true, true);
  // The two flags make the call ignore the zeros for place and size, so it changes nothing but the
  // stacking order.
  SetWindowPos(m_answer_view_hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void WhiteBoardPictureImpl::OnFeedbackHidden() {
  // The student continues after the results: the next page that is no
  // question, else the page on show again.
  m_mode = 1;
  // Goes through page ids, so it follows the lesson's order including inserted pages. From id 3,
  // with questions at 4 and 5 and a picture at 6, it opens 6.
  for (int id = m_cur_page_id + 1; id < m_pages.size(); ++id) {
    const CoursewarePoint* page = m_pages.Page(m_pages.PptIndexOf(id));
    if (page && page->kind != kQuestionPage) {
      ShowPage(id);
      return;
    }
  }
  ShowPage(m_cur_page_id);
}

void WhiteBoardPictureImpl::OnRefreshClick() {
  if (m_cur_page_id < 0) return;
  // This is the retry itself: the picture is not recorded as done, so ShowPage starts a fetch with
  // a fresh count of tries.
  ShowPage(m_cur_page_id);
  ReportEvent("courseware_fail_retry_click", {{"cw_id", std::to_string(g_classroom_info.courseware.cw_id)},
                                              {"pageIndex", std::to_string(m_cur_page_id)},
                                              {"url", m_failed_url}});
}

// ---------------------------------------------------------------------------
// The lesson's end and its outputs

void WhiteBoardPictureImpl::OnEndClass() {
  LOG(INFO) << "OnEndClass";
  ReportWritePages();
  GenCourseWare();
}

// Counts pages with at least one line segment, whoever wrote it. Pages with nothing but hover or
// erase records do not count, while lines hidden since then still do.
void WhiteBoardPictureImpl::ReportWritePages() {
  if (!m_writing_area) return;
  int written = 0;
  for (const auto& page : m_writing_area->GetPaperInk()) {
    bool ink = false;
    for (const auto& role : page.second)
      for (const InkSegment& s : role.second) ink = ink || s.penStatus == InkCommand::kLine;
    written += ink ? 1 : 0;
  }
  if (!g_http_business.setWritePage(m_course_id, written, m_parent_wnd)) LOG(INFO) << "上报笔迹页数失败";
}

void WhiteBoardPictureImpl::ShowLastPage() {
  // Without pages the page on show stays as it is.
  if (m_pages.size() == 0) {
    LOG(WARNING) << "no last page to show";
    return;
  }
  m_cur_page_id = m_pages.size() - 1;
  ShowPage(m_cur_page_id);
}

// Copies the writing area's ink into the form the courseware and PDF makers take. Hidden segments
// are kept and flagged as removed, and a page without segments still gets an entry.
PageInkMap WhiteBoardPictureImpl::PageInkOf(const WritingAreaBase::InkMap& ink) {
  PageInkMap out;
  for (const auto& [page, roles] : ink) {
    auto& out_page = out[page];
    for (const auto& [role, segments] : roles) {
      std::vector<PageInkSegment>& copy = out_page[role];
      for (const InkSegment& s : segments) {
        PageInkSegment p;
        p.color = s.color;
        p.kind = s.penStatus;
        p.x1 = s.x1;
        p.y1 = s.y1;
        p.x2 = s.x2;
        p.y2 = s.y2;
        p.removed = s.hidden;
        copy.push_back(p);
      }
    }
  }
  return out;
}

// Chooses at most six pages from two rankings, by given value and by number of segments. Pages in
// both lists come first, then the rest by segments, then the rest by value. With pages 1 to 8 at
// value 0 and 8, 7, 1, 2, 3, 4 leading by segments, the result is 1, 2, 3, 4, 8, 7. With six pages
// or fewer all are taken, in order of value.
std::vector<std::pair<int, int>> WhiteBoardPictureImpl::ChooseCoursewarePages(const std::map<int, int>& example_pages,
                                                                              PageInkMap* ink) {
  constexpr size_t kMost = 6;
  // Highest first, equal values in ascending key order.
  auto ranked = [](std::vector<std::pair<int, int>> list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    return list;
  };
  std::vector<std::pair<int, int>> a = ranked(std::vector<std::pair<int, int>>(example_pages.begin(), example_pages.end()));
  if (a.size() > kMost) a.resize(kMost);

  std::vector<std::pair<int, int>> counts;
  for (const auto& entry : example_pages) {
    int strokes = 0;
    // Indexing the map adds an empty entry for an example page without ink, so the caller's ink
    // map can grow here. The size test below sees the grown map.
    for (const auto& role : (*ink)[entry.first]) strokes += static_cast<int>(role.second.size());
    counts.emplace_back(entry.first, strokes);
  }
  std::vector<std::pair<int, int>> b = ranked(counts);
  if (b.size() > kMost) {
    // From the first six, pages whose index is not below the size of the ink map are dropped and
    // not replaced, so this list may end up shorter than six.
    std::vector<std::pair<int, int>> kept;
    for (size_t i = 0; i < kMost; ++i)
      if (b[i].first < static_cast<int>(ink->size())) kept.push_back(b[i]);
    b = kept;
  }

  std::vector<std::pair<int, int>> c;
  auto has = [](const std::vector<std::pair<int, int>>& list, int key) {
    return std::any_of(list.begin(), list.end(), [key](const auto& e) { return e.first == key; });
  };
  for (const auto& e : a)
    if (has(b, e.first)) c.push_back(e);
  for (const auto& e : b)
    if (!has(c, e.first)) c.push_back(e);
  for (const auto& e : a)
    if (!has(c, e.first)) c.push_back(e);
  if (c.size() > kMost) c.resize(kMost);
  return c;
}

void WhiteBoardPictureImpl::GenCourseWare() {
  LOG(WARNING) << "GenCourseWare begin";
  if (!m_writing_area || m_pages.size() == 0) {
    LOG(WARNING) << "GenCourseWare: no writing area or no pages, no courseware";
    return;
  }
  // Without given values each example page enters with 0. The ranking by value is then simply the
  // order of the pages.
  if (m_example_pages.empty()) {
    for (const CoursewarePoint& page : m_pages.pages())
      if (page.kind == kExamplePage) m_example_pages[page.index] = 0;
  }
  CoursewareRenderRequest request;
  // The ink is scaled to the same 800 by 580 that the request names as its size; change them
  // together, or the ink will not lie where it was written.
  request.ink = PageInkOf(m_writing_area->FitInkToView(800, 580));
  m_gen_pages = ChooseCoursewarePages(m_example_pages, &request.ink);
  request.entries = m_gen_pages;
  request.pages = m_pages.pages();
  request.width = 800;
  request.height = 580;
  request.window = m_parent_wnd;
  request.name = m_course_id;
  m_courseware_maker.MakeAsync(request);
  LOG(WARNING) << "GenCourseWare end courseware_result:" << m_gen_pages.size();
}

void WhiteBoardPictureImpl::Screenshot() {
  if (!m_writing_area || m_pages.size() == 0) {
    LOG(WARNING) << "Screenshot: no writing area or no pages";
    return;
  }
  ReportEvent("screenshot_click");
  constexpr int kWidth = 690, kHeight = 480;
  // Four bytes for each pixel, 1,324,800 in all; the cast makes the multiplication run in size_t.
  std::vector<uint8_t> bits(static_cast<size_t>(kWidth) * kHeight * 4);
  const CoursewarePoint* page = m_pages.Page(CurrentPptIndex());
  m_writing_area->RenderToBitmap(bits.data(), kWidth, kHeight, nullptr,
                                 page ? AnsiToWide(page->local_path) : std::wstring(), page ? page->rotation : 0);
  SaveWhiteboardScreenshot(kWidth, kHeight, bits.data());
}

// Gives a point in the parent's client coordinates, 57 pixels above its lower edge. A parent of
// 1280 by 800 and a window of 400 by 200 give (380, 543).
POINT WhiteBoardPictureImpl::PdfWindowPoint(SIZE parent, SIZE window) {
  return POINT{(parent.cx - window.cx - 202) / 2 + 41, parent.cy - window.cy - 57};
}

void WhiteBoardPictureImpl::MakePdf() {
  if (!m_writing_area || m_pages.size() == 0) {
    LOG(WARNING) << "MakePdf: no writing area or no pages, no PDF";
    return;
  }
  const std::string target = AsynMakePdf::PdfPath(m_course_id);
  LOG(INFO) << "MakePdf " << target;
  PdfMakeRequest request;
  // Twice the courseware's size in both directions, and again the same as the width and height in
  // the request.
  request.ink = PageInkOf(m_writing_area->FitInkToView(1600, 1160));
  request.pages = m_pages.pages();
  request.order = m_pages.order();
  request.width = 1600;
  request.height = 1160;
  request.window = m_parent_wnd;
  request.name = m_course_id;

  // The progress window is also the maker's callback, so it has to exist before the work starts.
  // If it cannot be made, no PDF is written.
  auto* progress = new ui_make_pdf();
  HWND window = progress->Create(m_parent_wnd, L"", kPopupStyle | WS_VISIBLE, 0);
  if (!window) {
    delete progress;
    LOG(ERROR) << "MakePdf: no progress window";
    return;
  }
  if (IsWindowVisible(window)) {
    RECT parent{}, client{};
    GetClientRect(m_parent_wnd, &parent);
    GetClientRect(window, &client);
    const SIZE size{client.right - client.left, client.bottom - client.top};
    POINT at = PdfWindowPoint(SIZE{parent.right - parent.left, parent.bottom - parent.top}, size);
    // The progress window is a pop-up and is placed in screen coordinates, so the point inside the
    // parent has to be converted first.
    ClientToScreen(m_parent_wnd, &at);
    MoveWindow(window, at.x, at.y, size.cx, size.cy, TRUE);
  }
  request.callback = progress;
  // Must come before ShowModal, which returns only when the window closes. Messages are still
  // handled during that wait, so other methods of the board may run in the meantime.
  progress->Start(request);
  // The window closes itself once the maker is done.
  if (progress->ShowModal() != ui_make_pdf::kMade) LOG(ERROR) << "MakePdf: no PDF written to " << target;
}

int WhiteBoardPictureImpl::OnHttpResponse(int, HttpRequestResult* result) {
  // The shared helper reads the reply and gets what it may fill in: the try counts and the
  // picture's path. It starts the download through the lambda, so the QR picture passes the same
  // address check and retry handling as other downloads.
  return TakeUploadQrCodeReply(result, {m_course_id, &m_qa_tries, &m_qr_path, m_delegate,
                                        [this](int task_id, const std::string& url, const std::string& local_path) {
                                          AddDownload(task_id, url, local_path);
                                        }});
}
