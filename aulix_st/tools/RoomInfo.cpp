/*
 * Builds a RoomInfo from the enter parameters and the JSON text among them, and keeps one course's
 * reminder value in an ini file. ParseRoomInfo copies the plain parameters first, then lays the
 * JSON's members over them through ReadInteger, ReadInt and ReadText, which leave their target
 * untouched when a member is absent or unusable, so earlier values survive. The fixed host is
 * process-wide state behind g_host_mutex; a change reaches only records parsed afterwards, because
 * the host header is built during parsing.
 */
#include "tools/RoomInfo.h"

#include <glog/logging.h>
#include <json/json.h>
#include <win32/profile.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "common/JsonRead.h"
#include "common/UrlParts.h"
#include "common/path_util.h"
#include "common/string_util.h"

#ifndef AULIX_HOST_ST_PD
#define AULIX_HOST_ST_PD "st.tvrjorvo.example"
#endif

namespace {

std::mutex g_host_mutex;
std::string g_fixed_host = AULIX_HOST_ST_PD;

const Json::Value* Present(const Json::Value& object, const char* key) {
  // JsonCpp's find accepts only objects and null, so other types are turned away first. The
  // pointer returned points into the object and is valid only as long as that is.
  if (!object.isObject()) return nullptr;
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  return (member && !member->isNull()) ? member : nullptr;
}

// A member of a type the reader cannot take counts as absent.
void LogMistyped(const char* key) { LOG(WARNING) << "room_info member of unexpected type: " << key; }

// Numbers in range (reals truncated), booleans as 1/0, and for 32-bit
// members a string's leading decimal digits.
bool ReadInteger(const Json::Value& object, const char* key, bool wide, int64_t* out) {
  const Json::Value* m = Present(object, key);
  if (!m) return false;
  // The wide bounds lie just inside the int64 limits of about 9.223e18. The int64 maximum itself
  // would round up to 2^63 as a double, and casting that value back would overflow.
  const double low = wide ? -9.2e18 : std::numeric_limits<int>::min();
  const double high = wide ? 9.2e18 : std::numeric_limits<int>::max();
  if (m->isBool()) {
    *out = m->asBool() ? 1 : 0;
    return true;
  }
  if (m->isInt64()) {
    int64_t v = m->asInt64();
    if (static_cast<double>(v) >= low && static_cast<double>(v) <= high) {
      *out = v;
      return true;
    }
  } else if (m->isDouble()) {
    double d = m->asDouble();
    if (std::isfinite(d) && d >= low && d <= high) {
      *out = static_cast<int64_t>(d);
      return true;
    }
  } else if (m->isString() && !wide) {
    // Text without leading digits still counts as present and reads as 0: "12abc" gives 12, "abc"
    // gives 0. "99999999999" is clamped to 2147483647, and strtoll saturates by itself on still
    // longer numbers.
    long long v = std::strtoll(m->asCString(), nullptr, 10);
    if (v < std::numeric_limits<int>::min()) v = std::numeric_limits<int>::min();
    if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
    *out = v;
    return true;
  }
  LogMistyped(key);
  return false;
}

bool ReadInt(const Json::Value& object, const char* key, int* out) {
  int64_t v = 0;
  // The narrow read has already limited v to the int range, so the cast below loses nothing.
  if (!ReadInteger(object, key, false, &v)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ReadText(const Json::Value& object, const char* key, std::string* out) {
  const Json::Value* m = Present(object, key);
  if (!m) return false;
  if (!m->isString()) {
    LogMistyped(key);
    return false;
  }
  *out = m->asString();
  return true;
}

std::wstring CourseInfoPath() { return GetUserDataPath(L"tvrjorvo_st/config/") + L"course_info.ini"; }

}  // namespace

void SetFixedApiHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(g_host_mutex);
  g_fixed_host = host;
}

std::string GetFixedApiHost() {
  std::lock_guard<std::mutex> lock(g_host_mutex);
  return g_fixed_host;
}

RoomInfo ParseRoomInfo(ClassroomEnterParams params) {
  RoomInfo info;
  info.user_text = params.nick_name;
  info.camera_name = params.camera_name;
  info.microphone_name = params.mic_name;
  info.speaker_name = params.speaker_name;
  info.course_id = params.course_id;
  info.session_id = params.session_id;
  info.base_url = params.api_base_url;
  info.environment = params.env_type;
  info.cdn_host = params.top_server;
  info.cdn_hosts = params.cdn_list;
  info.memo_url = params.memo_detail;
  info.trial_url = params.trail_over_course_page;
  info.remark_url = params.remark_page;
  info.event_url = params.bi_url;
  info.courseware_url = params.add_courseware_in_class;
  info.fixed_host = params.fixed_host;
  info.pen = params.pen;
  info.zone = params.zone;

  info.host_header = "Host:" + (info.fixed_host ? GetFixedApiHost() : UrlParts(info.base_url).GetHost());

  Json::Value root;
  // On a parse failure the caller still gets a usable record: the parameters are in place and the
  // JSON-only fields keep their defaults.
  if (!json_read::Parse(params.room_info, &root)) {
    LOG(ERROR) << "parse room_info error," << params.room_info;
    return info;
  }
  if (!root.isObject() && !root.isNull()) LOG(WARNING) << "room_info is not an object";
  ReadInteger(root, "time_stamp", true, &info.time_stamp);

  static const Json::Value kNone;
  const Json::Value* found = Present(root, "data");
  if (found && !found->isObject()) LogMistyped("data");
  // A missing or mistyped "data" becomes a static null value, so the reads below simply find
  // nothing and need no branch of their own.
  const Json::Value& data = (found && found->isObject()) ? *found : kNone;

  ReadInt(data, "roomid", &info.roomid);
  ReadText(data, "rtc_info", &info.rtc_info);
  // An id in the JSON replaces the one from the parameters; an unusable type leaves that one
  // standing. Whole numbers keep their exact digits, including unsigned ones beyond int64, and
  // other reals take JsonCpp's own text form.
  if (const Json::Value* id = Present(data, "course_id")) {
    if (id->isString()) {
      info.course_id = id->asString();
    } else if (id->isInt64()) {
      info.course_id = std::to_string(id->asInt64());
    } else if (id->isUInt64()) {
      info.course_id = std::to_string(id->asUInt64());
    } else if (id->isNumeric() && !id->isBool()) {
      info.course_id = Json::Value(id->asDouble()).asString();
    } else {
      LogMistyped("course_id");
    }
  }
  ReadInt(data, "tid", &info.tid);
  ReadInt(data, "uid", &info.uid);
  ReadInt(data, "student_status", &info.student_status);
  ReadInt(data, "student_type", &info.student_type);
  ReadInt(data, "course_grade", &info.course_grade);

  // end_time is looked up only once a start was read. Without a start both become 0, so a break
  // with positive times fails the check further down and is cleared.
  if (ReadInteger(data, "start_time", true, &info.start_time)) {
    ReadInteger(data, "end_time", true, &info.end_time);
    LOG(INFO) << "start_time: " << info.start_time << ", end_time: " << info.end_time;
  } else {
    LOG(WARNING) << "start_time, end_time not exsit!!!";
    info.start_time = info.end_time = 0;
  }
  ReadInt(data, "course_type", &info.course_type);

  int value = 0;
  if (ReadInt(data, "rest_start_time", &value)) {
    info.rest_start_time = value;
    LOG(INFO) << "rest_start_time: " << value;
  }
  value = 0;
  if (ReadInt(data, "rest_end_time", &value)) {
    info.rest_end_time = value;
    LOG(INFO) << "recess_end_time: " << value;
  }
  value = 0;
  if (ReadInt(data, "rest_time", &value)) info.rest_time = value;

  // The break must begin after the lesson's start and finish no later than its end. For a lesson
  // from 1000 to 4000, a break from 2000 to 2300 is kept, while one finishing at 4100 has all
  // three values zeroed.
  bool break_inside = info.start_time < info.rest_start_time && info.start_time < info.rest_end_time &&
                      info.rest_end_time <= info.end_time;
  if (!break_inside) info.rest_start_time = info.rest_end_time = info.rest_time = 0;
  return info;
}

int ReadStayLonlyTime(const std::string& course_id) {
  std::wstring path = CourseInfoPath();
  wchar_t buffer[1024] = {};
  // The file holds a single course, so asking for another id answers 0. With no file or key, this
  // read and the one below fall back to "0".
  GetPrivateProfileStringW(L"StayLonlyTime", L"id", L"0", buffer, 1024, path.c_str());
  if (AnsiToWide(course_id) != buffer) {
    LOG(INFO) << "Course id can't found : id = " << course_id;
    return 0;
  }
  wchar_t send[1024] = {};
  GetPrivateProfileStringW(L"StayLonlyTime", L"send", L"0", send, 1024, path.c_str());
  return std::atoi(WideToAnsi(send).c_str());
}

void WriteStayLonlyTime(const std::string& course_id, int value) {
  std::wstring path = CourseInfoPath();
  // Replaces the one stored course, so the previous course's value is lost. Section, keys and path
  // must match those in ReadStayLonlyTime.
  WritePrivateProfileStringW(L"StayLonlyTime", L"id", AnsiToWide(course_id).c_str(), path.c_str());
  WritePrivateProfileStringW(L"StayLonlyTime", L"send", std::to_wstring(value).c_str(), path.c_str());
}
