/*
 * Leads a homework through three steps: marking, the report page and the sent report.
 * OnHomeworkDetail must run before the window is created, as it reads the saved place and fills
 * the questions, pictures and download tasks that InitWindow and Notify use. Downloads, pen and
 * page report through callbacks that post to post_target_; HandleCustomMessage takes the records
 * over on the window's thread. A move goes through SaveAndMove, which uploads new ink, then sends
 * the correction, and Advance shows the next item or, after a submission, the report page.
 */
#include "windows/ui_mark_homework.h"

#include <glog/logging.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "SessionRecords.h"
#include "WindowRegistry.h"
#include "classroom/PenManager.h"
#include "common/JsonRead.h"
#include "common/XmlDocument.h"
#include "common/file_name.h"
#include "common/image_encoder.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "tvrpdf.h"
#include "controls/ui_pen_repair.h"
#include "web_browser/ClientHandler.h"
#include "web_browser/web_call_args.h"
#include "utils/picture_file.h"
#include "whiteboard/ui_view_picture.h"
#include "windows/WebBrowser.h"
#include "windows/WebCommandParams.h"
#include "windows/review_ink_tools.h"
#include "windows/ui_webViewWrapper.h"
#include "windows/ui_msgbox.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

namespace {

const wchar_t kRateFirst[] = L"请批改当前题目";
const wchar_t kSaved[] = L"已为你保存记录，下次进入可继续操作";

// The leading decimal digits; 0 when the text starts with none.
int LeadingDigits(const std::wstring& text) {
  // The limit is tested before the multiplication, so the value cannot overflow an int: at most
  // 100000000 * 10 + 9. A text such as 12px gives 12.
  int value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9' || value > 100000000) break;
    value = value * 10 + (c - L'0');
  }
  return value;
}

// Replaces one occurrence and returns the text unchanged when the placeholder is missing.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The question page's fixed head, padded with tabs and blanks to 8886 bytes.
std::string QuestionPageHead() {
  std::string head =
      "<html><head><title>查看原题</title>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />"
      "<meta charset=\"utf-8\" />"
      "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\" />"
      "<style>img{max-width:100%;}body{margin:1em 2em;}</style></head>"
      "<body style=\"background-color:#FFFFFF; color:#66686E; font-size:16px; font-family: '黑体';\">";
  while (head.size() < 8886) head += head.size() % 2 ? "\t" : " ";
  return head;
}

}  // namespace

// Registers with the pen engine, which can be null. The destructor has to take the registration
// back, because the engine keeps a pointer to this object.
ui_mark_homework::ui_mark_homework(HWND owner) : owner_(owner), open_tick_(GetTickCount()) {
  pen_engine_ = PenManager::Instance()->GetEngine();
  if (pen_engine_) pen_engine_->AddDelegate(this, true);
}

ui_mark_homework::~ui_mark_homework() {
  // The downloader and the pen engine both call into this object, so they are cut off before its
  // members go.
  downloader_.Stop();
  if (pen_engine_) pen_engine_->RemoveDelegate(this);
  // Whole seconds the window was open, rounded down: 59999 ms gives 59. The unsigned difference
  // also holds across a wrap of the tick count.
  const uint32_t seconds = (GetTickCount() - open_tick_) / 1000;
  BiReporter::GetInstance().ReportWithArgs(
      "hw.time", {{"tid", std::to_string(g_course_info.tid)}, {"time", std::to_string(seconds)}});
  // OpenReportPage moves the view from the first pointer to the second and clears the first, so it
  // is not deleted twice.
  delete writing_area_;
  delete closed_area_;
}

// ---------------------------------------------------------------------------
// Files

std::string ui_mark_homework::HomeworkFolder() {
  // Ends in one slash, so callers append a file name directly.
  return NormalizePath(::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/homework/"))) + "/";
}

// One file for each pair of course and homework. The ids become part of the name, which is why
// OnHomeworkDetail refuses ids that are not plain file names before this is used.
std::string ui_mark_homework::ProgressFilePath() const {
  return ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/html/")) + course_id_ + "_" + homework_id_ + ".xml";
}

// One fixed file, written over for each question shown.
std::string ui_mark_homework::QuestionPagePath() {
  char path[1024] = {};
  std::snprintf(path, sizeof path, "%s/view_question_st.html", ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/html/")).c_str());
  return path;
}

// Restores the place where marking stopped. The outcome lies in marking_open_ and the four
// numbers; the result only tells whether there was a file. A damaged file is replaced by one with
// the present values.
bool ui_mark_homework::ReadProgressFile() {
  const std::string path = ProgressFilePath();
  if (!FileExists(path)) return false;
  XmlDocument doc;
  if (!XmlDocument::ReadTextFile(::Utf8ToWide(path), doc.Text()) || !doc.Parse() || !doc.FindElement(L"root") ||
      !doc.EnterElement()) {
    LOG(WARNING) << "progress file damaged, written afresh: " << path;
    WriteProgressFile(false);
    return true;
  }
  if (!doc.FindElement(L"step")) return true;
  // WriteProgressFile stores the step here. Anything but 0 means the marking was finished, so the
  // window will open at the report page.
  if (doc.GetAttribute(L"value") != L"0") {
    marking_open_ = false;
    return true;
  }
  marking_open_ = true;
  int* const numbers[] = {&current_question_, &current_page_, &current_picture_, &pen_colour_};
  const wchar_t* const names[] = {L"curanswer", L"curpage", L"curppt", L"pencolor"};
  for (int i = 0; i < 4; ++i) {
    // The search starts again from the root for each name, so the order of the elements in the
    // file does not matter.
    doc.ResetPosition();
    doc.FindElement(L"root");
    doc.EnterElement();
    // A missing element leaves the member as it was. The numbers are not compared with the
    // homework, which is loaded only later.
    if (doc.FindElement(names[i])) *numbers[i] = LeadingDigits(doc.GetAttribute(L"value"));
  }
  return true;
}

// With remove set the file is deleted, so the next visit finds no saved place. Otherwise the
// present step is written.
void ui_mark_homework::WriteProgressFile(bool remove) {
  const std::string path = ProgressFilePath();
  if (remove) {
    std::remove(path.c_str());
    return;
  }
  XmlDocument doc;
  doc.AddElement(L"root");
  doc.EnterElement();
  doc.AddElement(L"step");
  doc.SetAttribute(L"value", std::to_wstring(step_));
  // The place and the colour matter only while marking; a later step is stored by its number
  // alone.
  if (step_ == kMarking) {
    const std::pair<const wchar_t*, int> values[] = {{L"curanswer", current_question_},
                                                    {L"curpage", current_page_},
                                                    {L"curppt", current_picture_},
                                                    {L"pencolor", pen_colour_}};
    for (const auto& [name, value] : values) {
      doc.AddElement(name);
      doc.SetAttribute(L"value", std::to_wstring(value));
    }
  }
  if (!doc.Save(::Utf8ToWide(path))) LOG(ERROR) << "cannot write the progress file " << path;
}

// Fills the course's first template, or the fixed head when there is none, with the question's
// texts. OnViewQuestion then loads the file written here.
void ui_mark_homework::WriteQuestionPage(const HomeworkQuestion& question) {
  std::string page;
  const std::string& templ = g_course_info.question_templates[0].text;
  // The question's stem is put in first among its texts; the answer, hint and remark are replaced
  // only when the question has them.
  if (!templ.empty()) {
    page = ReplaceFirst(templ, "${pageTitle}", "查看原题");
    page = ReplaceFirst(page, "${question}", question.stem_html);
    if (!question.answer.empty()) page = ReplaceFirst(page, "${answer}", question.answer);
    if (!question.hint.empty()) page = ReplaceFirst(page, "${hint}", question.hint);
    if (!question.remark.empty()) page = ReplaceFirst(page, "${remark}", question.remark);
  } else {
    page = QuestionPageHead() + question.stem_html + "</body></html>";
  }
  LOG(INFO) << "template path: " << ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/html/"));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // web view is told to load it.
  std::ofstream(QuestionPagePath(), std::ios::trunc) << page;
}

// ---------------------------------------------------------------------------
// Loading

bool ui_mark_homework::OnHomeworkDetail(const std::string& course_id, const std::string& homework_id) {
  // The result is false for refused ids, a failed request or an unreadable reply. It is true with
  // marking_open_ off when there is nothing to mark, and ShowFirst then goes straight to the
  // report page.
  homework_id_ = homework_id;
  course_id_ = course_id;
  // Both become file names (the homework id may come from the push server).
  if (course_id.empty() || homework_id.empty() || PlainFileName(course_id) != course_id ||
      PlainFileName(homework_id) != homework_id) {
    LOG(ERROR) << "homework ids that name no file: " << course_id << " " << homework_id;
    downloader_.Stop();
    return false;
  }
  // Read before the content is requested, since a homework whose marking is finished needs no
  // questions or pictures.
  ReadProgressFile();
  if (!marking_open_) {
    downloader_.Stop();
    return true;
  }
  std::string content, message;
  if (!g_http_business.req_get_homework_content(content, message, homework_id)) {
    LOG(ERROR) << "get home work error detail: " << homework_id << " " << message;
    downloader_.Stop();
    return false;
  }
  Json::Value reply;
  if (!json_read::Parse(content, &reply)) {
    LOG(ERROR) << " parse get home work error detail: " << content;
    downloader_.Stop();
    return false;
  }
  // The lists are rebuilt from the reply, so nothing of an earlier homework stays in them.
  questions_.clear();
  pictures_.clear();
  const std::string folder = HomeworkFolder();
  CreateDirectories(folder);
  // The show functions take a file's presence as proof of a picture. Files of an earlier homework
  // with the same names must therefore be gone before the downloads begin.
  DeleteFilesInDirectory(folder);
  const Json::Value& data = reply["data"];
  int subject = 0;
  // The subject is taken over only when the field is present and readable; otherwise subject_
  // keeps its value.
  if (json_read::Int(data, "subject", &subject) && json_read::Has(data, "subject")) subject_ = subject;
  // A data value that is not an object is treated as one without a list, since it must not be
  // indexed by name.
  const Json::Value& list = data.isObject() ? data["list"] : Json::Value::nullSingleton();
  // An empty homework leaves nothing to mark, so it is handled like one already finished.
  if (!list.isArray() || list.empty()) {
    marking_open_ = false;
    downloader_.Stop();
    return true;
  }
  // Holds the names given out so far, for question pictures and answers alike, because both kinds
  // are stored in the same folder.
  std::set<std::string> names;
  auto file_for = [&](const std::string& url) {
    // Two addresses that end alike get two files.
    std::string name = FileNameFromUrl(url);
    if (!names.insert(name).second) name = FileNameFromUrl(url, true);
    names.insert(name);
    return folder + name;
  };
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& item = list[i];
    HomeworkQuestion q;
    q.ordinal = static_cast<int>(i);
    json_read::Text(item, "id", &q.id);
    json_read::Text(item, "stu_answer", &q.student_answer);
    json_read::Text(item, "result", &q.result);
    json_read::Text(item, "stem_html", &q.stem_html);
    json_read::Text(item, "pic_url", &q.pic_url);
    json_read::Text(item, "remark", &q.remark);
    json_read::Text(item, "hint", &q.hint);
    json_read::Text(item, "answer", &q.answer);
    json_read::Text(item, "difficulty", &q.difficulty);
    json_read::Text(item, "point_name", &q.point_name);
    // Kept in ANSI from here on: ShowQuestion widens it from ANSI and AddToWrongBook turns it back
    // to UTF-8.
    q.point_name = Utf8ToAnsi(q.point_name);
    // A question without a type counts as type 1, whose text is shown as a web page; type 2 is
    // shown as a picture.
    if (!json_read::Int(item, "hw_type", &q.type) || !json_read::Has(item, "hw_type")) q.type = 1;
    q.answer_urls = SplitByChar(q.student_answer, ',');
    // An unanswered question gets one empty address. Each question thus owns at least one entry in
    // pictures_, which keeps the sums in FirstPictureOf and the page numbers right.
    if (q.answer_urls.empty()) q.answer_urls.push_back(std::string());
    if (q.type == 2 && !q.pic_url.empty()) {
      httpclient::FileDownloader::Task task;
      // The complement makes question ids negative: question 0 gets -1, question 3 gets -4. Answer
      // pictures use 0 and up, so both kinds share one task table without a clash.
      task.id = ~q.ordinal;
      task.name = kQuestionTask;
      task.url = q.pic_url;
      task.local_path = file_for(q.pic_url);
      q.pic_path = task.local_path;
      tasks_.Add(task);
    }
    const int64_t qid = LeadingDecimal(q.id);
    for (const std::string& url : q.answer_urls) {
      HomeworkPicture p;
      // The position in pictures_ is also the id of the download task, so ShowPicture can ask for
      // the task's state with the picture's index.
      p.ordinal = static_cast<int>(pictures_.size());
      p.url = url;
      p.question_id = qid;
      // An empty address keeps its place in the list but gets neither a file nor a task.
      if (!url.empty()) {
        p.local_path = file_for(url);
        httpclient::FileDownloader::Task task;
        task.id = p.ordinal;
        task.name = kAnswerTask;
        task.url = url;
        task.local_path = p.local_path;
        tasks_.Add(task);
      }
      pictures_.push_back(p);
    }
    questions_.push_back(q);
  }
  return true;
}

std::map<int, int> ui_mark_homework::TaskStates() { return tasks_.States(); }

std::map<int, std::string> ui_mark_homework::TaskPaths() { return tasks_.Paths(); }

// ---------------------------------------------------------------------------
// The window

void ui_mark_homework::InitWindow() {
  SetWindowTextW(m_hWnd, L"批改作业");
  SetIcon(107);
  // A name the skin lacks gives null, which is why the controls are tested before use and
  // EnableIfPresent exists.
  auto find = [this](const wchar_t* name) { return m_PaintManager.FindControl(name); };
  operatorstep_ = find(L"operatorstep");
  btn_min_ = find(L"btnMin");
  btn_max_ = find(L"btnMax");
  btn_restore_ = find(L"btnRestore");
  btn_close_ = find(L"btnClose");
  btn_send_report_ = find(L"btnSendReport");
  btn_all_ = static_cast<COptionUI*>(find(L"btnAll"));
  btn_half_ = static_cast<COptionUI*>(find(L"btnHalf"));
  btn_error_ = static_cast<COptionUI*>(find(L"btnError"));
  btn_pre_ = find(L"btnPre");
  btn_next_ = find(L"btnNext");
  // From here the callbacks have a window to post to. OnDestroy sets the target back to null.
  post_target_.store(m_hWnd);

  tip_toast_ = new ui_toast_wnd(m_hWnd);
  tip_toast_->Create(m_hWnd, L"", WS_POPUP, 0);
  // The report page needs only the frame's controls and the tip. Without marking, the tools, the
  // writing area and the loading toast are not set up.
  if (!marking_open_) return;

  loading_toast_ = new ui_toast_wnd(m_hWnd);
  loading_toast_->Create(m_hWnd, L"", WS_POPUP, 0);
  opt_pen_ = static_cast<COptionUI*>(find(L"optPenSelect"));
  btn_eraser_ = static_cast<COptionUI*>(find(L"btnEraser"));
  opt_mouse_ = static_cast<COptionUI*>(find(L"optMouseSelect"));
  screen_area_ = find(L"screenArea");
  resize_bar_ = find(L"resize_bar");
  btn_pic_pre_ = find(L"btnPicPre");
  btn_pic_next_ = find(L"btnPicNext");
  btn_pic_turn_ = find(L"btnPicTurn");
  picnum_ = static_cast<CLabelUI*>(find(L"picnum"));
  question_name_index_ = static_cast<CLabelUI*>(find(L"questiondNameIndex"));
  difficulty_ = find(L"difficulty");
  difficulty_level_ = static_cast<CLabelUI*>(find(L"difficultyLevel"));
  question_pic_area_ = find(L"questionpicArea");
  question_pic_show_ = find(L"qustionpicshowArea");
  view_question_picture_ = find(L"ViewPictrue");

  writing_area_ = new SuperClassView(0);
  writing_area_->host = this;
  if (writing_area_->Create(m_hWnd, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0)) {
    SetTimer(writing_area_->GetHWND(), 0, 50, nullptr);
    for (const wchar_t* name : {L"btnA", L"btnB", L"btnC", L"btnD", L"ViewAnswer"}) {
      if (CControlUI* c = writing_area_->m_PaintManager.FindControl(name)) c->SetVisible(false);
    }
    writing_area_->ShowPictureButton(true);
    writing_area_->set_enable_draw_arrow(false);
    ::ShowWindow(writing_area_->GetHWND(), SW_SHOW);
  }
  // The pen tool can be chosen only while a pen is connected; the pen device message keeps this up
  // to date later.
  EnableIfPresent(opt_pen_, PenConnected());
  review_tools::SetPenIcon(opt_pen_, pen_colour_, PenConnected(), nullptr);
  review_tools::SetMouseIcon(opt_mouse_, mouse_colour_);

  // The send button belongs to the last question. A single question shows it without the two move
  // buttons. With three questions and a saved place at index 2, next is hidden and send stays
  // visible; at index 0 or 1 send is hidden.
  const int n = static_cast<int>(questions_.size());
  if (n == 1) {
    if (btn_pre_) btn_pre_->SetVisible(false);
    if (btn_next_) btn_next_->SetVisible(false);
  } else if (n >= 2) {
    if (current_question_ == 0) EnableIfPresent(btn_pre_, false);
    if (current_question_ == n - 1) {
      if (btn_next_) btn_next_->SetVisible(false);
    } else if (btn_send_report_) {
      btn_send_report_->SetVisible(false);
    }
  }
}

void ui_mark_homework::EnableIfPresent(CControlUI* control, bool enable) {
  if (control) control->SetEnabled(enable);
}

void ui_mark_homework::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    // The order matters: the places are set first, then the downloads are entered as queued, and
    // only then ShowFirst asks for their states to choose between picture and loading tip.
    Relayout(0);
    StartDownloads();
    ShowFirst();
    // Without tasks there is nothing to retry, so no timer runs.
    if (!tasks_.empty()) SetTimer(m_hWnd, kRetryTimer, kRetryMs, nullptr);
    return;
  }
  if (!msg.pSender) return;
  CControlUI* s = msg.pSender;
  // The three ratings become the strings 1, 2 and 3, which ShowMark maps back to the same buttons;
  // 0 stands for a question not rated yet.
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (s == btn_min_) SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (s == btn_max_) SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (s == btn_restore_) SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    else if (s == btn_close_) OnCloseClicked();
    else if (s == btn_all_) Rate("1");
    else if (s == btn_error_) Rate("2");
    else if (s == btn_half_) Rate("3");
    else if (s == btn_pre_) PreviousQuestion();
    else if (s == btn_next_) NextQuestion();
    else if (s == btn_pic_pre_) OnPrevPage();
    else if (s == btn_pic_next_) OnNextPage();
    else if (s == btn_send_report_) Submit();
    else if (s == btn_pic_turn_) TurnPicture();
    else if (s == view_question_picture_) EnlargeQuestionPicture();
    else if (s == opt_pen_) OpenPenRepair();
  } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
    // Choosing the pen or the mouse switches the eraser off in the view. Without that the next
    // stroke would still erase.
    if (s == opt_pen_) {
      ReportEvent("correct_homework_smartpen_click");
      tool_ = kToolPen;
      if (writing_area_) writing_area_->set_enable_eraser(false);
    } else if (s == opt_mouse_) {
      ReportEvent("correct_homework_text_click");
      tool_ = kToolMouse;
      if (writing_area_) writing_area_->set_enable_eraser(false);
    } else if (s == btn_eraser_) {
      tool_ = kToolEraser;
      // The button can also send this message when it is switched off, so its state is asked: only
      // switching on counts as use.
      if (btn_eraser_->IsSelected()) eraser_used_ = true;
      if (writing_area_) writing_area_->set_enable_eraser(btn_eraser_->IsSelected());
      if (pen_repair_ && IsWindow(pen_repair_->GetHWND())) pen_repair_->Close(ui_pen_repair::kClosed);
    }
  } else if (msg.sType == DUI_MSGTYPE_MOUSEENTER) {
    if (s == opt_mouse_) {
      // The 2 for the mouse and the 1 for the pen are the numbers by which OnColorSelected tells
      // the two apart.
      colour_popup_ = review_tools::ShowColourPopup(colour_popup_, m_hWnd, this, opt_mouse_, 2, &mouse_colour_);
    } else if (s == opt_pen_ && PenConnected()) {
      colour_popup_ = review_tools::ShowColourPopup(colour_popup_, m_hWnd, this, opt_pen_, 1, &pen_colour_);
    }
  } else if (msg.sType == DUI_MSGTYPE_MOUSELEAVE) {
    // The pointer may be on its way from the button into the popup, which must then stay open for
    // a colour to be picked.
    if (colour_popup_ && IsWindowVisible(colour_popup_->GetHWND())) colour_popup_->HideUnlessCursorInside(true);
  } else if (msg.sType == DUI_MSGTYPE_MOVEVALUECHANGED && s == resize_bar_) {
    // While marking, the bar divides question and answer, so both sides follow it. Later there is
    // just the one page.
    if (step_ == kMarking) {
      LayoutQuestionArea(resize_bar_, true);
      LayoutAnswerArea();
    } else {
      PlaceWebView();
    }
  }
}

// Takes over the heap records that callbacks post. Each is put into a unique_ptr or handed to its
// owner at once, so an early return frees it. A new message that carries a record also needs a
// matching line in OnDestroy, for records still queued when the window goes.
LRESULT ui_mark_homework::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Stays false for move, size, paint and foreign timers, so the base class handles those as
  // usual.
  bHandled = FALSE;
  switch (uMsg) {
    case WM_MOVE:
      if (step_ == kMarking) {
        // The toast is a window of its own and does not move along with this one.
        if (resize_bar_) PlaceToast(loading_toast_, true);
      } else {
        PlaceWebView();
      }
      break;
    case WM_SIZE:
      Relayout(0);
      break;
    case WM_PAINT:
      // The kit lays its controls out as it paints: take their places first.
      m_PaintManager.UpdateLayout();
      // Kind 2 leaves the toast alone. The layout functions compare places before they set them,
      // because a change made on each paint would cause the next paint.
      Relayout(2);
      break;
    case WM_TIMER:
      if (wParam == kRetryTimer) {
        bHandled = TRUE;
        RetryTick();
      }
      break;
    case WM_HOMEWORK_DOWNLOAD:
      bHandled = TRUE;
      // OnDownloaded takes ownership of the record.
      OnDownloaded(reinterpret_cast<HomeworkDownload*>(lParam));
      return 0;
    case WM_HTTP_RESPONSE: {
      bHandled = TRUE;
      std::unique_ptr<HttpRequestResult> result(reinterpret_cast<HttpRequestResult*>(lParam));
      // A response to another request is freed unread.
      if (result && wParam == RSP_FLAG_UPLOAD_NOTES_PICTURE) OnUploadResponse(*result);
      return 0;
    }
    case WM_PEN_SEGMENT: {
      bHandled = TRUE;
      std::unique_ptr<PenPointRecord> point(reinterpret_cast<PenPointRecord*>(lParam));
      // Points that arrive while no picture is shown are dropped, so no ink lands on an empty or
      // loading page.
      if (point && picture_shown_) OnPenPoint(*point);
      return 0;
    }
    case kPenDeviceMessage:
      bHandled = TRUE;
      // A pen that comes or goes makes the repair dialog out of date, so it is closed in both
      // cases.
      if (pen_repair_ && IsWindow(pen_repair_->GetHWND())) pen_repair_->Close(ui_pen_repair::kClosed);
      review_tools::SetPenIcon(opt_pen_, pen_colour_, wParam != 0, colour_popup_);
      EnableIfPresent(opt_pen_, wParam != 0);
      LOG(WARNING) << (wParam ? "PEN CONNECTED!" : "PEN DISCONNECTED!");
      return 0;
    case kPageLoadedMessage:
      bHandled = TRUE;
      // A question page that finished after a move to a picture question stays hidden.
      if (web_view_ && IsWindow(web_view_->GetHWND()) &&
          (step_ != kMarking || (ValidQuestion() && questions_[current_question_].type != 2)))
        ::ShowWindow(web_view_->GetHWND(), SW_SHOW);
      // OpenReportPage disabled the button; the report can be sent only once the page that sends
      // it has loaded.
      if (step_ == kAnalysis) EnableIfPresent(btn_send_report_, true);
      return 0;
    case kPageCloseMessage:
      bHandled = TRUE;
      OnCloseClicked();
      return 0;
    case WM_HOMEWORK_PAGE_TIP: {
      bHandled = TRUE;
      std::unique_ptr<char[]> text(reinterpret_cast<char*>(lParam));
      if (text) ShowTip(btn_send_report_, ::Utf8ToWide(text.get()));
      // The page reported a text instead of the end of the report, so the user may send again.
      EnableIfPresent(btn_send_report_, true);
      return 0;
    }
    case WM_HOMEWORK_PAGE_DONE:
      bHandled = TRUE;
      // Code 0 means the report has gone out. From then on closing asks no question, and
      // CloseWindow deletes the progress file.
      if (wParam == 0) {
        step_ = kReported;
        if (btn_send_report_) btn_send_report_->SetVisible(false);
        if (operatorstep_) operatorstep_->SetBkImage(L"images\\picture_viwer\\step-03.png");
      }
      return 0;
    case WM_HOMEWORK_PAGE_BROWSER:
    case WM_HOMEWORK_PAGE_WRAPPER: {
      bHandled = TRUE;
      std::unique_ptr<WebCommandParams> params(reinterpret_cast<WebCommandParams*>(lParam));
      if (!params) return 0;
      if (uMsg == WM_HOMEWORK_PAGE_BROWSER) {
        OpenWebBrowser(params->text, params->width, params->height);
      } else {
        OpenWebViewWrapper(params->text, params->width, params->height);
      }
      return 0;
    }
    default:
      break;
  }
  return 0;
}

// A close may take two rounds. While the browser still has to shut down the request is held, and
// OnBrowserClosed posts it again.
LRESULT ui_mark_homework::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The page closes first; the next request goes through.
  if (web_view_ && web_view_->CloseBrowser()) {
    close_held_ = true;
    bHandled = TRUE;
    return 0;
  }
  return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT ui_mark_homework::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The sources are cut off before the queue is emptied. In the other order a record posted in
  // between would never be freed.
  post_target_.store(nullptr);
  downloader_.Stop();
  KillTimer(m_hWnd, kRetryTimer);
  // Records posted but not handled yet are this window's to free.
  DownloadTaskTable::FreePosted(m_hWnd, WM_HOMEWORK_DOWNLOAD);
  FreeQueuedRecords(m_hWnd, WM_PEN_SEGMENT, WM_PEN_SEGMENT,
                    [](const MSG& m) { delete reinterpret_cast<PenPointRecord*>(m.lParam); });
  FreeQueuedRecords(m_hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [](const MSG& m) { delete reinterpret_cast<HttpRequestResult*>(m.lParam); });
  FreeQueuedRecords(m_hWnd, WM_HOMEWORK_PAGE_TIP, WM_HOMEWORK_PAGE_TIP,
                    [](const MSG& m) { delete[] reinterpret_cast<char*>(m.lParam); });
  // One call covers the range of both window commands. The two message numbers must stay next to
  // each other, as the record of any message between them would be freed as the wrong type.
  FreeQueuedRecords(m_hWnd, WM_HOMEWORK_PAGE_BROWSER, WM_HOMEWORK_PAGE_WRAPPER,
                    [](const MSG& m) { delete reinterpret_cast<WebCommandParams*>(m.lParam); });
  // The viewers are popups without owner: they go with this window.
  for (ui_view_picture** viewer : {&question_viewer_, &answer_viewer_}) {
    if (*viewer && IsWindow((*viewer)->GetHWND())) DestroyWindow((*viewer)->GetHWND());
    *viewer = nullptr;
  }
  // Removed after the viewers are gone, since they show these very files.
  for (const std::string& copy : viewer_copies_) std::remove(copy.c_str());
  viewer_copies_.clear();
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void ui_mark_homework::OnFinalMessage(HWND hWnd) {
  // The delegate is told while the object still exists; the last line deletes it, so it must have
  // been created with new and nothing may use it afterwards.
  if (delegate_) delegate_->OnWindowClosed(callback_, std::string());
  WindowRegistry::GetInstance()->UnregisterWindow("ui_mark_homework");
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}

// ---------------------------------------------------------------------------
// Downloads

void ui_mark_homework::StartDownloads() {
  // The table marks the tasks as queued and returns them, and each goes to the downloader once.
  // The count starts at 1 for this first attempt, under a key of task name and id.
  for (const auto& task : tasks_.QueueAll()) {
    downloader_.AddTask(task);
    retry_counts_[task.name + std::to_string(task.id)] = 1;
  }
}

// Touches no control. It records the result in the task table, with the window and message to
// report to, and OnDownloaded does the showing when the message arrives.
void ui_mark_homework::OnDownloadDone(httpclient::FileDownloader::Task task, int result) {
  LOG(INFO) << "task_name: " << task.name << " id: " << task.id << " retult : " << result;
  // The target is loaded at this moment: it is null once the window is being destroyed.
  tasks_.OnFinished(task, result, post_target_.load(), WM_HOMEWORK_DOWNLOAD);
  LOG(INFO) << (result == httpclient::FileDownloader::kDone ? "cover download success!!!" : "cover download failed!!!");
}

// Shows a picture that has just arrived if it is wanted now. An answer matters only when it is the
// current picture; others are found in the table when the user gets to them.
void ui_mark_homework::OnDownloaded(HomeworkDownload* record) {
  std::unique_ptr<HomeworkDownload> owned(record);
  if (!record) return;
  LOG(INFO) << "Download file" << record->task.name << record->task.id << " success";
  // Set before anything is shown, because ShowPicture loads a file only when its task is in the
  // done state.
  tasks_.SetState(record->task.id, HomeworkDownload::kDone);
  if (record->task.name == kQuestionTask) {
    ShowQuestion();
  } else if (record->task.name == kAnswerTask && writing_area_ && record->task.id >= 0 &&
             record->task.id < static_cast<int>(pictures_.size()) && record->task.id == current_picture_) {
    ShowPicture(current_picture_);
  }
}

void ui_mark_homework::RetryTick() {
  bool all_done = false;
  for (const auto& task : tasks_.QueueFailed(&all_done)) {
    RetryDownload(task);
    retry_counts_[task.name + std::to_string(task.id)] = 1;
  }
  // The timer keeps running while tasks are open, so a download that fails late is still taken up
  // again.
  if (all_done) KillTimer(m_hWnd, kRetryTimer);
}

void ui_mark_homework::RetryDownload(const httpclient::FileDownloader::Task& task) {
  int& count = retry_counts_[task.name + std::to_string(task.id)];
  if (count > kMaxRetries) {
    LOG(INFO) << "Download file" << task.name << task.id << " failed";
    return;
  }
  downloader_.AddTask(task);
  LOG(INFO) << "Retry download file" << task.name << task.id << " times: " << count;
  ++count;
}

// ---------------------------------------------------------------------------
// Showing (the question area and its pages are the question view's)

void ui_mark_homework::ShowFirst() {
  // Marking was finished earlier or there is nothing to mark, so the window begins with the report
  // page.
  if (!marking_open_) {
    OpenReportPage();
    return;
  }
  ShowTip(opt_pen_, L"支持手写设备批改");
  ShowQuestion();
  ShowPicture(current_picture_);
}

// pictures_ holds the answers of one question after the other, so the index is the number of
// answers before it. With 2, 1 and 3 answers, question 2 begins at 3.
int ui_mark_homework::FirstPictureOf(int question) const {
  int index = 0;
  for (int q = 0; q < question && q < static_cast<int>(questions_.size()); ++q)
    index += static_cast<int>(questions_[q].answer_urls.size());
  return index;
}

// Fills the left side by question type: type 2 shows a downloaded picture, the others an HTML page
// in the web view. Both also run again when a question picture finishes downloading.
void ui_mark_homework::ShowQuestion() {
  if (!ValidQuestion()) return;
  const HomeworkQuestion& q = questions_[current_question_];
  if (question_name_index_) {
    question_name_index_->SetText((FormatWide(L"%d/%d  ", current_question_ + 1, static_cast<int>(questions_.size())) +
                                   AnsiToWide(q.point_name))
                                      .c_str());
    question_name_index_->SetToolTip(AnsiToWide(q.point_name).c_str());
  }
  if (q.type == 2) {
    // Hidden and kept, so the next text question reuses the browser.
    if (web_view_ && IsWindow(web_view_->GetHWND())) ::ShowWindow(web_view_->GetHWND(), SW_HIDE);
    // Must come before the layout below: it reads the picture's size, without which
    // LayoutQuestionArea returns at once or fits the wrong shape.
    if (question_pic_show_) ShowQuestionPicture();
    for (CControlUI* c : {question_pic_area_, view_question_picture_})
      if (c) c->SetVisible(true);
    for (CControlUI* c : {difficulty_, static_cast<CControlUI*>(difficulty_level_)})
      if (c) c->SetVisible(false);
    LayoutQuestionArea(resize_bar_, false);
  } else {
    for (CControlUI* c : {question_pic_show_, question_pic_area_, view_question_picture_})
      if (c && c->IsVisible()) c->SetVisible(false);
    // Any width above 0.1 lets the layout place the page.
    question_picture_width_ = 1;
    OnViewQuestion();
    for (CControlUI* c : {difficulty_, static_cast<CControlUI*>(difficulty_level_)})
      if (c && !c->IsVisible()) c->SetVisible(true);
    if (difficulty_level_) difficulty_level_->SetText(::Utf8ToWide(q.difficulty).c_str());
  }
  ShowMark();
}

void ui_mark_homework::OnViewQuestion() {
  if (!ValidQuestion()) {
    LOG(ERROR) << "error question indx=" << current_question_;
    return;
  }
  // The file has to be written first, since the address below stays the same for all questions and
  // only the content changes.
  WriteQuestionPage(questions_[current_question_]);
  const std::string page = "file://" + QuestionPagePath();
  if (web_view_ && IsWindow(web_view_->GetHWND())) {
    web_view_->LoadUrl(page);
    return;
  }
  web_view_ = new WebView(this, page);
  // Shown once its page has loaded.
  if (!web_view_->Create(m_hWnd, L"", WebView::kChildStyle & ~WS_VISIBLE, 0)) {
    web_view_ = nullptr;
    return;
  }
  // The page was created without size or visibility. It is placed now and shown when
  // kPageLoadedMessage arrives.
  LayoutQuestionArea(resize_bar_, true);
  LOG(INFO) << "question windows is already created";
}

// Scales a size into the space left by the margins and keeps its proportions; the smaller of the
// two scales wins. 280 by 190 in {0, 0, 300, 400} with margins 70 and 20 leaves 280 by 330, so the
// scale is 1 and the result {0, 70, 280, 260}. The left margin narrows the space but does not
// shift the result.
RECT ui_mark_homework::FitRect(const RECT& rect, SIZE size, int top_margin, int left_margin, bool centre) {
  const double h = rect.bottom - rect.top - top_margin, w = rect.right - rect.left - left_margin;
  // A size of zero gives an empty rectangle at the top left instead of a division by zero.
  if (size.cx <= 0 || size.cy <= 0) return RECT{rect.left, rect.top + top_margin, rect.left, rect.top + top_margin};
  const double sx = w / size.cx, sy = h / size.cy;
  const double scale = sy - sx > 1e-9 ? sx : sy;
  const int fw = static_cast<int>(size.cx * scale), fh = static_cast<int>(size.cy * scale);
  int x = rect.left, y = rect.top;
  if (centre) {
    x += static_cast<int>((w - fw) / 2);
    y += static_cast<int>((h - fh) / 2);
  }
  y += top_margin;
  return RECT{x, y, x + fw, y + fh};
}

void ui_mark_homework::PlaceFloat(CControlUI* control, const RECT& r) {
  if (!control) return;
  const RECT now = control->GetPos();
  // Setting an unchanged place again would ask for a new paint, and since painting leads here
  // through Relayout, the window would never come to rest.
  if (now.left == r.left && now.top == r.top && now.right == r.right && now.bottom == r.bottom) return;
  // A floating control keeps its place relative to its parent.
  const RECT parent = control->GetParent() ? control->GetParent()->GetPos() : RECT{0, 0, 0, 0};
  // The fixed values are what the next layout of the kit works from; SetPos moves the control
  // right now.
  control->SetFloat(true);
  control->SetFixedXY(SIZE{r.left - parent.left, r.top - parent.top});
  control->SetFixedWidth(r.right - r.left);
  control->SetFixedHeight(r.bottom - r.top);
  control->SetPos(r);
}

// The control passed in is the resize bar. Its rectangle is the whole question area, and
// LayoutAnswerArea begins at its right edge.
void ui_mark_homework::LayoutQuestionArea(CControlUI* control, bool move_page) {
  // A width below 0.1 means that no picture size is known yet. ShowQuestion sets 1 for text
  // questions just to pass this test.
  if (!control || !ValidQuestion() || question_picture_width_ < 0.1) return;
  const RECT r = control->GetPos();
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int H = client.bottom - client.top;
  if (move_page && web_view_ && IsWindow(web_view_->GetHWND())) {
    RECT now{};
    // The child's place is compared in client coordinates before it is moved, for the same reason
    // as in PlaceFloat. In a client area 700 high the page starts 50 below the bar's top and is
    // 550 high.
    GetWindowRect(web_view_->GetHWND(), &now);
    POINT origin{now.left, now.top};
    ScreenToClient(m_hWnd, &origin);
    if (origin.x != r.left || origin.y != r.top + 50 || now.right - now.left != r.right - r.left - 4 ||
        now.bottom - now.top != H - 150)
      MoveWindow(web_view_->GetHWND(), r.left, r.top + 50, r.right - r.left - 4, H - 150, FALSE);
  }
  if (questions_[current_question_].type != 2 || !question_pic_area_) return;
  const RECT box = FitRect(r, SIZE{280, 190}, 70, 20, false);
  PlaceFloat(question_pic_area_, box);
  // The enlarge button sits in the frame's upper right corner, 62 by 24: for a frame of {0, 70,
  // 280, 260} it takes {198, 90, 260, 114}.
  PlaceFloat(view_question_picture_, RECT{box.right - 82, box.top + 20, box.right - 20, box.top + 44});
  // Centred in the frame: a picture of 560 by 200 in {0, 70, 280, 260} is halved to 280 by 100 and
  // takes {0, 115, 280, 215}.
  const RECT picture = FitRect(box, SIZE{question_picture_width_, question_picture_height_}, 0, 0, true);
  PlaceFloat(question_pic_show_, picture);
}

// True when the picture of the current question is on show. When it is still loading, OnDownloaded
// comes back here through ShowQuestion.
bool ui_mark_homework::ShowQuestionPicture() {
  if (!ValidQuestion()) return false;
  const int index = current_question_;
  const HomeworkQuestion& q = questions_[index];
  // Taken away first, so that the early returns below do not leave the previous question's picture
  // standing.
  if (question_pic_show_) question_pic_show_->SetBkImage(L"");
  if (q.pic_url.empty()) {
    ShowTip(nullptr, L"老师上传题目图片地址为空!");
    return false;
  }
  if (question_pic_show_) question_pic_show_->SetVisible(true);
  // The complement is the task id that OnHomeworkDetail gave to question pictures.
  if (!tasks_.NoneOrDone(~q.ordinal)) {
    ShowLoadingTip(L"题目图片或答题图片下载中");
    return false;
  }
  // One toast serves both pictures, so it goes only when the answer is not waiting either.
  // ShowPicture makes the same test the other way round.
  if (tasks_.NoneOrDone(current_picture_) && loading_toast_) loading_toast_->ShowWindow(false, false);
  if (!FileExists(q.pic_path)) {
    LOG(ERROR) << "tcupload questionpicture " << index << " " << q.pic_path << "do  not exist ";
    return false;
  }
  // Opened even when no conversion follows: this proves that the file is a picture and gives the
  // size for the layout.
  std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromFile(::Utf8ToWide(q.pic_path).c_str()));
  if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) {
    LOG(ERROR) << "open tcupload questionpicture " << index << " " << q.pic_path << " failed ";
    ShowTip(nullptr, L"老师上传的题目图片格式有误!");
    return false;
  }
  question_picture_width_ = static_cast<int>(image->GetWidth());
  question_picture_height_ = static_cast<int>(image->GetHeight());
  std::string shown = q.pic_path;
  // A name with the letter g in it, such as 1.jpg or 1.png, goes to the kit as it is. For 1.bmp a
  // copy named 1.bmp.jpg is written, whose content is BMP despite the ending.
  if (GetFileName(q.pic_path).find('g') == std::string::npos) {
    // The kit's images read by name: a BMP copy beside it.
    shown = q.pic_path + ".jpg";
    CLSID bmp;
    if (!FindImageEncoder(L"image/bmp", &bmp) || image->Save(::Utf8ToWide(shown).c_str(), &bmp) != Gdiplus::Ok ||
        !FileExists(shown)) {
      LOG(ERROR) << "exchang tcupload questionpicture " << q.pic_path << " failed ";
      return false;
    }
  }
  if (question_pic_show_) question_pic_show_->SetBkImage(::Utf8ToWide(shown).c_str());
  return true;
}

// Loads an answer into the writing area and brings page number, buttons, tip and rating in line
// with it. An answer that is missing, failed or still loading leaves the area blank.
void ui_mark_homework::ShowPicture(int index) {
  // Off until the load has succeeded, because pen and mouse input are ignored while it is off.
  picture_shown_ = false;
  const int count = static_cast<int>(pictures_.size());
  // -1 is accepted only when the homework has no pictures at all.
  if (index < -1 || index > count - 1 || (index == -1 && count != 0) || !ValidQuestion()) return;
  enum { kNoAnswer, kShown, kFailed, kLoading } state = kNoAnswer;
  if (writing_area_) {
    if (index >= 0 && !pictures_[index].url.empty()) {
      const HomeworkPicture& p = pictures_[index];
      if (tasks_.State(index) == HomeworkDownload::kDone) {
        if (tasks_.NoneOrDone(~questions_[current_question_].ordinal) && loading_toast_)
          loading_toast_->ShowWindow(false, false);
        if (!p.local_path.empty() && FileExists(p.local_path) &&
            writing_area_->LoadPicture(::Utf8ToWide(p.local_path), p.rotation)) {
          state = kShown;
          picture_shown_ = true;
        } else {
          state = kFailed;
        }
      } else {
        ShowLoadingTip(L"题目图片或答题图片下载中!");
        state = kLoading;
      }
    }
    // An empty path clears the area, so the previous answer does not stay under a tip or a loading
    // toast.
    if (!picture_shown_) writing_area_->LoadPicture(std::wstring(), 0);
    writing_area_->ShowPictureButton(picture_shown_);
    EnableIfPresent(btn_pic_turn_, picture_shown_);
    // The view's page is the picture's index, the same number DrawSegment puts into its strokes,
    // so ink and picture stay together.
    if (writing_area_->current_page() != index) writing_area_->SetPage(index);
  }
  UpdatePictureButtons();
  if (picnum_) {
    const std::vector<std::string>& urls = questions_[current_question_].answer_urls;
    // A single empty address is the mark of an unanswered question and reads 0/0; the second of
    // three pages reads 2/3.
    const bool none = urls.size() == 1 && urls[0].empty();
    picnum_->SetText(none ? L"0/0" : FormatWide(L"%d/%d", current_page_ + 1, static_cast<int>(urls.size())).c_str());
  }
  if (writing_area_) {
    // While loading there is no text here, since the toast already says so.
    const wchar_t* tip = state == kNoAnswer ? L"学生未作答"
                         : state == kFailed ? L"学生上传答案图片下载失败,退出批改作业窗口重试"
                                            : L"";
    writing_area_->SetNoAnswerTip(tip);
    if (CControlUI* c = writing_area_->m_PaintManager.FindControl(L"tip_no_answer")) c->SetVisible(*tip != 0);
  }
  current_picture_ = index;
  ShowMark();
}

// Sets the three rating buttons from the stored result. They are cleared first, so an unrated
// question ends with none of them selected.
void ui_mark_homework::ShowMark() {
  for (COptionUI* o : {btn_all_, btn_error_, btn_half_})
    if (o) o->Selected(false, false);
  if (!ValidQuestion()) return;
  const std::string& r = questions_[current_question_].result;
  COptionUI* on = r == "1" ? btn_all_ : r == "2" ? btn_error_ : r == "3" ? btn_half_ : nullptr;
  if (on) on->Selected(true, false);
}

// Puts the new path before the query and keeps the rest. The page base?x=1#top with homework 5 and
// course 7 becomes base/history/correctHomework?x=1&hw_id=5&course_id=7#top.
std::string ui_mark_homework::AnalysisUrl(const std::string& course_page, const std::string& homework_id,
                                          const std::string& course_id) {
  // The query and fragment stay after the new path.
  const size_t end = course_page.find_first_of("?#");
  std::string url = course_page.substr(0, end) + "/history/correctHomework";
  std::string query, fragment;
  if (end != std::string::npos) {
    const size_t hash = course_page.find('#', end);
    // Without a fragment the count passed is npos, which takes the rest of the text.
    if (course_page[end] == '?') query = course_page.substr(end + 1, hash == std::string::npos ? hash : hash - end - 1);
    if (hash != std::string::npos) fragment = course_page.substr(hash);
  }
  url += "?" + query + (query.empty() ? "" : "&") + "hw_id=" + homework_id + "&course_id=" + course_id;
  return url + fragment;
}

// Ends the marking and turns the window over to the report page. Reached from Advance after a
// submission, or from ShowFirst when there is nothing to mark.
void ui_mark_homework::OpenReportPage() {
  for (ui_toast_wnd* toast : {tip_toast_, loading_toast_})
    if (toast && IsWindow(toast->GetHWND())) toast->ShowWindow(false, false);
  // Reported once for the whole marking, not for each stroke; the two flags only remember that the
  // tool was used.
  if (pen_used_ || eraser_used_) {
    const std::map<std::string, std::string> args = {
        {"cid", g_course_info.course_id}, {"tid", std::to_string(g_course_info.tid)}, {"hw_id", homework_id_}};
    if (pen_used_) BiReporter::GetInstance().ReportWithArgs("history_course.correct.digital_pen.click", args);
    if (eraser_used_) BiReporter::GetInstance().ReportWithArgs("history_course.correct.earser.click", args);
  }
  LOG(INFO) << "teacher remark!!!!";
  LOG(INFO) << "hwid = " << homework_id_ << " courseid = " << course_id_;
  const std::string url = AnalysisUrl(g_course_info.course_page, homework_id_, course_id_);
  // Set before the page is loaded: the handler of the loaded message looks at the step to decide
  // whether the send button may be enabled.
  step_ = kAnalysis;
  KillTimer(m_hWnd, kRetryTimer);
  if (operatorstep_) operatorstep_->SetBkImage(L"images\\picture_viwer\\step-02.png");
  if (web_view_ && IsWindow(web_view_->GetHWND())) {
    web_view_->LoadUrl(url);
  } else {
    web_view_ = new WebView(this, url);
    if (!web_view_->Create(m_hWnd, L"", WebView::kChildStyle, 0)) {
      web_view_ = nullptr;
      LOG(ERROR) << "cuowufenxi windows creat fail";
      return;
    }
  }
  ::ShowWindow(web_view_->GetHWND(), SW_SHOW);
  PlaceWebView();
  if (writing_area_) {
    if (IsWindow(writing_area_->GetHWND())) writing_area_->Close(8);
    // Its window goes with its final message; the object with this one.
    closed_area_ = writing_area_;
    // With the pointer cleared, layout, ink and mouse handling find no writing area and leave it
    // alone.
    writing_area_ = nullptr;
  }
  picture_shown_ = false;
  for (CControlUI* c : {static_cast<CControlUI*>(btn_all_), static_cast<CControlUI*>(btn_error_),
                        static_cast<CControlUI*>(btn_half_), btn_pre_, btn_next_})
    if (c && c->IsVisible()) c->SetVisible(false);
  if (btn_send_report_) {
    btn_send_report_->SetVisible(true);
    // Until the page has loaded.
    btn_send_report_->SetEnabled(false);
  }
  LOG(INFO) << "teacher end remark!!!!";
}

// ---------------------------------------------------------------------------
// Ratings and moves

void ui_mark_homework::ReportEvent(const std::string& name) {
  BiReporter::GetInstance().ReportWithArgs(
      name, {{"cid", course_id_}, {"tid", std::to_string(g_teacher_info.tid)}, {"hw_id", homework_id_}});
}

// Only stores the rating. It is sent when the user moves to another question, submits or closes,
// and then only if changed is set; choosing the same rating again does not set it.
void ui_mark_homework::Rate(const char* result) {
  if (!ValidQuestion()) return;
  HomeworkQuestion& q = questions_[current_question_];
  if (q.result != result) q.changed = true;
  q.result = result;
  ReportEvent(std::strcmp(result, "1") == 0   ? "hw.perfect.click"
              : std::strcmp(result, "2") == 0 ? "hw.error.click"
                                              : "hw.notbad.click");
}

void ui_mark_homework::PreviousQuestion() {
  // A submission that failed leaves the flag set. Without this, the next successful move would
  // open the report page.
  submitting_ = false;
  // Going back needs no rating, unlike going on.
  if (current_question_ < 1 || !ValidQuestion()) return;
  ReportEvent("hw.previous.item.click");
  previous_question_ = current_question_;
  going_back_ = true;
  SaveAndMove(true);
  if (tip_toast_) tip_toast_->ShowWindow(false, false);
}

void ui_mark_homework::NextQuestion() {
  submitting_ = false;
  if (!ValidQuestion() || current_question_ >= static_cast<int>(questions_.size()) - 1) return;
  ReportEvent("hw.next.item.click");
  // The service's 0 means not rated; the user cannot pass a question without rating it.
  if (questions_[current_question_].result == "0") {
    ShowTip(btn_next_, kRateFirst);
    return;
  }
  if (tip_toast_) tip_toast_->ShowWindow(false, false);
  previous_question_ = current_question_;
  going_back_ = false;
  SaveAndMove(true);
}

// Moves between the pages of one answer. New ink is uploaded on the way, but the rating waits for
// the move to another question.
void ui_mark_homework::OnPrevPage() {
  if (!ValidQuestion()) return;
  const int n = static_cast<int>(questions_[current_question_].answer_urls.size());
  if (current_page_ < 1 || current_page_ > n - 1) return;
  previous_page_ = current_page_;
  going_back_ = true;
  SaveAndMove(false);
}

void ui_mark_homework::OnNextPage() {
  if (!ValidQuestion()) return;
  const int n = static_cast<int>(questions_[current_question_].answer_urls.size());
  // With three pages, a move on is possible from pages 0 and 1.
  if (current_page_ < 0 || current_page_ > n - 2) return;
  previous_page_ = current_page_;
  going_back_ = false;
  SaveAndMove(false);
}

// The button has two meanings. While marking it saves the last question and opens the report page;
// on that page it files the questions not fully right and lets the page send the report.
void ui_mark_homework::Submit() {
  if (step_ == kMarking) {
    if (ValidQuestion() && questions_[current_question_].result == "0") {
      ShowTip(btn_send_report_, kRateFirst);
      return;
    }
    // Makes Advance open the report page in place of another question once saving has succeeded.
    submitting_ = true;
    previous_question_ = current_question_;
    ReportEvent("correct_homework_submit");
    SaveAndMove(true);
  } else if (step_ == kAnalysis) {
    // The list is empty when the window opened at the report page without loading questions; then
    // there is nothing to file.
    if (!questions_.empty() && !AddToWrongBook()) {
      ShowTip(btn_send_report_, L"加入错题本失败，请重试");
      return;
    }
    // Stays disabled until the page answers: a tip enables it again, a finished report hides it.
    EnableIfPresent(btn_send_report_, false);
    if (web_view_) web_view_->SendProcessMessage("send_report", CefListValue::Create());
  }
}

// Saves what is new before a move. New ink goes first and takes another road: its upload is
// answered later, and OnUploadResponse then does the rest. Without ink the correction is sent here
// and the move follows at once.
void ui_mark_homework::SaveAndMove(bool question_move) {
  if (!ValidPicture() || !ValidQuestion()) return;
  // OnUploadResponse writes its address to the current question and page, so these must not change
  // while an upload runs. UpdateQuestionButtons enables the buttons again.
  for (CControlUI* c : {btn_pre_, btn_next_, btn_send_report_, btn_pic_pre_, btn_pic_next_})
    if (c && c->IsEnabled()) c->SetEnabled(false);
  if (pictures_[current_picture_].new_ink) {
    GenerateMarkedPicture(question_move);
    return;
  }
  bool sent = true;
  HomeworkQuestion& q = questions_[current_question_];
  if (question_move && q.changed) {
    sent = CorrectCurrentQuestion();
    // Cleared only after success, so a failed correction is sent again with the next move.
    if (sent) q.changed = false;
  }
  // The window closes whether or not the correction got through, as the user has already
  // confirmed.
  if (closing_) {
    CloseWindow();
    return;
  }
  // After a failure the user stays on the question and can repeat the move.
  if (sent) Advance(question_move);
  UpdateQuestionButtons();
}

void ui_mark_homework::Advance(bool question_move) {
  if (submitting_) {
    OpenReportPage();
    return;
  }
  if (question_move) {
    current_question_ += going_back_ ? -1 : 1;
    // A question is entered at its first page, also when coming back from the one after it.
    current_page_ = 0;
    if (btn_send_report_) btn_send_report_->SetVisible(current_question_ == static_cast<int>(questions_.size()) - 1);
    current_picture_ = FirstPictureOf(current_question_);
    ShowQuestion();
  } else {
    current_page_ += going_back_ ? -1 : 1;
    // The page counts within the question, the picture across the whole homework: page 1 of a
    // question that starts at 3 is picture 4.
    current_picture_ = FirstPictureOf(current_question_) + current_page_;
  }
  ShowPicture(current_picture_);
}

void ui_mark_homework::UpdateQuestionButtons() {
  // Advance may just have opened the report page, where the marking buttons must stay hidden.
  if (step_ != kMarking) return;
  const int n = static_cast<int>(questions_.size());
  if (n >= 2) {
    if (current_question_ > 0) EnableIfPresent(btn_pre_, true);
    // Before the last question there is a next button and no send button; the last or only
    // question has it the other way round.
    if (current_question_ < n - 1) {
      if (btn_next_) {
        btn_next_->SetVisible(true);
        btn_next_->SetEnabled(true);
      }
      UpdatePictureButtons();
      return;
    }
    if (btn_next_) btn_next_->SetVisible(false);
  }
  EnableIfPresent(btn_send_report_, true);
  UpdatePictureButtons();
}

void ui_mark_homework::UpdatePictureButtons() {
  if (!ValidQuestion()) return;
  const int n = static_cast<int>(questions_[current_question_].answer_urls.size());
  // An unanswered question counts as one page because of its empty address, so neither button is
  // enabled.
  if (n < 2) {
    EnableIfPresent(btn_pic_pre_, false);
    EnableIfPresent(btn_pic_next_, false);
  } else if (current_page_ == 0) {
    EnableIfPresent(btn_pic_pre_, false);
    EnableIfPresent(btn_pic_next_, true);
  } else if (current_page_ == n - 1) {
    EnableIfPresent(btn_pic_pre_, true);
    EnableIfPresent(btn_pic_next_, false);
  } else {
    EnableIfPresent(btn_pic_pre_, true);
    EnableIfPresent(btn_pic_next_, true);
  }
}

// ---------------------------------------------------------------------------
// Uploads and requests

bool ui_mark_homework::GenerateMarkedPicture(bool question_move) {
  // Draws the answer and its ink into one picture, writes it as JPEG and sends it. The result only
  // says whether the request was sent; the address arrives in OnUploadResponse.
  if (!ValidPicture() || !pictures_[current_picture_].new_ink) return false;
  const HomeworkPicture& p = pictures_[current_picture_];
  {
    // Four bytes for each pixel. The cast makes the product a size_t from the first factor on. The
    // buffer starts zeroed.
    std::vector<uint8_t> bits(static_cast<size_t>(kRenderWidth) * kRenderHeight * 4);
    if (writing_area_) {
      writing_area_->RenderToBitmap(bits.data(), kRenderWidth, kRenderHeight, nullptr, ::Utf8ToWide(p.local_path),
                                    p.rotation);
    }
    char path[1024] = {};
    std::snprintf(path, sizeof path, "%s/marked_%d.jpg", HomeworkFolder().c_str(), p.ordinal);
    if (tvrsave_bmpbits_to_jpg(kRenderWidth, kRenderHeight, bits.data(), path) != 1) LOG(ERROR) << "cannot write " << path;
    LOG(INFO) << "generate homework : " << path << " cerrect : " << question_move << " idx : " << p.ordinal;
    // The kind of move travels with the request and comes back in user_value, because the move can
    // go on only after the answer.
    return g_http_business.req_upload_notes_picture(path, m_hWnd, question_move ? 1 : 0);
  }
}

// Second half of SaveAndMove for a picture with ink. A failure leaves new_ink set, so the same
// move uploads the picture again; when closing, the window goes in either case.
void ui_mark_homework::OnUploadResponse(const HttpRequestResult& result) {
  const bool question_move = result.user_value != 0;
  Json::Value reply;
  bool success = false;
  std::string message, url;
  const bool parsed = json_read::Parse(result.body, &reply);
  if (parsed) {
    json_read::Text(reply, "msg", &message);
    json_read::Bool(reply, "success", &success);
  }
  if (!parsed || !success) {
    if (closing_) return CloseWindow();
    UpdateQuestionButtons();
    LOG(ERROR) << "parse error:" << result.body;
    ShowTip(nullptr, L"上传接口异常");
    return;
  }
  json_read::Text(reply["data"], "url", &url);
  if (url.empty()) {
    if (closing_) return CloseWindow();
    UpdateQuestionButtons();
    ShowTip(nullptr, L"上传ppt图片返回的url错误");
    LOG(ERROR) << "upload ppt file back picurl empty " << current_question_ << " failed detail: " << message;
    return;
  }
  bool sent = true;
  if (ValidQuestion()) {
    HomeworkQuestion& q = questions_[current_question_];
    // The marked picture takes the place of the student's page, so the list sent with the
    // correction names the marked version.
    if (current_page_ >= 0 && current_page_ < static_cast<int>(q.answer_urls.size())) q.answer_urls[current_page_] = url;
    if (ValidPicture()) {
      pictures_[current_picture_].url = url;
      pictures_[current_picture_].new_ink = false;
    }
    if (question_move) {
      sent = CorrectCurrentQuestion();
      // After a page move or a failed correction the question stays marked as changed, and a later
      // question move sends the new address.
      q.changed = !sent;
    } else {
      q.changed = true;
    }
  }
  if (closing_) return CloseWindow();
  // A page move needs nothing more than the upload; a question move also needs the correction to
  // have been accepted.
  if (!question_move || sent) Advance(question_move);
  UpdateQuestionButtons();
}

bool ui_mark_homework::CorrectCurrentQuestion() {
  if (!ValidQuestion()) return false;
  const HomeworkQuestion& q = questions_[current_question_];
  std::string joined;
  // Sends the addresses of all pages joined by commas, the form in which stu_answer arrived: pages
  // u1 and u2 give u1,u2. Pages without new ink go along unchanged.
  for (size_t i = 0; i < q.answer_urls.size(); ++i) joined += (i ? "," : "") + q.answer_urls[i];
  return CorrectHomework(LeadingDecimal(q.id), joined);
}

// The rating is taken from the current question, not looked up by the id, so the id passed in must
// be that of the current question.
bool ui_mark_homework::CorrectHomework(int64_t question_id, const std::string& new_image) {
  LOG(INFO) << " CorrectHomeWork qid: " << question_id << " new url: " << new_image;
  char id[32] = {};
  std::snprintf(id, sizeof id, "%" PRId64, question_id);
  HomeworkCorrection correction;
  correction.hw_id = homework_id_;
  correction.question_id = id;
  correction.result = ValidQuestion() ? questions_[current_question_].result : std::string();
  correction.new_image = new_image;
  correction.has_finished = "";
  std::string message;
  if (g_http_business.req_correct_homework(&correction, message)) {
    LOG(INFO) << " CorrectHomeWork finish";
    return true;
  }
  ShowTip(nullptr, L"批改作业接口异常");
  LOG(ERROR) << " CorrectHomeWork failed : " << message;
  return false;
}

// Sends the questions that are not fully right as one JSON array. With everything right the array
// is empty and the request is still made.
bool ui_mark_homework::AddToWrongBook() {
  Json::Value list(Json::arrayValue);
  for (const HomeworkQuestion& q : questions_) {
    // Skips the fully right ones; wrong and half right questions both go in.
    if (q.result == "1") continue;
    Json::Value item;
    item["cp_id"] = std::atoi(q.id.c_str());
    item["point"] = AnsiToUtf8(q.point_name);
    item["stem_html"] = q.stem_html;
    item["hint"] = q.hint;
    item["answer_type"] = 0;
    // A type 1 question keeps its own id and answer. A type 2 question has just pictures, so its
    // answer becomes one image tag for each page and its id 0.
    if (q.type == 1) {
      item["answer"] = q.answer;
      item["question_id"] = static_cast<Json::Int>(LeadingDecimal(q.id));
    } else if (q.type == 2) {
      std::string answer;
      for (const std::string& url : q.answer_urls)
        answer += ReplaceFirst("<img src=\"${answer}\" style=\"width:100%\"/>", "${answer}", url);
      item["answer"] = AnsiToUtf8(answer);
      item["question_id"] = 0;
    }
    item["subject"] = subject_;
    list.append(item);
  }
  std::string text = WriteJsonCompact(list, false);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return g_http_business.req_vexlo_add(text, homework_id_);
}

// ---------------------------------------------------------------------------
// Closing

UINT ui_mark_homework::AskQuit(const RECT& box) {
  // The box is given in screen coordinates. A result of 0 means that it could not be created.
  auto* msgbox = new ui_msgbox(ui_msgbox::kTypeLayoutOnly);
  if (!msgbox->Create(m_hWnd, L"", WS_POPUP, WS_EX_TOOLWINDOW)) return 0;
  SetWindowPos(msgbox->GetHWND(), nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return msgbox->ShowModal();
}

// Asks before closing unless the report has gone out. A confirmed close while marking first saves
// the current question, so the window may go only after an upload is answered.
void ui_mark_homework::OnCloseClicked() {
  if (step_ == kReported) return CloseWindow();
  RECT r = btn_close_ ? btn_close_->GetPos() : RECT{0, 0, 0, 0};
  // The box hangs 10 below the close button, 270 by 112. For a button with left 900 and bottom 30
  // it covers x 710 to 980 and y 40 to 152 of the client area.
  POINT at{r.left - 190, r.bottom + 10};
  ClientToScreen(m_hWnd, &at);
  const UINT answer = AskQuit(RECT{at.x, at.y, at.x + 270, at.y + 112});
  if (answer != ui_msgbox::kConfirm) {
    ReportEvent("hw.cancle.click");
    return;
  }
  if (step_ == kMarking) {
    ReportEvent("hw.quit.click");
    // Makes SaveAndMove and OnUploadResponse end in CloseWindow instead of moving on.
    closing_ = true;
    SaveAndMove(true);
    // Nothing to save (no picture): close all the same.
    if (!ValidPicture() || !ValidQuestion()) CloseWindow();
    return;
  }
  CloseWindow();
}

// Leaves the progress file as the next visit needs it: deleted after a sent report, otherwise
// written with the present step and place. The owner hears about either outcome by a posted
// message.
void ui_mark_homework::CloseWindow() {
  downloader_.Stop();
  KillTimer(m_hWnd, kRetryTimer);
  if (owner_ && IsWindow(owner_)) {
    if (step_ == kReported) {
      ReportEvent("hw.correct.finish.close.click");
      WriteProgressFile(true);
      PostMessageW(owner_, WM_HOMEWORK_FINISHED, 0, 0);
    } else {
      LOG(INFO) << "close windowns but upload correcthomework faile";
      WriteProgressFile(false);
      auto* text = new char[200]();
      std::snprintf(text, 200, "%s", ::WideToUtf8(kSaved).c_str());
      // A posted text belongs to the receiver; only when posting fails is it freed here.
      if (!PostMessageW(owner_, WM_HOMEWORK_TOAST, 0, reinterpret_cast<LPARAM>(text))) delete[] text;
    }
  }
  // Goes through OnClose, which may hold the request until the web page has shut down.
  Close(8);
}

// ---------------------------------------------------------------------------
// Tips and layout

void ui_mark_homework::ShowTip(CControlUI* control, const std::wstring& text) {
  last_tip_ = text;
  if (!tip_toast_) return;
  // Without a control the tip is placed relative to the middle of the window.
  if (!control) {
    tip_toast_->SetIconVisible(false);
    tip_toast_->ShowText(36, text);
    PlaceToast(tip_toast_, false);
    return;
  }
  tip_toast_->SetIconVisible(false);
  RECT r = control->GetPos();
  POINT anchor{r.left, r.top};
  // The toast is a popup, so the control's client position has to become a screen position.
  ClientToScreen(m_hWnd, &anchor);
  // Only these four controls have a place for a tip; for another one nothing is shown.
  if (control == btn_send_report_ || control == btn_next_ || control == btn_pre_) {
    tip_toast_->ShowTextAt(14, ui_toast_wnd::kAlignRight, anchor.x + 60, anchor.y - 28, 26, text);
  } else if (control == opt_pen_) {
    tip_toast_->ShowTextAt(14, 1, anchor.x + 12, anchor.y - 28, 26, text);
  }
}

void ui_mark_homework::ShowLoadingTip(const std::wstring& text) {
  if (!loading_toast_) return;
  loading_toast_->SetIconVisible(true);
  // Has no timeout, as a download can take any time. ShowPicture and ShowQuestionPicture hide it
  // when the pictures are there.
  loading_toast_->ShowTextNoTimeout(36, text);
  PlaceToast(loading_toast_, true);
}

// Centres a visible toast in the window; a tip sits lower than the loading toast. In a client area
// of 1000 by 700 a toast of 200 by 40 gets x 420, with y 330 when loading and 400 for a tip.
void ui_mark_homework::PlaceToast(ui_toast_wnd* toast, bool loading) {
  if (!toast || !IsWindow(toast->GetHWND()) || !IsWindowVisible(toast->GetHWND())) return;
  RECT client{}, rect{};
  GetClientRect(m_hWnd, &client);
  GetWindowRect(toast->GetHWND(), &rect);
  const int W = client.right - client.left, H = client.bottom - client.top;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  POINT at{(W - w - 42) / 2 + 41, loading ? (H - h) / 2 : h / 2 + (H - h) / 2 + 50};
  ClientToScreen(m_hWnd, &at);
  SetWindowPos(toast->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Kind 0 places both areas and the toast, 1 the toast alone, 2 the areas alone. After the marking
// the kind does not matter, as there is only the web page.
void ui_mark_homework::Relayout(int kind) {
  if (step_ == kMarking && resize_bar_) {
    if (kind == 0 || kind == 2) {
      LayoutQuestionArea(resize_bar_, true);
      LayoutAnswerArea();
    }
    if (kind == 0 || kind == 1) PlaceToast(loading_toast_, true);
  } else if (step_ != kMarking) {
    PlaceWebView();
  }
}

// Fits a 599 by 434 sheet with 46 more in height beside the bar. In a client area of 1261 by 664
// with the bar ending at 400, b is 434 and d 800, so the scale is 1, the frame 599 by 480, and its
// corner at 520, 103.
void ui_mark_homework::LayoutAnswerArea() {
  if (!resize_bar_) return;
  RECT c{};
  GetClientRect(m_hWnd, &c);
  const double a = resize_bar_->GetPos().right;
  const double b = c.bottom - c.top - 230.0, d = c.right - c.left - a - 61.0;
  // A window too small for the sheet keeps the last layout, as the scale would be zero or
  // negative.
  if (b <= 0 || d <= 0) return;
  const double scale = b / 434 - d / 599 > 1e-9 ? d / 599 : b / 434;
  const int g = static_cast<int>(scale * 434 + 46), f = static_cast<int>(scale * 599);
  const int x = static_cast<int>(c.left + (d - f) / 2 + a + 20), y = static_cast<int>(c.top + (b - g + 80) / 2 + 86);
  if (screen_area_) {
    const RECT now = screen_area_->GetPos();
    // Unchanged places are not set again, since this also runs on each paint.
    if (now.left != x || now.top != y || now.right != x + f || now.bottom != y + g) {
      // A floating control keeps its place relative to its parent.
      const RECT parent = screen_area_->GetParent() ? screen_area_->GetParent()->GetPos() : RECT{0, 0, 0, 0};
      screen_area_->SetFloat(true);
      screen_area_->SetFixedXY(SIZE{x - parent.left, y - parent.top});
      screen_area_->SetFixedWidth(f);
      screen_area_->SetFixedHeight(g);
      screen_area_->SetPos(RECT{x, y, x + f, y + g});
    }
  }
  // The writing area is a child window and is moved apart from its frame: 1 inside it on the left
  // and top, and 50 less in height, which leaves a strip of the frame free below.
  if (writing_area_ && IsWindow(writing_area_->GetHWND())) {
    RECT now{};
    GetWindowRect(writing_area_->GetHWND(), &now);
    POINT origin{now.left, now.top};
    ScreenToClient(m_hWnd, &origin);
    if (origin.x != x + 1 || origin.y != y + 1 || now.right - now.left != f - 2 || now.bottom - now.top != g - 50)
      MoveWindow(writing_area_->GetHWND(), x + 1, y + 1, f - 2, g - 50, TRUE);
  }
}

void ui_mark_homework::PlaceWebView() {
  if (!web_view_ || !IsWindow(web_view_->GetHWND())) return;
  RECT c{};
  GetClientRect(m_hWnd, &c);
  // Margins of 24 at the sides, 36 above and 64 below, which leave the title and the send button
  // uncovered by the child window.
  MoveWindow(web_view_->GetHWND(), 24, 36, c.right - 48, c.bottom - 100, TRUE);
}

// ---------------------------------------------------------------------------
// Tools and ink

void ui_mark_homework::MarkNewInk() {
  // The flag makes the next move upload the picture; OnUploadResponse clears it once the service
  // has returned an address.
  if (ValidPicture()) pictures_[current_picture_].new_ink = true;
}

bool ui_mark_homework::PenConnected() const { return pen_engine_ && pen_engine_->GetConnectedCount() > 0; }

void ui_mark_homework::OnToolReset() {
  if (btn_eraser_ && btn_eraser_->IsSelected()) btn_eraser_->Selected(false, false);
}

UINT ui_mark_homework::RunPenRepair(ui_pen_repair* repair) {
  repair->CenterWindow();
  return repair->ShowModal();
}

void ui_mark_homework::OpenPenRepair() {
  ui_pen_repair repair(ui_pen_repair::kModeHomework);
  if (!repair.Create(m_hWnd, L"ui_pen_repair", WS_POPUP | WS_VISIBLE, 0, 0, 0, 0, 0)) return;
  // Lets the device message and the eraser close the dialog while its modal loop runs. The object
  // lives on this stack, so the pointer is cleared as soon as the loop ends.
  pen_repair_ = &repair;
  const UINT result = RunPenRepair(&repair);
  pen_repair_ = nullptr;
  // The object ends here: its window must not outlive it.
  if (IsWindow(repair.GetHWND())) DestroyWindow(repair.GetHWND());
  if (result == ui_pen_repair::kRetried || result == ui_pen_repair::kCancelled || result == ui_pen_repair::kClosed)
    ReportEvent("hw.dig.mistake.close.click");
}

void ui_mark_homework::TurnPicture() {
  if (!writing_area_ || !ValidPicture()) return;
  HomeworkPicture& p = pictures_[current_picture_];
  // One quarter turn back without a negative number: 0, 3, 2, 1, 0. The value stays with the
  // picture, so later loads, the enlarged view and the marked JPEG use the same turn.
  p.rotation = static_cast<int16_t>((p.rotation + 3) % 4);
  writing_area_->LoadPicture(std::wstring(), 333);
  ReportEvent("hw.spin.click");
}

// Draws a segment from the last point to this one on the current picture. A hovering pen comes
// through here as well, with writing false; that is drawn but is no ink to upload.
void ui_mark_homework::DrawSegment(bool writing, bool pen, int colour, int x, int y) {
  review_tools::FillSegment(&stroke_, current_picture_, writing, pen, colour, last_, x, y);
  if (!writing_area_) return;
  writing_area_->DrawInkCommand(stroke_);
  ++strokes_drawn_;
  if (writing) {
    MarkNewInk();
    // Mouse strokes count as new ink but not as use of the pen, which is reported separately.
    if (pen) pen_used_ = true;
  }
}

// Feed remembers the last point and calls back for each segment it makes of the new one. Pen and
// mouse share the same last_.
void ui_mark_homework::OnPenPoint(const PenPointRecord& point) {
  last_.Feed(point, [this](bool writing, int x, int y) { DrawSegment(writing, true, pen_colour_, x, y); });
}

void ui_mark_homework::OnMouseMessage(int msg, int wParam, int x, int y) {
  // The pen draws whichever tool is chosen, but the mouse needs its own tool, since it also serves
  // to click.
  if (tool_ != kToolMouse || !picture_shown_ || !writing_area_) return;
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) {
    // Forgets the last point at press and release, so two strokes are not joined by a line.
    last_.Reset();
    return;
  }
  if (msg != WM_MOUSEMOVE) return;
  // Mouse positions are turned into the pen's kind of record, so both go through the same segment
  // code.
  const PenPointRecord point = review_tools::MousePoint(writing_area_->GetPaperMapper(), wParam & MK_LBUTTON, x, y);
  last_.Feed(point, [this](bool writing, int x, int y) { DrawSegment(writing, false, mouse_colour_, x, y); });
}

// The pen callbacks only post. The points are drawn in HandleCustomMessage, on the window's own
// thread and in the order they came.
void ui_mark_homework::OnPenDown() { PostPenPoint(post_target_.load(), PenPointRecord::kDown); }
void ui_mark_homework::OnPenUp() { PostPenPoint(post_target_.load(), PenPointRecord::kUp); }
void ui_mark_homework::OnPenMove(int x, int y, int) { PostPenPoint(post_target_.load(), PenPointRecord::kMove, x, y); }
void ui_mark_homework::OnPenHover(int x, int y) { PostPenPoint(post_target_.load(), PenPointRecord::kHover, x, y); }

void ui_mark_homework::OnDeviceConnected(std::string) {
  // The target is loaded once for test and use; a second load could already find it null.
  if (HWND target = post_target_.load()) PostMessageW(target, kPenDeviceMessage, 1, 0);
}

void ui_mark_homework::OnDeviceDisconnected(std::string) {
  if (HWND target = post_target_.load()) PostMessageW(target, kPenDeviceMessage, 0, 0);
}

// Picking a colour also takes up the tool it belongs to. Mode 1 is the pen and 2 the mouse, as
// passed when the popup was opened.
void ui_mark_homework::OnColorSelected(int mode, int colour) {
  if (mode == 1) {
    pen_colour_ = colour;
    tool_ = kToolPen;
    review_tools::SetPenIcon(opt_pen_, pen_colour_, PenConnected(), colour_popup_);
    if (pen_engine_) pen_engine_->SetEnabled(true);
    if (opt_pen_) opt_pen_->Selected(true);
  } else if (mode == 2) {
    mouse_colour_ = colour;
    tool_ = kToolMouse;
    review_tools::SetMouseIcon(opt_mouse_, mouse_colour_);
    if (opt_mouse_) opt_mouse_->Selected(true);
  }
}

// ---------------------------------------------------------------------------
// Viewers

void ui_mark_homework::ShowInViewer(ui_view_picture** viewer, const std::string& path) {
  // Remembered so that OnDestroy can delete the copy; the viewer itself does not look after it.
  viewer_copies_.push_back(path);
  *viewer = review_tools::ShowInViewer(*viewer, path, 1);
}

void ui_mark_homework::EnlargeQuestionPicture() {
  if (!ValidQuestion()) return;
  ReportEvent("hw.upload.enlarge.click");
  const HomeworkQuestion& q = questions_[current_question_];
  if (q.pic_path.empty() || !FileExists(q.pic_path)) {
    LOG(ERROR) << "question picture  not exist!!!!!";
    return;
  }
  // The viewer gets a copy in another folder, under the same name. Enlarging the picture again
  // writes over that copy.
  const std::string copy = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")) + GetFileName(q.pic_path);
  CreateDirectories(::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/")));
  if (!SaveTurnedBmpAs(q.pic_path, 0, copy) || !FileExists(copy)) {
    LOG(ERROR) << "local bmp not exist!!!!!";
    return;
  }
  ShowInViewer(&question_viewer_, copy);
}

void ui_mark_homework::OnViewPicture() {
  if (!ValidPicture()) {
    LOG(ERROR) << "error indx=" << current_picture_;
    return;
  }
  const HomeworkPicture& p = pictures_[current_picture_];
  if (p.local_path.empty()) {
    LOG(INFO) << "click_view_picture localpicture : is empty";
    return;
  }
  LOG(INFO) << "click_view_picture localpicture : " << p.local_path;
  const std::string folder = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  CreateDirectories(folder);
  char name[96] = {};
  // The tick gives each view a new name, so a copy that a viewer still has open is not written
  // over.
  std::snprintf(name, sizeof name, "view_%" PRId64 "_%u.bmp", p.question_id, static_cast<unsigned>(GetTickCount()));
  const std::string copy = folder + name;
  ReportEvent("hw.enlarge.click");
  // The copy is turned as the picture is in the writing area; the downloaded file stays as it
  // came.
  if (!SaveTurnedBmpAs(p.local_path, p.rotation, copy) || !FileExists(copy)) {
    LOG(ERROR) << "local bmp not exist!!!!!";
    return;
  }
  ShowInViewer(&answer_viewer_, copy);
}

// ---------------------------------------------------------------------------
// Pages and their popups

void ui_mark_homework::PostPage(UINT message, WPARAM wParam, LPARAM lParam) {
  // For messages without a heap record only: with no target or a full queue the message is lost,
  // and a record would be lost with it.
  if (HWND target = post_target_.load()) PostMessageW(target, message, wParam, lParam);
}

void ui_mark_homework::OnSetAddress(const std::string& url) { LOG(INFO) << "Set Address: " << url; }
void ui_mark_homework::OnSetTitle(const std::string& title) { LOG(INFO) << "Set Title:" << title; }

// Reading the flag also clears it, so a held close is posted once and an ordinary end of the
// browser posts nothing.
void ui_mark_homework::OnBrowserClosed() {
  // The close held for the page goes through now.
  if (close_held_.exchange(false)) PostPage(WM_CLOSE, 8);
}

void ui_mark_homework::OnLoadingStateChange(bool loading, bool, bool) {
  if (!loading) PostPage(kPageLoadedMessage);
}

// Takes the calls the page makes. It checks the arguments, then posts the work to the window,
// apart from opening the system browser, which it does at once. Unknown names are ignored.
void ui_mark_homework::OnJsCall(const std::string& name, CefRefPtr<CefListValue> args) {
  using web_call::Is;
  if (name == "closeDialog") {
    PostPage(kPageCloseMessage);
  } else if (name == "openUrlBrowser") {
    const std::string url = web_call::Text(args, 0);
    LOG(INFO) << "openUrlBrowser : " << url;
    client::OpenInSystemBrowser(url);
  } else if (name == "notify") {
    // Number and types are checked together before any value is read; a call that does not fit is
    // logged and dropped.
    if (!Is(args, 0, VTYPE_INT) || !Is(args, 1, VTYPE_INT) || !Is(args, 2, VTYPE_STRING)) {
      LOG(WARNING) << "notify: arguments of the wrong type or count";
      return;
    }
    const int type = args->GetInt(0), code = args->GetInt(1);
    const std::string message = args->GetString(2).ToString();
    LOG(INFO) << "type : " << type << " code : " << code << " message : " << message;
    HWND target = post_target_.load();
    if (!target) return;
    // Type 1 reports the end of sending with its code, type 0 brings a text for the user; other
    // types do nothing.
    if (type == 1) {
      PostMessageW(target, WM_HOMEWORK_PAGE_DONE, static_cast<WPARAM>(code), 0);
    } else if (type == 0) {
      // Cut where a character begins: a cut one shows as a broken glyph.
      size_t n = std::min(message.size(), kPageTipBytes);
      while (n > 0 && n < message.size() && (static_cast<unsigned char>(message[n]) & 0xC0) == 0x80) --n;
      // The zero fill ends the text after the n bytes copied. Were the limit 10 and a three-byte
      // character at bytes 8 to 10, n would step back from 10 to 8 and leave that character out
      // whole.
      auto* text = new char[kPageTipBytes + 1]();
      std::memcpy(text, message.data(), n);
      if (!PostMessageW(target, WM_HOMEWORK_PAGE_TIP, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(text)))
        delete[] text;
    }
  } else if (name == "newDialog2" || name == "newDialog") {
    if (!Is(args, 0, VTYPE_STRING) || !Is(args, 1, VTYPE_INT) || !Is(args, 2, VTYPE_INT)) {
      LOG(WARNING) << name << ": arguments of the wrong type or count";
      return;
    }
    // Freed here only when the address is refused. Once posted, the record belongs to
    // HandleCustomMessage, or to OnDestroy if it is still queued then.
    auto* params = new WebCommandParams();
    params->text = args->GetString(0).ToString();
    params->width = args->GetInt(1);
    params->height = args->GetInt(2);
    // A file address would give the new window the bridge of local pages.
    if (!client::IsWebAddress(params->text)) {
      LOG(WARNING) << name << ": not a web address, not opened: " << params->text;
      delete params;
      return;
    }
    // The two names differ only in the window they open: newDialog2 the browser dialog, newDialog
    // the popup wrapper.
    PostWebCommand(post_target_.load(), name == "newDialog2" ? WM_HOMEWORK_PAGE_BROWSER : WM_HOMEWORK_PAGE_WRAPPER, 0,
                   params);
  }
}

void ui_mark_homework::OpenWebBrowser(const std::string& url, int width, int height) {
  WebBrowser::OpenDialog(m_hWnd, url, width, height);
}

void ui_mark_homework::OpenWebViewWrapper(const std::string& url, int width, int height) {
  auto* wrapper = new ui_webViewWrapper(ui_webViewWrapper::kKindPopup, ::Utf8ToWide(url), L"");
  if (!wrapper->Create(m_hWnd, L"", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, width, height)) {
    delete wrapper;
    return;
  }
  // Sized before it is centred, as the centre depends on the size, and shown last so that it does
  // not jump.
  MoveWindow(wrapper->GetHWND(), 0, 0, width, height, FALSE);
  wrapper->CenterWindow();
  ::ShowWindow(wrapper->GetHWND(), SW_SHOW);
}
