// The data object's replies and the HTTP hub's answers: each callback runs
// on an HTTP worker and only posts a UIMessage; OnUIMessage does the work on
// the UI thread: restoring an interrupted lesson, the first tabs from the
// courseware list, the student's phone pictures as a tab, the room check,
// failed temp-data writes, rewards, marks and the test report.
#include <glog/logging.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "BiReporter.h"
#include "classroom/ClassRoom1V1Impl.h"
#include "classroom/ZoneAccess.h"
#include "common/JsonRead.h"
#include "common/string_util.h"
#include "windows/MsgBox.h"
#include "windows/PraiseWnd.h"

namespace {

using json_read::BoolOf;
using json_read::IntOf;
using json_read::MemberOf;
using json_read::TextOf;

// A failing store is written again at most this often in a row.
constexpr int kMaxTempWriteRetries = 3;

// Fills the number into a wide format and returns UTF-8: 3 in "白板%02d" becomes "白板03".
std::string TabName(const wchar_t* format, int number) { return ::WideToUtf8(FormatWide(format, number)); }

}  // namespace

// ---- Classroom1v1Data::Delegate: every answer goes to the UI thread ----

void ClassRoom1V1Impl::RecoveryTablist(TabRecoveryInfo info) {
  {
    // The saved texts travel through this member and not through the message, so the worker's
    // write and the UI thread's copy in RecoverLesson need the same lock. It is released before
    // the message is posted.
    std::lock_guard<std::mutex> lock(saved_texts_mutex_);
    saved_texts_ = std::move(info);
  }
  PostSelf("RecoveryTablist");
}

void ClassRoom1V1Impl::RecoveryTabGrapics(int tab_id, const std::string& graphics) {
  Json::Value p;
  p["tab_id"] = tab_id;
  p["graphics"] = graphics;
  PostSelf("RecoveryTabGrapics", p);
}

void ClassRoom1V1Impl::OverCourse(bool success) {
  Json::Value p;
  p["success"] = success;
  PostSelf("OverCourse", p);
}

// The counts are the data object's; the window reads them when it handles this.
void ClassRoom1V1Impl::GetBeans(int, int) { PostSelf("GetBeans"); }

void ClassRoom1V1Impl::GetCoursewareList(const Json::Value& courseware_list) {
  Json::Value p;
  p["courseware_list"] = courseware_list;
  PostSelf("GetCoursewareList", p);
}

void ClassRoom1V1Impl::GetTotalMsgCount(int count) {
  Json::Value p;
  // The key has to match the one OnUIMessage reads for this name; the same holds for every pair of
  // callback and branch here.
  p["message_count"] = count;
  PostSelf("GetTotalMsgCount", p);
}

void ClassRoom1V1Impl::GetIncentive(int trophies, int praises) {
  Json::Value p;
  p["trophies_num"] = trophies;
  p["praise_num"] = praises;
  PostSelf("GetIncentive", p);
}

void ClassRoom1V1Impl::RecoveryGraphics() { PostSelf("RecoveryGraphics"); }

void ClassRoom1V1Impl::GetStudentImages(const std::vector<std::string>& paths) {
  // front() below needs an entry. Of several paths the first one is passed on.
  if (paths.empty()) {
    LOG(WARNING) << "student images without a path";
    return;
  }
  Json::Value p;
  p["file_path"] = paths.front();
  PostSelf("GetStudentImages", p);
}

void ClassRoom1V1Impl::OnQaImageUploaded(const std::string& url) {
  // Goes straight to the HTTP handler; no UIMessage is posted for it.
  if (http_handler_) http_handler_->QaImage(room_info_.roomid, url);
}

void ClassRoom1V1Impl::MarkInClass(const std::string& url, int role) {
  Json::Value p;
  p["url"] = url;
  p["role"] = role;
  // Posted rather than sent at once, because SendMarkRequest reads and clears the pending note,
  // which then stays with the UI thread.
  PostSelf("MarkInClass", p);
}

void ClassRoom1V1Impl::GetClassroomInfo(int user_count, const std::string& user_list) {
  Json::Value p;
  p["user_count"] = user_count;
  // A comma-separated list of user ids, taken apart in CheckMembership.
  p["user_list"] = user_list;
  PostSelf("GetClassroomInfo", p);
}

void ClassRoom1V1Impl::WirteTempDataError(int tag) {
  Json::Value p;
  p["id"] = tag;
  PostSelf("WirteTempDataError", p);
}

void ClassRoom1V1Impl::GetConfigAsyn(const Json::Value& reply) { PostSelf("GetConfigAsyn", reply); }

void ClassRoom1V1Impl::GetTestPaperUrl(const std::string& response) {
  Json::Value p;
  p["response"] = response;
  PostSelf("GetTestPaperUrl", p);
}

void ClassRoom1V1Impl::GetTestPaperReportUrl(const std::string& response) {
  Json::Value p;
  p["response"] = response;
  PostSelf("GetTestPaperReportUrl", p);
}

// A failure is posted as well: its toast is a window's, shown on the UI thread.
void ClassRoom1V1Impl::RecvCreateCourseSign(int role, const std::string& content, const std::string& image_url,
                                            bool success) {
  Json::Value p;
  p["role"] = role;
  p["content"] = content;
  p["image_url"] = image_url;
  p["success"] = success;
  PostSelf("RecvCreateCourseSign", p);
}

void ClassRoom1V1Impl::OnHttpResponse(httpclientDll::Response response) {
  // Any status but 200 ends here with a log line; the UI thread does not hear of it.
  if (response.code != 200) {
    LOG(INFO) << response.name << " : " << response.code;
    return;
  }
  Json::Value p;
  p["code"] = response.code;
  p["responds"] = response.body;
  // The request's name becomes the message's name, so HTTP requests and the data callbacks above
  // share one set of names in OnUIMessage.
  PostSelf(response.name, p, response.id);
}

// ---- The UI thread's part ----

void ClassRoom1V1Impl::OnUIMessage(UIMessage* record) {
  // Takes ownership of the posted record and frees it on every path. name and params refer into it
  // and are valid until this method returns.
  std::unique_ptr<UIMessage> message(record);
  const std::string& name = message->name;
  const Json::Value& params = message->params;
  if (name == "RecoveryTablist") {
    RecoverLesson();
  } else if (name == "RecoveryGraphics") {
    // Also permits SaveLessonOnLeave to write the drawings.
    graphics_recovered_ = true;
    // Drawings that arrive after the tabs were rebuilt still find them.
    RecoverSavedGraphics();
  } else if (name == "GetTestPaperReportUrl") {
    OnTestReportUrlReply(TextOf(params, "response"));
  } else if (name == "RecvCreateCourseSign") {
    OnMarkCreated(params);
  } else if (name == "GetBeans") {
    // Takes the data object's number as it is, replacing the total that ShowBeansAward has been
    // adding up locally.
    beans_given_ = data_.bean_on_course.load();
    if (PraiseWnd* praise = praise_.get()) praise->SetBeansNum(beans_given_);
  } else if (name == "GetCoursewareList") {
    InitCourseware(MemberOf(params, "courseware_list"));
  } else if (name == "GetTotalMsgCount") {
    OnTechHelpMsgCount(IntOf(params, "message_count"));
  } else if (name == "GetStudentImages") {
    AddImageTabs({TextOf(params, "file_path")});
  } else if (name == "MarkInClass") {
    SendMarkRequest(TextOf(params, "url"), IntOf(params, "role"));
  } else if (name == "GetIncentive") {
    // The teacher's rewards count on from the service's numbers: counting
    // from 0 again would store a smaller count over them. Counts only grow.
    trophy_count_ = std::max(trophy_count_, IntOf(params, "trophies_num"));
    praise_count_ = std::max(praise_count_, IntOf(params, "praise_num"));
    if (PraiseWnd* praise = praise_.get()) {
      praise->SetTrophyNum(trophy_count_);
      praise->SetPraiseNum(praise_count_);
    }
  } else if (name == "GetClassroomInfo") {
    CheckMembership(TextOf(params, "user_list"));
  } else if (name == "WirteTempDataError") {
    RetryTempWrite(IntOf(params, "id"));
  } else if (name == "WhiteBoardStatusChanged") {
    const int id = IntOf(params, "id"), status = IntOf(params, "status");
    LOG(INFO) << "Whiteboard : " << id << " status changed: " << status;
    OnWhiteBoardStatusChanged(id, status);
  } else {
    VLOG(1) << "UI message not handled: " << name;
  }
}

void ClassRoom1V1Impl::RecoverLesson() {
  TabRecoveryInfo saved;
  {
    std::lock_guard<std::mutex> lock(saved_texts_mutex_);
    // Copied under the lock and used outside it, so a worker does not wait while the tabs are
    // rebuilt.
    saved = saved_texts_;
  }
  if (!saved.tab_list.empty()) {
    RestoreTabList(saved.tab_list);
    // The tabs are back, but the page the teacher is on now is not among the saved texts; it is
    // asked for.
    SendRequestCoursewareInfo(publisher_);
  } else {
    // A lesson that starts fresh: the courseware list comes back as
    // "GetCoursewareList".
    if (http_handler_) http_handler_->GetTeacherCoursewareInfo();
    BiReporter::GetInstance()->Report("v2_log_initialize_courseware_request");
  }
  // Comes after the list, because a status can be applied only to tabs that exist.
  if (!saved.tab_status.empty()) RestoreTabStatus(saved.tab_status);
  // Must be set before the next call, which does nothing without it.
  recovery_done_ = true;
  RecoverSavedGraphics();
}

// Called from two places, since tabs and drawings arrive in either order. If the drawings come
// first, the call stops here and they wait in data_ until RecoverLesson calls again; if the tabs
// come first, the "RecoveryGraphics" message brings the drawings in.
void ClassRoom1V1Impl::RecoverSavedGraphics() {
  if (!recovery_done_) return;
  const std::string graphics = data_.GetAllGraphicsText();
  if (!graphics.empty()) UnMarshalGrapics(graphics);
}

// Writes once per lesson, and not before the recovery is through: leaving earlier would store a
// still empty lesson over the saved one. The drawings have a condition of their own for the same
// reason.
void ClassRoom1V1Impl::SaveLessonOnLeave() {
  if (lesson_saved_ || !recovery_done_) return;
  lesson_saved_ = true;
  SaveTabStatus();
  if (graphics_recovered_) SaveAllGraphics();
}

void ClassRoom1V1Impl::InitCourseware(const Json::Value& list) {
  if (list.isNull()) {
    BiReporter::GetInstance()->Report("v2_error_initialize_courseware_fail");
    if (closing_) return;
    // Set before the box opens, so another failure or an alert that arrives meanwhile does not
    // open a second box or close the lesson twice.
    closing_ = true;
    ShowBox(200, 280, L"获取初始化课件失败，请重新登录", L"知道了", L"");
    Close(1);
    return;
  }
  BiReporter::GetInstance()->Report("v2_log_initialize_courseware_success");
  TabInfo courseware;
  courseware.name = TextOf(list, "title");
  courseware.source = 1;
  // Course type 4 is an HTML courseware: its tab has type 3 and its board gets the whole reply.
  // Every other course type makes a tab of type 2, whose board gets the "courseware" member alone.
  const bool html = IntOf(list, "course_type") == 4;
  courseware.type = html ? 3 : 2;
  const int courseware_id = NextTabId();
  // A negative id means that none is free. The courseware is then skipped, but the blank
  // whiteboard below is still tried.
  if (courseware_id < 0) {
    LOG(ERROR) << "no tab id left for the courseware";
  } else if (WhiteBoard* board = AddTabAndBoard(courseware_id, courseware, -1)) {
    board->SetCoursewareInfo(html ? list : MemberOf(list, "courseware"));
  }

  TabInfo blank;
  blank.type = 1;
  // The number is taken before it is raised: a counter of 1 names this tab "白板01" and the next one
  // gets 02.
  blank.name = TabName(L"白板%02d", block_tab_used_++);
  blank.source = 1;
  const int blank_id = NextTabId();
  if (blank_id < 0) {
    LOG(ERROR) << "no tab id left for the whiteboard";
  } else if (WhiteBoard* board = AddTabAndBoard(blank_id, blank, -1)) {
    Json::Value empty;
    empty["url"] = "";
    board->SetCoursewareInfo(empty);
  }
  LOG(INFO) << "学生第一次获取课件成功，向老师端请求页码数据";
  SendRequestCoursewareInfo(publisher_);
}

void ClassRoom1V1Impl::AddImageTabs(const std::vector<std::string>& paths) {
  // The code is closed on both sides first, even if the pictures then turn out unusable or the tab
  // limit is reached.
  SendCloseQrcode(publisher_);
  if (QAPictureWnd* qr = qa_picture_.get(); qr && IsWindowVisible(qr->GetHWND())) qr->ShowWindow(false);
  const Json::Value pictures = EditPictures(paths);
  if (pictures.isNull()) return;
  if (TabLimitReached()) return;
  TabInfo tab;
  tab.second_text = room_info_.cdn_host;
  tab.course_wares = room_info_.cdn_hosts;
  // The list is stored only when a tab was really added.
  if (AddPictureTab(tab, pictures)) SaveTabList();
}

// Whole ids are compared, not parts of the text: with teacher 12, "7,12,30" matches while "7,112"
// does not. Blanks are not trimmed, and an empty list counts as the teacher missing.
void ClassRoom1V1Impl::CheckMembership(const std::string& user_list) {
  const std::string teacher = std::to_string(room_info_.tid);
  std::istringstream parts(user_list);
  for (std::string part; std::getline(parts, part, ',');) {
    if (part == teacher) return;
  }
  LOG(WARNING) << "the teacher is not in the room: " << user_list;
  if (closing_) return;
  // Set before the box for the same reason as in InitCourseware.
  closing_ = true;
  MsgBoxOptions options;
  // The board's canvas is the parent when there is one, so the box belongs to the window the
  // student is looking at.
  options.parent = current_whiteboard_ ? current_whiteboard_->GetCanvasHwnd() : m_hWnd;
  options.width = 200;
  options.height = 280;
  options.content = L"进入课堂失败，请退出重进";
  options.confirm_text = L"退出重进";
  MsgBox box;
  box.Show(options);
  Close(1);
}

void ClassRoom1V1Impl::RetryTempWrite(int id) {
  LOG(INFO) << "WirteTempDataError : " << id;
  // These ids name what was being stored: 0 the tab list, 1 the tab status, 4 the drawings. Each
  // retry writes the present state, not the text that failed.
  if (id != 0 && id != 1 && id != 4) return;
  // Against a store that keeps failing, writing again on every notice
  // would never end.
  if (data_.TempWriteFailures(id) > kMaxTempWriteRetries) {
    LOG(WARNING) << "temp data " << id << " not written again after " << kMaxTempWriteRetries << " retries";
    return;
  }
  if (id == 0) {
    SaveTabList();
  } else if (id == 1) {
    SaveTabStatus();
  } else {
    SaveAllGraphics();
  }
}

void ClassRoom1V1Impl::SendMarkRequest(const std::string& url, int role) {
  // The service's role numbers start one higher: role 0 is sent as 1.
  if (http_handler_) http_handler_->CreateCourseSign(room_info_.course_id, role + 1, data_.pending_mark_note, url);
  // The note belongs to one mark; left in place it would go out with the next one too.
  data_.pending_mark_note.clear();
}

void ClassRoom1V1Impl::OnMarkCreated(const Json::Value& params) {
  // Failures arrive here as well. They end with a toast, and nothing is sent to the classroom.
  if (!BoolOf(params, "success")) {
    ShowToast("标记失败");
    return;
  }
  const int role = IntOf(params, "role");
  SendMarkInClass(publisher_, role, TextOf(params, "content"), TextOf(params, "image_url"));
  // Role 0 gets this confirmation in addition to the mark itself.
  if (role == 0) SendMarkSuccess(publisher_);
  BiReporter::GetInstance()->Report("v2_class_mark_success");
  ShowToast(role != 0 ? "学生刚刚做了重点标记哦" : "标记成功");
}
