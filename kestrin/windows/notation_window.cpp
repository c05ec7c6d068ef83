/*
 * Shows a course's note pictures for marking by pen or mouse and sends them back with a remark.
 * OnNotationData fills the members and the task table, InitWindow copies them into the controls,
 * and the kit's window-init notice starts the downloads. Worker and pen callbacks touch no
 * control: they post to the handle in post_target_, and HandleCustomMessage takes over on the
 * window's thread. Leaving a marked picture uploads it first, and the reply makes the move; a
 * submit uploads the current one, then sends all the addresses.
 */
#include "windows/notation_window.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "BiReporter.h"
#include "HttpRequestWrapper.h"
#include "classroom/PenManager.h"
#include "common/JsonRead.h"
#include "common/XmlDocument.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/queued_records.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "tvrpdf.h"
#include "utils/picture_file.h"
#include "whiteboard/ui_view_picture.h"
#include "windows/review_ink_tools.h"
#include "windows/ui_toast_wnd.h"

using namespace DuiLib;

namespace {

// ShowPicture compares the last notice with this text to tell whether the toast on show is the
// download notice.
const wchar_t kDownloading[] = L"题目图片或答题图片下载中!";
const wchar_t kLeaveANote[] = L"为了更好的帮助学生成长，请在笔记上留下批注哦";
const wchar_t kUploadFailed[] = L"上传失败，请稍后再试";


// The leading decimal digits of a text; 0 when it starts with none.
int LeadingDigits(const std::wstring& text) {
  int value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    if (value > 100000000) break;
    value = value * 10 + (c - L'0');
  }
  return value;
}

// Gives empty text when the time cannot be converted, so TimeText just lacks that part.
std::string FormatLocal(const char* format, int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::string();
  char buffer[128] = {};
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

}  // namespace

NotationWnd::NotationWnd(const std::string& course_id, Delegate* delegate)
    : course_id_(course_id), delegate_(delegate) {
  // The engine may be null, which the other methods read as no pen connected.
  pen_engine_ = PenManager::Instance()->GetEngine();
  if (pen_engine_) pen_engine_->AddDelegate(this, true);
}

NotationWnd::~NotationWnd() {
  // The downloader is stopped and the engine let go of while the members still exist, as both call
  // back into this object.
  downloader_.Stop();
  if (pen_engine_) pen_engine_->RemoveDelegate(this);
}

// ---------------------------------------------------------------------------
// Paths and texts

std::string NotationWnd::NotesFolder() {
  return NormalizePath(::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/notation/"))) + "/";
}

// Empty text means that the course has no notes file: LoadNotationXml then reports false, and
// SaveNotationXml logs and writes nothing.
std::string NotationWnd::NotesFilePath() const {
  // The course id becomes a file name: only one plain component will do.
  if (course_id_.empty() || PlainFileName(course_id_) != course_id_) return std::string();
  return NotesFolder() + course_id_ + ".xml";
}

// Codes count from 1, so code 2 reads entry 1, 数学. A 0, a 20 or anything else outside 1 to 19
// gives 未知.
std::wstring NotationWnd::SubjectText(int code) {
  static const wchar_t* const kSubjects[] = {L"语文", L"数学", L"英语",     L"物理",     L"化学", L"历史", L"地理",
                                             L"生物", L"政治", L"文综",     L"理综",     L"科学", L"历史与社会",
                                             L"政治思品", L"奥数", L"技术", L"国学", L"综合", L"其它"};
  if (code >= 1 && code <= 19) return kSubjects[code - 1];
  return L"未知";
}

// The date and weekday come from the start alone, and the end adds its hour and minute. A lesson
// from 19:00 to 20:30 ends in "19:00-20:30"; one that runs past midnight does not show the second
// date.
std::wstring NotationWnd::TimeText(int64_t start, int64_t end) {
  static const char* const kWeekdays[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  const std::time_t t = static_cast<std::time_t>(start);
  std::tm tm{};
  std::string weekday = localtime_r(&t, &tm) && tm.tm_wday >= 0 && tm.tm_wday < 7 ? kWeekdays[tm.tm_wday] : "";
  return ::Utf8ToWide(FormatLocal("%Y年%m月%d日 ", start) + weekday + FormatLocal(" %H:%M-", start) +
                    FormatLocal("%H:%M", end));
}

// ---------------------------------------------------------------------------
// The notes file

bool NotationWnd::LoadNotationXml() {
  const std::string path = NotesFilePath();
  if (path.empty() || !FileExists(path)) return false;
  XmlDocument doc;
  const std::wstring wide = ::Utf8ToWide(path);
  if (!XmlDocument::ReadTextFile(wide, doc.Text()) || !doc.Parse() || !doc.FindElement(L"root") ||
      !doc.EnterElement()) {
    LOG(WARNING) << "notes file damaged, written afresh: " << path;
    SaveNotationXml();
    return true;
  }
  int* const numbers[] = {&current_, &tool_, &pen_colour_, &mouse_colour_};
  const wchar_t* const names[] = {L"pic_id", L"tool_type", L"pen_color", L"mouse_color"};
  // An element that is missing leaves its member as it was. The picture number is not checked
  // against the pictures here, so code that indexes with current_ tests the range itself. The
  // names have to match those that SaveNotationXml writes.
  for (int i = 0; i < 4; ++i) {
    if (doc.FindElement(names[i])) *numbers[i] = LeadingDigits(doc.GetAttribute(L"value"));
  }
  if (doc.FindElement(L"notation")) remark_ = doc.GetAttribute(L"value");
  return true;
}

// Returns true on each path; a failure shows in the log alone.
bool NotationWnd::SaveNotationXml() {
  const std::string path = NotesFilePath();
  if (path.empty()) {
    LOG(ERROR) << "no notes file for course id " << course_id_;
    return true;
  }
  XmlDocument doc;
  doc.AddElement(L"root");
  doc.EnterElement();
  // Until InitWindow has found the edit, the loaded remark is written back; after that, the edit's
  // text is what counts.
  const std::wstring remark = mark_edit_ ? mark_edit_->GetText().str() : remark_;
  const std::pair<const wchar_t*, std::wstring> values[] = {{L"pic_id", std::to_wstring(current_)},
                                                           {L"tool_type", std::to_wstring(tool_)},
                                                           {L"pen_color", std::to_wstring(pen_colour_)},
                                                           {L"mouse_color", std::to_wstring(mouse_colour_)},
                                                           {L"notation", remark}};
  for (const auto& [name, value] : values) {
    doc.AddElement(name);
    doc.SetAttribute(L"value", value);
  }
  if (!doc.Save(::Utf8ToWide(path))) LOG(ERROR) << "cannot write the notes file " << path;
  return true;
}

// ---------------------------------------------------------------------------
// The notes reply

void NotationWnd::OnNotationData(const std::string& body) {
  Json::Value reply;
  if (!json_read::Parse(body, &reply)) {
    LOG(ERROR) << " parse student notes error detail: " << body;
    downloader_.Stop();
    return;
  }
  bool success = false;
  json_read::Bool(reply, "success", &success);
  // Leaves before the clean-up, so a refused reply does not cost the files already on disk.
  if (!success) return;

  // The pictures and rendered files of earlier notes go; every course's
  // notes file stays.
  const std::string folder = NotesFolder();
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields an empty range instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (entry.path().extension() == ".xml") continue;
    std::filesystem::remove(entry.path(), ec);
  }

  const Json::Value& data = Json::Value::nullSingleton();
  const Json::Value* list = &data;
  // Without such an object, list stays on a null value, and the array tests below then find no
  // addresses and no points.
  if (reply["data"].isObject() && reply["data"]["list"].isObject()) list = &reply["data"]["list"];
  int64_t wide = 0;
  json_read::Int(*list, "course_status", &course_status_);
  json_read::Int(*list, "course_type", &course_type_);
  json_read::Int64(*list, "start_time", &start_time_);
  json_read::Int64(*list, "end_time", &end_time_);
  if (json_read::Int64(*list, "tid", &wide)) tid_ = static_cast<int>(wide);
  wide = 0;
  if (json_read::Int64(*list, "uid", &wide)) uid_ = static_cast<int>(wide);
  json_read::Int(*list, "grade_type", &grade_type_);
  json_read::Int(*list, "grade", &grade_);
  wide = 0;
  if (json_read::Int64(*list, "cw_id", &wide)) cw_id_ = static_cast<int>(wide);
  json_read::Int(*list, "subject", &subject_);
  json_read::Text(*list, "nick_name", &nick_name_);
  json_read::Text(*list, "review", &review_);
  if ((*list)["url"].isArray()) {
    for (const Json::Value& item : (*list)["url"]) {
      std::string url;
      if (json_read::AsText(item, &url)) picture_urls_.push_back(url);
    }
  }
  if ((*list)["points"].isArray()) {
    bool first = true;
    for (const Json::Value& item : (*list)["points"]) {
      std::string point;
      if (!json_read::AsText(item, &point)) continue;
      // The points "a" and "b" become "a/b". An item that is not text is skipped before the
      // separator is added, so it leaves no stray slash.
      points_text_ += first ? point : "/" + point;
      first = false;
    }
  }

  std::set<std::string> names;
  for (size_t i = 0; i < picture_urls_.size(); ++i) {
    const std::string& url = picture_urls_[i];
    CoursewarePoint picture;
    picture.index = static_cast<int>(i);
    picture.url = url;
    picture.rotation = 0;
    picture.copied = 0;
    if (!url.empty()) {
      // Two addresses that end alike get two files.
      std::string name = FileNameFromUrl(url);
      if (!names.insert(name).second) name = FileNameFromUrl(url, true);
      names.insert(name);
      picture.local_path = folder + name;
      httpclient::FileDownloader::Task task;
      // The task id is the picture's position. ShowPicture and OnPictureDownloaded use the one
      // number for both tables.
      task.id = static_cast<int>(i);
      task.name = kTaskName;
      task.url = url;
      task.local_path = picture.local_path;
      tasks_.Add(task);
    }
    // A picture without an address gets no task but still takes its place, so positions in
    // pictures_ and picture_urls_ stay equal.
    pictures_.push_back(picture);
  }
}

std::map<int, int> NotationWnd::TaskStatuses() { return tasks_.States(); }

// ---------------------------------------------------------------------------
// The window

void NotationWnd::InitWindow() {
  SetWindowTextW(m_hWnd, L"批注笔记");
  auto find = [this](const wchar_t* name) { return m_PaintManager.FindControl(name); };
  title_label_ = static_cast<CLabelUI*>(find(L"title_label"));
  subject_label_ = static_cast<CLabelUI*>(find(L"subject_label"));
  time_label_ = static_cast<CLabelUI*>(find(L"time_label"));
  btn_min_ = find(L"btnMin");
  btn_max_ = find(L"btnMax");
  btn_restore_ = find(L"btnRestore");
  btn_close_ = find(L"btnClose");
  opt_pen_ = static_cast<COptionUI*>(find(L"optPenSelect"));
  opt_mouse_ = static_cast<COptionUI*>(find(L"optMouseSelect"));
  btn_eraser_ = static_cast<COptionUI*>(find(L"btnEraser"));
  note_edit_ = static_cast<CRichEditUI*>(find(L"note_edit"));
  mark_edit_ = static_cast<CRichEditUI*>(find(L"mark_edit_"));
  words_label_ = static_cast<CLabelUI*>(find(L"words_label"));
  btn_pic_pre_ = find(L"btnPicPre");
  picnum_ = static_cast<CLabelUI*>(find(L"picnum"));
  btn_pic_next_ = find(L"btnPicNext");
  btn_pic_turn_ = find(L"btnPicTurn");
  submit_button_ = find(L"submit_button");
  white_board_area_ = find(L"white_board_area");
  resize_bar_ = find(L"resize_bar");
  // From here on the callbacks have a window to post to, so this has to happen before the
  // downloads start.
  post_target_.store(m_hWnd);

  tip_toast_ = new ui_toast_wnd(m_hWnd);
  tip_toast_->Create(m_hWnd, L"", WS_POPUP, 0);
  message_toast_ = new ui_toast_wnd(m_hWnd);
  message_toast_->Create(m_hWnd, L"", WS_POPUP, 0);

  writing_area_ = new SuperClassViewNew(0);
  // Set before Create, so that the area knows its host while its window is being made.
  writing_area_->host = this;
  if (writing_area_->Create(m_hWnd, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0)) {
    // Gives the area a WM_TIMER about every 50 ms, some 20 a second. No callback is passed, so its
    // own window procedure receives them.
    SetTimer(writing_area_->GetHWND(), 0, 50, nullptr);
    ::ShowWindow(writing_area_->GetHWND(), SW_SHOW);
  }

  if (note_edit_) note_edit_->SetText(::Utf8ToWide(points_text_).c_str());
  if (mark_edit_) mark_edit_->SetText(remark_.c_str());
  // Brings the word count in line with the loaded remark, and cuts a remark that is over the
  // limit.
  OnRemarkChanged();
  if (title_label_) title_label_->SetText(::Utf8ToWide(nick_name_).c_str());
  if (time_label_) time_label_->SetText(TimeText(start_time_, end_time_).c_str());
  if (subject_label_) subject_label_->SetText(SubjectText(subject_).c_str());
  // The engine told of the pen before this window existed.
  if (opt_pen_) opt_pen_->SetEnabled(PenConnected());
  // No picture has been shown yet, so the turn button starts disabled.
  UpdatePictureNavigation(false);

  // Each call also selects its tool. The mouse comes second, so the window opens with the mouse
  // chosen, whatever tool the notes file held.
  OnColourChosen(1, pen_colour_);
  OnColourChosen(2, mouse_colour_);
  if (resize_bar_) PlaceToast(message_toast_);
}

void NotationWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
    if (resize_bar_) PlaceToast(message_toast_);
    // InitWindow has stored the post target by now, so a finished download finds its window.
    StartPictureDownloads();
    return;
  }
  if (!msg.pSender) return;
  CControlUI* sender = msg.pSender;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (sender == btn_min_) {
      SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (sender == btn_max_) {
      SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (sender == btn_restore_) {
      SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (sender == btn_close_) {
      // Saved while the edit control still exists, because the remark is read from it.
      SaveNotationXml();
      Close();
    } else if (sender == btn_pic_pre_ || sender == btn_pic_next_) {
      // The move may be delayed: a marked picture is uploaded first, and the reply does the rest.
      MovePicture(sender == btn_pic_pre_);
    } else if (sender == btn_pic_turn_) {
      TurnPicture();
    } else if (sender == submit_button_) {
      BiReporter::GetInstance().ReportWithArgs("correct_noties_text_click", {});
      UploadCurrentPicture(true);
    }
  } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
    // The kit tells only the option chosen, not the one the group let go:
    // the eraser ends whenever another tool is taken.
    if ((sender == opt_pen_ || sender == opt_mouse_) && writing_area_ && btn_eraser_ && !btn_eraser_->IsSelected())
      writing_area_->set_enable_eraser(false);
    if (sender == opt_pen_) {
      if (opt_pen_->IsSelected()) tool_ = kToolPen;
      BiReporter::GetInstance().ReportWithArgs("correct_noties_smartpen_click", {});
    } else if (sender == opt_mouse_) {
      if (opt_mouse_->IsSelected()) tool_ = kToolMouse;
      BiReporter::GetInstance().ReportWithArgs("correct_noties_text_click", {});
    } else if (sender == btn_eraser_) {
      tool_ = kToolEraser;
      if (writing_area_) writing_area_->set_enable_eraser(btn_eraser_->IsSelected());
    }
  } else if (msg.sType == DUI_MSGTYPE_MOUSEENTER) {
    if (sender == opt_mouse_) ShowMouseColourPopup();
    if (sender == opt_pen_) ShowPenColourPopup();
  } else if (msg.sType == DUI_MSGTYPE_MOUSELEAVE) {
    if (colour_popup_ && IsWindowVisible(colour_popup_->GetHWND())) colour_popup_->HideUnlessCursorInside(true);
  } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED && sender->GetName() == L"mark_edit_") {
    OnRemarkChanged();
  }
}

// Own messages are marked as handled, and their handlers take over the record in lParam. Moving,
// sizing and painting do their extra work here and then go on to the kit.
LRESULT NotationWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = FALSE;
  switch (uMsg) {
    case WM_HTTP_RESPONSE:
      bHandled = TRUE;
      OnHttpResponse(reinterpret_cast<HttpRequestResult*>(lParam));
      return 0;
    case WM_NOTATION_PICTURE:
      bHandled = TRUE;
      // Records are posted with wParam 0. With another value the record is just deleted.
      if (wParam == 0) OnPictureDownloaded(reinterpret_cast<NotationPictureTask*>(lParam));
      else delete reinterpret_cast<NotationPictureTask*>(lParam);
      return 0;
    case WM_PEN_SEGMENT: {
      bHandled = TRUE;
      std::unique_ptr<PenPointRecord> point(reinterpret_cast<PenPointRecord*>(lParam));
      if (point) OnPenPoint(*point);
      return 0;
    }
    case kPenDeviceMessage: {
      bHandled = TRUE;
      // The posted value drives the button, and ApplyPenColour then picks the icon from the
      // engine's own count.
      const bool connected = wParam != 0;
      if (opt_pen_) opt_pen_->SetEnabled(connected);
      ApplyPenColour();
      LOG(WARNING) << (connected ? "PEN CONNECTED!" : "PEN DISCONNECTED!");
      return 0;
    }
    case WM_MOVE:
      PlaceToast(message_toast_);
      break;
    case WM_SIZE:
      PlaceToast(message_toast_);
      m_PaintManager.UpdateLayout();
      LayoutWritingArea();
      break;
    case WM_PAINT:
      // The kit lays its controls out as it paints: take their places first.
      m_PaintManager.UpdateLayout();
      LayoutWritingArea();
      break;
    default:
      break;
  }
  return 0;
}

LRESULT NotationWnd::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // Comes first, so that callbacks from here on find no window. Then the downloader stops, and
  // after that the queue is emptied; in another order a late record could be posted behind the
  // clean-up and leak.
  post_target_.store(nullptr);
  // A transfer under way is aborted: the window does not wait on it.
  downloader_.Stop();
  // Records posted but not handled yet are this window's to free.
  DownloadTaskTable::FreePosted(m_hWnd, WM_NOTATION_PICTURE);
  FreeQueuedRecords(m_hWnd, WM_PEN_SEGMENT, WM_PEN_SEGMENT,
                    [](const MSG& m) { delete reinterpret_cast<PenPointRecord*>(m.lParam); });
  FreeQueuedRecords(m_hWnd, WM_HTTP_RESPONSE, WM_HTTP_RESPONSE,
                    [](const MSG& m) { delete reinterpret_cast<HttpRequestResult*>(m.lParam); });
  if (viewer_ && IsWindow(viewer_->GetHWND())) DestroyWindow(viewer_->GetHWND());
  viewer_ = nullptr;
  // Removed after the viewer has been destroyed, as the temporary copy is of no use without it.
  if (!viewer_file_.empty()) std::remove(viewer_file_.c_str());
  viewer_file_.clear();
  return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void NotationWnd::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The writing area is a child: its window went with this one.
  delete writing_area_;
  writing_area_ = nullptr;
  delete this;
}

// ---------------------------------------------------------------------------
// Pictures

void NotationWnd::StartPictureDownloads() {
  for (const auto& task : tasks_.QueueAll()) downloader_.AddTask(task);
}

// A failure is marked in the table directly. A success travels as a posted record and is marked in
// OnPictureDownloaded. With the target already null, the record is freed instead of posted.
void NotationWnd::OnDownloadDone(httpclient::FileDownloader::Task task, int result) {
  LOG(INFO) << "task_name: " << task.name << " id: " << task.id << " retult : " << result;
  tasks_.OnFinished(task, result, post_target_.load(), WM_NOTATION_PICTURE);
  LOG(INFO) << (result == httpclient::FileDownloader::kDone ? "cover download success!!!" : "cover download failed!!!");
}

void NotationWnd::OnPictureDownloaded(NotationPictureTask* record) {
  std::unique_ptr<NotationPictureTask> owned(record);
  if (!record) return;
  LOG(INFO) << "Download file" << record->task.name << record->task.id << " success";
  // Must come before ShowPicture, which asks the table whether the picture is done and would
  // otherwise show the download notice again. A picture that is not the current one is just
  // marked, and appears when the user moves to it.
  tasks_.SetState(record->task.id, TrackedDownload::kDone);
  if (record->task.name == kTaskName && writing_area_ && record->task.id == current_ && current_ >= 0 &&
      current_ < static_cast<int>(pictures_.size())) {
    ShowPicture(current_);
  }
}

// A picture that is still loading, or whose download failed, shows the notice and keeps the turn
// button off. OnPictureDownloaded calls again when the current one arrives. A picture without an
// address changes just the navigation.
void NotationWnd::ShowPicture(int index) {
  if (index < 0 || index >= static_cast<int>(pictures_.size()) || !writing_area_) return;
  bool shown = false;
  const CoursewarePoint& picture = pictures_[index];
  if (!picture.url.empty()) {
    if (tasks_.State(index) != TrackedDownload::kDone) {
      ShowMessageToast(kDownloading, 2);
    } else {
      if (tip_toast_) tip_toast_->ShowWindow(false, false);
      // Another notice, such as the request for a note, is left on show.
      if (message_toast_ && last_notice_ == kDownloading) message_toast_->ShowWindow(false, false);
      if (FileExists(picture.local_path) && writing_area_->LoadPicture(picture.rotation, picture.local_path)) {
        if (index != writing_area_->current_page()) {
          writing_area_->SetPage(index);
          writing_area_->RecalcLayout();
        }
      }
      shown = true;
    }
  }
  UpdatePictureNavigation(shown);
}

// With 3 pictures and current_ 0 the label reads "1/3" and just the next button works; at current_
// 2 it reads "3/3" and just the previous one does. A single picture disables both.
void NotationWnd::UpdatePictureNavigation(bool shown) {
  if (btn_pic_turn_) btn_pic_turn_->SetEnabled(shown);
  const int n = static_cast<int>(picture_urls_.size());
  if (picnum_) picnum_->SetText(n == 0 ? L"0/0" : FormatWide(L"%d/%d", current_ + 1, n).c_str());
  if (btn_pic_pre_) btn_pic_pre_->SetEnabled(n > 1 && current_ != 0);
  if (btn_pic_next_) btn_pic_next_->SetEnabled(n > 1 && current_ + 1 != n);
}

void NotationWnd::TurnPicture() {
  if (!writing_area_ || current_ < 0 || current_ >= static_cast<int>(pictures_.size())) return;
  CoursewarePoint& picture = pictures_[current_];
  // Adding 3 steps back by one quarter without going below zero: 0, 3, 2, 1, 0.
  picture.rotation = static_cast<int16_t>((picture.rotation + 3) % 4);
  writing_area_->LoadPicture(333, std::string());
}

bool NotationWnd::MovePicture(bool previous) {
  // Remembered because the upload's reply comes later, and MoveAfterSave then needs the direction.
  previous_ = previous;
  return UploadCurrentPicture(false);
}

// At either end it returns false and nothing changes: from picture 0 there is no previous one, and
// from the last no next one.
bool NotationWnd::MoveAfterSave() {
  const int n = static_cast<int>(picture_urls_.size());
  if (previous_ && current_ > 0) {
    --current_;
  } else if (!previous_ && current_ < n - 1) {
    ++current_;
  } else {
    return false;
  }
  ShowPicture(current_);
  return true;
}

void NotationWnd::OnViewPicture() {
  if (current_ < 0 || current_ >= static_cast<int>(pictures_.size())) {
    LOG(ERROR) << "NotationWnd::click_view_picture" << current_;
    return;
  }
  const CoursewarePoint& picture = pictures_[current_];
  if (!FileExists(picture.local_path)) {
    LOG(ERROR) << "click_view_picture: pic file not exits";
    return;
  }
  const std::string folder = ::WideToUtf8(GetUserDataPath(L"tvrjorvo_st/imgtmp/"));
  // The viewer gets a copy with the rotation already applied, so the downloaded file stays as it
  // is.
  const std::string bmp = SaveTurnedBmp(picture.local_path, picture.rotation, folder, GetFileName(picture.local_path));
  if (bmp.empty() || !FileExists(bmp)) {
    LOG(ERROR) << "local bmp not exist!!!!!";
    return;
  }
  // The viewer reads the file once; the copy before it is no longer shown.
  if (!viewer_file_.empty() && viewer_file_ != bmp) std::remove(viewer_file_.c_str());
  viewer_file_ = bmp;
  viewer_ = review_tools::ShowInViewer(viewer_, bmp, 0);
}

// ---------------------------------------------------------------------------
// Tools and colours

bool NotationWnd::PenConnected() const { return pen_engine_ && pen_engine_->GetConnectedCount() > 0; }

void NotationWnd::ShowMouseColourPopup() {
  if (opt_mouse_)
    colour_popup_ = review_tools::ShowColourPopup(colour_popup_, m_hWnd, this, opt_mouse_, 2, &mouse_colour_);
}

void NotationWnd::ShowPenColourPopup() {
  // Needs a connected pen, unlike the mouse's popup.
  if (opt_pen_ && PenConnected())
    colour_popup_ = review_tools::ShowColourPopup(colour_popup_, m_hWnd, this, opt_pen_, 1, &pen_colour_);
}

// Kind 1 is the pen and kind 2 the mouse. Choosing a colour also chooses its tool, and another
// kind changes nothing. InitWindow uses the same path to apply the loaded colours.
void NotationWnd::OnColourChosen(int kind, int colour) {
  if (kind == 1) {
    pen_colour_ = colour;
    tool_ = kToolPen;
    ApplyPenColour();
    if (pen_engine_) pen_engine_->SetEnabled(true);
    if (opt_pen_) opt_pen_->Selected(true);
  } else if (kind == 2) {
    mouse_colour_ = colour;
    tool_ = kToolMouse;
    ApplyMouseColour();
    if (opt_mouse_) opt_mouse_->Selected(true);
  }
}

void NotationWnd::ApplyMouseColour() { review_tools::SetMouseIcon(opt_mouse_, mouse_colour_); }

// The icon depends on the connection as well as the colour, so this also runs when a pen comes or
// goes.
void NotationWnd::ApplyPenColour() { review_tools::SetPenIcon(opt_pen_, pen_colour_, PenConnected(), colour_popup_); }

// ---------------------------------------------------------------------------
// Strokes

void NotationWnd::DrawSegment(bool writing, bool pen, int colour, int x, int y) {
  // A pen hover keeps the page byte of the segment before it.
  review_tools::FillSegment(&stroke_, pen && !writing ? stroke_.pageNum : current_, writing, pen, colour, last_, x, y);
  if (writing_area_) writing_area_->DrawInkCommand(stroke_);
  ++strokes_drawn_;
  // Despite its name, copied is the mark for "has been written on". UploadCurrentPicture uploads
  // only pictures that carry it, and Submit demands it of each one. Hovering does not set it.
  if (writing && current_ >= 0 && current_ < static_cast<int>(pictures_.size())) pictures_[current_].copied = 1;
}

// The chosen tool is not asked here: pen points draw whichever option is selected.
void NotationWnd::OnPenPoint(const PenPointRecord& point) {
  last_.Feed(point, [this](bool writing, int x, int y) { DrawSegment(writing, true, pen_colour_, x, y); });
}

void NotationWnd::OnMouseMessage(int msg, int wParam, int x, int y) {
  if (tool_ != kToolMouse || !writing_area_) return;
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) {
    // Forgets the last point, so a new stroke does not start with a line from where the former one
    // stopped.
    last_.Reset();
    return;
  }
  if (msg != WM_MOUSEMOVE) return;
  // With the button down the mouse writes as a pen move, else it hovers.
  const PenPointRecord point = review_tools::MousePoint(writing_area_->GetPaperMapper(), wParam & MK_LBUTTON, x, y);
  last_.Feed(point, [this](bool writing, int x, int y) { DrawSegment(writing, false, mouse_colour_, x, y); });
}

// The four pen callbacks just post a record. OnPenPoint draws it later on the window's thread, so
// last_ and stroke_ need no lock.
void NotationWnd::OnPenDown() { PostPenPoint(post_target_.load(), PenPointRecord::kDown); }
void NotationWnd::OnPenUp() { PostPenPoint(post_target_.load(), PenPointRecord::kUp); }
void NotationWnd::OnPenMove(int x, int y, int) { PostPenPoint(post_target_.load(), PenPointRecord::kMove, x, y); }
void NotationWnd::OnPenHover(int x, int y) { PostPenPoint(post_target_.load(), PenPointRecord::kHover, x, y); }

// Nothing is posted while there is no window; InitWindow asks the engine for the state itself.
void NotationWnd::OnDeviceConnected(std::string) {
  if (HWND target = post_target_.load()) PostMessageW(target, kPenDeviceMessage, 1, 0);
}

void NotationWnd::OnDeviceDisconnected(std::string) {
  if (HWND target = post_target_.load()) PostMessageW(target, kPenDeviceMessage, 0, 0);
}

void NotationWnd::OnSetAddress(const std::string& url) { LOG(INFO) << "Set Address: " << url; }
void NotationWnd::OnSetTitle(const std::string& title) { LOG(INFO) << "Set Title:" << title; }

// ---------------------------------------------------------------------------
// Remark, layout, toasts

void NotationWnd::OnRemarkChanged() {
  if (!mark_edit_) return;
  std::wstring text = mark_edit_->GetText().str();
  if (static_cast<int>(text.size()) > kRemarkLimit) {
    text.resize(kRemarkLimit);
    mark_edit_->SetText(text.c_str());
  }
  if (words_label_) words_label_->SetText(FormatWide(L"%d/200", static_cast<int>(text.size())).c_str());
}

void NotationWnd::LayoutWritingArea() {
  if (!writing_area_ || !white_board_area_ || !IsWindow(writing_area_->GetHWND())) return;
  const RECT pos = white_board_area_->GetPos();
  const int d = pos.right - pos.left, e = pos.bottom - pos.top;
  int width = d, height = e;
  if (d > 0 && e > 0) {
    // Keeps the area at 40 to 29. An area of 1000 x 600 is too wide, so the width becomes 827 and
    // x moves 86 to the right; one of 800 x 600 is too tall, so the height becomes 580 and the
    // rest stays free below.
    if (static_cast<double>(d) / e > 40.0 / 29.0) {
      width = static_cast<int>(e * 1.3793104);
    } else {
      height = static_cast<int>(d * 0.725);
    }
  }
  RECT now{};
  GetWindowRect(writing_area_->GetHWND(), &now);
  POINT origin{now.left, now.top};
  ScreenToClient(m_hWnd, &origin);
  const int x = pos.left + (d - width) / 2, y = pos.top;
  // This also runs on each paint, so an area already in place must not be moved: the move would
  // ask for a fresh paint.
  if (origin.x == x && origin.y == y && now.right - now.left == width && now.bottom - now.top == height) return;
  MoveWindow(writing_area_->GetHWND(), x, y, width, height, TRUE);
}

void NotationWnd::PlaceToast(ui_toast_wnd* toast) {
  // A hidden toast is passed over, which is why ShowMessageToast places it after showing it.
  if (!toast || !IsWindow(toast->GetHWND()) || !IsWindowVisible(toast->GetHWND())) return;
  RECT client{}, rect{};
  GetClientRect(m_hWnd, &client);
  GetWindowRect(toast->GetHWND(), &rect);
  const int toast_width = rect.right - rect.left;
  // A toast 200 wide in a client area of 1000 x 700 goes to (420, 624). The point is then turned
  // into screen coordinates, as the toast is a popup and not a child.
  POINT at{(client.right - client.left - toast_width - 42) / 2 + 41, client.bottom - client.top - 76};
  ClientToScreen(m_hWnd, &at);
  SetWindowPos(toast->GetHWND(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Mode 0 is a notice that goes by itself. Mode 2 has the icon and stays until it is hidden, as the
// download notice needs.
void NotationWnd::ShowMessageToast(const std::wstring& text, int mode) {
  last_notice_ = text;
  if (!message_toast_) return;
  message_toast_->SetIconVisible(mode == 2);
  if (mode == 0) {
    message_toast_->ShowText(36, text);
  } else {
    message_toast_->ShowTextNoTimeout(36, text);
  }
  PlaceToast(message_toast_);
}

// ---------------------------------------------------------------------------
// Uploads and the submit

bool NotationWnd::UploadCurrentPicture(bool submit) {
  const bool annotated =
      current_ >= 0 && current_ < static_cast<int>(pictures_.size()) && pictures_[current_].copied != 0;
  if (!annotated) {
    if (submit) {
      ShowMessageToast(kLeaveANote, 0);
      return false;
    }
    MoveAfterSave();
    return false;
  }
  const CoursewarePoint& picture = pictures_[current_];
  // Four bytes for each pixel, all zero until the area draws into it.
  std::vector<uint8_t> bits(static_cast<size_t>(kRenderWidth) * kRenderHeight * 4);
  if (writing_area_) {
    writing_area_->RenderToBitmap(bits.data(), kRenderWidth, kRenderHeight, nullptr, ::Utf8ToWide(picture.local_path),
                                  picture.rotation);
  }
  char name[1024] = {};
  // Picture 2 becomes marked_2.jpg, so a second upload of it overwrites the first file. The
  // clean-up in OnNotationData removes these later.
  std::snprintf(name, sizeof name, "%s/marked_%d.jpg", NormalizePath(NotesFolder()).c_str(), picture.index);
  if (tvrsave_bmpbits_to_jpg(kRenderWidth, kRenderHeight, bits.data(), name) != 1) {
    LOG(ERROR) << "cannot write " << name;
  }
  LOG(INFO) << "generate homework : " << name << " idx : " << picture.index;
  // The flag comes back as user_value in the reply, which is how OnUploadPictureReply tells a
  // submit from a move.
  return g_http_business.req_upload_notes_picture(name, m_hWnd, submit ? 1 : 0);
}

void NotationWnd::OnHttpResponse(HttpRequestResult* result) {
  std::unique_ptr<HttpRequestResult> owned(result);
  if (!result) {
    LOG(ERROR) << "why get here???";
    return;
  }
  if (result->request_id == RSP_FLAG_UPLOAD_NOTES_PICTURE) {
    OnUploadPictureReply(*result);
  } else if (result->request_id == RSP_FLAG_UPLOAD_NOTATION) {
    OnUploadNotationReply(*result);
  }
}

// A failed upload on a move shows no notice and stays on the picture, so no marks are left behind
// unsent.
void NotationWnd::OnUploadPictureReply(const HttpRequestResult& result) {
  const bool submit = result.user_value != 0;
  Json::Value reply;
  bool success = false;
  std::string url, message;
  if (json_read::Parse(result.body, &reply)) {
    json_read::Text(reply, "msg", &message);
    json_read::Bool(reply, "success", &success);
    if (success) json_read::Text(reply["data"], "url", &url);
  }
  // No reply, a refusal, or no address: the picture keeps its address.
  if (!success || url.empty()) {
    if (submit) ShowMessageToast(kUploadFailed, 0);
    LOG(ERROR) << "OnUploadNotePic default is_submit = " << submit << " msg: " << message;
    return;
  }
  // From now on the picture's address is that of the marked copy, which Submit sends. The local
  // path still points at the downloaded original.
  if (current_ >= 0 && current_ < static_cast<int>(pictures_.size())) pictures_[current_].url = url;
  if (submit) {
    Submit();
  } else {
    MoveAfterSave();
  }
}

void NotationWnd::Submit() {
  std::vector<std::string> urls;
  for (const CoursewarePoint& picture : pictures_) {
    // One picture without marks or without an address stops the whole submit. The others were
    // uploaded when the user left them, and the current one just now, so the addresses lead to
    // marked copies in picture order.
    if (!picture.copied || picture.url.empty()) {
      ShowMessageToast(kLeaveANote, 0);
      return;
    }
    urls.push_back(picture.url);
  }
  const std::string remark = ::WideToUtf8(mark_edit_ ? mark_edit_->GetText().str() : remark_);
  g_http_business.req_upload_notation(urls, course_id_, remark, m_hWnd);
}

void NotationWnd::OnUploadNotationReply(const HttpRequestResult& result) {
  Json::Value reply;
  if (!json_read::Parse(result.body, &reply)) return;
  std::string message, url;
  bool success = false;
  json_read::Text(reply, "msg", &message);
  json_read::Bool(reply, "success", &success);
  // A refusal leaves the window open with the marks and the remark, so the user can submit again.
  if (!success) return;
  json_read::Text(reply["data"], "shorten_url", &url);
  // Told before Close, since closing leads to the object deleting itself.
  if (delegate_) delegate_->OnWindowClosed("notation", url);
  Close();
}
