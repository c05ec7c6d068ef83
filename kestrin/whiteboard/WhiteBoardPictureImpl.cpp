#include "whiteboard/WhiteBoardPictureImpl.h"

#include <glog/logging.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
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
#include "windows/ui_toast_wnd2.h"
#include "zone/zone_wrapper_instance.h"

namespace {

constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kPopupStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
constexpr Kavmo::TrackStep kDownloadFailedStep = 802;
// Tries on one address before the next CDN candidate; the log's "5" is the
// program's fixed text.
constexpr int kTriesPerAddress = 2;

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

bool IsWebAddress(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// The named integer fields of a teacher message; false, with a log line,
// when one is missing or not a whole number.
bool ReadInts(const char* what, const Json::Value& msg, std::initializer_list<std::pair<const char*, int*>> fields) {
  for (const auto& field : fields) {
    if (!json_read::Has(msg, field.first) || !json_read::Int(msg, field.first, field.second)) {
      LOG(ERROR) << what << " without a whole-number \"" << field.first << "\": " << WriteJsonCompact(msg, false);
      return false;
    }
  }
  return true;
}

}  // namespace

WhiteBoardPictureImpl::WhiteBoardPictureImpl(std::string course_id) : m_course_id(std::move(course_id)) {
  m_publisher = g_zone_wrapper.publisher;
  m_zone = g_zone_wrapper.zone_frame;
  m_track = g_zone_wrapper.track;
}

WhiteBoardPictureImpl::~WhiteBoardPictureImpl() {
  // Nothing may be posted for this board once it is gone.
  m_downloader.StopAll();
  // Windows that hold this board as their delegate go with it when the
  // classroom has not closed them already.
  for (HWND window : {m_test_feedback_hwnd, m_toast_hwnd})
    if (window && IsWindow(window)) DestroyWindow(window);
  if (m_writing_area) {
    // The refresh window is its child.
    if (IsWindow(m_writing_area->GetHWND())) DestroyWindow(m_writing_area->GetHWND());
    delete m_writing_area;
  }
}

// ---------------------------------------------------------------------------
// Set-up

void WhiteBoardPictureImpl::SetParentWnd(HWND parent) {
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
  m_writing_area->host = this;
  if (m_writing_area->Create(m_parent_wnd, L"", kChildStyle, 0)) {
    SetTimer(m_writing_area->GetHWND(), 0, 50, nullptr);
  } else {
    LOG(ERROR) << "the writing area's window was not made";
  }

  m_toast = new ui_toast_wnd2();
  m_toast_hwnd = m_toast->Create(m_parent_wnd, L"", kPopupStyle, 0);
  if (!m_toast_hwnd) {
    // Without a window it has nothing to free itself with.
    delete m_toast;
    m_toast = nullptr;
  }
  ReportEvent("feedback_pv");
  m_test_feedback = new ui_test_feedback(this);
  m_test_feedback_hwnd = m_test_feedback->Create(m_parent_wnd, L"", kPopupStyle, 0);
  if (!m_test_feedback_hwnd) {
    delete m_test_feedback;
    m_test_feedback = nullptr;
  }
  if (m_writing_area->GetHWND()) m_writing_area->ShowWindow(true, false);

  const auto start = std::chrono::steady_clock::now();
  m_downloader.Start(4);
  const std::string folder = ImageFolder();
  if (!folder.empty()) m_download_record.Load(folder);
  g_http_business.req_get_upload_qrcode(g_classroom_info.roomid, m_parent_wnd);
  LOG(INFO) << "IntImageDownloader: " << MsSince(start);
}

void WhiteBoardPictureImpl::Move(int left, int top, int right, int bottom) {
  if (m_writing_area && IsWindow(m_writing_area->GetHWND()))
    MoveWindow(m_writing_area->GetHWND(), left, top, right - left, bottom - top, FALSE);
}

std::string WhiteBoardPictureImpl::ImageFolder() const { return CourseImageFolder(m_course_id); }

std::string WhiteBoardPictureImpl::LocalPathFor(const std::string& url) {
  const std::string folder = ImageFolder();
  if (folder.empty()) return std::string();
  std::string name = PlainFileName(url);
  auto taken = name.empty() ? m_file_urls.end() : m_file_urls.find(name);
  if (name.empty() || (taken != m_file_urls.end() && taken->second != url)) name = Md5Hex(url.data(), url.size());
  m_file_urls.emplace(name, url);
  return folder + name;
}

RefreshWindow* WhiteBoardPictureImpl::refresh_window() const {
  return m_refresh_wnd && IsWindow(m_refresh_hwnd) ? m_refresh_wnd : nullptr;
}

ui_test_feedback* WhiteBoardPictureImpl::test_feedback() const {
  return m_test_feedback && IsWindow(m_test_feedback_hwnd) ? m_test_feedback : nullptr;
}

void WhiteBoardPictureImpl::ReportEvent(const std::string& name, std::map<std::string, std::string> args) {
  args["cid"] = m_course_id;
  BiReporter::GetInstance().ReportWithArgs(name, args);
}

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
  const int ppt = m_pages.PptIndexOf(m_cur_page_id);
  return ppt < 0 ? 0 : ppt;
}

bool WhiteBoardPictureImpl::HasPicture(const CoursewarePoint& page) const {
  return !page.local_path.empty() && m_download_record.IsDone(GetFileName(page.local_path)) &&
         FileExists(page.local_path);
}

void WhiteBoardPictureImpl::UpdatePageLabels() {
  if (m_page_label) m_page_label->SetText(std::to_wstring(m_cur_page_id + 1).c_str());
  if (m_page_count_label) m_page_count_label->SetText(std::to_wstring(m_pages.size()).c_str());
}

void WhiteBoardPictureImpl::ShowPage(int page_id) {
  const int i = m_pages.PptIndexOf(page_id);
  if (i < 0) {
    LOG(WARNING) << "error page id:" << page_id;
    return;
  }
  if (m_writing_area) {
    if (CoursewarePoint* stored = m_pages.Page(i)) {
      const CoursewarePoint r = *stored;
      if (!r.url.empty() && !HasPicture(r)) {
        // A second download into a file still being written would spoil it.
        if (m_fetching.count(r.local_path)) {
          LOG(INFO) << "Image still downloading: " << r.local_path;
        } else {
          LOG(INFO) << "Image do not exist try re-download";
          stored->tries = 1;
          StartPageDownload(*stored);
        }
      } else if (RefreshWindow* refresh = refresh_window()) {
        refresh->ShowWindow(false, false);
      }
      // Whatever is there yet: a missing file shows a white page until the
      // download draws it.
      m_writing_area->LoadPicture(AnsiToWide(r.local_path), r.rotation);
      LOG(INFO) << "page type:" << r.kind;
      ShowButtonsFor(r, i);
    }
    m_writing_area->ResetTool();
    m_writing_area->SetPage(i);
  }
  m_cur_page_id = page_id;
  UpdatePageLabels();
}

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
  if (DuiLib::CControlUI* spacer = area->m_PaintManager.FindControl(L"ctrl4Right"))
    spacer->SetVisible(page.kind != kQuestionPage && page.kind != kPicturePage);
  area->AddChange();
}

int WhiteBoardPictureImpl::InsertBlankPage(int page_id) {
  const int ppt = m_pages.InsertBlank(page_id);
  if (ppt >= 0 && m_writing_area) m_writing_area->AddPage(ppt);
  return ppt;
}

int WhiteBoardPictureImpl::InsertCopyPage(int page_id) { return m_pages.InsertCopy(page_id); }

void WhiteBoardPictureImpl::PrevPage() {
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
  if (page_id < 0 || page_id >= m_pages.size()) page_id = 0;
  ShowPage(page_id);
  LOG(INFO) << "step3_init_ppt: " << MsSince(start);
  start = std::chrono::steady_clock::now();
  if (m_writing_area) {
    m_writing_area->set_enable_draw_arrow(true);
    m_writing_area->set_enable_eraser(false);
  }
  LOG(INFO) << "step5_init_ppt: " << MsSince(start);
}

void WhiteBoardPictureImpl::RestoreArrows() {
  if (!m_tmp_data || !m_writing_area) return;
  for (const auto& entry : m_tmp_data->GetArrows()) {
    const TmpArrow& a = entry.second;
    m_writing_area->SetArrow(a.index, a.x1, a.y1, a.x2, a.y2, a.clr, false);
  }
}

// ---------------------------------------------------------------------------
// The teacher's page messages

void WhiteBoardPictureImpl::OnShowPicPage(const Json::Value& msg) {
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
  if (!ReadInts("copy page", msg, {{"idx", &idx}, {"pageid", &pageid}})) return;
  LOG(INFO) << "recv msg new blank: idx=" << idx << ", pageid=" << pageid << ", cur_pageid=" << m_cur_page_id;
  InsertCopyPage(pageid);
  ShowPage(pageid);
}

void WhiteBoardPictureImpl::OnQaPage(const Json::Value& msg) {
  int idx = 0, pageid = 0;
  if (!ReadInts("question page", msg, {{"idx", &idx}, {"pageid", &pageid}})) return;
  if (m_writing_area) m_writing_area->ResetAnswerButtons();
  ShowPage(pageid);
}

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
  if ((mapped < 0 ? 0 : mapped) != idx)
    LOG(WARNING) << "m_pageid2pptIndex[page.pageid] != page.index" << (mapped < 0 ? 0 : mapped) << ":" << idx;
  const int ppt = m_pages.InsertPicture(url, pageid);
  LOG(INFO) << "add picture:" << url << ",idx=" << ppt;
  if (ppt < 0) return;
  CoursewarePoint* page = m_pages.Page(ppt);
  page->local_path = url.empty() ? std::string() : LocalPathFor(url);
  page->rotation = static_cast<int16_t>(rot);
  page->kind = sub_type == 1 ? kQuestionPicturePage : kPicturePage;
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
  m_fetching[local_path] = task_id;
  return m_downloader.AddTask(this, task_id, true, url, local_path);
}

void WhiteBoardPictureImpl::StartPageDownload(const CoursewarePoint& page) {
  if (page.url.empty()) return;
  AddDownload(page.index, page.url, page.local_path);
  m_cdn.AddResource(page.index, page.url);
}

int WhiteBoardPictureImpl::OnDownloadEvent(int wParam, DownloadEventRecord* record) {
  if (!record) return 0;
  if (wParam == 0 || wParam == 1) {
    auto fetching = m_fetching.find(record->local_path);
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
      m_writing_area->LoadPicture(AnsiToWide(p->local_path), p->rotation);
      if (RefreshWindow* refresh = refresh_window()) refresh->ShowWindow(false, false);
    }
  } else if (id == kQrCodeTask) {
    ShowPage(m_cur_page_id);
  }
}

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
      page->url = next;
      page->tries = 1;
      AddDownload(id, next, record.local_path);
      return;
    }
    OnPageFinallyFailed(record);
  } else if (id >= kFirstOtherTask) {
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
  std::string next = m_cdn.NextCandidateUrl(task_id, failed_url);
  // A candidate that may not be fetched counts as tried.
  while (!next.empty() && !IsWebAddress(next)) next = m_cdn.NextCandidateUrl(task_id, next);
  return next;
}

void WhiteBoardPictureImpl::TrackFailure(const std::string& url, const char* source) {
  Json::Value failure(Json::objectValue);
  failure["failed_image_url"] = url;
  failure["new_image_url"] = "";
  failure["image_source"] = source;
  if (m_track) m_track->TrackOrderState(kDownloadFailedStep, 1, 0, WriteJsonCompact(failure, false).c_str());
}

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
  if (refresh && m_pages.PptIndexOf(m_cur_page_id) == record.task_id) {
    LOG(INFO) << "显示刷新";
    refresh->ShowWindow(true, false);
    if (IsWindowVisible(m_refresh_hwnd)) {
      RECT area{};
      GetWindowRect(m_writing_area->GetHWND(), &area);
      MoveWindow(m_refresh_hwnd, (area.right - area.left - kRefreshWidth) / 2,
                 (area.bottom - area.top - kRefreshHeight) / 2, kRefreshWidth, kRefreshHeight, FALSE);
    }
  }
  m_failed_url = record.url;
  ReportEvent("courseware_loading_fail", {{"cw_id", std::to_string(g_classroom_info.courseware.cw_id)},
                                          {"pageIndex", std::to_string(m_cur_page_id)},
                                          {"url", record.url}});
}

void WhiteBoardPictureImpl::OnDownloadProgress(int, int, int task_id, std::string url, std::string local_path) {
  PostDownloadEvent(m_parent_wnd, 2, task_id, std::move(url), std::move(local_path));
}

void WhiteBoardPictureImpl::OnDownloadFailed(int, const char* message, int task_id, std::string url,
                                             std::string local_path) {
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
      m_last_pen_x = m_last_pen_y = -1;
      m_pen_down_tick = GetTickCount();
      break;
    case PenPointRecord::kUp: {
      m_last_pen_x = m_last_pen_y = -1;
      m_pen_up_tick = GetTickCount();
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

void WhiteBoardPictureImpl::SendPenSegment(int status, int x, int y) {
  m_ink_cmd = InkCommand::Make(CurrentPptIndex(), status, InkCommand::kStudent, m_pen_color,
                               static_cast<uint16_t>(m_last_pen_x), static_cast<uint16_t>(m_last_pen_y),
                               static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  if (m_writing_area) m_writing_area->DrawInkCommand(m_ink_cmd);
  if (m_zone) m_zone->SendData(&m_ink_cmd);
}

// ---------------------------------------------------------------------------
// Not yet the picture board's: the lesson messages, questions, page views,
// the lesson's end and the QR code's reply.

void WhiteBoardPictureImpl::HandleZoneMessage(const void*, int) {}
void WhiteBoardPictureImpl::QueueInk(InkCommand* command) { std::free(command); }
int WhiteBoardPictureImpl::RestoreInkFromZone(void*) { return 0; }
void WhiteBoardPictureImpl::OnTeacherJoin(int) {}
void WhiteBoardPictureImpl::ResendPages(int) {}
void WhiteBoardPictureImpl::OnStartTest() {}
void WhiteBoardPictureImpl::OnEndTest() {}
void WhiteBoardPictureImpl::OnNextQuestion() {}
void WhiteBoardPictureImpl::OnDrawArrow(float, float, float, float) {}
void WhiteBoardPictureImpl::OnDrawEraser(float, float, float, float) {}
void WhiteBoardPictureImpl::OnEraseArea(float, float, float, float) {}
void WhiteBoardPictureImpl::OnToolReset() {}
void WhiteBoardPictureImpl::OnChoice(int) {}
void WhiteBoardPictureImpl::OnViewPicture() {}
void WhiteBoardPictureImpl::OnViewAnswer() {}
void WhiteBoardPictureImpl::OnFeedbackHidden() {}
void WhiteBoardPictureImpl::OnRefreshClick() {}

void WhiteBoardPictureImpl::OnEndClass() { LOG(INFO) << "OnEndClass"; }
void WhiteBoardPictureImpl::ReportWritePages() { LOG(INFO) << "ReportWritePages"; }
void WhiteBoardPictureImpl::ShowLastPage() { LOG(INFO) << "ShowLastPage"; }
void WhiteBoardPictureImpl::Screenshot() { LOG(INFO) << "Screenshot"; }
void WhiteBoardPictureImpl::MakePdf() { LOG(INFO) << "MakePdf"; }

int WhiteBoardPictureImpl::OnHttpResponse(int request_id, HttpRequestResult*) {
  LOG(INFO) << "http response " << request_id << " not taken by the picture board";
  return 0;
}
