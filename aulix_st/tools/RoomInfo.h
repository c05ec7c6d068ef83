// The classroom's flat record of one lesson, read once from the enter
// record, and the per-user note of whether the "student has not come"
// reminder was already sent for a course.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ClassroomEnterParams.h"

struct RoomInfo {
  int tid = 0;
  int uid = 0;
  int roomid = 0;
  std::string rtc_info;
  std::string course_id;
  std::string user_text;
  std::string camera_name;
  std::string microphone_name;
  std::string speaker_name;
  std::string session_id;
  std::string base_url;
  int64_t time_stamp = 0;
  int64_t start_time = 0;
  int64_t end_time = 0;
  int64_t rest_start_time = 0;
  int64_t rest_end_time = 0;
  int64_t rest_time = 0;
  int course_grade = 0;
  int course_type = 0;  // 0: trial lesson
  std::string memo_url;
  std::string trial_url;
  std::string remark_url;
  std::string courseware_url;
  int student_type = 0;
  int student_status = 0;
  int environment = 0;
  bool fixed_host = false;
  std::string host_header;
  std::string cdn_host;
  std::vector<std::string> cdn_hosts;
  std::string event_url;
  std::string teacher_name;
  Stylor::Stylor* pen = nullptr;
  ZoneWrapper* zone = nullptr;
};

RoomInfo ParseRoomInfo(ClassroomEnterParams params);

// The host sent when the enter record asks for the fixed production host.
void SetFixedApiHost(const std::string& host);
std::string GetFixedApiHost();

int ReadStayLonlyTime(const std::string& course_id);
void WriteStayLonlyTime(const std::string& course_id, int value);
