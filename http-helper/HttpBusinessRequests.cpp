// The business requests of the main program on the request frame of
// HttpBusiness: one function per request, path, body, header lines and
// timeout as the service expects them.
#include <glog/logging.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/JsonRead.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "http-helper/HttpBusiness.h"

namespace {

using json_read::Has;

// A reply member that is present only counts when it reads with its type;
// `ok` turns false on the first one that does not.
struct Reader {
  // Held by reference, so the value passed in has to outlive the Reader. That is why `data` in
  // FillClassRoomInfo is a named local and not a temporary.
  const Json::Value& object;
  bool ok = true;

  // The read stands left of `&&`, so it runs even when `ok` is already false. Swapping the
  // operands would skip the members that follow the first bad one, while the final `ok` would come
  // out the same.
  void Int(const char* key, int* out) { ok = json_read::Int(object, key, out) && ok; }
  void Int64(const char* key, int64_t* out) { ok = json_read::Int64(object, key, out) && ok; }
  void Text(const char* key, std::string* out) { ok = json_read::Text(object, key, out) && ok; }
  // An absent member leaves both `*out` and `ok` as they were. A member that is present goes
  // through Int and can still fail the whole reply.
  void IntIfPresent(const char* key, int* out) {
    if (Has(object, key)) Int(key, out);
  }
};

// The connect-classroom reply into `info`; false for a member of the wrong
// type, `info` then half filled (the caller works on a copy).
bool FillClassRoomInfo(const Json::Value& reply, ClassRoomInfo* info) {
  Reader top{reply};
  top.Int64("time_stamp", &info->time_stamp);

  // `reply` is const, so a missing "data" yields a null value here and does not insert a member.
  // The required reads below then decide whether the reply is accepted.
  const Json::Value data = reply["data"];
  Reader r{data};
  r.Text("rtc_info", &info->rtc_info);
  r.Int("roomid", &info->roomid);
  r.Int("tid", &info->tid);
  r.Int("uid", &info->uid);
  // When this is absent the earlier value stays. `info` starts as a copy of what the caller
  // already had, so optional members carry over from a previous connect and are not reset to a
  // default.
  r.IntIfPresent("student_status", &info->student_status);
  r.IntIfPresent("courseware_type", &info->courseware.courseware_type);
  r.IntIfPresent("dy_cw_id", &info->courseware.dy_cw_id);
  // The key is matched exactly as spelled here, and the same spelling is used in each lookup of
  // this object. Changing one of them alone would make the courseware part go unnoticed.
  const bool has_courseware = Has(data, "couserware_info");
  // play_url sits one level deeper than the object `r` is bound to, so it is read directly and its
  // result folded into `r.ok` by hand, with the read first as in Reader.
  if (has_courseware && Has(data["couserware_info"], "play_url")) {
    r.ok = json_read::Text(data["couserware_info"], "play_url", &info->courseware.play_url) && r.ok;
  }
  r.IntIfPresent("cw_id", &info->courseware.cw_id);
  r.IntIfPresent("student_type", &info->student_type);
  r.Int("course_grade", &info->course_grade);
  // The presence of start_time decides for both times. Once it is there, end_time is read without
  // a presence test. Without start_time both are set to -1, so values from an earlier connect do
  // not survive, unlike the optional members above.
  if (Has(data, "start_time")) {
    r.Int64("start_time", &info->start_time);
    r.Int64("end_time", &info->end_time);
    LOG(INFO) << "start_time: " << info->start_time << ", end_time: " << info->end_time;
  } else {
    info->start_time = -1;
    info->end_time = -1;
    LOG(WARNING) << "start_time, end_time not exsit!!!";
  }
  r.Int64("rest_start_time", &info->rest_start_time);
  r.Int64("rest_end_time", &info->rest_end_time);
  r.Int64("rest_time", &info->rest_time);
  // Both readers are checked here because each keeps its own `ok`. Returning now also means that
  // the courseware parser does not run on a reply already known to be bad.
  if (!top.ok || !r.ok) return false;
  // Last, so that the cw_id inside the courseware object is the one kept.
  if (has_courseware && !ParseCoursewareInfo(data["couserware_info"], &info->courseware, &info->pages)) return false;
  return true;
}

// The result is used as a printf format with exactly two string arguments. A new entry may use two
// `%s`, or none as codes 5, 6, 60 and 61 do, since surplus arguments are ignored. A third
// conversion would read an argument that was not passed. An unlisted code gives null, which the
// caller must test.
const char* CourseLogFormat(int code) {
  switch (code) {
    case 0: return "老师(%s : %s)进入房间";
    case 1: return "学生(%s : %s)进入房间";
    case 2: return "学生(%s : %s)关闭窗口";
    case 3: return "老师(%s : %s)关闭窗口";
    case 4: return "老师(%s : %s)结束课程";
    case 5: return "学生进入";
    case 6: return "学生退出";
    case 7: return "老师(%s : %s)下课成功";
    case 60: return "老师短信提醒学生";
    case 61: return "学生旷课老师点击知道了";
    default: return nullptr;
  }
}

}  // namespace

// Percent-encodes byte by byte, leaving letters, digits and `-._~` as they are. A space is 0x20,
// high half 2 and low half 0, so "a b" becomes "a%20b". A multi-byte character turns into one
// group per byte. Text that is already escaped gets escaped again, because `%` itself becomes
// "%25".
std::string UrlEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes are taken as unsigned because a plain char may be negative above 0x7F, and `c >> 4`
  // would then index in front of kHex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Reads the number at the start of the text and ignores the rest: "12ab" gives 12. Text without
// leading digits, including empty text, gives 0, so the caller cannot tell that case from a real
// "0".
int64_t LeadingDecimal(const std::string& text) {
  // strtoll saturates on overflow, where atoi would be undefined.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int64_t>(value);
}

// An unlisted code gives an empty string. Otherwise the two version texts fill the placeholders in
// the order Windows version, then file version. snprintf limits the result to 511 bytes plus the
// terminator, however long those texts are.
std::string CourseLogInfoText(int code) {
  const char* format = CourseLogFormat(code);
  if (!format) return "";
  char text[512];
  std::snprintf(text, sizeof text, format, GetWindowsVersionName().c_str(), GetOwnFileVersionText().c_str());
  return AnsiToUtf8(text);
}

// ---- synchronous requests

bool HttpBusiness::req_check_version(const std::string& cur_version, std::string& reply, std::string& message) {
  // The answer first lands in the local `text`, so `reply` keeps its old content unless Post
  // reports kDone. `message` is handed to Post directly and has no such protection.
  Json::Value body;
  body["cur_version"] = cur_version;
  std::string text;
  if (Post("checkVersion", WriteBody(body), message, text) != kDone) return false;
  reply = std::move(text);
  return true;
}

bool HttpBusiness::req_qa_image(int room_id, const std::string& img_url, std::string& message) {
  Json::Value body;
  body["img_url"] = img_url;
  body["room_id"] = room_id;
  return PostJudged("qaImage", WriteBody(body), true, message);
}

// This signature has no way to pass a message out, so the one Post delivers is dropped and the
// caller learns no more than success or failure. `reply` changes only on success.
bool HttpBusiness::req_get_course_file(const std::string& course_id, std::string& reply) {
  Json::Value body;
  body["course_id"] = course_id;
  std::string dropped, text;
  if (Post("getCourseFile", WriteBody(body), dropped, text) != kDone) return false;
  reply = std::move(text);
  return true;
}

// `content` receives the raw reply text, not a parsed piece of it, and is left alone on failure.
// The subject is fixed at 1 for this request.
bool HttpBusiness::req_get_homework_content(std::string& content, std::string& message, std::string hw_id) {
  Json::Value body;
  body["hw_id"] = hw_id;
  body["subject"] = 1;
  std::string raw;
  if (!PostJudged("homework/getContent", WriteBody(body), true, message, nullptr, &raw)) return false;
  content = std::move(raw);
  return true;
}

// A null correction returns false before anything is sent and leaves `message` as it was, so a
// caller that shows `message` should clear it beforehand.
bool HttpBusiness::req_correct_homework(const HomeworkCorrection* correction, std::string& message) {
  if (!correction) return false;
  // Each field is converted on its own: converting the written text would
  // let the writer escape bytes of a half character first.
  Json::Value body;
  body["hw_id"] = AnsiToUtf8(correction->hw_id);
  body["question_id"] = AnsiToUtf8(correction->question_id);
  body["result"] = AnsiToUtf8(correction->result);
  body["new_image"] = AnsiToUtf8(correction->new_image);
  body["has_finished"] = AnsiToUtf8(correction->has_finished);
  return PostJudged("homework/correct", WriteBody(body), false, message);
}

// The parameter is percent-encoded before it goes into the JSON string, so the receiver has to
// undo both layers. `message` is a local because this signature does not report one.
bool HttpBusiness::req_vexlo_add(const std::string& vexlo_param, const std::string& hw_id) {
  Json::Value body;
  body["vexlo_param"] = UrlEscape(vexlo_param);
  // The id arrives as text but is sent as a number: "12ab" goes out as 12 and empty text as 0. The
  // cast names the exact 64-bit type of Json::Value, which keeps the choice of its integer
  // constructors unambiguous.
  body["hw_id"] = static_cast<Json::Int64>(LeadingDecimal(hw_id));
  std::string message;
  return PostJudged("vexloAdd", WriteBody(body), false, message);
}

// The request passes two hurdles: PostJudged has to accept the answer, then FillClassRoomInfo has
// to read it. `reply` is filled by the first step, so after a failure in the second it still holds
// the text that could not be read.
bool HttpBusiness::req_connect_classroom(const std::string& course_id, std::string& message, ClassRoomInfo& info,
                                         std::string& reply) {
  Json::Value body;
  body["course_id"] = course_id;
  body["rtc_sdk_data"] = "";
  Json::Value parsed;
  if (!PostJudged("connectClassRoom", WriteBody(body), true, message, &parsed, &reply)) return false;
  // All filling happens on this copy, which replaces `info` only after full success. A bad reply
  // therefore cannot leave the caller with the new room id next to old times.
  ClassRoomInfo next = info;
  if (!FillClassRoomInfo(parsed, &next)) {
    // PostJudged had already accepted the reply, so whatever `message` holds at this point does
    // not describe the failure and is replaced.
    message = kBadReplyText;
    LOG(ERROR) << "parse error:" << reply;
    return false;
  }
  info = std::move(next);
  return true;
}

// Sends the same body as req_connect_classroom but does no filling of a ClassRoomInfo: the caller
// gets the text in `reply` and has to read it itself.
bool HttpBusiness::req_connect_classroom_v2(const std::string& course_id, std::string& message,
                                            std::string& reply) {
  Json::Value body;
  body["course_id"] = course_id;
  body["rtc_sdk_data"] = "";
  return PostJudged("connectClassRoomV2", WriteBody(body), false, message, nullptr, &reply, false);
}

// ---- asynchronous requests

bool HttpBusiness::req_check_version_asyn(const std::string& cur_version, HWND window, intptr_t user_value,
                                          std::string phone_no) {
  Json::Value body;
  body["cur_version"] = cur_version;
  body["phone_no"] = phone_no;
  return PostJsonAsync("/checkVersion", WriteBody(body), {CookieLine(), client_version_line()}, 5, window,
                       RSP_FLAG_CHECK_VERSION, user_value);
}

// The header lines hold the client version but no cookie line, unlike most requests here. The
// timeout of 40 is also well above the 3 or 5 of the small queries.
bool HttpBusiness::req_login(const std::string& phone_no, const std::string& passwd, HWND window) {
  Json::Value body;
  body["phone_no"] = phone_no;
  body["passwd"] = passwd;
  return PostJsonAsync("/login", WriteBody(body), {client_version_line()}, 40, window, RSP_FLAG_LOGIN, 0);
}

bool HttpBusiness::req_get_init_data(HWND window) {
  // Kept in a variable so that the logged line is the very one that is sent. A second LogIdLine()
  // call need not return the same text.
  std::string logid = LogIdLine();
  LOG(INFO) << "get init data :" << logid;
  // The body is a single space, not JSON, because this request has no parameters to write.
  // req_get_config_asyn differs here and passes a null Json::Value through WriteBody.
  return PostJsonAsync("/getInitData", " ", {CookieLine(), logid, client_version_line()}, 40, window,
                       RSP_FLAG_GET_INIT_DATA, 0);
}

// `body` is sent as given, without WriteBody, so the caller has to pass the finished text. The
// timeout is also the caller's choice, and the log id line takes the place of the cookie line.
bool HttpBusiness::req_user_cancellation(int timeout, HWND window, intptr_t user_value, std::string body) {
  return PostJsonAsync("/account/user_cancellation_submit", body, {LogIdLine(), client_version_line()}, timeout,
                       window, RSP_FLAG_USER_CANCELLATION, user_value);
}

// Follows the same contract as req_user_cancellation: the text in `body` must be complete, and no
// cookie line is added.
bool HttpBusiness::req_feedback(int timeout, HWND window, intptr_t user_value, std::string body) {
  return PostJsonAsync("/feedback", body, {LogIdLine(), client_version_line()}, timeout, window, RSP_FLAG_FEEDBACK,
                       user_value);
}

bool HttpBusiness::req_get_notice_info(int tid, HWND window) {
  Json::Value body;
  body["tid"] = tid;
  return PostJsonAsync("/getNoticeInfo", WriteBody(body), {CookieLine(), client_version_line()}, 5, window,
                       RSP_FLAG_GET_NOTICE_INFO, 0);
}

// The two values go out unconverted, so they should already be UTF-8, the encoding JSON text uses.
// Requests that take ANSI text call AnsiToUtf8 themselves.
bool HttpBusiness::req_check_device(HWND window, const std::string& device_id,
                                    const std::string& device_check_location) {
  Json::Value body;
  body["device_id"] = device_id;
  body["device_check_location"] = device_check_location;
  LOG(WARNING) << "req_check_device ";
  return PostJsonAsync("/checkDevice", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_CHECK_DEVICE, 0);
}

bool HttpBusiness::req_get_student_notes_info(HWND window, const std::string& course_id) {
  Json::Value body;
  body["course_id"] = course_id;
  return PostJsonAsync("/getStudentNotesInfo", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_GET_STUDENT_NOTES_INFO, 0);
}

namespace {

// Leaves `is_file` at its default, so the part is sent by `value`. Numbers have to be passed as
// text, as the "1" and "8" of the callers show.
HttpRequestWrapper::FormPart Plain(const char* name, const std::string& value) {
  HttpRequestWrapper::FormPart part;
  part.name = name;
  part.value = value;
  return part;
}

// Stores the path and does not open the file, so a missing file does not show up here. The part
// name is fixed to "file" for each upload in this group.
HttpRequestWrapper::FormPart File(const std::string& path) {
  HttpRequestWrapper::FormPart part;
  part.name = "file";
  part.is_file = true;
  part.file_path = path;
  return part;
}

}  // namespace

// The "type" part is what tells this upload from a recording, which goes to the same path with
// "8". The path has no leading slash, whereas the ones given to PostJsonAsync start with one, so
// keep the form when copying a call.
bool HttpBusiness::req_upload_pdf(const std::string& course_id, const std::string& file_path, HWND window,
                                  intptr_t user_value) {
  return UploadFileAsync("uploadFile", {Plain("course_id", course_id), Plain("type", "1"), File(file_path)},
                         {CookieLine(), client_version_line()}, 300, window, RSP_FLAG_UPLOAD_PDF, user_value);
}

// Besides the type, this differs from req_upload_pdf in its timeout, 60 against 300, and in its
// response flag. The window needs that flag to tell the two uploads apart.
bool HttpBusiness::req_upload_record_audio(const std::string& course_id, const std::string& file_path, HWND window,
                                           intptr_t user_value) {
  return UploadFileAsync("uploadFile", {Plain("course_id", course_id), Plain("type", "8"), File(file_path)},
                         {CookieLine(), client_version_line()}, 60, window, RSP_FLAG_UPLOAD_RECORD_AUDIO,
                         user_value);
}

// The target comes from g_course_info at the moment of the call, so the course data must be loaded
// first. A later change of upload_url does not redirect this call.
bool HttpBusiness::req_upload_notes_picture(const std::string& file_path, HWND window, intptr_t user_value) {
  return UploadFileAsync(g_course_info.upload_url, {File(file_path)}, {CookieLine(), client_version_line()}, 5,
                         window, RSP_FLAG_UPLOAD_NOTES_PICTURE, user_value);
}

// Uses the same target and form as req_upload_notes_picture. The timeout of 20 instead of 5 and
// the separate flag are the whole difference, so a change to the form usually concerns both.
bool HttpBusiness::req_upload_picture(const std::string& file_path, HWND window, intptr_t user_value) {
  return UploadFileAsync(g_course_info.upload_url, {File(file_path)}, {CookieLine(), client_version_line()}, 20,
                         window, RSP_FLAG_UPLOAD_LOCAL_PICTURE, user_value);
}

bool HttpBusiness::req_report_log(const std::string& course_id, int code, HWND window, intptr_t user_value) {
  Json::Value body;
  body["code"] = code;
  body["course_id"] = course_id;
  body["device_type"] = 1;
  // The text is derived from `code`, so the two cannot disagree. A code without a format, such as
  // 9, is still reported, with an empty "info".
  body["info"] = CourseLogInfoText(code);
  return PostJsonAsync("/reportLog", WriteBody(body), {CookieLine(), client_version_line()}, 5, window,
                       RSP_FLAG_REPORT_LOG, user_value);
}

bool HttpBusiness::req_over_course(const std::string& course_id, unsigned int course_time, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  body["course_time"] = course_time;
  // Written once and kept, so the log shows exactly the text that is sent.
  std::string text = WriteBody(body);
  LOG(INFO) << "end class :" << text;
  return PostJsonAsync("/overCourse", text, {CookieLine(), LogIdLine(), client_version_line()}, 5, window,
                       RSP_FLAG_OVER_COURSE, 0);
}

bool HttpBusiness::req_set_tmp_data(const std::string& key, const std::string& value, HWND window) {
  Json::Value body;
  body["key"] = key;
  body["value"] = value;
  return PostJsonAsync("/setTmpData", WriteBody(body), {CookieLine(), client_version_line()}, 5, window,
                       RSP_FLAG_SET_TMP_DATA, 0);
}

// The answer has to be matched to its key, so a heap copy of `key` travels as the user value. Once
// the request is started, the receiver of RSP_FLAG_GET_TMP_DATA owns the copy and must release it
// with free(), not delete, because strdup allocated it. If the copy cannot be made, nothing is
// sent.
bool HttpBusiness::req_get_tmp_data(const std::string& key, HWND window) {
  Json::Value body;
  body["key"] = key;
  char* copy = strdup(key.c_str());
  if (!copy) return false;
  bool started = PostJsonAsync("/getTmpData", WriteBody(body), {LogIdLine(), CookieLine(), client_version_line()},
                               5, window, RSP_FLAG_GET_TMP_DATA, reinterpret_cast<intptr_t>(copy));
  // No answer will come to free it.
  if (!started) free(copy);
  return started;
}

bool HttpBusiness::req_set_incentive(const std::string& course_id, int num, int type, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  body["type"] = type;
  body["num"] = num;
  return PostJsonAsync("/setIncentive", WriteBody(body), {CookieLine(), client_version_line()}, 5, window,
                       RSP_FLAG_SET_INCENTIVE, 0);
}

bool HttpBusiness::req_get_incentive(const std::string& course_id, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  return PostJsonAsync("/getIncentive", WriteBody(body), {CookieLine(), client_version_line()}, 5, window,
                       RSP_FLAG_GET_INCENTIVE, 0);
}

bool HttpBusiness::remindStudent(HWND window, std::string course_id) {
  Json::Value body;
  body["course_id"] = course_id;
  LOG(WARNING) << "remindStudent ";
  return PostJsonAsync("/remindStudent", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_REMIND_STUDENT, 0);
}

bool HttpBusiness::req_get_config_asyn(HWND window) {
  LOG(WARNING) << "req_get_config_asyn ";
  // A default Json::Value is null, not an empty object, so WriteBody is given a value without
  // members here.
  return PostJsonAsync("/config/getConfig", WriteBody(Json::Value()), {CookieLine(), client_version_line()}, 3,
                       window, RSP_FLAG_GET_CONFIG, 0);
}

bool HttpBusiness::req_get_test_paper_url_asyn(const std::string& course_id, const std::string& subject,
                                               const std::string& grade, int plan_time, int uid, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  body["subject"] = subject;
  body["grade"] = grade;
  // The uid goes out as decimal text, 42 as "42", while plan_time stays a number. addBean and
  // getAvatarAndName send the uid as a number, so the form cannot be unified without changing what
  // the service receives.
  body["uid"] = Int32ToString(uid);
  body["plan_time"] = plan_time;
  LOG(WARNING) << "req_get_test_paper_url_asyn ";
  return PostJsonAsync("/getTestPaperUrl", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_GET_TEST_PAPER_URL, 0);
}

bool HttpBusiness::getTestPaperReportUrl(const std::string& course_id, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  LOG(WARNING) << "getTestPaperReportUrl ";
  return PostJsonAsync("/getTestPaperReportUrl", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_GET_TEST_PAPER_REPORT_URL, 0);
}

bool HttpBusiness::addBean(const std::string& course_id, int uid, int point, HWND window) {
  Json::Value body;
  body["uid"] = uid;
  // A fixed value: callers choose the points and the student but not the type.
  body["type"] = 600;
  body["point"] = point;
  body["course_id"] = course_id;
  LOG(WARNING) << "addBean ";
  return PostJsonAsync("/addBean", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_ADD_BEAN, 0);
}

bool HttpBusiness::req_get_beans(const std::string& course_id, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  LOG(WARNING) << "req_get_beans ";
  return PostJsonAsync("/getBeanOnCourse", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_GET_BEANS, 0);
}

// Both uid and start_time are sent as text. `nick_name` is expected in the ANSI code page and
// converted here, so passing UTF-8 would convert it a second time.
bool HttpBusiness::req_get_tech_help_msg(int uid, int64_t start_time, HWND window, std::string nick_name) {
  Json::Value body;
  body["uid"] = Int32ToString(uid);
  body["nick_name"] = AnsiToUtf8(nick_name);
  body["start_time"] = Int64ToString(start_time);
  LOG(WARNING) << "req_get_tech_help_msg ";
  return PostJsonAsync("/qimo/getTotalMsgCountByUid", WriteBody(body), {CookieLine(), client_version_line()}, 3,
                       window, RSP_FLAG_GET_TECH_HELP_MSG, 0);
}

bool HttpBusiness::req_get_chat_url(int uid, HWND window, std::string nick_name, std::string course_id) {
  Json::Value body;
  body["uid"] = Int32ToString(uid);
  body["course_id"] = course_id;
  // The course id is appended to the converted name: "Tom" and "123" give "Tom-123". Only the name
  // is converted, so the id has to be valid UTF-8 already. It is also sent on its own as
  // "course_id".
  body["nick_name"] = AnsiToUtf8(nick_name) + "-" + course_id;
  LOG(WARNING) << "req_get_chat_url ";
  return PostJsonAsync("/qimo/getChatUrl", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_GET_CHAT_URL, 0);
}

bool HttpBusiness::getAvatarAndName(int uid, int tid, HWND window) {
  Json::Value body;
  body["uid"] = uid;
  body["tid"] = tid;
  LOG(WARNING) << "getAvatarAndName ";
  return PostJsonAsync("/getAvatarAndName", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_GET_STUAVATAR, 0);
}

bool HttpBusiness::getQuickTalk(int uid, int tid, HWND window) {
  Json::Value body;
  body["uid"] = uid;
  body["tid"] = tid;
  LOG(WARNING) << "getQuickTalk ";
  return PostJsonAsync("/getQuickTalk", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_GET_QUICK_TALK, 0);
}

bool HttpBusiness::req_get_upload_qrcode(int room_id, HWND window) {
  Json::Value body;
  body["room_id"] = room_id;
  return PostJsonAsync("/getUploadQRCode", WriteBody(body), {CookieLine(), client_version_line()}, 20, window,
                       RSP_FLAG_GET_QRCODE, 0);
}

bool HttpBusiness::setWritePage(const std::string& course_id, int write_page, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  body["write_page"] = write_page;
  LOG(WARNING) << "setWritePage ";
  return PostJsonAsync("/setWritePage", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_SET_WRITE_PAGE, 0);
}

// Each answer becomes one object in "data", in the order of the vector. With an empty vector the
// member is still sent, as null and not as an empty array. The timeout comes from the caller.
bool HttpBusiness::req_report_student_test(const std::string& course_id, int cp_id,
                                           std::vector<StudentTestAnswer> answers, HWND window, int timeout,
                                           intptr_t user_value) {
  Json::Value body;
  body["course_id"] = course_id;
  body["cp_id"] = cp_id;
  Json::Value data;  // null when there are no answers
  for (const auto& answer : answers) {
    Json::Value item;
    item["q_id"] = answer.q_id;
    item["student_answer"] = answer.student_answer;
    // Converted by hand because a bool assigned to a Json::Value would be written as true or
    // false, not as 1 or 0.
    item["is_correct"] = answer.is_correct ? 1 : 0;
    data.append(item);
  }
  body["data"] = data;
  return PostJsonAsync("/reportStudentTest", WriteBody(body), {CookieLine(), client_version_line()}, timeout,
                       window, RSP_FLAG_REPORT_STUDENT_TEST, user_value);
}

// Sent without a cookie line, so the course id and the client version are what this call itself
// supplies.
bool HttpBusiness::create_playback(const std::string& course_id, HWND window) {
  Json::Value body;
  body["course_id"] = course_id;
  LOG(INFO) << "create_playback called!";
  return PostJsonAsync("/createPlayBack", WriteBody(body), {client_version_line()}, 3, window,
                       RSP_FLAG_CREATE_PLAYBACK, 0);
}

bool HttpBusiness::req_upload_notation(const std::vector<std::string>& urls, const std::string& course_id,
                                       const std::string& review, HWND window) {
  std::string joined;
  // The comma follows each url, including the last: "a" and "b" give "a,b,", and an empty list
  // gives an empty string. Dropping the final comma would change the format sent to the service.
  for (const auto& url : urls) joined += url + ",";
  Json::Value body;
  body["course_id"] = course_id;
  body["review"] = review;
  body["url_notation"] = joined;
  LOG(WARNING) << "req_upload_notation ";
  return PostJsonAsync("/notes/notation", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_UPLOAD_NOTATION, 0);
}

// `info` is a copy made for the call, and its fields go into the body without conversion, so text
// in them should already be UTF-8.
bool HttpBusiness::req_send_debug_device_log(HWND window, DebugDeviceLogInfo info) {
  Json::Value body;
  body["app_id"] = info.app_id;
  body["os"] = info.os;
  body["model"] = info.model;
  body["device_id"] = info.device_id;
  body["cur_version"] = info.cur_version;
  body["loudspeaker"] = info.loudspeaker;
  body["microphone"] = info.microphone;
  body["camera"] = info.camera;
  body["earphone"] = info.earphone;
  body["network_speed"] = info.network_speed;
  body["microphone_url"] = info.microphone_url;
  body["camera_url"] = info.camera_url;
  LOG(WARNING) << "req_send_debug_device_log ";
  return PostJsonAsync("/sendDebugDeviceLog", WriteBody(body), {CookieLine(), client_version_line()}, 3, window,
                       RSP_FLAG_SEND_DEBUG_DEVICE_LOG, 0);
}
