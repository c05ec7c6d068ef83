/*
 * Keeps one lesson's state so that it can be restored, and turns the service's replies into stored
 * values and delegate callbacks. A save goes Base64-encoded to the service's temp data and to the
 * local cache; a recovery tries the cache first and the service second, and both answers end in
 * Arrive, which decodes them. Other requests leave through `api` and come back later in
 * OnHttpResponse, where the reply's name picks the handler. A QR code reply also starts a
 * download, which ends in OnDownloadComplete. mutex_ covers the texts and records shared by the UI
 * thread and the HTTP workers, and the delegate is called with it released.
 */
#include "data/Classroom1v1Data.h"

#include <glog/logging.h>

#include <cstdlib>
#include <exception>

#include "common/JsonRead.h"
#include "common/file_name.h"
#include "common/path_util.h"
#include "common/string_util.h"

namespace {

// These four names are both the row type in the cache and the end of the service's key: course
// "88" keeps its tab list under "88_TabList". Changing one cuts the class off from values already
// saved under it.
constexpr const char* kTabList = "TabList";
constexpr const char* kTabStatus = "TabStatus";
constexpr const char* kAllGraphics = "AllGraphics";
constexpr const char* kCourseTime = "CourseTimeV2";
// Given to the download request as its name and compared in OnDownloadComplete, which ignores
// downloads under other names.
constexpr const char* kQrCodeDownload = "download_qr_code";
constexpr const char* kStudentImagesDownload = "download_student_images";
// Counts retries, not attempts: with 3, a picture is requested up to four times.
constexpr int kMaxDownloadRetries = 3;

// The reply envelope; members of the wrong type read as absent.
struct Envelope {
  Json::Value root;
  // Stays 0 when the reply has no statusCode, so such a reply passes as a success in the handlers.
  int code = 0;
  std::string msg;
  // Needs `root` to be an object, which ParseEnvelope has checked. A missing "data" yields null,
  // and the reference lives only as long as the envelope.
  const Json::Value& data() const { return root["data"]; }
};

// False means only that the body is not a JSON object. A reply that reports an error still returns
// true, so callers test `code` themselves.
bool ParseEnvelope(const std::string& body, Envelope* out) {
  if (!json_read::Parse(body, &out->root) || !out->root.isObject()) return false;
  json_read::Int(out->root, "statusCode", &out->code);
  json_read::Text(out->root, "msg", &out->msg);
  return true;
}

// A member of a value that may not be an object: null instead of a throw.
using json_read::MemberOf;

using json_read::IntOf;
using json_read::TextOf;

// Leading decimal digits, 32 bits; 0 when there are none.
int LeadingInt(const std::string& text) {
  // Read in 64 bits and then clamped, as a plain narrowing would wrap: "3600abc" gives 3600 and
  // "99999999999" gives 2147483647.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

Json::Value UrlEntry(const std::string& url) {
  Json::Value entry(Json::objectValue);
  entry["url"] = url;
  return entry;
}

// The courseware list the window shows, from `couserware_info`.
Json::Value CoursewareList(const Json::Value& info) {
  // Pages are appended in showing order: the cover; then for each part its cover, its points'
  // content, its back and its tests; last the closing back. A cover "a" and one part with cover
  // "b", content "c" and test "d", closed by back "e", give a, b, c, d, e.
  Json::Value list(Json::objectValue);
  const int source_type = IntOf(info, "source_type");
  list["title"] = TextOf(info, "title");
  list["course_type"] = source_type;
  // This source type has one address to play instead of pages, so the result carries "url" and no
  // "courseware". The reader tells the two shapes apart by "course_type".
  if (source_type == 4) {
    list["url"] = TextOf(info, "play_url");
    return list;
  }
  Json::Value courseware(Json::arrayValue);
  // Appended without a test, unlike content entries and a part's back, so the first entry is the
  // cover's place even when there is no address for it.
  courseware.append(UrlEntry(TextOf(info, "cover")));
  const Json::Value& parts = MemberOf(info, "cpList");
  if (parts.isArray()) {
    for (const Json::Value& part : parts) {
      courseware.append(UrlEntry(TextOf(part, "cover")));
      const Json::Value& points = MemberOf(part, "points");
      if (points.isArray()) {
        for (const Json::Value& point : points) {
          const Json::Value& content = MemberOf(point, "content");
          if (!content.isArray()) continue;
          for (const Json::Value& entry : content) {
            std::string url;
            // An entry without a readable address is left out here rather than added as an empty
            // page.
            if (json_read::Has(entry, "url") && json_read::Text(entry, "url", &url)) courseware.append(UrlEntry(url));
          }
        }
      }
      std::string back;
      if (json_read::Has(part, "back") && json_read::Text(part, "back", &back)) courseware.append(UrlEntry(back));
      const Json::Value& tests = MemberOf(part, "tests");
      if (tests.isArray()) {
        for (const Json::Value& test : tests) courseware.append(UrlEntry(TextOf(test, "url")));
      }
    }
  }
  courseware.append(UrlEntry(TextOf(info, "back")));
  list["courseware"] = courseware;
  return list;
}

// The course id names a folder only when it is one plain name.
std::string CourseFolderName(const std::string& course_id) {
  // An id that PlainFileName would alter never reaches the path itself; its digest names the
  // folder instead.
  return PlainFileName(course_id) == course_id ? course_id : UrlDigest8(course_id);
}

}  // namespace

// In the initializer and in the body, `course_id` is the parameter, which hides the member of the
// same name.
Classroom1v1Data::Classroom1v1Data(const std::string& course_id) : course_id(course_id) {
  // A cache that cannot be opened answers no rows: recoveries ask the service.
  cache_.Open(GetUserDataPath(L"tvrjorvo_st/classinfo/"));
  // From here on replies arrive for other listeners' requests too, which is why the handlers sort
  // them by name, key or module.
  HttpClientTvr::GetInstance()->AddDelegate(this);
  HttpDownLoader::GetInstance()->AddDelegate(this);
}

Classroom1v1Data::~Classroom1v1Data() {
  // The destructor's body runs before the members are destroyed, so both registrations are
  // withdrawn while the mutex and the texts still exist.
  HttpClientTvr::GetInstance()->RemoveDelegate(this);
  HttpDownLoader::GetInstance()->RemoveDelegate(this);
}

// A cached row is delivered within this call, so the delegate may be called before Recover
// returns. Otherwise the answer comes later on a worker, through OnTmpData. Without a row and
// without `api`, nothing arrives.
void Classroom1v1Data::Recover(const char* type) {
  std::vector<ClassroomCacheRecord> rows;
  if (cache_.Fetch(rows, course_id, type) > 0) {
    Arrive(type, rows.front().content);
    return;
  }
  if (api) api->GetTmpData(course_id + "_" + type);
}

void Classroom1v1Data::RecoverTabList() { Recover(kTabList); }
void Classroom1v1Data::RecoverTabStatus() { Recover(kTabStatus); }
void Classroom1v1Data::RecoverAllGraphics() { Recover(kAllGraphics); }
void Classroom1v1Data::RecoverCourseTime() { Recover(kCourseTime); }

// Both stores get the same Base64 text because Arrive decodes whatever either of them returns.
// `tag` tells the writes apart when the setTmpData reply is counted.
void Classroom1v1Data::Save(const char* type, int tag, const std::string& text) {
  const std::string encoded = Base64EncodeString(text);
  if (api) api->SetTmpData(tag, course_id + "_" + type, encoded);
  // Written without waiting for the service's answer, so a failed request still leaves a row for
  // the next Recover.
  cache_.Save({course_id, type, encoded});
}

// The tags 0, 1 and 4 are what TempWriteFailures is asked for and what WirteTempDataError reports,
// so they must stay distinct and unchanged.
void Classroom1v1Data::SaveTabList(const std::string& text) { Save(kTabList, 0, text); }
void Classroom1v1Data::SaveTabStatus(const std::string& text) { Save(kTabStatus, 1, text); }
void Classroom1v1Data::SaveAllGraphics(const std::string& text) { Save(kAllGraphics, 4, text); }

void Classroom1v1Data::SaveTabInfo(int tab_id, const std::string& content) {
  // Goes to the cache alone and as given, without the Base64 step of Save; the tab's number serves
  // as the row type, "7" for tab 7.
  cache_.SaveTabInfo({course_id, std::to_string(tab_id), content});
}

// The common end of both recovery paths, so it may run on the UI thread or on a worker.
void Classroom1v1Data::Arrive(const std::string& type, const std::string& value) {
  const std::string text = Base64DecodeString(value);
  if (type == kCourseTime) {
    // The lesson time is an atomic and raises no callback, so it needs neither the lock nor the
    // steps below.
    course_time = LeadingInt(text);
    return;
  }
  bool raise_tab_list = false, raise_graphics = false;
  TabRecoveryInfo copy;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (type == kTabList) {
      recovery_.tab_list = text;
      tab_list_received_ = true;
      // List and status may come in either order, and the second one raises the callback. If the
      // list comes first, the status flag is still false and nothing is raised; the status then
      // finds the list flag set. Setting one flag and testing the other under one lock keeps two
      // workers from both missing the pair. The flags are never cleared, so a later arrival of
      // either raises it again.
      raise_tab_list = tab_status_received_;
    } else if (type == kTabStatus) {
      recovery_.tab_status = text;
      tab_status_received_ = true;
      raise_tab_list = tab_list_received_;
    } else if (type == kAllGraphics) {
      recovery_.all_graphics = text;
      raise_graphics = true;
    }
    // Copied under the same lock as the test, so the delegate gets the two texts that completed
    // the pair.
    copy = recovery_;
  }
  // Called outside the lock: the owner may ask for the texts at once.
  if (!delegate) return;
  if (raise_tab_list) delegate->RecoveryTablist(copy);
  // Carries no text: the owner fetches it with GetAllGraphicsText, which takes mutex_ and would
  // deadlock if this call were made under the lock.
  if (raise_graphics) delegate->RecoveryGraphics();
}

// Returns a copy made under the lock, as a worker may replace the text at any moment; the two
// getters below do the same.
std::string Classroom1v1Data::GetAllGraphicsText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return recovery_.all_graphics;
}

// Empty until a QR code has been downloaded successfully.
std::string Classroom1v1Data::GetQrCodePath() {
  std::lock_guard<std::mutex> lock(mutex_);
  return qr_code_path_;
}

std::string Classroom1v1Data::GetTechHelpUrl() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tech_help_url_;
}

// Counts failures in a row, not in total: two failures, a success and another failure leave 1.
void Classroom1v1Data::CountTempWrite(int tag, bool failed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed) {
    ++temp_write_failures_[tag];
  } else {
    temp_write_failures_.erase(tag);
  }
}

int Classroom1v1Data::TempWriteFailures(int tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked up with find because operator[] would add an entry for a tag that has never failed.
  auto it = temp_write_failures_.find(tag);
  return it == temp_write_failures_.end() ? 0 : it->second;
}

void Classroom1v1Data::EndCourse() {
  // Only the low 32 bits of the clock are sent: 3600 stays 3600, while 4294967297 would go out as
  // 1.
  if (api) api->OverCourse(static_cast<int>(static_cast<uint32_t>(course_time.load())), course_id);
}

void Classroom1v1Data::SetIncentive(int number, int type) {
  if (api) api->SetIncentive(number, type, course_id);
}

// The module name decides who hears of the result: OnCommonUploadFile reports only
// "classroom_module" and "classroom_mark_module".
void Classroom1v1Data::UploadFile(const std::string& path, const std::string& module_name) {
  if (api) api->CommonUploadFile(0, module_name, path);
}

// No callback announces the address; OnGetChatUrl stores it and GetTechHelpUrl returns it.
void Classroom1v1Data::RequestTechHelpUrl(int uid, const std::string& name, const std::string& course) {
  if (api) api->GetChatUrl(uid, name, course);
}

void Classroom1v1Data::RequestTechHelpMsgCount(int uid, int64_t start_time, const std::string& nick_name) {
  if (api) api->GetTotalMsgCountByUid(uid, start_time, nick_name.empty() ? "未定义" : nick_name);
}

void Classroom1v1Data::RemindStudent() {
  if (api) api->RemindStudent(course_id);
}

void Classroom1v1Data::RequestTestPaperUrl(const std::string& subject, const std::string& grade, int plan_time,
                                           int uid) {
  if (api) api->GetTestPaperUrl(course_id, subject, grade, plan_time, uid);
}

void Classroom1v1Data::RequestTestPaperReportUrl() {
  if (api) api->GetTestPaperReportUrl(course_id);
}

void Classroom1v1Data::OnHttpResponse(httpclientDll::Response response) {
  // Nothing may leave into the broadcaster's worker.
  try {
    // The delegate's callbacks run inside this call, so their exceptions are caught here too. A
    // handler that throws also skips KeepServerTime for that reply.
    DispatchReply(response);
  } catch (const std::exception& e) {
    LOG(ERROR) << "reply of " << response.name << " not handled: " << e.what();
  } catch (...) {
    LOG(ERROR) << "reply of " << response.name << " not handled";
  }
}

void Classroom1v1Data::DispatchReply(const httpclientDll::Response& response) {
  const std::string& name = response.name;
  // The body of a failed request is not read, so it neither reaches a handler nor updates the
  // server time. Only a failed temp data write is reported further.
  if (response.code != 200) {
    LOG(INFO) << "request: " << name << "failed! " << response.code;
    if (name == "setTmpData") {
      LOG(INFO) << "kSetTmpData failed : " << name;
      // Counted before the callback, so that a delegate asking TempWriteFailures from within it
      // already sees this failure.
      CountTempWrite(response.id, true);
      if (delegate) delegate->WirteTempDataError(response.id);
    }
    return;
  }
  const std::string& body = response.body;
  if (name == "setTmpData") {
    LOG(INFO) << "kSetTmpData success : " << name;
    Envelope reply;
    // The service can refuse a write under HTTP 200, so the envelope's code is tested as well.
    // Only a readable reply with a nonzero code counts as failed.
    const bool failed = ParseEnvelope(body, &reply) && reply.code != 0;
    CountTempWrite(response.id, failed);
    if (failed && delegate) delegate->WirteTempDataError(response.id);
  } else if (name == "getTmpData") {
    LOG(INFO) << "request: " << name << "success ";
    OnTmpData(body);
  } else if (name == "overCourse") {
    OnOverCourse(body);
  } else if (name == "addBean") {
    OnAddBean(body);
  } else if (name == "getBeanOnCourse") {
    OnGetBeanOnCourse(body);
  } else if (name == "getUploadQRCode") {
    OnGetUploadQRCode(body);
  } else if (name == "getTeacherCoursewareInfo") {
    OnGetCoursewareInfo(body);
  } else if (name == "qimo/getChatUrl") {
    OnGetChatUrl(body);
  } else if (name == "qimo/getTotalMsgCountByUid") {
    OnGetTechHelpMsgCount(body);
  } else if (name == "commonUploadFile") {
    OnCommonUploadFile(body, response.tag, response.id);
  } else if (name == "getIncentive") {
    OnGetIncentive(body);
  } else if (name == "getClassroomInfo") {
    OnGetClassroomInfo(body);
  } else if (name == "config/getConfig") {
    OnGetConfig(body);
  } else if (name == "getTestPaperUrl") {
    // The test paper replies are handed on as raw text, so the delegate has to parse them and
    // check their status itself.
    if (delegate) delegate->GetTestPaperUrl(body);
  } else if (name == "getTestPaperReportUrl") {
    if (delegate) delegate->GetTestPaperReportUrl(body);
  } else if (name == "CreateCourseSign") {
    OnCreateCourseSign(body);
  }
  // Reached by replies with unknown names as well, so other listeners' traffic also keeps the
  // clock fresh. It runs after the handler, so a callback still sees the previous time_stamp.
  KeepServerTime(body);
}

void Classroom1v1Data::KeepServerTime(const std::string& body) {
  Json::Value root;
  int64_t server_time = 0;
  // A body that is not JSON or has no readable time leaves the last known server time in place.
  if (json_read::Parse(body, &root) && json_read::Has(root, "time_stamp") &&
      json_read::Int64(root, "time_stamp", &server_time)) {
    time_stamp = server_time;
  }
}

void Classroom1v1Data::OnTmpData(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) {
    LOG(INFO) << "json parse error";
    return;
  }
  if (reply.code != 0) {
    LOG(INFO) << "request error : " << reply.msg;
    return;
  }
  const Json::Value& data = reply.data();
  if (!json_read::Has(data, "key")) {
    LOG(INFO) << "key is null ";
    return;
  }
  const std::string key = TextOf(data, "key");
  for (const char* type : {kTabList, kTabStatus, kCourseTime, kAllGraphics}) {
    // The whole key is compared instead of being split at "_", so an id may contain underscores
    // itself. A key of another course matches none of the four and is dropped.
    if (key == course_id + "_" + type) {
      // The value is not copied into the cache, which belongs to the UI thread; the next Recover
      // asks the service again unless a save has come in between.
      Arrive(type, TextOf(data, "value"));
      return;
    }
  }
}

void Classroom1v1Data::OnOverCourse(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) return;
  // The service answers these when the class had already been ended.
  const bool repeated = reply.code == 3010 || reply.code == 3011 || reply.code == 6001;
  // Ending a class twice leaves it ended, so the owner is told of success in both cases.
  const bool success = reply.code == 0 || repeated;
  if (repeated) LOG(INFO) << "重复下课，下课成功";
  if (success) {
    LOG(INFO) << "over course success";
  } else {
    LOG(INFO) << "over course fail! : " << reply.msg;
  }
  if (delegate) delegate->OverCourse(success);
  LOG(INFO) << "OnOverCourse: " << reply.code << " " << Utf8ToAnsi(reply.msg);
}

// Only logs the result. The bean totals change when a getBeanOnCourse reply arrives.
void Classroom1v1Data::OnAddBean(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) return;
  if (reply.code != 0) {
    LOG(INFO) << "add beans fail! : " << reply.msg;
    return;
  }
  LOG(INFO) << "add beans success";
}

void Classroom1v1Data::OnGetBeanOnCourse(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) return;
  if (reply.code != 0) {
    LOG(INFO) << "get beans fail! : " << reply.msg;
    return;
  }
  LOG(INFO) << "get beans success";
  const Json::Value& list = MemberOf(reply.data(), "list");
  if (list.isNull()) return;
  int beans = 0, maximum = 0;
  // Both numbers must be present and readable, or neither is taken, so a partial reply cannot pair
  // a new count with an old maximum.
  if (json_read::Has(list, "bean_on_course") && json_read::Int(list, "bean_on_course", &beans) &&
      json_read::Has(list, "bean_on_course_max") && json_read::Int(list, "bean_on_course_max", &maximum)) {
    bean_on_course = beans;
    bean_on_course_max = maximum;
    if (delegate) delegate->GetBeans(beans, maximum);
    LOG(INFO) << "GET Beans SUCCESS ";
  } else {
    LOG(ERROR) << "GET Beans Failed :";
  }
}

void Classroom1v1Data::OnGetUploadQRCode(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply) || reply.code != 0) return;
  const std::string url = TextOf(reply.data(), "url");
  // The download client writes into an existing folder only.
  const std::string folder =
      NormalizePath(WideToAnsi(GetUserDataPath(L"tvrjorvo_st/Images/"))) + "/" + CourseFolderName(course_id);
  CreateDirectories(folder);
  // A fixed name, so a newer code for the same course is written to the same path.
  const std::string path = folder + "/qrcode";
  {
    // Recorded before the download starts, so that its failure finds it.
    std::lock_guard<std::mutex> lock(mutex_);
    // A fresh record sets the retry count back to 0, giving each new code its full number of
    // retries.
    qr_code_ = ImageFileInfo();
    qr_code_.local_path = path;
    qr_code_.address = url;
  }
  DownloadFile(0, kQrCodeDownload, url, path);
}

void Classroom1v1Data::OnGetCoursewareInfo(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) return;
  if (reply.code != 0) {
    LOG(INFO) << "get courseware info fail!!";
    // A null value tells the window that the service refused the request; a successful reply
    // passes an object.
    if (delegate) delegate->GetCoursewareList(Json::Value());
    return;
  }
  Json::Value list = CoursewareList(MemberOf(reply.data(), "couserware_info"));
  if (delegate) delegate->GetCoursewareList(list);
}

void Classroom1v1Data::OnGetChatUrl(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) {
    LOG(ERROR) << "OnGetChatUrl paras error: " << body;
    return;
  }
  if (reply.code != 0) {
    LOG(ERROR) << "OnGetChatUrl error status code : " << reply.code << " error msg: " << Utf8ToAnsi(reply.msg);
    return;
  }
  // Held to the end of the function, which is fine only because no callback follows.
  std::lock_guard<std::mutex> lock(mutex_);
  tech_help_url_ = TextOf(reply.data(), "url");
}

void Classroom1v1Data::OnGetTechHelpMsgCount(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) {
    LOG(ERROR) << "OnGetTechHelpMsgCount paras error: " << body;
    return;
  }
  if (reply.code != 0) {
    LOG(ERROR) << "OnGetTechHelpMsgCount error status code : " << reply.code
               << " error msg: " << Utf8ToAnsi(reply.msg);
    return;
  }
  if (delegate) delegate->GetTotalMsgCount(IntOf(reply.data(), "totalMsgCount"));
}

void Classroom1v1Data::OnCommonUploadFile(const std::string& body, const std::string& module_name, int tag) {
  const bool qa = module_name == "classroom_module";
  const bool mark = module_name == "classroom_mark_module";
  // The reply's name is the same for all uploads, so the module name is what tells them apart.
  if (!qa && !mark) return;  // another listener's upload
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) return;
  if (reply.code != 0) {
    LOG(INFO) << "upload " << module_name << " fail! : " << reply.msg;
    return;
  }
  const std::string url = TextOf(reply.data(), "url");
  if (!delegate) return;
  if (qa) {
    delegate->OnQaImageUploaded(url);
  } else {
    delegate->MarkInClass(url, tag);
  }
}

void Classroom1v1Data::OnGetIncentive(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) {
    LOG(ERROR) << "OnGetIncentive paras error: " << body;
    return;
  }
  if (reply.code != 0) {
    LOG(ERROR) << "OnGetIncentive error status code : " << reply.code << " error msg: " << Utf8ToAnsi(reply.msg);
    return;
  }
  const int trophies = IntOf(reply.data(), "trophies_num");
  const int praises = IntOf(reply.data(), "praise_num");
  // Stored before the callback, because the owner may read the members once it is told of them.
  trophies_num = trophies;
  praise_num = praises;
  if (delegate) delegate->GetIncentive(trophies, praises);
}

void Classroom1v1Data::OnGetClassroomInfo(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) return;
  if (reply.code == 0 && delegate) {
    delegate->GetClassroomInfo(IntOf(reply.data(), "userCount"), TextOf(reply.data(), "uidlist"));
  }
  LOG(INFO) << "OnGetClassroomInfo: " << reply.code << " " << Utf8ToAnsi(reply.msg);
}

void Classroom1v1Data::OnGetConfig(const std::string& body) {
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) {
    LOG(ERROR) << "OnGetConfig paras error: " << body;
    return;
  }
  if (reply.code != 0) {
    LOG(ERROR) << "OnGetConfig error status code : " << reply.code << " error msg: " << Utf8ToAnsi(reply.msg);
    return;
  }
  // Passes the whole reply, status and message included, not just "data". It refers to a local
  // value, so a delegate that posts to another thread must copy it first.
  if (delegate) delegate->GetConfigAsyn(reply.root);
}

void Classroom1v1Data::OnCreateCourseSign(const std::string& body) {
  if (!delegate) return;
  Envelope reply;
  if (!ParseEnvelope(body, &reply)) {
    // Each of the three outcomes calls back once, so the owner is not left waiting. The role 0
    // sent with a failure has no meaning; `success` must be checked first.
    delegate->RecvCreateCourseSign(0, "", "", false);
    return;
  }
  if (reply.code != 0) {
    delegate->RecvCreateCourseSign(0, "", "", false);
    LOG(ERROR) << "OnCreateCourseSign error status code : " << reply.code
               << " error msg: " << Utf8ToAnsi(reply.msg);
    return;
  }
  const Json::Value& data = reply.data();
  // The service's role is shifted down by one for the delegate: 1 arrives as 0 and 2 as 1.
  delegate->RecvCreateCourseSign(IntOf(data, "role") - 1, TextOf(data, "content"), TextOf(data, "image_url"), true);
}

void Classroom1v1Data::OnDownloadProgress(const httpclientDll::Request&, int64_t, int64_t) {}

void Classroom1v1Data::OnDownloadComplete(const httpclientDll::Response& response) {
  try {
    if (response.name == kQrCodeDownload) {
      if (response.code == 200) {
        LOG(INFO) << "qr code download success ";
        std::lock_guard<std::mutex> lock(mutex_);
        qr_code_path_ = response.download_path;
        return;
      }
      bool retry = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The address must still be the recorded one, so a late failure of a replaced code is not
        // retried. The count goes 0, 1, 2, 3 over the first three failures, and the fourth finds 3
        // and stops.
        if (response.url == qr_code_.address && qr_code_.retry_count < kMaxDownloadRetries) {
          ++qr_code_.retry_count;
          retry = true;
        }
      }
      if (retry) DownloadFile(0, kQrCodeDownload, response.url, response.download_path);
      LOG(WARNING) << "qr code download failed! code :" << response.code << " msg: " << response.body;
    } else if (response.name == kStudentImagesDownload) {
      if (response.code == 200) {
        LOG(INFO) << "student images download success ";
        if (delegate) delegate->GetStudentImages({response.download_path});
        return;
      }
      LOG(WARNING) << "student images download failed! code :" << response.code << " msg: " << response.body;
      // Matching records are collected under the lock and requested after its release, so that no
      // request is posted while mutex_ is held.
      std::vector<int> again;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (ImageFileInfo& image : student_images_) {
          if (image.address == response.url && image.retry_count < kMaxDownloadRetries) {
            ++image.retry_count;
            again.push_back(image.index);
          }
        }
      }
      for (int index : again) DownloadFile(index, kStudentImagesDownload, response.url, response.download_path);
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << "download of " << response.name << " not handled: " << e.what();
  }
}

void Classroom1v1Data::DownloadFile(int tag, const std::string& name, const std::string& url,
                                    const std::string& path) {
  auto* request = new httpclientDll::Request;
  // The name comes back in the response and is what OnDownloadComplete sorts by, so it must be one
  // of the download names above.
  request->SetName(name);
  request->SetTag(name);
  request->SetId(tag);
  request->SetUrl(url);
  request->SetMethod("GET");
  request->SetDownloadPath(path);
  request->SetTimeout(60);
  if (DownloadClient) {
    DownloadClient->PostRequest(request);
  } else {
    // Deleted here only when there is no client to take it; a posted request is not touched again.
    delete request;
  }
}
