/*
 * Turns each lesson operation into an HTTP request and hands it to RequestClient. All operations
 * but CommonUploadFile fill a JSON Body and go through PostJson, which sets the address, name, id
 * and header lines; CommonUploadFile builds a form request itself. Nothing here waits for or sees
 * a reply: the request name links an answer to its operation, so changing a path also changes what
 * listeners must match.
 */
#include "HttpHandler1V1Impl.h"

#include <json/json.h>

#include "HttpClientTvr.h"
#include "common/json_writer.h"

// Defined here so that the header does not have to include the JSON library.
struct HttpHandler1V1Impl::Body {
  Json::Value value;
};

namespace {

// Header values come from the enter record: a line break would let them
// add header lines of their own.
std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

HttpHandlerConfig CleanConfig(HttpHandlerConfig config) {
  config.cookie_line = OneLine(config.cookie_line);
  config.host_line = OneLine(config.host_line);
  return config;
}

// Needs a colon and something other than spaces after it: "Host: x" passes, while "Host:" and
// "Host:  " do not.
bool HostLineNamesHost(const std::string& line) {
  size_t colon = line.find(':');
  return colon != std::string::npos && line.find_first_not_of(' ', colon + 1) != std::string::npos;
}

void AddLines(httpclientDll::Request* request, const HttpHandlerConfig& config) {
  if (!config.cookie_line.empty()) request->AddHeader(config.cookie_line);
  if (HostLineNamesHost(config.host_line)) request->AddHeader(config.host_line);
}

// Takes over the request. Without a client, as before CreateAulix or after DestroyAulix, it is
// deleted here and no listener hears of it.
void Post(httpclientDll::Request* request) {
  if (RequestClient) {
    RequestClient->PostRequest(request);
  } else {
    delete request;
  }
}

}  // namespace

// Cleaned once into a const member, so each request can add the lines as they are.
HttpHandler1V1Impl::HttpHandler1V1Impl(const HttpHandlerConfig& config) : config_(CleanConfig(config)) {}

HttpHandler1V1Impl* CreateHttpHandler1V1Impl(HttpHandlerConfig config) { return new HttpHandler1V1Impl(config); }

// path serves twice, as the end of the address and as the request name. It is appended without a
// separator, so base_url must end with "/" and path must not start with one.
void HttpHandler1V1Impl::PostJson(const char* path, const Body& body, int tag) {
  auto* request = new httpclientDll::Request;
  auto* raw = new httpclientDll::RequestBody(0);
  raw->SetData(WriteJsonCompact(body.value));
  request->SetUrl(config_.base_url + path);
  request->SetName(path);
  request->SetId(tag);
  AddLines(request, config_);
  request->SetBody(raw);
  Post(request);
}

// Every save goes out under the same request name; the tag, set as the request id, is what tells
// them apart.
void HttpHandler1V1Impl::SetTmpData(int tag, const std::string& key, const std::string& value) {
  Body body;
  body.value["key"] = key;
  body.value["value"] = value;
  PostJson("setTmpData", body, tag);
}

void HttpHandler1V1Impl::GetTmpData(const std::string& key) {
  Body body;
  body.value["key"] = key;
  PostJson("getTmpData", body);
}

void HttpHandler1V1Impl::AddBean(int uid, int point, const std::string& course_id) {
  Body body;
  body.value["uid"] = uid;
  body.value["type"] = 600;
  body.value["point"] = point;
  body.value["course_id"] = course_id;
  PostJson("addBean", body);
}

void HttpHandler1V1Impl::OverCourse(int course_time, const std::string& course_id) {
  Body body;
  body.value["course_id"] = course_id;
  body.value["course_time"] = course_time;
  PostJson("overCourse", body);
}

void HttpHandler1V1Impl::GetBeanOnCourse(const std::string& course_id) {
  Body body;
  body.value["course_id"] = course_id;
  PostJson("getBeanOnCourse", body);
}

// Body{} sets no key, so its value is JSON null and not an empty object.
void HttpHandler1V1Impl::GetConfig() { PostJson("config/getConfig", Body{}); }

void HttpHandler1V1Impl::GetTestPaperReportUrl(const std::string& course_id) {
  Body body;
  body.value["course_id"] = course_id;
  PostJson("getTestPaperReportUrl", body);
}

void HttpHandler1V1Impl::GetTestPaperUrl(const std::string& course_id, const std::string& subject,
                                         const std::string& grade, int plan_time, int uid) {
  Body body;
  body.value["course_id"] = course_id;
  body.value["subject"] = subject;
  body.value["grade"] = grade;
  // Text here, while AddBean, GetQuickTalk and GetAvatarAndName send uid as a number; the type
  // belongs to each operation's format.
  body.value["uid"] = std::to_string(uid);
  body.value["plan_time"] = plan_time;
  PostJson("getTestPaperUrl", body);
}

void HttpHandler1V1Impl::GetUploadQRCode(int room_id) {
  Body body;
  body.value["room_id"] = room_id;
  PostJson("getUploadQRCode", body);
}

void HttpHandler1V1Impl::GetTeacherCoursewareInfo() { PostJson("getTeacherCoursewareInfo", Body{}); }

void HttpHandler1V1Impl::GetChatUrl(int uid, const std::string& name, const std::string& course_id) {
  Body body;
  body.value["uid"] = std::to_string(uid);
  // Name "ab" in course "1024" gives "ab-1024".
  body.value["nick_name"] = name + "-" + course_id;
  body.value["course_id"] = course_id;
  PostJson("qimo/getChatUrl", body);
}

// Sends nick_name as given, without the course id that GetChatUrl appends. start_time goes as
// text, so a reader that keeps numbers as doubles cannot round it.
void HttpHandler1V1Impl::GetTotalMsgCountByUid(int uid, int64_t start_time, const std::string& nick_name) {
  Body body;
  body.value["uid"] = std::to_string(uid);
  body.value["nick_name"] = nick_name;
  body.value["start_time"] = std::to_string(start_time);
  PostJson("qimo/getTotalMsgCountByUid", body);
}

void HttpHandler1V1Impl::GetIncentive(const std::string& course_id) {
  Body body;
  body.value["course_id"] = course_id;
  PostJson("getIncentive", body);
}

void HttpHandler1V1Impl::GetClassroomInfo(int room_id) {
  Body body;
  body.value["room_id"] = room_id;
  PostJson("getClassroomInfo", body);
}

void HttpHandler1V1Impl::CreateCourseSign(const std::string& course_id, int role, const std::string& content,
                                          const std::string& image_url) {
  Body body;
  body.value["course_id"] = course_id;
  body.value["role"] = role;
  body.value["content"] = content;
  body.value["image_url"] = image_url;
  // Also the request name, so listeners must match the capital C.
  PostJson("CreateCourseSign", body);
}

void HttpHandler1V1Impl::GetQuickTalk(int uid, int tid) {
  Body body;
  body.value["uid"] = uid;
  body.value["tid"] = tid;
  PostJson("getQuickTalk", body);
}

void HttpHandler1V1Impl::GetAvatarAndName(int uid, int tid) {
  Body body;
  body.value["uid"] = uid;
  body.value["tid"] = tid;
  PostJson("getAvatarAndName", body);
}

void HttpHandler1V1Impl::RemindStudent(const std::string& course_id) {
  Body body;
  body.value["course_id"] = course_id;
  PostJson("remindStudent", body);
}

void HttpHandler1V1Impl::SetIncentive(int num, int type, const std::string& course_id) {
  Body body;
  body.value["course_id"] = course_id;
  body.value["type"] = type;
  body.value["num"] = num;
  PostJson("setIncentive", body);
}

void HttpHandler1V1Impl::QaImage(int room_id, const std::string& image_url) {
  Body body;
  body.value["img_url"] = image_url;
  body.value["room_id"] = room_id;
  PostJson("qaImage", body);
}

// Works without PostJson because the body is a form with a file part. The module name is stored as
// the request tag and is not put in the form; since all uploads share one request name, it lets a
// listener find its own.
void HttpHandler1V1Impl::CommonUploadFile(int tag, const std::string& module_name, const std::string& file_path) {
  auto* request = new httpclientDll::Request;
  auto* form = new httpclientDll::RequestBody(1);
  form->AddPart(httpclientDll::FormPart("file", file_path));
  request->SetUrl(config_.base_url + "commonUploadFile");
  request->SetName("commonUploadFile");
  request->SetId(tag);
  request->SetTag(module_name);
  request->SetTimeout(30);
  AddLines(request, config_);
  request->SetBody(form);
  Post(request);
}
