// What the main program knows about the signed-in user, the course and the
// entered class: process-wide plain records, read and written on the UI
// thread only.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

struct UserInfo {
  std::string phone_no;
  std::string nick_name;
  int uid = 0;
  int age = 0;
  std::string school;
  int grade = 0;
  int class_num = 0;
  std::string token;
};

struct TeacherInfo {
  int tid = 0;
  std::string true_name;
  std::string token;
  int job_type = 0;
};

struct CoursewareQuestion {
  std::string remark;
  std::string url;
  std::string answer;
  std::string pure_answer;
  std::string hint;
  std::string stem_html;
  int type = 0;
  int id = 0;
};

struct KnowledgeItem {
  std::string name;
  std::string desc;
  std::vector<CoursewareQuestion> content;
};

struct CourseRecord {
  int id = 0;
  std::string name;
  std::string desc;
  std::string cover;
  std::string back;
  std::vector<KnowledgeItem> items;
  std::vector<CoursewareQuestion> tests;
  std::vector<std::string> definition_urls;
  std::string definition_url;
};

struct CoursewareInfo {
  CoursewareInfo() { Reset(); }
  void Reset();

  int cw_id = -1;
  int dy_cw_id = -1;
  std::string play_url;
  std::string cover;
  std::string back;
  int subject = -1;
  int source_type = -1;
  int courseware_type = 0;
  std::vector<CourseRecord> points;
  int course_type = 3;  // 0 to 4
  std::string summary;
};

// Page kinds of CoursewarePoint::kind.
enum CoursewarePageKind {
  kPageOverview = 0,
  kPagePointClosing = 1,
  kPageDefinition = 2,
  kPageTest = 3,
  kPageExercise = 4,
  kPagePointOpening = 8,
};

struct CoursewarePoint {
  CoursewarePoint() { Reset(); }
  void Reset();

  int index = -1;
  std::string url;
  int kind = 0;
  std::string remark;
  std::string extra_text;  // a further question text
  std::string answer;
  int answer_index = -1;  // 0-3 for A-D, 255 otherwise
  std::string pure_answer;
  std::string hint;
  std::string stem_html;
  // The viewer fields belong to the windows that show pages.
  std::string view_text;
  int view_x = 0;
  int view_y = 0;
  std::string html;
  std::string view_text2;
  int view_state = 0;
  int view_scale = 1;
  int64_t test_id = 0;
  int point_id = 0;
  std::string point_name;
  uint16_t view_flags = 0;
  // Set once the page picture is downloaded.
  std::string local_path;
  int tries = 0;  // download tries of the page picture
  // 1, 2, 3: a quarter, half or three-quarter turn clockwise; other values
  // leave the picture as it is.
  int16_t rotation = 0;
  uint8_t copied = 0;  // the page carries handwriting
};

struct QuestionTemplate {
  std::string url;
  std::string text;
};

struct CourseInfo {
  void Reset();

  std::string course_page;
  std::string sethomework_page;
  std::string remark_page;
  std::string memo_detail;
  std::string trail_over_course_page;
  std::string css_url;
  std::string signup_page;
  std::string forget_page;
  int course_status = 0;
  std::string course_id;
  std::string m_agreements;
  int course_type = 0;
  std::string roomid;
  CoursewareInfo courseware;
  std::string homework_remark_page;
  std::string upload_url;
  std::string mathjax_url;
  QuestionTemplate question_templates[3];
  std::string dy_url;
  bool is_canary = false;
  std::string add_courseware_in_class;
  int tid = 0;
  int uid = 0;
  std::vector<std::string> cdn_list;
};

struct ClassRoomInfo {
  void Reset();

  int roomid = 0;
  std::string rtc_info;
  std::string cid;
  int course_grade = 0;
  int student_type = 0;
  CoursewareInfo courseware;
  std::vector<CoursewarePoint> pages;
  int tid = 0;
  int uid = 0;
  int student_status = 0;
  int64_t start_time = 0;
  int64_t end_time = 0;
  int64_t time_stamp = 0;
  int64_t rest_start_time = 0;
  int64_t rest_end_time = 0;
  int64_t rest_time = 0;
};

extern TeacherInfo g_teacher_info;
extern UserInfo g_user_info;
extern CourseInfo g_course_info;
extern ClassRoomInfo g_classroom_info;
extern std::string g_network_report;
// The host the device check found best, "" until it has run.
extern std::string g_preferred_host;

// Fill `info` from the "data" object of a login reply. False for a reply
// whose members have the wrong types (a bad reply); `info` is then as it
// was.
bool ParseUserInfo(const Json::Value& data, UserInfo* info);
// Fill a fresh `info` from the "data" object of an init-data reply, with
// the same rule. "question_template" only fills the three addresses: the
// caller fetches the page.
bool ParseCourseInfo(const Json::Value& data, CourseInfo* info);

// Fills `info` from a "couserware_info" object and appends its pages to
// `pages`. False, with `info` and `pages` as they were, for a bad reply.
bool ParseCoursewareInfo(const Json::Value& courseware, CoursewareInfo* info, std::vector<CoursewarePoint>* pages);
// Appends the page sequence of `info` to `pages`.
void BuildCoursewarePages(const CoursewareInfo& info, std::vector<CoursewarePoint>* pages);
// 'A'..'D' (either case) give 0..3; anything else, and "", 255.
int AnswerLetterToIndex(const std::string& text);
