#include "whiteboard/WhiteBoardHtmlImpl.h"

#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HttpRequestWrapper.h"
#include "common/JsonRead.h"
#include "common/file_name.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/web_browser/web_call_args.h"
#include "common/string_util.h"
#include "common/zone/MessagePubliser.h"
#include "http-helper/HttpBusiness.h"
#include "windows/ui_loading_toast.h"
#include "zone/zone_wrapper_instance.h"

namespace {

constexpr DWORD kPopupStyle = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr int kEventToTeacher = 203;
constexpr Kavmo::TrackStep kTraceStep = 901;
constexpr Kavmo::TrackStep kDownloadFailedStep = 802;
// Download ids from here on are pictures that are no page.
constexpr int kFirstOtherTask = 10000;
constexpr int kMaxTotalPages = 10000;
constexpr int kTriesPerAddress = 2;

// Code and wParam of the page's calls; -1 for names the board ignores.
int PageCallOf(const std::string& name) {
  if (name == "SEND_PLAYER_INIT") return WhiteBoardHtmlImpl::kPlayerInit;
  if (name == "SEND_PLAYER_PAGE") return WhiteBoardHtmlImpl::kPlayerPage;
  if (name == "SEND_PLAYER_EVENT") return WhiteBoardHtmlImpl::kPlayerEvent;
  if (name == "SEND_PLAYER_CANVAS") return WhiteBoardHtmlImpl::kPlayerCanvas;
  if (name == "SEND_PLAYER_FINISHIADD") return WhiteBoardHtmlImpl::kPlayerInserted;
  return -1;
}

// A JSON object of the page, or false with a log line.
bool ParseObject(const char* what, const std::string& text, Json::Value* out) {
  if (json_read::Parse(text, out) && out->isObject()) return true;
  LOG(ERROR) << what << " is not a JSON object: " << text;
  return false;
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

WhiteBoardHtmlImpl::WhiteBoardHtmlImpl(std::string course_id)
    : m_course_id(std::move(course_id)), m_courseware(g_classroom_info.courseware) {
  m_publisher = g_zone_wrapper.publisher;
  m_zone = g_zone_wrapper.zone_frame;
  m_track = g_zone_wrapper.track;
}

WhiteBoardHtmlImpl::~WhiteBoardHtmlImpl() {
  // Nothing may be posted for this board once it is gone.
  m_downloader.StopAll();
  // The classroom closes these windows with its own; if it has not, they
  // go now, so that none of them calls back into this board.
  if (LiveWebView()) DestroyWindow(m_web_view_hwnd);
  m_web_view = nullptr;
  m_bridge.set_web_view(nullptr);
  if (m_toast_hwnd && IsWindow(m_toast_hwnd)) DestroyWindow(m_toast_hwnd);
  if (m_writing_area) {
    if (IsWindow(m_writing_area->GetHWND())) DestroyWindow(m_writing_area->GetHWND());
    delete m_writing_area;
  }
}

// ---------------------------------------------------------------------------
// Set-up and placement

void WhiteBoardHtmlImpl::SetParentWnd(HWND parent) {
  m_parent_wnd = parent;
  Init();
}

void WhiteBoardHtmlImpl::SetLayout(DuiLib::CControlUI* clone, DuiLib::CControlUI* new_blank,
                                   DuiLib::CControlUI* prev_page, DuiLib::CControlUI* next_page,
                                   DuiLib::CControlUI* cur_page, DuiLib::CControlUI* all_pages,
                                   DuiLib::CControlUI* qa_button, DuiLib::CControlUI* file_upload,
                                   DuiLib::CControlUI* page_label, DuiLib::CControlUI* page_count_label,
                                   DuiLib::CControlUI* arrow_option, DuiLib::CControlUI* eraser,
                                   DuiLib::CControlUI* text_option, DuiLib::CControlUI*) {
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
  m_eraser_button = eraser;
  m_text_option = text_option;
}

void WhiteBoardHtmlImpl::Init() {
  // The writing area: a see-through pop-up over the page.
  m_writing_area = new SuperClassView(1);
  m_writing_area->host = this;
  if (m_writing_area->Create(m_parent_wnd, L"", kPopupStyle, 0)) {
    SetTimer(m_writing_area->GetHWND(), 0, 50, nullptr);
  } else {
    LOG(ERROR) << "the writing area's window was not made";
  }
  m_writing_area->AddChange();

  m_player_url = m_courseware.play_url + "&uid=" + std::to_string(g_user_info.uid);
  m_draw_locally = m_player_url.find("pen=true") == std::string::npos;
  m_web_view = new WebView(this, m_player_url);
  m_loading_toast = new ui_loading_toast();
  m_toast_hwnd = m_loading_toast->Create(m_parent_wnd, L"", kPopupStyle, 0);
  if (!m_toast_hwnd) {
    // Without a window it has nothing to free itself with.
    delete m_loading_toast;
    m_loading_toast = nullptr;
  }
  LOG(INFO) << "playeurl : " << m_player_url;
  m_web_view_hwnd = m_web_view->Create(m_parent_wnd, L"", kChildStyle, 0);
  if (!m_web_view_hwnd) {
    LOG(ERROR) << "the player's web view was not made";
    m_web_view = nullptr;
  }
  m_bridge.set_web_view(m_web_view);

  if (m_writing_area->GetHWND()) m_writing_area->ShowWindow(true, false);
  if (m_web_view) {
    m_web_view->ShowWindow(true, false);
    SetWindowPos(m_web_view->GetHWND(), m_writing_area->GetHWND(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (m_toast_hwnd) m_loading_toast->ShowWindow(true, false);

  // The upload QR code's picture.
  const auto start = std::chrono::steady_clock::now();
  m_downloader.Start(1);
  const std::string folder = ImageFolder();
  if (!folder.empty()) {
    m_download_record.Load(folder);
    g_http_business.req_get_upload_qrcode(g_classroom_info.roomid, m_parent_wnd);
  }
  LOG(INFO) << "InitImageDownloader: " << MsSince(start);
}

std::string WhiteBoardHtmlImpl::ImageFolder() const {
  // The id names a folder and a file: one plain name, or neither is made.
  if (m_course_id.empty() || PlainFileName(m_course_id) != m_course_id) {
    LOG(ERROR) << "the course id names no image folder: " << m_course_id;
    return std::string();
  }
  const std::string folder =
      NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/" + m_course_id + "/";
  if (!DirectoryExists(folder) && !CreateDirectories(folder)) LOG(ERROR) << "image folder not made: " << folder;
  return folder;
}

void WhiteBoardHtmlImpl::Move(int left, int top, int right, int bottom) {
  const int w = right - left, h = bottom - top;
  RECT parent{};
  GetWindowRect(m_parent_wnd, &parent);
  if (m_writing_area && IsWindow(m_writing_area->GetHWND()))
    MoveWindow(m_writing_area->GetHWND(), left + parent.left, top + parent.top, w, h, FALSE);
  if (LiveWebView()) MoveWindow(m_web_view_hwnd, left, top, w, h, FALSE);
  if (m_toast_hwnd && IsWindow(m_toast_hwnd)) {
    MoveWindow(m_toast_hwnd, left + (w - kToastSize) / 2 + parent.left, top + (h - kToastSize) / 2 + parent.top,
               kToastSize, kToastSize, TRUE);
  }
}

void WhiteBoardHtmlImpl::SetMode(int mode) {
  m_mode = mode;
  if (!m_writing_area) return;
  m_writing_area->AddChange();
  if (mode == 2) m_writing_area->set_enable_draw_arrow(false);
}

HWND WhiteBoardHtmlImpl::GetHwnd() { return m_writing_area ? m_writing_area->GetHWND() : m_parent_wnd; }

WebView* WhiteBoardHtmlImpl::LiveWebView() const {
  // The view frees itself once its window is gone.
  return m_web_view && IsWindow(m_web_view_hwnd) ? m_web_view : nullptr;
}

void WhiteBoardHtmlImpl::OnViewChanged(bool moved) {
  if (!LiveWebView() || !m_writing_area) return;
  const PaperMapper& mapper = m_writing_area->GetPaperMapper();
  auto paper_rect = [&mapper](int* l, int* t, int* w, int* h) {
    float x1, y1, x2, y2;
    mapper.PaperToView(mapper.paper_left, mapper.paper_top, &x1, &y1);
    mapper.PaperToView(mapper.paper_right, mapper.paper_bottom, &x2, &y2);
    *l = static_cast<int>(x1);
    *t = static_cast<int>(y1);
    *w = static_cast<int>(x2) - *l;
    *h = static_cast<int>(y2) - *t;
  };
  int l, t, w, h;
  paper_rect(&l, &t, &w, &h);
  if (!moved) {
    // A zoom in keeps the page's corner under the page's window: the paper
    // follows it.
    auto px = [&mapper](float v, float view_centre, float paper_centre) {
      return (v - view_centre) / static_cast<float>(mapper.scale) + paper_centre;
    };
    const float dx = std::max(0.0f, px(static_cast<float>(l), mapper.view_centre_x, mapper.paper_centre_x)) -
                     std::max(0.0f, px(static_cast<float>(m_writing_area->mouse_offset_x), mapper.view_centre_x,
                                       mapper.paper_centre_x));
    const float dy = std::max(0.0f, px(static_cast<float>(t), mapper.view_centre_y, mapper.paper_centre_y)) -
                     std::max(0.0f, px(static_cast<float>(m_writing_area->mouse_offset_y), mapper.view_centre_y,
                                       mapper.paper_centre_y));
    m_writing_area->ShiftPaperCentre(dx, dy);
    // The page then goes where the paper now is: a zoom out, or the strip
    // above paper y 0, would leave it beside the ink otherwise.
    paper_rect(&l, &t, &w, &h);
  }
  m_web_view->SetPageArea(l, t, w, h);
  m_writing_area->mouse_offset_x = l;
  m_writing_area->mouse_offset_y = t;
}

void WhiteBoardHtmlImpl::OnKeyRelay(int message, int wParam, int lParam) {
  if (WebView* view = LiveWebView()) view->SendKeyEvent(static_cast<UINT>(message), static_cast<WPARAM>(wParam), lParam);
}

// ---------------------------------------------------------------------------
// The page's calls

void WhiteBoardHtmlImpl::OnSetTitle(const std::string& title) { LOG(INFO) << "OnSetTitle: " << title; }

void WhiteBoardHtmlImpl::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name != "sendMessage") return;
  const int call = PageCallOf(web_call::Text(args, 0));
  if (call < 0) return;
  const std::string text = web_call::Text(args, 1);
  switch (call) {
    case kPlayerInit:
    case kPlayerPage:
      if (text.size() < kMaxPageText) {
        PostPageCall(call, text, true);
      } else {
        LOG(WARNING) << "page call of " << text.size() << " bytes dropped";
      }
      break;
    case kPlayerCanvas:
    case kPlayerInserted:
      if (!text.empty()) PostPageCall(call, text, true);
      break;
    case kPlayerEvent:
      // The event travels with its own text: a later one cannot replace it.
      PostPageCall(call, text, true);
      break;
  }
}

void WhiteBoardHtmlImpl::PostPageCall(int call, const std::string& text, bool with_copy) {
  char* copy = nullptr;
  if (with_copy) {
    copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return;
    std::memcpy(copy, text.c_str(), text.size() + 1);
  }
  if (!PostMessageW(m_parent_wnd, WM_WHITEBOARD_BRIDGE, static_cast<WPARAM>(call), reinterpret_cast<LPARAM>(copy)))
    std::free(copy);
}

int WhiteBoardHtmlImpl::HandleWindowMessage(int message, int wParam, LPARAM lParam) {
  switch (message) {
    case WM_PEN_SEGMENT: {
      auto* record = reinterpret_cast<PenPointRecord*>(lParam);
      if (m_pen_input_enabled) return OnPenInput(wParam, record);
      delete record;
      return 0;
    }
    case WM_WHITEBOARD_DOWNLOAD:
      return OnDownloadEvent(wParam, reinterpret_cast<DownloadEventRecord*>(lParam));
    case WM_WHITEBOARD_BRIDGE: {
      char* text = reinterpret_cast<char*>(lParam);
      OnPageCall(wParam, text ? text : "", text ? std::strlen(text) : 0);
      std::free(text);
      return 0;
    }
    default:
      return 0;
  }
}

void WhiteBoardHtmlImpl::OnPageCall(int call, const char* text, size_t length) {
  const std::string body(text, length);
  switch (call) {
    case kPlayerInit:
      OnPlayerInit(body);
      break;
    case kPlayerPage:
      OnPlayerPage(body);
      break;
    case kPlayerEvent:
      if (m_publisher) m_publisher->send_message(kEventToTeacher, body.c_str());
      break;
    case kPlayerInserted:
      OnPlayerInserted(body);
      break;
    default:
      break;
  }
}

void WhiteBoardHtmlImpl::OnPlayerInit(const std::string& text) {
  LOG(INFO) << "player_init:" << text;
  Json::Value init;
  if (!ParseObject("player init", text, &init)) return;
  int total = 0, active = 0;
  if (!json_read::Int(init, "totalPage", &total) || !json_read::Int(init, "activePage", &active)) {
    LOG(ERROR) << "player init with mistyped fields: " << text;
    return;
  }
  if (total < 0 || total > kMaxTotalPages) {
    LOG(ERROR) << "player init refused, totalPage " << total;
    return;
  }
  if (json_read::Has(init, "activePage")) m_cur_page_id = active - 1;
  m_pages.Reset(total);
  if (m_teacher_present && m_publisher) m_publisher->send_sync_request(g_user_info.uid, g_classroom_info.tid);
  PlayerReady();
  if (m_writing_area) m_writing_area->RecalcLayout();
}

void WhiteBoardHtmlImpl::OnPlayerPage(const std::string& text) {
  Json::Value page;
  if (!ParseObject("player page", text, &page)) return;
  int active = 0;
  if (!json_read::Int(page, "activePage", &active)) {
    LOG(ERROR) << "player page with mistyped fields: " << text;
    return;
  }
  const int pos = active - 1;
  const int id = m_pages.PptIndexOf(pos);
  if (id < 0) {
    LOG(ERROR) << "error page id:" << pos;
    return;
  }
  if (m_writing_area) {
    m_writing_area->ResetTool();
    if (m_writing_area->current_page() != id) m_writing_area->SetPage(id);
  }
  m_cur_page_id = pos;
  m_sent_ink_count = 0;
  SendPageInk(id, 1);
  m_cur_step = 0;
  UpdatePageLabels();
  LOG(INFO) << "player page" << text;
}

void WhiteBoardHtmlImpl::OnPlayerInserted(const std::string& text) {
  LOG(INFO) << "InsertFinish:" << text;
  Json::Value added;
  if (!ParseObject("page insertion", text, &added)) return;
  int active = 0, all_actions = 0, trace_index = 0, total = 0;
  std::string trace_id, action, picture;
  if (!json_read::Int(added, "activePage", &active) || !json_read::Int(added, "isAllAction", &all_actions) ||
      !json_read::Text(added, "trace_id", &trace_id) || !json_read::Int(added, "trace_index", &trace_index) ||
      !json_read::Int(added, "totalPage", &total) || !json_read::Text(added, "actionType", &action) ||
      !json_read::Text(added, "picurl", &picture)) {
    LOG(ERROR) << "page insertion with mistyped fields: " << text;
    return;
  }
  if (all_actions == 1) {
    m_player_ready = true;
    PlayerReady();
    return;
  }
  const int behind = active - 1;
  if (action == "clone") {
    m_pages.InsertCopy(behind);
  } else if (action == "newblank") {
    if (!picture.empty()) {
      m_pages.InsertPicture(picture, behind);
    } else {
      const int ppt = m_pages.InsertBlank(behind);
      if (ppt >= 0 && m_writing_area) m_writing_area->AddPage(ppt);
    }
  }
  UpdatePageLabels();
}

void WhiteBoardHtmlImpl::PlayerReady() {
  const auto start = std::chrono::steady_clock::now();
  if (m_writing_area) {
    m_writing_area->set_enable_draw_arrow(true);
    m_writing_area->set_enable_eraser(false);
    m_writing_area->AddChange();
  }
  LOG(INFO) << "ShowPenData: " << MsSince(start);
  const int shown = m_pages.PptIndexOf(m_cur_page_id);
  if (m_cur_page_id <= 0 && m_sent_ink_count == 0 && shown >= 0) SendPageInk(shown, 1);
  if (m_toast_hwnd && IsWindow(m_toast_hwnd)) DestroyWindow(m_toast_hwnd);
  m_toast_hwnd = nullptr;
  m_loading_toast = nullptr;
  UpdatePageLabels();
}

void WhiteBoardHtmlImpl::UpdatePageLabels() {
  if (m_page_label) m_page_label->SetText(std::to_wstring(m_cur_page_id + 1).c_str());
  if (m_page_count_label) m_page_count_label->SetText(std::to_wstring(m_pages.size()).c_str());
}

// ---------------------------------------------------------------------------
// Calls to the page

void WhiteBoardHtmlImpl::SendToPage(int code, int trace_index, const std::string& trace_id,
                                    const std::string& text) {
  if (LiveWebView()) m_bridge.SendMessage(code, trace_index, text, trace_id);
}

void WhiteBoardHtmlImpl::ReportBridgeTrace(int trace_index, const std::string& trace_id,
                                           const std::string& message, const std::string& params) {
  Json::Value trace(Json::objectValue);
  trace["trace_id"] = trace_id;
  trace["trace_index"] = trace_index;
  trace["message"] = message;
  trace["params"] = params;
  trace["course_id"] = m_course_id;
  if (m_track) m_track->TrackOrderState(kTraceStep, 0, 0, WriteJsonCompact(trace, false).c_str());
  LOG(INFO) << "[Bridge]: " << message << " : trace_id = " << trace_id << " trace_index = " << trace_index;
}

void WhiteBoardHtmlImpl::ChangePage(int page_id, int step, int trace_index, const std::string& action,
                                    const std::string& trace_id) {
  std::string text;
  if (action == "prestep" || action == "nextstep") {
    text = "'" + action + "'";
  } else {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "'%s',%d, %d", "goto", page_id + 1, step);
    text = buffer;
    m_cur_page_id = page_id;
    m_cur_step = step;
  }
  LOG(INFO) << "show javaScrit" << text;
  ReportBridgeTrace(trace_index, trace_id, "HANDLE_CHANGE_PAGE", text);
  SendToPage(4, trace_index + 1, trace_id, text);
}

void WhiteBoardHtmlImpl::GotoPage(int page) {
  if (page < 1 || page > m_pages.size() || page - 1 == m_cur_page_id) return;
  SendToPage(5, 0, std::string(), std::string());
  ChangePage(page - 1, 0, 0, "goto", std::string());
}

void WhiteBoardHtmlImpl::OnTeacherExit(int uid) {
  if (uid == g_classroom_info.tid) SendToPage(6, 0, std::string(), "'teacher,exit'");
}

void WhiteBoardHtmlImpl::RequestSync() {
  if (m_teacher_present && m_publisher) m_publisher->send_sync_request(g_user_info.uid, g_classroom_info.tid);
  PlayerReady();
}

// ---------------------------------------------------------------------------
// The upload QR code

int WhiteBoardHtmlImpl::OnHttpResponse(int request_id, HttpRequestResult* result) {
  if (!result) {
    LOG(WARNING) << "why get here???";
    return 0;
  }
  LOG(INFO) << "http Rsp :" << result->body;
  if (request_id != RSP_FLAG_GET_QRCODE) return 0;
  Json::Value reply;
  std::string msg, url;
  bool success = false;
  const bool parsed = json_read::Parse(result->body, &reply) && reply.isObject();
  if (parsed) json_read::Text(reply, "msg", &msg);
  if (!parsed || !json_read::Bool(reply, "success", &success) || !success) {
    LOG(ERROR) << "no upload QR code: " << Utf8ToAnsi(msg);
    return 0;
  }
  if (!json_read::Text(reply["data"], "url", &url) || url.empty()) {
    LOG(ERROR) << "upload QR code reply without its address: " << result->body;
    return 0;
  }
  const std::string folder = ImageFolder();
  if (folder.empty()) return 0;
  char name[1024];
  std::snprintf(name, sizeof name, "%s.jpg", m_course_id.c_str());
  const std::string local_path = folder + name;
  m_qa_tries[kQrCodeTask] = 1;
  AddDownload(kQrCodeTask, url, local_path);
  m_qr_path = AnsiToWide(local_path);
  if (m_delegate) m_delegate->OnQrCodeReady(local_path);
  return 0;
}

void WhiteBoardHtmlImpl::AddDownload(int task_id, const std::string& url, const std::string& local_path) {
  m_downloader.AddTask(this, task_id, true, url, local_path);
}

int WhiteBoardHtmlImpl::OnDownloadEvent(int wParam, DownloadEventRecord* record) {
  if (!record) return 0;
  if (wParam == 1) {
    const int id = record->task_id;
    LOG(INFO) << "download error index: " << id << "ppt size is: " << m_pages.size();
    if (id >= 0 && id < m_pages.size()) {
      // Page pictures are the picture whiteboard's; none is started here.
    } else if (id >= kFirstOtherTask) {
      int& tries = m_qa_tries[id];
      LOG(INFO) << "dwonload qa image: " << record->url << " times : " << tries;
      if (tries < kTriesPerAddress) {
        ++tries;
        AddDownload(id, record->url, record->local_path);
      } else {
        LOG(ERROR) << "download picture:" << id << ", " << record->url << " had try 5 times";
        const std::string next = m_cdn.NextCandidateUrl(id, record->url);
        if (!next.empty()) {
          LOG(INFO) << "try new url:" << next;
          tries = 1;
          AddDownload(id, next, record->local_path);
        } else {
          Json::Value failure(Json::objectValue);
          failure["failed_image_url"] = record->url;
          failure["new_image_url"] = next;
          failure["image_source"] = "QA";
          if (m_track)
            m_track->TrackOrderState(kDownloadFailedStep, 1, 0, WriteJsonCompact(failure, false).c_str());
        }
      }
    } else {
      LOG(INFO) << "download event of no picture of ours: " << id;
    }
  }
  delete record;
  return 0;
}

void WhiteBoardHtmlImpl::PostDownloadEvent(int wParam, int task_id, std::string url, std::string local_path) {
  auto* record = new DownloadEventRecord{task_id, std::move(url), std::move(local_path)};
  if (!PostMessageW(m_parent_wnd, WM_WHITEBOARD_DOWNLOAD, static_cast<WPARAM>(wParam),
                    reinterpret_cast<LPARAM>(record)))
    delete record;
}

void WhiteBoardHtmlImpl::OnDownloadProgress(int, int, int task_id, std::string url, std::string local_path) {
  PostDownloadEvent(2, task_id, std::move(url), std::move(local_path));
}

void WhiteBoardHtmlImpl::OnDownloadFailed(int, const char* message, int task_id, std::string url,
                                          std::string local_path) {
  LOG(WARNING) << "dowload picture err, notify_error:" << task_id << ", err:" << (message ? message : "")
               << ", url=" << url << ", local=" << local_path;
  PostDownloadEvent(1, task_id, std::move(url), std::move(local_path));
}

void WhiteBoardHtmlImpl::OnDownloadFinished(int task_id, std::string url, std::string local_path) {
  PostDownloadEvent(0, task_id, std::move(url), std::move(local_path));
  LOG(INFO) << "download success:" << task_id;
}

// ---------------------------------------------------------------------------
// The lesson's ink and its end: kept to what the board's page handling
// needs; records handed over are released.

void WhiteBoardHtmlImpl::SendPageInk(int, int) {}

int WhiteBoardHtmlImpl::OnPenInput(int, PenPointRecord* record) {
  delete record;
  return 0;
}

void WhiteBoardHtmlImpl::QueueInk(InkCommand* command) { std::free(command); }

int WhiteBoardHtmlImpl::RestoreInkFromZone(void*) { return 0; }

void WhiteBoardHtmlImpl::HandleZoneMessage(const void*, int) {}

void WhiteBoardHtmlImpl::OnTeacherJoin(int) {}

void WhiteBoardHtmlImpl::RestoreArrows() {}

void WhiteBoardHtmlImpl::OnDrawArrow(float, float, float, float) {}

void WhiteBoardHtmlImpl::OnDrawEraser(float, float, float, float) {}

void WhiteBoardHtmlImpl::OnEraseArea(float, float, float, float) {}

void WhiteBoardHtmlImpl::OnEndClass() {}

void WhiteBoardHtmlImpl::ReportWritePages() {}

void WhiteBoardHtmlImpl::ShowLastPage() {}

void WhiteBoardHtmlImpl::Screenshot() {}
