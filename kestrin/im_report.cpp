/*
 * Gathers the profile through locked setters and posts it as JSON from background threads.
 * StartReport launches SendReport, which learns the outside address, builds the body with
 * ProfileJson and hands it to PostReport until an answer can be read or the attempts run out.
 * lock_ guards the profile, URLs and session and is not held during a transfer; threads_lock_
 * guards the thread list. stopping_ ties both transfers to StopThreads through the progress
 * callback.
 */
#include "im_report.h"

#include <glog/logging.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Configure.h"
#include "HttpDns.h"
#include "common/JsonRead.h"
#include "common/curl_policy.h"
#include "common/json_writer.h"
#include "common/version_util.h"
#include "http-helper/BusinessCurl.h"

#ifndef KESTRIN_IP_ECHO_URL
#define KESTRIN_IP_ECHO_URL "https://ip.tvrjorvo.example/ip"
#endif

namespace {

constexpr size_t kMaxActions = 20;
constexpr int kAttempts = 3;
// Applies to one transfer, so a report with several attempts can take several times as long.
constexpr long kReportTimeoutSeconds = 3;
// The outside address is only a hint for the agent: never wait long for it.
constexpr long kIpTimeoutSeconds = 5;
constexpr size_t kMaxIpReply = 1023;
// Returned in place of an address, so this text ends up in the profile's "ip" field.
constexpr const char kIpFailed[] = "ip get failed";
constexpr const char kAgent[] = "Mozilla/5.0 (Windows NT 6.3; WOW64; rv:33.0) Gecko/20100101 Firefox/33.0";

// A non-empty environment variable wins over the built-in address. All its trailing slashes are
// removed first, so "root//" becomes "root/ip".
std::string DefaultIpEchoUrl() {
  const char* service = std::getenv(kServiceUrlEnv);
  if (service && *service) {
    std::string root = service;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + "/ip";
  }
  return KESTRIN_IP_ECHO_URL;
}

// The data is not null-terminated, so its length is passed on. libcurl treats any return other
// than the full byte count as a write error and ends the transfer.
size_t AppendReply(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Keeps only the first kMaxIpReply bytes, as the echo's reply buffer does.
size_t AppendIpReply(char* data, size_t size, size_t count, void* target) {
  auto* text = static_cast<std::string*>(target);
  size_t bytes = size * count;
  // With 1000 bytes held and 100 arriving, 23 are kept, yet 100 is reported so that libcurl
  // carries on. The test also keeps the unsigned subtraction from wrapping.
  if (text->size() < kMaxIpReply) text->append(data, std::min(bytes, kMaxIpReply - text->size()));
  return bytes;
}

}  // namespace

std::string SystemInfo::GetOsName() const { return GetWindowsVersionName(); }

ImReport& ImReport::Instance() {
  static ImReport instance;
  return instance;
}

// libcurl's global set-up belongs before the report threads create their handles.
ImReport::ImReport() : ip_echo_url_(DefaultIpEchoUrl()) { curl_global_init(CURL_GLOBAL_DEFAULT); }

ImReport::~ImReport() { StopThreads(); }

// Each setter takes lock_ because a report thread may be reading the fields at the same time.
#define IM_REPORT_SETTER(Name, field)         \
  void ImReport::Name(std::string value) {    \
    std::lock_guard<std::mutex> guard(lock_); \
    field = std::move(value);                 \
  }
IM_REPORT_SETTER(SetUserName, user_name_)
IM_REPORT_SETTER(SetPhone, phone_)
IM_REPORT_SETTER(SetUserId, user_id_)
IM_REPORT_SETTER(SetRole, role_)
IM_REPORT_SETTER(SetCameraStatus, camera_status_)
IM_REPORT_SETTER(SetPenStatus, pen_status_)
IM_REPORT_SETTER(SetEarphoneStatus, earphone_status_)
IM_REPORT_SETTER(SetMicrophoneStatus, microphone_status_)
IM_REPORT_SETTER(SetVersion, version_)
#undef IM_REPORT_SETTER

void ImReport::SetBaseUrl(const std::string& base_url, const std::string& session) {
  // URL and session change under one lock, so PostReport cannot pick up a new URL with an old
  // session. The path is appended as it is, so base_url should come without a trailing slash.
  std::lock_guard<std::mutex> guard(lock_);
  session_value_ = session;
  LOG(INFO) << "baseUrl:" << base_url;
  report_url_ = base_url + "/setCustomerService";
}

void ImReport::SetIpEchoUrl(const std::string& url) {
  std::lock_guard<std::mutex> guard(lock_);
  ip_echo_url_ = url;
}

void ImReport::AddUserAction(const std::string& action) {
  std::lock_guard<std::mutex> guard(lock_);
  user_actions_.push_back(action);
  while (user_actions_.size() > kMaxActions) user_actions_.pop_front();
}

std::string ImReport::BuildUserLabel() {
  std::lock_guard<std::mutex> guard(lock_);
  return role_ + "_" + user_id_;
}

// Blocks while the address is fetched. GetOutsideIp finishes before ProfileJson starts, as both
// take lock_, which is not recursive. The phone number is not masked here.
std::string ImReport::BuildProfileJson() { return ProfileJson(GetOutsideIp(), false); }

// Holds lock_ throughout, so all fields come from the same moment; the caller must not hold it
// already. The address comes in as an argument so that no network wait happens under the lock.
std::string ImReport::ProfileJson(const std::string& ip, bool mask_phone) {
  std::lock_guard<std::mutex> guard(lock_);
  Json::Value profile;
  Json::Value user;
  // The phone number travels inside the name field. An empty one is not masked, so the log still
  // shows that none was set.
  user["name"] = user_name_ + " 电话：" + (mask_phone && !phone_.empty() ? std::string("***") : phone_);
  user["id"] = user_id_;
  user["role"] = role_;
  user["ip"] = ip;
  user["os"] = system_info_.GetOsName();
  profile["user_info"] = user;
  Json::Value device;
  device["camera"] = camera_status_;
  device["pen"] = pen_status_;
  device["earphone"] = earphone_status_;
  device["micphone"] = microphone_status_;
  profile["device_info"] = device;
  Json::Value net;
  net["status"] = net_status_;
  net["detail"] = net_detail_;
  profile["net_info"] = net;
  profile["version"] = version_;
  std::string actions;
  // Oldest first, with a slash after each one: "a" and "b" give "a/b/".
  for (const auto& action : user_actions_) actions += action + "/";
  profile["user_action"] = actions;
  // The system code page is UTF-8 here: the text goes out as it is.
  return WriteJsonCompact(profile);
}

// A nonzero return makes libcurl abort the transfer. libcurl calls this about once a second even
// when no data moves, so a stop does not have to wait for the timeout.
int ImReport::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<ImReport*>(self)->stopping_.load() ? 1 : 0;
}

std::string ImReport::GetOutsideIp() {
  std::string url;
  {
    // Copied out so the lock is free during the transfer; SetIpEchoUrl then affects only the next
    // call.
    std::lock_guard<std::mutex> guard(lock_);
    url = ip_echo_url_;
  }
  CURL* transfer = curl_easy_init();
  if (!transfer) return kIpFailed;
  std::string reply;
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(transfer, CURLOPT_URL, url.c_str());
  curl_easy_setopt(transfer, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(transfer, CURLOPT_USERAGENT, kAgent);
  curl_easy_setopt(transfer, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(transfer, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(transfer, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &AppendIpReply);
  curl_easy_setopt(transfer, CURLOPT_WRITEDATA, &reply);
  // Keeps libcurl from using signals for timeouts, which do not suit a program with several
  // threads.
  curl_easy_setopt(transfer, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(transfer, CURLOPT_TIMEOUT, kIpTimeoutSeconds);
  ApplyCurlPolicy(transfer);
  // libcurl calls the progress function only when NOPROGRESS is 0.
  curl_easy_setopt(transfer, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(transfer, CURLOPT_XFERINFOFUNCTION, &ImReport::OnProgress);
  curl_easy_setopt(transfer, CURLOPT_XFERINFODATA, this);
  // What arrived counts even when the transfer ended early.
  curl_easy_perform(transfer);
  curl_slist_free_all(headers);
  curl_easy_cleanup(transfer);

  Json::Value value;
  // The result code of the transfer is not consulted: what decides is whether the received text
  // parses.
  if (reply.empty() || !json_read::Parse(reply, &value)) return kIpFailed;
  std::string origin;
  json_read::Text(value, "origin", &origin);
  return origin;
}

// True means only that the transfer completed; whether the service accepted the report is read
// from the reply by SendReport. error_text is written only on failure.
bool ImReport::PostReport(const std::string& body, std::string* reply, std::string* error_text) {
  CURL* transfer = curl_easy_init();
  if (!transfer) {
    LOG(ERROR) << "curl init error";
    *error_text = "curl init error";
    return false;
  }
  std::string url, session;
  {
    std::lock_guard<std::mutex> guard(lock_);
    url = report_url_;
    session = session_value_;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type:application/json;charset=UTF-8");
  std::string host_line = HttpDns::Instance().HostHeaderLine(Configure::Instance().GetBaseUrl());
  // With an empty line nothing is added and libcurl writes its own Host header.
  if (!host_line.empty()) headers = curl_slist_append(headers, HeaderSafe(host_line).c_str());
  headers = curl_slist_append(headers, ("Cookie: tavrin_session=" + HeaderSafe(session)).c_str());
  curl_easy_setopt(transfer, CURLOPT_URL, url.c_str());
  curl_easy_setopt(transfer, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(transfer, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so body must outlive the transfer. The explicit
  // size spares it from searching for a terminator.
  curl_easy_setopt(transfer, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(transfer, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &AppendReply);
  curl_easy_setopt(transfer, CURLOPT_WRITEDATA, reply);
  curl_easy_setopt(transfer, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(transfer, CURLOPT_TIMEOUT, kReportTimeoutSeconds);
  curl_easy_setopt(transfer, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  ApplyCurlPolicy(transfer);
  curl_easy_setopt(transfer, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(transfer, CURLOPT_XFERINFOFUNCTION, &ImReport::OnProgress);
  curl_easy_setopt(transfer, CURLOPT_XFERINFODATA, this);
  CURLcode code = curl_easy_perform(transfer);
  // The handle refers to the header list without copying it, so it can be freed only after the
  // transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(transfer);
  if (code == CURLE_OK) return true;
  *error_text = "unkown";
  LOG(ERROR) << "curl_easy_perform() failed: (" << code << "):" << curl_easy_strerror(code);
  // A timeout gets its own text; other failures keep the general one.
  if (code == CURLE_OPERATION_TIMEDOUT) *error_text = "timeout!!!!";
  return false;
}

void ImReport::SendReport() {
  // Looked up once and reused, so a retry does not wait for the address again.
  const std::string ip = GetOutsideIp();
  const std::string body = ProfileJson(ip, false);
  // The same profile with the phone number masked; only this form goes to the log as the request.
  const std::string logged = ProfileJson(ip, true);
  // Testing stopping_ here keeps an aborted transfer from being followed by another attempt.
  // Retries follow at once, without a pause.
  for (int attempt = 0; attempt < kAttempts && !stopping_.load(); ++attempt) {
    LOG(INFO) << "请求数据 : " << logged;
    // Fresh for each attempt, because AppendReply appends and a partial reply would otherwise run
    // into the next one.
    std::string reply, error_text;
    if (!PostReport(body, &reply, &error_text)) {
      LOG(ERROR) << "Report failed " << error_text;
      continue;
    }
    Json::Value value;
    if (!json_read::Parse(reply, &value)) {
      LOG(ERROR) << "parse error:" << reply;
      continue;
    }
    bool success = false;
    std::string msg;
    json_read::Bool(value, "success", &success);
    json_read::Text(value, "msg", &msg);
    if (!success) {
      LOG(ERROR) << "IM report error:" << msg;
    } else {
      LOG(INFO) << "report success!";
    }
    // Any reply that parses ends the loop, so a report the service refused is not sent again.
    return;
  }
}

unsigned ImReport::ReportThreadProc(ImReport* report) {
  report->SendReport();
  return 0;
}

bool ImReport::StartReport() {
  std::lock_guard<std::mutex> guard(threads_lock_);
  // Checked under the same lock that StopThreads holds when it sets the flag, so no thread can
  // join the list after it has been taken for joining.
  if (stopping_.load()) return false;
  report_threads_.emplace_back(&ImReport::ReportThreadProc, this);
  return true;
}

// Final: stopping_ is not reset, so StartReport refuses from then on, and a second call finds an
// empty list. It must not run on a report thread, which would then join itself.
void ImReport::StopThreads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(threads_lock_);
    stopping_ = true;
    // Moved to a local list so the joins happen without the lock, and a StartReport in the
    // meantime returns false at once instead of waiting.
    threads.swap(report_threads_);
  }
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}
