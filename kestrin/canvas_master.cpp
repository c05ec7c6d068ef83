#include "canvas_master.h"

#include <glog/logging.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "Configure.h"
#include "SessionRecords.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "replay/PlayerBridge.h"

CanvasMaster g_canvas_master;

namespace {

constexpr size_t kMaxBitstream = 10485760;
constexpr int kMaxRetries = 4;

constexpr char kCourseStatus[] = "CouserStatus";
constexpr char kCanvasPic[] = "UpCanvasPic";
constexpr char kCanvasInfo[] = "UpCanvasInfo";
constexpr char kActionInfo[] = "UpActionInfo";
constexpr char kWidgetInfo[] = "UpWidgetInfo";
constexpr char kGeneralData[] = "UpGeneralData";

// The reply's "data" when it counts as accepted, null otherwise.
bool Accepted(const httpclientDll::Response& response, Json::Value* data) {
  if (response.code != 200) return false;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(response.body.data(), response.body.data() + response.body.size(), &root, &errors)) return false;
  if (!root.isObject()) return false;
  const Json::Value& status = root["statusCode"];
  if (status.isNull() || !status.isIntegral() || status.asInt64() != 0) return false;
  *data = root["data"];
  return true;
}

std::string Text(const Json::Value& value) {
  if (value.isString()) return value.asString();
  if (value.isIntegral()) return std::to_string(value.asInt64());
  return WriteJsonCompact(value, false);
}

// An id that stays one name inside the folder it is joined to.
bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
  }
  return true;
}

void LogReply(const char* name, const httpclientDll::Response& r) {
  LOG(WARNING) << name << "..." << r.id << "response.respond_code:" << r.code << "..." << r.error;
}

}  // namespace

CanvasMaster::CanvasMaster() : CanvasMaster(Configure::Instance().GetBaseUrl()) {}

CanvasMaster::CanvasMaster(std::string base_url) : base_url_(std::move(base_url)) {
  LOG(WARNING) << "baseUrl:" << base_url_;
}

CanvasMaster::~CanvasMaster() {
  {
    std::lock_guard<std::mutex> lock(client_lock_);
    http_client_ = nullptr;
  }
  WaitForPass();
}

std::string CanvasMaster::ActionName(int action) { return PlayerBridge::MessageName(action); }

void CanvasMaster::SetHttpClient(httpclientDll::HttpClientDll* client) {
  std::lock_guard<std::mutex> lock(client_lock_);
  http_client_ = client;
}

int CanvasMaster::AddCourseCheck(const std::string& courseid) {
  std::lock_guard<std::mutex> lock(data_lock_);
  CourseCheck check;
  check.id = static_cast<int>(course_checks_.size());
  check.courseid = courseid;
  course_checks_.push_back(check);
  return check.id;
}

std::vector<CourseCheck> CanvasMaster::course_checks() const {
  std::lock_guard<std::mutex> lock(data_lock_);
  return course_checks_;
}
std::vector<CanvasRecord> CanvasMaster::canvas_records() const {
  std::lock_guard<std::mutex> lock(data_lock_);
  return canvas_records_;
}
std::vector<ActionRecord> CanvasMaster::action_records() const {
  std::lock_guard<std::mutex> lock(data_lock_);
  return action_records_;
}
std::vector<WidgetRecord> CanvasMaster::widget_records() const {
  std::lock_guard<std::mutex> lock(data_lock_);
  return widget_records_;
}
std::vector<GeneralRecord> CanvasMaster::general_records() const {
  std::lock_guard<std::mutex> lock(general_lock_);
  std::lock_guard<std::mutex> data(data_lock_);
  return general_records_;
}
int CanvasMaster::failure_count(const std::string& name, int id) const {
  std::lock_guard<std::mutex> lock(data_lock_);
  auto by_name = failure_counts_.find(name);
  if (by_name == failure_counts_.end()) return 0;
  auto by_id = by_name->second.find(id);
  return by_id == by_name->second.end() ? 0 : by_id->second;
}

bool CanvasMaster::PostJsonRequest(int id, const std::string& name, const std::string& url, const std::string& body) {
  std::lock_guard<std::mutex> lock(client_lock_);
  if (!http_client_) return false;
  auto* request = new httpclientDll::Request;
  request->SetName(name);
  request->SetId(id);
  request->SetUrl(url);
  request->AddHeader("Cookie: tavrin_session=" + GetSessionValue());
  auto* content = new httpclientDll::RequestBody(0);
  content->SetData(body);
  request->SetBody(content);
  http_client_->PostRequest(request);
  return true;
}

bool CanvasMaster::PostFileRequest(int id, const std::string& name, const std::string& url, const std::string& path) {
  std::lock_guard<std::mutex> lock(client_lock_);
  if (!http_client_) return false;
  auto* request = new httpclientDll::Request;
  request->SetName(name);
  request->SetId(id);
  request->SetUrl(url);
  request->AddHeader("Cookie: tavrin_session=" + GetSessionValue());
  auto* content = new httpclientDll::RequestBody(1);
  content->AddPart(httpclientDll::FormPart(1, "file", path));
  request->SetBody(content);
  http_client_->PostRequest(request);
  return true;
}

// Opened by the first pass or the first reply that needs it: a course-status
// reply that arrives before any pass must still release its rows.
bool CanvasMaster::OpenStore() {
  std::lock_guard<std::mutex> lock(store_lock_);
  if (!store_open_) store_open_ = store_.Open(GetUserDataPath(L"tvrjorvo_st/classinfo/"));
  return store_open_;
}

bool CanvasMaster::RequestCourseStatus(int id) {
  std::string courseid;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (id < 0 || id >= static_cast<int>(course_checks_.size())) return false;
    course_checks_[id].state = 1;
    courseid = course_checks_[id].courseid;
  }
  Json::Value body;
  body["course_id"] = courseid;
  return PostJsonRequest(id, kCourseStatus, base_url_ + "/getCourseInfo", WriteJsonCompact(body));
}

bool CanvasMaster::StartUploadPass() {
  {
    std::lock_guard<std::mutex> lock(client_lock_);
    if (!http_client_) return false;
  }
  std::unique_lock<std::mutex> lock(worker_lock_);
  if (waiting_) return false;
  if (worker_.joinable()) {
    waiting_ = true;
    std::thread previous = std::move(worker_);
    lock.unlock();
    previous.join();
    lock.lock();
    waiting_ = false;
  }
  try {
    worker_ = std::thread([this] {
      RunUploadPass();
      LOG(WARNING) << "upload canvas routine end";
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CanvasMaster::WaitForPass() {
  std::thread previous;
  {
    std::lock_guard<std::mutex> lock(worker_lock_);
    previous = std::move(worker_);
  }
  if (previous.joinable()) previous.join();
}

void CanvasMaster::StartPassWhenChecked() {
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    for (const CourseCheck& check : course_checks_) {
      if (check.state != 2 && check.state != 3) return;
    }
  }
  StartUploadPass();
}

void CanvasMaster::RunUploadPass() {
  if (!OpenStore()) return;
  LOG(WARNING) << "StartCheckCanvasDb:";
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    store_.FetchActionRecords(action_records_);
    store_.FetchCanvasRecords(canvas_records_);
    store_.FetchWidgetRecords(widget_records_);
  }
  ReportPendingCourses();

  auto pending = [this](auto& list) {
    std::vector<int> ids;
    std::lock_guard<std::mutex> lock(data_lock_);
    for (const auto& item : list) {
      if (item.state == 0) ids.push_back(item.id);
    }
    return ids;
  };
  for (int id : pending(action_records_)) SendActionInfo(id);
  for (int id : pending(canvas_records_)) WriteCanvasPicture(id);
  for (int id : pending(widget_records_)) SendWidgetInfo(id);

  std::vector<int> general;
  size_t general_size = 0;
  {
    std::lock_guard<std::mutex> lock(general_lock_);
    std::lock_guard<std::mutex> data(data_lock_);
    store_.FetchGeneralRecords(general_records_);
    for (const GeneralRecord& record : general_records_) {
      if (record.state == 0) general.push_back(record.id);
    }
    general_size = general_records_.size();
  }
  for (int id : general) ResendGeneralRecord(id);
  LOG(WARNING) << "gemeral_data_size:" << general_size;
  LOG(WARNING) << "EndCheckCanvasDb:";
}

void CanvasMaster::ReportPendingCourses() {
  std::set<std::string> actions;
  std::set<std::string> pages;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    for (const ActionRecord& r : action_records_) {
      if (r.state == 0) actions.insert(r.courseid);
    }
    for (const CanvasRecord& r : canvas_records_) {
      if (r.state == 0) pages.insert(r.courseid);
    }
    for (const WidgetRecord& r : widget_records_) {
      if (r.state == 0 && r.type == "text") pages.insert(r.courseid);
    }
  }
  for (const std::string& course : actions) ReportCourseProgress(course, "2", "0");
  for (const std::string& course : pages) ReportCourseProgress(course, "1", "0");
}

void CanvasMaster::SendActionInfo(int id) {
  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (id < 0 || id >= static_cast<int>(action_records_.size())) return;
    ActionRecord& r = action_records_[id];
    r.state = 1;
    Json::Value step;
    step["course_id"] = r.courseid;
    step["page_id"] = r.pageid;
    step["ts"] = r.times;
    step["order"] = ActionName(r.action);
    step["picurl"] = r.picurl;
    step["rot"] = r.rotate;
    body["course_id"] = r.courseid;
    body["cw_id"] = std::to_string(r.dycwid);
    body["type"] = "2";
    body["step_data"] = WriteJsonCompact(step, false);
  }
  PostJsonRequest(id, kActionInfo, base_url_ + "/setTrajectoryData", WriteJsonCompact(body));
}

void CanvasMaster::WriteCanvasPicture(int id) {
  std::string courseid, pageid, canvasid, bitstream;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (id < 0 || id >= static_cast<int>(canvas_records_.size())) return;
    const CanvasRecord& r = canvas_records_[id];
    if (r.bitstream.size() > kMaxBitstream) return;
    courseid = r.courseid;
    pageid = r.pageid;
    canvasid = r.canvasid;
    bitstream = r.bitstream;
  }
  // Stored ids become folder and file names only when they are plain names.
  if (!IsPlainName(courseid) || !IsPlainName(pageid + "_" + canvasid)) {
    LOG(WARNING) << "canvas record " << id << " has ids that are not plain names";
    return;
  }
  std::string folder = WideToAnsi(GetUserDataPath(L"tvrjorvo_st/training/")) + courseid;
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return;
  std::string path = folder + "/" + pageid + "_" + canvasid + ".png";

  std::vector<unsigned char> buffer(bitstream.size() + 1);
  int decoded = Base64Decode(bitstream.c_str(), buffer.data(), buffer.size());
  if (decoded <= 0) return;
  // Truncated, so a shorter picture never keeps the tail of an older one.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  bool written = std::fwrite(buffer.data(), 1, decoded, file) == static_cast<size_t>(decoded);
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    std::remove(path.c_str());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    canvas_records_[id].picture_path = path;
  }
  UploadCanvasPicture(id);
}

void CanvasMaster::UploadCanvasPicture(int id) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (id < 0 || id >= static_cast<int>(canvas_records_.size())) return;
    canvas_records_[id].state = 1;
    path = canvas_records_[id].picture_path;
  }
  PostFileRequest(id, kCanvasPic, base_url_ + "/" + g_course_info.upload_url, path);
}

void CanvasMaster::SendCanvasInfo(int id) {
  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (id < 0 || id >= static_cast<int>(canvas_records_.size())) return;
    CanvasRecord& r = canvas_records_[id];
    r.state = 1;
    Json::Value step;
    step["uuid"] = r.pageid;
    step["canvasKey"] = r.canvasid;
    step["picurl"] = r.picture_url;
    body["course_id"] = r.courseid;
    body["cw_id"] = r.dycwid;
    body["type"] = "1";
    body["step_data"] = WriteJsonCompact(step, false);
  }
  PostJsonRequest(id, kCanvasInfo, base_url_ + "/setTrajectoryData", WriteJsonCompact(body));
}

void CanvasMaster::SendWidgetInfo(int id) {
  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (id < 0 || id >= static_cast<int>(widget_records_.size())) return;
    WidgetRecord& r = widget_records_[id];
    r.state = 1;
    body["course_id"] = r.courseid;
    body["cw_id"] = r.dycwid;
    body["type"] = "4";
    body["step_data"] = r.widgetinfo;
  }
  PostJsonRequest(id, kWidgetInfo, base_url_ + "/setTrajectoryData", WriteJsonCompact(body));
}

void CanvasMaster::ResendGeneralRecord(int id) {
  std::string url, text;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (id < 0 || id >= static_cast<int>(general_records_.size())) return;
    general_records_[id].state = 1;
    url = general_records_[id].url;
    text = general_records_[id].text;
  }
  PostJsonRequest(id, kGeneralData, url, text);
}

void CanvasMaster::ReportCourseProgress(const std::string& course, const std::string& type,
                                        const std::string& status) {
  Json::Value body;
  body["course_id"] = course;
  body["type"] = type;
  body["status"] = status;
  const std::string text = WriteJsonCompact(body);
  const std::string url = base_url_ + "/updateTrajectoryData";
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(general_lock_);
    {
      std::lock_guard<std::mutex> data(data_lock_);
      GeneralRecord record;
      record.id = static_cast<int>(general_records_.size());
      record.text = text;
      record.url = url;
      record.state = 1;
      general_records_.push_back(record);
      id = record.id;
    }
    // Stored first, so the notice survives a restart until it is accepted.
    if (OpenStore()) store_.InsertGeneralRecord(url, text);
  }
  PostJsonRequest(id, kGeneralData, url, text);
}

void CanvasMaster::CheckCourseComplete(Kind kind, int id) {
  std::lock_guard<std::mutex> lock(completion_lock_);
  std::string course;
  bool complete = true;
  {
    std::lock_guard<std::mutex> data(data_lock_);
    if (kind == Kind::kCanvas) {
      if (id < 0 || id >= static_cast<int>(canvas_records_.size())) return;
      canvas_records_[id].state = 2;
      course = canvas_records_[id].courseid;
    } else {
      if (id < 0 || id >= static_cast<int>(widget_records_.size())) return;
      widget_records_[id].state = 2;
      course = widget_records_[id].courseid;
    }
    for (const CanvasRecord& r : canvas_records_) {
      if (r.courseid == course && r.state != 2) complete = false;
    }
    for (const WidgetRecord& r : widget_records_) {
      if (r.courseid == course && r.type == "text" && r.state != 2) complete = false;
    }
  }
  if (complete) ReportCourseProgress(course, "1", "100");
}

void CanvasMaster::Resend(const std::string& name, int id) {
  if (name == kCourseStatus) {
    RequestCourseStatus(id);
  } else if (name == kCanvasPic) {
    UploadCanvasPicture(id);
  } else if (name == kCanvasInfo) {
    SendCanvasInfo(id);
  } else if (name == kActionInfo) {
    SendActionInfo(id);
  } else if (name == kWidgetInfo) {
    SendWidgetInfo(id);
  } else if (name == kGeneralData) {
    ResendGeneralRecord(id);
  }
}

int* CanvasMaster::StateOf(const std::string& name, int id) {
  auto at = [id](auto& list) -> int* {
    return id >= 0 && id < static_cast<int>(list.size()) ? &list[id].state : nullptr;
  };
  if (name == kCourseStatus) return at(course_checks_);
  if (name == kCanvasPic || name == kCanvasInfo) return at(canvas_records_);
  if (name == kActionInfo) return at(action_records_);
  if (name == kWidgetInfo) return at(widget_records_);
  if (name == kGeneralData) return at(general_records_);
  return nullptr;
}

void CanvasMaster::CountFailure(const std::string& name, int id) {
  bool retry = false;
  bool valid = false;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    int* state = StateOf(name, id);
    valid = state != nullptr;
    int& count = failure_counts_[name][id];
    if (count < kMaxRetries) {
      ++count;
      retry = true;
    } else if (valid) {
      count = 0;
      // A course check is given up; a record goes back to "not sent".
      *state = name == kCourseStatus ? 3 : 0;
    }
  }
  if (retry) {
    if (valid) Resend(name, id);
    return;
  }
  if (valid && name != kCourseStatus) LOG(WARNING) << name << id << "reset status";
  LOG(WARNING) << name << id << "upload time 10";
}

void CanvasMaster::OnResponse(httpclientDll::Response response) {
  const std::string& name = response.name;
  if (name == kCourseStatus) {
    OnCourseStatus(response);
  } else if (name == kCanvasPic) {
    OnCanvasPicture(response);
  } else if (name == kCanvasInfo) {
    OnCanvasInfo(response);
  } else if (name == kActionInfo) {
    OnActionInfo(response);
  } else if (name == kWidgetInfo) {
    OnWidgetInfo(response);
  } else if (name == kGeneralData) {
    OnGeneralData(response);
  }
}

void CanvasMaster::OnCourseStatus(const httpclientDll::Response& response) {
  std::lock_guard<std::mutex> lock(status_lock_);
  Json::Value data;
  bool accepted = Accepted(response, &data) && data.isObject() && data.isMember("course_status") &&
                  data.isMember("course_id");
  if (accepted) {
    const std::string course = Text(data["course_id"]);
    const Json::Value& status = data["course_status"];
    int course_status = status.isIntegral() ? status.asInt() : 0;
    if (course_status != 10 && OpenStore()) {
      store_.UpdateActionRecordState(course, 1);
      if (!store_.UpdateCanvasRecordState(course, 1)) {
        LOG(WARNING) << "UpdateCanvasRecordStatus faile" << course << "===" << course_status;
      }
      store_.UpdateWidgetRecordState(course, 1);
    }
    std::lock_guard<std::mutex> data_lock(data_lock_);
    if (response.id >= 0 && response.id < static_cast<int>(course_checks_.size())) {
      course_checks_[response.id].state = 2;
    }
  } else {
    CountFailure(kCourseStatus, response.id);
  }
  StartPassWhenChecked();
}

void CanvasMaster::OnCanvasPicture(const httpclientDll::Response& response) {
  LogReply(kCanvasPic, response);
  Json::Value data;
  bool accepted = Accepted(response, &data) && data.isObject() && data["url"].isString() &&
                  !data["url"].asString().empty();
  if (!accepted) {
    CountFailure(kCanvasPic, response.id);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (response.id < 0 || response.id >= static_cast<int>(canvas_records_.size())) return;
    canvas_records_[response.id].picture_url = data["url"].asString();
  }
  SendCanvasInfo(response.id);
}

void CanvasMaster::OnCanvasInfo(const httpclientDll::Response& response) {
  LogReply(kCanvasInfo, response);
  Json::Value data;
  if (!Accepted(response, &data)) {
    CountFailure(kCanvasInfo, response.id);
    return;
  }
  std::string pageid, canvasid, path;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (response.id < 0 || response.id >= static_cast<int>(canvas_records_.size())) return;
    const CanvasRecord& r = canvas_records_[response.id];
    pageid = r.pageid;
    canvasid = r.canvasid;
    path = r.picture_path;
  }
  CheckCourseComplete(Kind::kCanvas, response.id);
  if (OpenStore()) store_.DeleteCanvasRecord(pageid, canvasid);
  if (!path.empty()) std::remove(path.c_str());
}

void CanvasMaster::OnActionInfo(const httpclientDll::Response& response) {
  LogReply(kActionInfo, response);
  Json::Value data;
  if (!Accepted(response, &data)) {
    CountFailure(kActionInfo, response.id);
    return;
  }
  std::string course;
  int times = 0;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (response.id < 0 || response.id >= static_cast<int>(action_records_.size())) return;
    course = action_records_[response.id].courseid;
    times = action_records_[response.id].times;
  }
  if (OpenStore()) store_.DeleteActionRecord(times, course);
  bool all_done = true;
  {
    // State and check together: of two last replies only one sees the
    // course done.
    std::lock_guard<std::mutex> lock(data_lock_);
    action_records_[response.id].state = 2;
    for (const ActionRecord& r : action_records_) {
      if (r.courseid == course && r.state != 2) all_done = false;
    }
  }
  if (all_done) ReportCourseProgress(course, "2", "100");
  LOG(WARNING) << "delete DeleteActionRecord " << response.id;
}

void CanvasMaster::OnWidgetInfo(const httpclientDll::Response& response) {
  LogReply(kWidgetInfo, response);
  Json::Value data;
  if (!Accepted(response, &data)) {
    CountFailure(kWidgetInfo, response.id);
    return;
  }
  WidgetRecord record;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (response.id < 0 || response.id >= static_cast<int>(widget_records_.size())) return;
    record = widget_records_[response.id];
  }
  if (OpenStore()) store_.DeleteWidgetRecord(record.courseid, record.type, record.slideid, record.widgetid);
  CheckCourseComplete(Kind::kWidget, response.id);
}

void CanvasMaster::OnGeneralData(const httpclientDll::Response& response) {
  Json::Value data;
  if (!Accepted(response, &data)) {
    CountFailure(kGeneralData, response.id);
    return;
  }
  std::string url, text;
  {
    std::lock_guard<std::mutex> lock(data_lock_);
    if (response.id < 0 || response.id >= static_cast<int>(general_records_.size())) return;
    url = general_records_[response.id].url;
    text = general_records_[response.id].text;
  }
  if (OpenStore()) store_.DeleteGeneralRecord(url, text);
  std::lock_guard<std::mutex> lock(data_lock_);
  general_records_[response.id].state = 2;
}
