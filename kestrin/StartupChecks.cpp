#include "StartupChecks.h"

#include <glog/logging.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "common/local_time.h"
#include "common/string_util.h"
#include "common/version_util.h"
#include "http-helper/HttpBusiness.h"
#include "utils/config_ini.h"
#include "windows/ui_update.h"

int64_t ServerTimeStamp = kNoServerTimeStamp;

namespace {

// Server times up to this one (21 February 2019) come from a service whose
// clock was not set and are not used.
constexpr int64_t kTrustedServerTime = 1550720383;
constexpr int64_t kClockTolerance = 120;

// Leading decimal digits, 0 when there are none; stops before overflowing.
int LeadingNumber(const std::string& text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 100000000) break;
    value = value * 10 + (c - '0');
  }
  return value;
}

int IntMember(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isInt() ? value.asInt() : 0;
}

std::string TextMember(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

VersionReply ReadVersionReply(const std::string& text) {
  VersionReply reply;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (text.empty() || !Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return reply;
  reply.kind = VersionReply::kRefused;
  if (!root["success"].isBool() || !root["success"].asBool()) return reply;
  if (root["time_stamp"].isInt64()) {
    reply.has_time_stamp = true;
    reply.time_stamp = root["time_stamp"].asInt64();
  }
  const Json::Value& data = root["data"];
  reply.kind = VersionReply::kNoUpdate;
  if (!data.isObject() || IntMember(data, "new") == 0) return reply;
  reply.last_version = TextMember(data, "last_version");
  std::vector<std::string> parts = SplitByChar(reply.last_version, '.');
  reply.kind = VersionReply::kBadVersion;
  if (parts.size() != 4) return reply;
  reply.kind = VersionReply::kUpdate;
  reply.server_version = LeadingNumber(parts[0]) * 1000000 + LeadingNumber(parts[1]) * 1000 + LeadingNumber(parts[2]);
  reply.offer.version = reply.last_version;
  reply.offer.notes = Utf8ToAnsi(TextMember(data, "update_info"));
  reply.offer.url = TextMember(data, "app_url");
  reply.offer.forced = IntMember(data, "forced_update") == 1;
  return reply;
}

std::string ReadSkippedVersion() { return ReadConfigIniString(GetConfigIniPath(), "SkipVersion", "version"); }

void WriteSkippedVersion(const std::string& version) {
  WriteConfigIniString(GetConfigIniPath(), "SkipVersion", "version", version);
}

UINT ShowUpdateWindowModal(const VersionOffer& offer) {
  auto* wnd = new ui_update(offer.version, offer.notes, offer.url, offer.forced);
  if (!wnd->Create(nullptr, L"", UI_WNDSTYLE_DIALOG, 0)) {
    delete wnd;
    return 0;
  }
  wnd->CenterWindow();
  return wnd->ShowModal();
}

bool CheckVersionAtStartup() { return CheckVersionAtStartup(&ShowUpdateWindowModal); }

bool CheckVersionAtStartup(const ShowUpdateWindow& show) {
  int major = 0, minor = 0, build = 0, revision = 0;
  int own_version = GetOwnFileVersion(&major, &minor, &build, &revision);
  char version_text[64];
  std::snprintf(version_text, sizeof version_text, "%d.%d.%d.%d", major, minor, build, revision);
  std::string text, message;
  g_http_business.req_check_version(version_text, text, message);
  LOG(INFO) << "Check version";

  VersionReply reply = ReadVersionReply(text);
  if (reply.kind == VersionReply::kNotJson) {
    LOG(ERROR) << "err update\n";
    return false;
  }
  if (reply.kind == VersionReply::kRefused) return false;
  if (reply.has_time_stamp) ServerTimeStamp = reply.time_stamp;
  if (reply.kind == VersionReply::kNoUpdate) {
    LOG(INFO) << "not need update";
    return false;
  }
  if (reply.kind == VersionReply::kBadVersion) {
    LOG(ERROR) << "err version string!" << reply.last_version;
    return false;
  }
  LOG(INFO) << "cur_version=" << own_version << ", serverVersion=" << reply.server_version << "\n";
  if (reply.offer.forced) {
    LOG(INFO) << "Forced Update";
    show(reply.offer);
    return true;
  }
  // The stored value takes part with at most 127 characters.
  std::string skipped = ReadSkippedVersion().substr(0, 127);
  LOG(INFO) << "Unforced Update";
  if (skipped == reply.offer.version) {
    LOG(INFO) << "Skip This Version : " << skipped;
    return false;
  }
  return show(reply.offer) == 1;
}

int SyncClockWithServer() {
  return SyncClockWithServer([] {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return now;
  });
}

int SyncClockWithServer(const std::function<SYSTEMTIME()>& read_local_clock) {
  if (ServerTimeStamp <= kTrustedServerTime) return 0;
  SYSTEMTIME local = read_local_clock();
  std::tm local_tm{};
  local_tm.tm_year = local.wYear - 1900;
  local_tm.tm_mon = local.wMonth - 1;
  local_tm.tm_mday = local.wDay;
  local_tm.tm_hour = local.wHour;
  local_tm.tm_min = local.wMinute;
  local_tm.tm_sec = local.wSecond;
  local_tm.tm_isdst = -1;
  std::time_t local_seconds = std::mktime(&local_tm);
  std::time_t server_seconds = static_cast<std::time_t>(ServerTimeStamp);
  // Compared as two instants: a field-by-field rule calls a one-second gap
  // across an hour or a day wrong.
  if (local_seconds != -1 && std::llabs(static_cast<long long>(server_seconds - local_seconds)) < kClockTolerance)
    return 1;
  SYSTEMTIME server;
  if (!ToLocalSystemTime(server_seconds, &server)) return 0;
  return SetLocalTime(&server) ? 1 : 0;
}
