/*
 * Runs an HTML5 courseware page in a web view under a see-through writing area and carries pages
 * and ink between page, student and teacher. Page calls and download events are posted to the
 * classroom window and handled when they return through HandleWindowMessage. Pages have two
 * numbers, converted by m_pages: m_cur_page_id is the 0-based position, while ink lies in
 * m_page_ink under the ppt index. m_sent_ink counts the records of a page already given to the web
 * page, so that SendPageInk sends the rest. SetParentWnd comes first, because it makes the
 * windows.
 */
#include "whiteboard/WhiteBoardHtmlImpl.h"

#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "classroom/class_tmp_data.h"
#include "common/JsonRead.h"
#include "common/file_name.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/web_browser/web_call_args.h"
#include "common/string_util.h"
#include "common/zone/MessagePubliser.h"
#include "common/zone/zone_message.h"
#include "http-helper/HttpBusiness.h"
#include "whiteboard/BoardDownloads.h"
#include "whiteboard/ScreenshotName.h"
#include "whiteboard/TeacherMarks.h"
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
// The largest totalPage OnPlayerInit accepts. It gives positions 0 to 9999, which stay below
// kFirstOtherTask, so OnDownloadEvent can tell page ids from other ids.
constexpr int kMaxTotalPages = 10000;
// Compared with m_qa_tries in OnDownloadEvent. A fallback address starts at 1: its first failure
// raises the count to 2 and downloads it again, its second moves on to the next address.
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

// steady_clock does not follow changes of the system time, so a clock set during the measurement
// cannot spoil the result.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

WhiteBoardHtmlImpl::WhiteBoardHtmlImpl(std::string course_id)
    : m_course_id(std::move(course_id)), m_courseware(g_classroom_info.courseware) {
  // These three pointers are read once, so a later change of g_zone_wrapper does not reach this
  // board. They may be null, and their users check them first.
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
  // Dropped, not deleted, because the view frees itself with its window. The bridge must forget it
  // as well.
  m_web_view = nullptr;
  m_bridge.set_web_view(nullptr);
  if (m_toast_hwnd && IsWindow(m_toast_hwnd)) DestroyWindow(m_toast_hwnd);
  if (m_writing_area) {
    // The window goes before the object, since the object handles the window's messages until the
    // end. Unlike the web view and the toast, the writing area is deleted by this board.
    if (IsWindow(m_writing_area->GetHWND())) DestroyWindow(m_writing_area->GetHWND());
    delete m_writing_area;
  }
}

// ---------------------------------------------------------------------------
// Set-up and placement

void WhiteBoardHtmlImpl::SetParentWnd(HWND parent) {
  // Stored before Init runs, because Init makes its windows under this one and names it as the
  // receiver of the QR-code reply.
  m_parent_wnd = parent;
  Init();
}

// The first eight controls go into m_layout in parameter order; the last parameter is not kept.
// The label and option pointers may be null and are checked where they are used.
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

// Makes the writing area, the web view and the loading toast, then starts the downloader and asks
// for the QR code. The writing area comes first because the web view is placed in the window order
// relative to it. Run it once per board, since each run makes new windows.
void WhiteBoardHtmlImpl::Init() {
  // The writing area: a see-through pop-up over the page.
  m_writing_area = new SuperClassView(1);
  m_writing_area->host = this;
  if (m_writing_area->Create(m_parent_wnd, L"", kPopupStyle, 0)) {
    // Without a callback the ticks, one every 50 ms, arrive as WM_TIMER in the writing area's own
    // message handling.
    SetTimer(m_writing_area->GetHWND(), 0, 50, nullptr);
  } else {
    LOG(ERROR) << "the writing area's window was not made";
  }
  m_writing_area->AddChange();

  // The uid is appended with an ampersand, so play_url must already contain a question mark and a
  // first parameter.
  m_player_url = m_courseware.play_url + "&uid=" + std::to_string(g_user_info.uid);
  // With pen=true in the address, strokes are left to the page: AddInk then files the records
  // without passing them to the writing area as commands.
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
  // Started before the QR code is requested, because the reply can queue a download.
  m_downloader.Start(1);
  const std::string folder = ImageFolder();
  // Without a picture folder there is no place for the QR code, so it is not requested.
  if (!folder.empty()) {
    m_download_record.Load(folder);
    g_http_business.req_get_upload_qrcode(g_classroom_info.roomid, m_parent_wnd);
  }
  LOG(INFO) << "InitImageDownloader: " << MsSince(start);
}

std::string WhiteBoardHtmlImpl::ImageFolder() const { return CourseImageFolder(m_course_id); }

// The web view is a child window and takes classroom client coordinates. The writing area and the
// toast are pop-ups and need screen coordinates, so the parent's window origin is added: with left
// 100, top 50 and a parent at 300, 200 the web view goes to 100, 50 and the writing area to 400,
// 250. The corner is also kept for Screenshot.
void WhiteBoardHtmlImpl::Move(int left, int top, int right, int bottom) {
  const int w = right - left, h = bottom - top;
  m_board_left = left;
  m_board_top = top;
  RECT parent{};
  GetWindowRect(m_parent_wnd, &parent);
  if (m_writing_area && IsWindow(m_writing_area->GetHWND()))
    MoveWindow(m_writing_area->GetHWND(), left + parent.left, top + parent.top, w, h, FALSE);
  if (LiveWebView()) MoveWindow(m_web_view_hwnd, left, top, w, h, FALSE);
  if (m_toast_hwnd && IsWindow(m_toast_hwnd)) {
    // Half of the space left over on either axis centres the toast on the board.
    MoveWindow(m_toast_hwnd, left + (w - kToastSize) / 2 + parent.left, top + (h - kToastSize) / 2 + parent.top,
               kToastSize, kToastSize, TRUE);
  }
}

void WhiteBoardHtmlImpl::SetMode(int mode) {
  m_mode = mode;
  if (!m_writing_area) return;
  m_writing_area->AddChange();
  // In mode 2 OnMouseMessage turns mouse moves into ink, so the arrow tool must not claim the same
  // drag. Leaving mode 2 does not switch the tool on again here.
  if (mode == 2) m_writing_area->set_enable_draw_arrow(false);
}

// Before Init there is no writing area, and the classroom window stands in for it.
HWND WhiteBoardHtmlImpl::GetHwnd() { return m_writing_area ? m_writing_area->GetHWND() : m_parent_wnd; }

// The way to reach the page after Init: m_web_view keeps its old value when the window is
// destroyed, so using it directly could touch a freed view.
WebView* WhiteBoardHtmlImpl::LiveWebView() const {
  // The view frees itself once its window is gone.
  return m_web_view && IsWindow(m_web_view_hwnd) ? m_web_view : nullptr;
}

// Keeps the web page lying exactly under the zoomed or panned paper. The paper's corners are
// mapped to view pixels; after a zoom the paper centre is first shifted so that the page's corner
// stays where it was. The resulting rectangle goes to the web view, and its corner becomes the new
// mouse offset.
void WhiteBoardHtmlImpl::OnViewChanged(bool moved) {
  if (!LiveWebView() || !m_writing_area) return;
  const PaperMapper& mapper = m_writing_area->GetPaperMapper();
  // The edges are cut to whole pixels first and the size is their difference, so position and size
  // agree: edges at 10.6 and 110.4 give left 10 and width 100.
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
    // The paper distance between the page's new and old corner. With scale 0.2, view centre 400,
    // paper centre 3000 and paper left 0, the new corner is at -200; an old one at -100 is paper
    // 500, so dx is 0 - 500. The centre becomes 2500, and paper 0 is back at -100. When a zoom out
    // moves the corner right, the old corner maps below 0, both terms are 0 and nothing shifts.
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
  // Stored last, because the calculation above reads them as the old corner. From here on the
  // writing area subtracts the new corner from relayed mouse positions, which makes them positions
  // on the page.
  m_writing_area->mouse_offset_x = l;
  m_writing_area->mouse_offset_y = t;
}

void WhiteBoardHtmlImpl::OnKeyRelay(int message, int wParam, int lParam) {
  if (WebView* view = LiveWebView()) view->SendKeyEvent(static_cast<UINT>(message), static_cast<WPARAM>(wParam), lParam);
}

// ---------------------------------------------------------------------------
// The page's calls

void WhiteBoardHtmlImpl::OnSetTitle(const std::string& title) { LOG(INFO) << "OnSetTitle: " << title; }

// Accepts the sendMessage call, whose first argument names the page call and whose second is its
// text. Nothing is acted on here: the text is copied and posted, and OnPageCall does the work
// later.
void WhiteBoardHtmlImpl::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  if (name != "sendMessage") return;
  const int call = PageCallOf(web_call::Text(args, 0));
  if (call < 0) return;
  const std::string text = web_call::Text(args, 1);
  switch (call) {
    case kPlayerInit:
    case kPlayerPage:
      // The limit is exclusive: a text of kMaxPageText bytes or more is dropped with a log line,
      // not cut, since a shortened JSON text would not parse.
      if (text.size() < kMaxPageText) {
        PostPageCall(call, text, true);
      } else {
        LOG(WARNING) << "page call of " << text.size() << " bytes dropped";
      }
      break;
    case kPlayerCanvas:
    case kPlayerInserted:
      // These calls have nothing to say without a text, so an empty one is not posted.
      if (!text.empty()) PostPageCall(call, text, true);
      break;
    case kPlayerEvent:
      // The event travels with its own text: a later one cannot replace it.
      PostPageCall(call, text, true);
      break;
  }
}

// The posted copy belongs to the message: HandleWindowMessage frees it, or this method does when
// the post fails. It must come from malloc because both places use free. Without a copy lParam is
// null, which the receiver reads as an empty text.
void WhiteBoardHtmlImpl::PostPageCall(int call, const std::string& text, bool with_copy) {
  char* copy = nullptr;
  if (with_copy) {
    copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return;
    // The terminating zero is copied too, since the receiver finds the length with strlen: a text
    // of 5 characters takes 6 bytes.
    std::memcpy(copy, text.c_str(), text.size() + 1);
  }
  if (!PostMessageW(m_parent_wnd, WM_WHITEBOARD_BRIDGE, static_cast<WPARAM>(call), reinterpret_cast<LPARAM>(copy)))
    std::free(copy);
}

// lParam owns a heap object in all three handled messages, so each path has to release it once.
// Pen records and download records are deleted by their handlers, the page's text is freed here.
int WhiteBoardHtmlImpl::HandleWindowMessage(int message, int wParam, LPARAM lParam) {
  switch (message) {
    case WM_PEN_SEGMENT: {
      auto* record = reinterpret_cast<PenPointRecord*>(lParam);
      if (m_pen_input_enabled) return OnPenInput(wParam, record);
      // With pen input switched off OnPenInput is not called, so the record has to be deleted
      // here.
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
      // The page's event goes to the teacher unparsed, exactly as the page wrote it.
      if (m_publisher) m_publisher->send_message(kEventToTeacher, body.c_str());
      break;
    case kPlayerInserted:
      OnPlayerInserted(body);
      break;
    default:
      break;
  }
}

// Takes the page count and the current page from the loaded player. Both fields are checked before
// any state changes, so a refused message leaves the old page list in place.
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
  // A missing activePage reads as 0 and would store -1, so the present page is kept in that case.
  // The page counts from 1: activePage 3 is stored as 2.
  if (json_read::Has(init, "activePage")) m_cur_page_id = active - 1;
  m_pages.Reset(total);
  if (m_teacher_present && m_publisher) m_publisher->send_sync_request(g_user_info.uid, g_classroom_info.tid);
  PlayerReady();
  if (m_writing_area) m_writing_area->RecalcLayout();
}

// The page has turned, by itself or after ChangePage. The new position is checked against the page
// list first; an unknown one leaves the writing area, the ink counts and the labels as they were.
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
    // Ends a running eraser gesture before the page changes, so that its rectangle does not carry
    // over to the new page.
    m_writing_area->ResetTool();
    if (m_writing_area->current_page() != id) m_writing_area->SetPage(id);
  }
  m_cur_page_id = pos;
  // Setting the count back to 0 makes the next line send the page's stored ink from its first
  // record, not just what was added since the last visit.
  m_sent_ink[id] = 0;
  SendPageInk(id, 1);
  m_cur_step = 0;
  UpdatePageLabels();
  LOG(INFO) << "player page" << text;
}

// The page reports an insertion it has carried out, and the page list follows it here. Teacher
// requests to clone or add a page change nothing in m_pages until this call arrives.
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
  // This form of the call inserts nothing; it marks the player as ready, which the text style
  // calls and OnTeacherJoin wait for.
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
      // The list chooses the new page's ppt index and returns a negative value if it added none.
      // The writing area must get the same index, because ink is filed under it.
      const int ppt = m_pages.InsertBlank(behind);
      if (ppt >= 0 && m_writing_area) m_writing_area->AddPage(ppt);
    }
  }
  UpdatePageLabels();
}

// Called by OnPlayerInit, OnPlayerInserted and RequestSync, so it has to bear repetition: the ink
// goes out only if none was sent for the page, and the toast is gone after the first run.
void WhiteBoardHtmlImpl::PlayerReady() {
  const auto start = std::chrono::steady_clock::now();
  if (m_writing_area) {
    m_writing_area->set_enable_draw_arrow(true);
    m_writing_area->set_enable_eraser(false);
    m_writing_area->AddChange();
  }
  LOG(INFO) << "ShowPenData: " << MsSince(start);
  const int shown = m_pages.PptIndexOf(m_cur_page_id);
  // Covers the first page alone; ink of later pages is sent by OnPlayerPage when the player turns
  // to them.
  if (m_cur_page_id <= 0 && shown >= 0 && sent_ink_count() == 0) SendPageInk(shown, 1);
  if (m_toast_hwnd && IsWindow(m_toast_hwnd)) DestroyWindow(m_toast_hwnd);
  // Both pointers are just dropped, since the toast frees itself with its window.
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
  // Without a live web view the message is dropped, not kept for later.
  if (LiveWebView()) m_bridge.SendMessage(code, trace_index, text, trace_id);
}

// Callers report before they send, so the trace shows the request even when there is no web view
// to take it.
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

// Builds the arguments of the page's change call. A step forward or back leaves m_cur_page_id
// alone; any other action is sent as a goto and changes it at once, before the page confirms
// through OnPlayerPage. The caller's trace index is reported as it is, and the page gets the next
// one.
void WhiteBoardHtmlImpl::ChangePage(int page_id, int step, int trace_index, const std::string& action,
                                    const std::string& trace_id) {
  std::string text;
  // The received word enters the script text only after matching one of these two; the other
  // branch writes its own goto.
  if (action == "prestep" || action == "nextstep") {
    text = "'" + action + "'";
  } else {
    char buffer[64];
    // page_id counts from 0 and the page from 1, so page 2 at step 1 becomes 'goto',3, 1. Two ints
    // of at most 11 characters make 31 characters at the longest, well within the buffer.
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
  // The argument counts from 1 and m_cur_page_id from 0: on a five-page course with m_cur_page_id
  // 2, page 3 is already shown, and 0 or 6 is out of range.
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

int WhiteBoardHtmlImpl::OnHttpResponse(int, HttpRequestResult* result) {
  // The handler receives pointers to this board's retry counts and QR-code path, and queues
  // downloads through the lambda, so their events come back to OnDownloadEvent here.
  return TakeUploadQrCodeReply(result, {m_course_id, &m_qa_tries, &m_qr_path, m_delegate,
                                        [this](int task_id, const std::string& url, const std::string& local_path) {
                                          AddDownload(task_id, url, local_path);
                                        }});
}

void WhiteBoardHtmlImpl::AddDownload(int task_id, const std::string& url, const std::string& local_path) {
  m_downloader.AddTask(this, task_id, true, url, local_path);
}

// Acts on failures; finished and progress events are just released. A failed picture that is no
// page is tried again at the same address, then at the next one m_cdn offers, and is reported to
// m_track when no address is left.
int WhiteBoardHtmlImpl::OnDownloadEvent(int wParam, DownloadEventRecord* record) {
  if (!record) return 0;
  if (wParam == 1) {
    const int id = record->task_id;
    LOG(INFO) << "download error index: " << id << "ppt size is: " << m_pages.size();
    if (id >= 0 && id < m_pages.size()) {
      // Page pictures are the picture whiteboard's; none is started here.
    } else if (id >= kFirstOtherTask) {
      // A reference into the map, so the changes below are still there at the next failure. An id
      // not yet listed starts at 0.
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
          // Counts the download started on the next line, so the new address gets a fresh
          // allowance.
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

// This and the two callbacks below read no board state but m_parent_wnd, and leave the rest to
// OnDownloadEvent. The counts are dropped; code 2 says no more than that the download moved.
void WhiteBoardHtmlImpl::OnDownloadProgress(int, int, int task_id, std::string url, std::string local_path) {
  ::PostDownloadEvent(m_parent_wnd, 2, task_id, std::move(url), std::move(local_path));
}

void WhiteBoardHtmlImpl::OnDownloadFailed(int, const char* message, int task_id, std::string url,
                                          std::string local_path) {
  LOG(WARNING) << "dowload picture err, notify_error:" << task_id << ", err:" << (message ? message : "")
               << ", url=" << url << ", local=" << local_path;
  ::PostDownloadEvent(m_parent_wnd, 1, task_id, std::move(url), std::move(local_path));
}

void WhiteBoardHtmlImpl::OnDownloadFinished(int task_id, std::string url, std::string local_path) {
  ::PostDownloadEvent(m_parent_wnd, 0, task_id, std::move(url), std::move(local_path));
  LOG(INFO) << "download success:" << task_id;
}


// ---------------------------------------------------------------------------
// The student's pen and mouse

int WhiteBoardHtmlImpl::ShownPptIndex() const { return std::max(0, m_pages.PptIndexOf(m_cur_page_id)); }

// Negative results become 0, because ink records hold unsigned 16-bit coordinates and
// StudentStroke uses -1 for no point. The fraction is cut off: (-12.5, 40.9) gives (0, 40). False
// means there is no writing area, and the outputs are untouched.
bool WhiteBoardHtmlImpl::ViewToPaper(float x, float y, int* px, int* py) const {
  if (!m_writing_area) return false;
  float fx = 0, fy = 0;
  m_writing_area->GetPaperMapper().ViewToPaper(x, y, &fx, &fy);
  *px = static_cast<int>(std::max(0.0f, fx));
  *py = static_cast<int>(std::max(0.0f, fy));
  return true;
}

// Goes from pen units to view pixels and from there to paper. Pen point (3450, 2400) lands on the
// view centre; with pen_fit 0.1, x 4450 lies 100 pixels to its right. Passing through the view
// makes the pen follow zoom and pan as the mouse does.
bool WhiteBoardHtmlImpl::PenToPaper(int x, int y, int* px, int* py) const {
  if (!m_writing_area) return false;
  const PaperMapper& m = m_writing_area->GetPaperMapper();
  const float vx = static_cast<float>((x - 3450.0) * m.pen_fit + m.view_centre_x);
  const float vy = static_cast<float>((y - 2400.0) * m.pen_fit + m.view_centre_y);
  return ViewToPaper(vx, vy, px, py);
}

// Turns single points into segments, with -1 in m_last_x and m_last_y for no start yet. The first
// point is only remembered. Lines at x 10, 20, 30 then give 10 to 20 and 20 to 30; hovers at the
// same places give 10 to 20 and 10 to 30, as their start stays put.
void WhiteBoardHtmlImpl::StudentStroke(int status, int x, int y) {
  const bool held = m_last_x >= 0 || m_last_y >= 0;
  if (held) {
    m_ink_cmd = InkCommand::Make(ShownPptIndex(), status, InkCommand::kStudent, m_pen_color,
                                 static_cast<uint16_t>(m_last_x), static_cast<uint16_t>(m_last_y),
                                 static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    AddInk(m_ink_cmd, true);
  }
  // A hover keeps its start until the pen comes down or goes up.
  if (status == InkCommand::kLine || !held) {
    m_last_x = x;
    m_last_y = y;
  }
}

// Owns the record and deletes it on every path that has one. Pen down and pen up both clear the
// last point, or the next stroke would be joined to the end of the previous one.
int WhiteBoardHtmlImpl::OnPenInput(int, PenPointRecord* record) {
  if (!record) return 0;
  int x = 0, y = 0;
  switch (record->kind) {
    case PenPointRecord::kDown:
    case PenPointRecord::kUp:
      m_last_x = m_last_y = -1;
      break;
    case PenPointRecord::kMove:
      if (PenToPaper(record->x, record->y, &x, &y)) StudentStroke(InkCommand::kLine, x, y);
      break;
    case PenPointRecord::kHover:
      if (PenToPaper(record->x, record->y, &x, &y)) StudentStroke(InkCommand::kHover, x, y);
      break;
    default:
      break;
  }
  delete record;
  return 0;
}

void WhiteBoardHtmlImpl::OnMouseMessage(int msg, int wParam, int x, int y) {
  // Outside mode 2 the mouse operates the page itself; the position already has the page's corner
  // subtracted.
  if (m_mode != 2) {
    if (WebView* view = LiveWebView()) view->SendMouseEvent(static_cast<UINT>(msg), x, y, static_cast<WPARAM>(wParam));
    return;
  }
  // In mode 2 with mouse drawing disabled, the message goes neither to the page nor into the ink.
  if (!m_mouse_draw_enabled || !m_writing_area) return;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // A button change ends the segment chain, so the next move starts a new one.
      m_last_x = m_last_y = -1;
      return;
    case WM_MOUSEMOVE:
      break;
    default:
      return;
  }
  // The relay gives the point on the page; the paper is mapped from the
  // area's own pixels, so the ink lands under the pointer at every zoom.
  int px = 0, py = 0;
  if (!ViewToPaper(static_cast<float>(x + m_writing_area->mouse_offset_x),
                   static_cast<float>(y + m_writing_area->mouse_offset_y), &px, &py))
    return;
  // The button's present state decides, so a move with the left button up becomes a hover and
  // draws no line.
  StudentStroke(GetKeyState(VK_LBUTTON) < 0 ? InkCommand::kLine : InkCommand::kHover, px, py);
}

// ---------------------------------------------------------------------------
// The lesson's ink

void WhiteBoardHtmlImpl::AddInk(const InkCommand& record, bool send) {
  // Sending comes before the checks below: the zone gets the record even if it is not kept here.
  // Records that came from the zone are passed with send false, or they would go back to it.
  if (send && m_zone) m_zone->SendData(&record);
  const int status = record.penStatus();
  // A position record carries its point alone.
  if (status == InkCommand::kPosition && (record.x2 != 0 || record.y2 != 0)) return;
  // When the writing area draws, hovers are passed to it but not filed, so they are not sent again
  // with the page's ink.
  if (m_draw_locally) {
    if (status != InkCommand::kHover) m_page_ink[record.pageNum].push_back(record);
    if (status == InkCommand::kPosition) {
      SendPageInk(record.pageNum, 0);
    } else if (m_writing_area) {
      m_writing_area->AddInkCommand(record);
    }
    return;
  }
  // When the page draws, hovers are filed too, because m_page_ink is the way by which records
  // reach the page.
  m_page_ink[record.pageNum].push_back(record);
  if (status == InkCommand::kPosition) {
    SendPageInk(record.pageNum, 0);
  } else if (m_writing_area) {
    m_writing_area->AddChange();
  }
}

// Writes the records from index `from` on as a JSON array. Pen status 0 goes out as 4. The ppt
// index becomes the 1-based position: index 7 at position 2 is written as pageNum 3, and an index
// no longer in the list as 0.
std::string WhiteBoardHtmlImpl::PointArray(const std::vector<InkCommand>& records, size_t from) const {
  std::string out = "[";
  char item[192];
  for (size_t i = from; i < records.size(); ++i) {
    const InkCommand& r = records[i];
    const int page_id = m_pages.PageIdOf(r.pageNum);
    std::snprintf(item, sizeof item,
                  "%s{\"color\":%d,\"penStatus\":%d,\"role\":%d,\"x1\":%u,\"y1\":%u,\"x2\":%u,\"y2\":%u,\"pageNum\":%d}",
                  i == from ? "" : ",", r.color(), r.penStatus() == 0 ? 4 : r.penStatus(), r.role(),
                  static_cast<unsigned>(r.x1), static_cast<unsigned>(r.y1), static_cast<unsigned>(r.x2),
                  static_cast<unsigned>(r.y2), page_id < 0 ? 0 : page_id + 1);
    out += item;
  }
  return out + "]";
}

int WhiteBoardHtmlImpl::sent_ink_count() const {
  auto it = m_sent_ink.find(ShownPptIndex());
  return it == m_sent_ink.end() ? 0 : static_cast<int>(it->second);
}

// Sends the records added since the last call and moves the count to the end. With 5 stored and 3
// counted, records 3 and 4 go out and the count becomes 5; with nothing new no message is sent.
// Flag 1 uses code 12, for a page's ink when it comes up, and flag 0 code 11, for additions.
void WhiteBoardHtmlImpl::SendPageInk(int ppt_index, int flag) {
  auto it = m_page_ink.find(ppt_index);
  size_t& sent = m_sent_ink[ppt_index];
  if (it == m_page_ink.end() || it->second.size() <= sent) return;
  const std::string points = PointArray(it->second, sent);
  sent = it->second.size();
  if (flag == 0 || flag == 1) SendToPage(flag == 0 ? 11 : 12, 0, std::string(), points);
}

// Copies the record into the queue, empties the queue in order and frees the malloc'ed original.
void WhiteBoardHtmlImpl::QueueInk(InkCommand* command) {
  if (!command) return;
  {
    // Held while the queue is worked off, so nothing called from AddInk or StudentErase may come
    // back into QueueInk: std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_ink_mutex);
    m_ink_queue.push_back(*command);
    while (!m_ink_queue.empty()) {
      InkCommand copy = m_ink_queue.front();
      AddInk(copy, false);
      if (copy.penStatus() == InkCommand::kErase) {
        LOG(WARNING) << "333333333333333333333333333";
        // The teacher's erase takes the student's ink under it too, on the
        // page it was made on.
        StudentErase(copy.pageNum, copy.x1, copy.y1, copy.x2, copy.y2);
        copy.set_role(InkCommand::kStudent);
        AddInk(copy, false);
      } else if (copy.penStatus() == InkCommand::kPosition && copy.x2 == 0 && copy.y2 == 0) {
        // A teacher's position record is answered by the same point under the student's role, this
        // time sent to the zone.
        copy.set_role(InkCommand::kStudent);
        AddInk(copy, true);
      }
      m_ink_queue.pop_front();
    }
  }
  std::free(command);
}

// Takes the stored ink of the lesson in one block, where count is a number of records, not of
// bytes. Hovers are left out. Records are appended to what m_page_ink holds, so a second call
// would file them twice.
int WhiteBoardHtmlImpl::RestoreInkFromZone(void*) {
  const void* block = nullptr;
  int count = 0;
  if (!m_zone || m_zone->FetchData(&block, &count) != 0 || !block || count <= 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < count; ++i) {
    InkCommand record;
    // Copied bytewise, because the block is untyped memory and may not be aligned for InkCommand.
    std::memcpy(&record, bytes + static_cast<size_t>(i) * sizeof record, sizeof record);
    if (record.penStatus() != InkCommand::kHover) m_page_ink[record.pageNum].push_back(record);
  }
  const int shown = m_pages.PptIndexOf(m_cur_page_id);
  // Skipped if the shown page has been given ink already; other pages get theirs when the player
  // turns to them.
  if (shown >= 0 && sent_ink_count() == 0) SendPageInk(shown, 1);
  return 0;
}

void WhiteBoardHtmlImpl::StudentErase(int page, float left, float top, float right, float bottom) {
  m_ink_cmd = InkCommand::Make(page, InkCommand::kErase, InkCommand::kStudent, m_pen_color,
                               static_cast<uint16_t>(static_cast<int>(left)), static_cast<uint16_t>(static_cast<int>(top)),
                               static_cast<uint16_t>(static_cast<int>(right)),
                               static_cast<uint16_t>(static_cast<int>(bottom)));
  char line[160];
  std::snprintf(line, sizeof line, " !!!!!!!!!!!!!! draw_eraser x1: %f, y1: %f, x2: %f, y2: %f", left, top, right,
                bottom);
  LOG(INFO) << line;
  AddInk(m_ink_cmd, true);
}

// ---------------------------------------------------------------------------
// The writing area's gestures

void WhiteBoardHtmlImpl::OnDrawArrow(float x1, float y1, float x2, float y2) {
  // The teacher gets both numbers of the page, the ppt index and the position.
  if (m_publisher) m_publisher->send_arrow(ShownPptIndex(), m_cur_page_id, x1, y1, x2, y2);
}

void WhiteBoardHtmlImpl::OnDrawEraser(float left, float top, float right, float bottom) {
  StudentErase(ShownPptIndex(), left, top, right, bottom);
}

void WhiteBoardHtmlImpl::OnEraseArea(float left, float top, float right, float bottom) {
  // The all -1 rectangle that ends an erase area is sent like any other.
  if (m_publisher) m_publisher->send_erase_area(ShownPptIndex(), m_cur_page_id, left, top, right, bottom);
}

namespace {
// GetInterface returns null for a control that is no option, so a skin with another control in
// that place is simply passed over.
DuiLib::COptionUI* AsOption(DuiLib::CControlUI* control) {
  return control ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}
}  // namespace

void WhiteBoardHtmlImpl::OnToolReset() {
  // With the gesture over, the toolbar goes back to its arrow option.
  if (DuiLib::COptionUI* arrow = AsOption(m_arrow_option)) arrow->Selected(true);
}

// The move option of the zoom bar excludes the text tool, so the text option is deselected. The
// writing area has to be visible for the move, and is shown again if it was hidden.
void WhiteBoardHtmlImpl::OnToolChanged() {
  DuiLib::COptionUI* text = AsOption(m_text_option);
  if (text && text->IsSelected()) text->Selected(false);
  if (m_writing_area && IsWindow(m_writing_area->GetHWND()) && !IsWindowVisible(m_writing_area->GetHWND()))
    m_writing_area->ShowWindow(true, false);
}

// New ink is collected until the writing area flushes and then goes to the page in one message.
void WhiteBoardHtmlImpl::OnInkFlushed() { SendPageInk(ShownPptIndex(), 0); }

void WhiteBoardHtmlImpl::RestoreArrows() { teacher_marks::RestoreArrows(m_tmp_data, m_writing_area); }

// ---------------------------------------------------------------------------
// The teacher

void WhiteBoardHtmlImpl::OnTeacherJoin(int uid) {
  // Only the first arrival of this lesson's teacher counts, because the pending flag is cleared
  // below and not set again here.
  if (uid != g_classroom_info.tid || !m_teacher_join_pending) return;
  m_teacher_join_pending = false;
  m_teacher_present = true;
  // If the player is not ready yet, OnPlayerInit asks for the sync later, as m_teacher_present is
  // already set.
  if (m_player_ready && m_publisher) m_publisher->send_sync_request(g_user_info.uid, g_classroom_info.tid);
}

// Unpacks a signalling message and acts by its MsgType. Marks go to teacher_marks, page actions to
// OnTeacherPageAction and player events to the web page; types without a case are ignored.
void WhiteBoardHtmlImpl::HandleZoneMessage(const void* record, int) {
  LOG(INFO) << "handler message in ui - routine----";
  if (!record) return;
  const std::string text = ZoneMessageText(record);
  LOG(INFO) << text;
  Json::Value message;
  if (!json_read::Parse(text, &message) || !message.isObject()) {
    LOG(ERROR) << "parse cmd error," << text;
    return;
  }
  int type = 0;
  // Presence is tested separately, since a missing number would read as type 0.
  if (!json_read::Has(message, "MsgType") || !json_read::Int(message, "MsgType", &type)) {
    LOG(ERROR) << "signalling message without a MsgType: " << text;
    return;
  }
  switch (type) {
    case 101:
      teacher_marks::TakeArrow(message, m_writing_area, m_tmp_data);
      break;
    case 111: {
      int pen_state = 0;
      json_read::LenientInt(message["pen_state"], &pen_state);
      break;
    }
    case 201:
      OnTeacherPageAction(message);
      break;
    case 202:
    case 203: {
      std::string event;
      if (!json_read::Text(message, "message", &event)) {
        LOG(ERROR) << "player event with a mistyped message: " << text;
        break;
      }
      // The event becomes a quoted literal, so quotes or line breaks in it cannot end the string
      // within the page's script.
      if (LiveWebView()) SendToPage(6, 0, std::string(), JsonStringLiteral(event));
      break;
    }
    case 804:
      if (m_pages.PptIndexOf(0) < 0) LOG(ERROR) << "error page id:" << 0;
      break;
    case 806:
      teacher_marks::TakeEraseArea(message, m_writing_area);
      break;
    default:
      break;
  }
}

// Passes the teacher's page action on to the web page. All five members listed must be present, or
// the message is ignored without a log line; stepid may be missing and is then 0.
void WhiteBoardHtmlImpl::OnTeacherPageAction(const Json::Value& message) {
  for (const char* key : {"idx", "pageid", "url", "rot", "action"}) {
    if (!json_read::Has(message, key)) return;
  }
  int page = 0, rot = 0, step = 0, trace_index = 0;
  std::string url, action, trace_id;
  if (!json_read::Int(message, "pageid", &page) || !json_read::Int(message, "rot", &rot) ||
      !json_read::Text(message, "url", &url) || !json_read::Text(message, "action", &action) ||
      !json_read::Int(message, "stepid", &step)) {
    LOG(ERROR) << "teacher page action with mistyped fields";
    return;
  }
  // Without a complete trace, both id and index, reporting starts at 1. A trace_index of 4 is
  // reported as 5; clone and newblank also send 5 to the page, while goto and the steps send 6,
  // because ChangePage adds one.
  int index = 1;
  if (json_read::Has(message, "trace_id") && json_read::Has(message, "trace_index")) {
    if (!json_read::Text(message, "trace_id", &trace_id) || !json_read::Int(message, "trace_index", &trace_index)) {
      LOG(ERROR) << "teacher page action with a mistyped trace";
      return;
    }
    index = trace_index + 1;
  }
  if (action == "goto") {
    ChangePage(page, step, index, "goto", trace_id);
    LOG(INFO) << "showpage" << page << " step " << step;
  } else if (action == "prestep" || action == "nextstep") {
    ChangePage(page, 0, index, action, trace_id);
  } else if (action == "clone") {
    const std::string text = std::to_string(page + 1);
    ReportBridgeTrace(index, trace_id, "HANDLE_COPY_SLIDE", text);
    SendToPage(3, index, trace_id, text);
  } else if (action == "newblank") {
    // The address is the teacher's: it enters the page's script encoded.
    const std::string text = url.empty()
                                 ? std::to_string(page + 1)
                                 : std::to_string(page + 1) + "," + JsonStringLiteral(url) + "," + std::to_string(rot);
    // With page 2 and rot 1 the text is 3, the quoted address and 1, separated by commas; without
    // an address it is just 3.
    ReportBridgeTrace(index, trace_id, "HANDLE_NEW_SLIDE", text);
    SendToPage(2, index, trace_id, text);
  }
}

// ---------------------------------------------------------------------------
// The lesson's end, the screenshot and the text tool

void WhiteBoardHtmlImpl::OnEndClass() {
  LOG(INFO) << "OnEndClass";
  ReportWritePages();
}

void WhiteBoardHtmlImpl::ReportWritePages() {
  int written = 0;
  // A page counts as written once it has a stored record, erases included.
  for (const auto& page : m_page_ink) written += page.second.empty() ? 0 : 1;
  if (!g_http_business.setWritePage(m_course_id, written, m_parent_wnd)) LOG(ERROR) << "上报笔迹页数失败";
}

void WhiteBoardHtmlImpl::ShowLastPage() {
  // Without pages there is no last page to show or to tell of.
  if (m_pages.size() == 0) {
    LOG(WARNING) << "no last page to show";
    return;
  }
  m_cur_page_id = m_pages.size() - 1;
  // Taken after m_cur_page_id has changed, because ShownPptIndex reads it. With 12 pages the
  // position is 11.
  const int idx = ShownPptIndex();
  if (m_publisher) m_publisher->send_show_page(idx, m_cur_page_id, 0, 0, 0, "goto", std::string(), "110");
  if (m_tmp_data) m_tmp_data->WriteClassState(idx, m_cur_page_id, 0, m_value, std::string());
}

// Copies the board's part of the classroom window into a 32-bit bitmap and saves it. The size
// comes from the web view, the place from the last Move.
void WhiteBoardHtmlImpl::Screenshot() {
  if (!LiveWebView()) return;
  BiReporter::GetInstance().ReportWithArgs("screenshot_click", {{"cid", m_course_id}});
  RECT client{};
  GetClientRect(m_web_view_hwnd, &client);
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;
  HDC room_dc = GetDC(m_parent_wnd);
  HDC memory = CreateCompatibleDC(room_dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  // A negative height makes the bitmap top-down, so the pixel buffer begins with the top row.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = SelectObject(memory, dib);
    SetStretchBltMode(memory, HALFTONE);
    BitBlt(memory, 0, 0, w, h, room_dc, m_board_left, m_board_top, SRCCOPY);
    const auto* first = static_cast<const uint8_t*>(bits);
    // The bits belong to the bitmap and vanish with it, hence the copy. At four bytes a pixel the
    // rows need no padding: 800 x 580 takes 1,856,000 bytes.
    std::vector<uint8_t> pixels(first, first + static_cast<size_t>(w) * h * 4);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back in
    // first.
    SelectObject(memory, old);

    SaveWhiteboardScreenshot(w, h, pixels.data());
  } else {
    LOG(ERROR) << "no bitmap for the screenshot";
  }
  if (dib) DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(m_parent_wnd, room_dc);
}

// Returns the style message for the page and, through the two pointers, the values for the report.
// Colour 3 with size 2 gives green and big, reported as 2 and 2. Unlisted colours fall back to
// black and 0, unlisted sizes to middle and 1.
std::string WhiteBoardHtmlImpl::TextStyle(int color_code, int size_code, std::string* color_value,
                                          std::string* size_value) {
  const char* color = "black";
  *color_value = "0";
  switch (color_code) {
    case 1: color = "red", *color_value = "1"; break;
    case 3: color = "green", *color_value = "2"; break;
    case 4: color = "orange", *color_value = "3"; break;
    default: break;
  }
  const char* size = "middle";
  *size_value = "1";
  if (size_code == 0) size = "small", *size_value = "0";
  if (size_code == 2) size = "big", *size_value = "2";
  return std::string("{\"where\":1,\"type\":\"text\",\"param\":{\"size\":\"") + size + "\", \"color\":\"" + color +
         "\"}}";
}

void WhiteBoardHtmlImpl::SendTextStyle() {
  std::string color, size;
  SendToPage(13, 0, std::string(), TextStyle(m_text_color, m_text_size, &color, &size));
  BiReporter::GetInstance().ReportWithArgs("entry_room.text_write.click",
                                           {{"cid", m_course_id},
                                            {"tid", std::to_string(g_classroom_info.tid)},
                                            {"color", color},
                                            {"size", size}});
}

void WhiteBoardHtmlImpl::SetTextSize(int size) {
  m_text_size = size;
  // Before the player is ready the size is just stored. SendTextStyle sends size and colour
  // together, so it goes out with the next change of either after that.
  if (m_player_ready) SendTextStyle();
}

void WhiteBoardHtmlImpl::SetTextColor(int color) {
  m_text_color = color;
  if (m_player_ready) SendTextStyle();
}

void WhiteBoardHtmlImpl::SetTextTool(bool on) {
  // The inner quotes are part of the text, because the page needs a string literal here.
  SendToPage(6, 0, std::string(), on ? "\"insert,widget,text,begin\"" : "\"insert,widget,text,end\"");
}
