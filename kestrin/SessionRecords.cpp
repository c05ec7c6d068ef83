/*
 * Turns the service's JSON replies into user, course and courseware records, and lays a courseware
 * out as a flat list of pages. The three public parsers fill a local record and move it into the
 * caller's only after the last check, so a reply that fails halfway changes nothing. The internal
 * helpers may leave partial output on failure, which those parsers throw away with the local
 * record. ParseCoursewareInfo ends by handing the finished record to BuildCoursewarePages.
 */
#include "SessionRecords.h"

#include <glog/logging.h>

#include <cctype>
#include <cstdio>

#include "common/JsonRead.h"
#include "common/string_util.h"

// One translation unit builds them in this order (and destroys them in the
// reverse one).
TeacherInfo g_teacher_info;
UserInfo g_user_info;
CourseInfo g_course_info;
ClassRoomInfo g_classroom_info;
std::string g_network_report;
std::string g_preferred_host;

// play_url and courseware_type keep their values; the other members go back to their defaults.
void CoursewareInfo::Reset() {
  cw_id = dy_cw_id = subject = source_type = -1;
  cover.clear();
  back.clear();
  summary.clear();
  points.clear();
  course_type = 3;
}

// Leaves kind, html, pure_answer, stem_html, test_id, point_id and point_name alone.
// BuildCoursewarePages relies on this to carry the point name along, and in return has to set or
// clear html for each page itself.
void CoursewarePoint::Reset() {
  index = -1;
  url.clear();
  remark.clear();
  extra_text.clear();
  answer.clear();
  hint.clear();
  answer_index = -1;
  view_text.clear();
  view_x = view_y = 0;
  view_text2.clear();
  view_state = 0;
  view_scale = 1;
  view_flags = 0;
  local_path.clear();
  tries = 0;
  rotation = 0;
  copied = 0;
}

// Not a full return to defaults: members not touched here, such as roomid, the question templates,
// tid, uid and cdn_list, keep their values. course_status becomes -1, while a new record starts
// with 0.
void CourseInfo::Reset() {
  for (std::string* text : {&course_page, &sethomework_page, &remark_page, &memo_detail, &trail_over_course_page,
                            &css_url, &signup_page, &forget_page, &course_id, &homework_remark_page, &upload_url}) {
    text->clear();
  }
  course_status = -1;
  courseware.Reset();
}

// cid, tid, uid and rest_time stay as they were. roomid becomes -1 and student_type 3, while a new
// record has 0 in both.
void ClassRoomInfo::Reset() {
  roomid = -1;
  rtc_info.clear();
  courseware.Reset();
  pages.clear();
  course_grade = student_status = 0;
  start_time = end_time = time_stamp = rest_start_time = rest_end_time = 0;
  student_type = 3;
}

namespace {

using json_read::Bool;
using json_read::Has;
using json_read::Int;
using json_read::Text;

// A text the service sends in UTF-8, kept in the system code page.
bool LocalText(const Json::Value& object, const char* key, std::string* out) {
  if (!Text(object, key, out)) return false;
  *out = Utf8ToAnsi(*out);
  return true;
}

// A present member must be an array of objects.
bool ObjectArray(const Json::Value& object, const char* key, const Json::Value** out) {
  static const Json::Value kEmpty(Json::arrayValue);
  *out = &kEmpty;
  // A missing member counts as an empty list. The empty array is static, so the pointer handed out
  // stays valid after the return.
  if (!Has(object, key)) return true;
  const Json::Value& array = object[key];
  if (!array.isArray()) return false;
  for (const auto& element : array) {
    if (!element.isObject()) return false;
  }
  *out = &array;
  return true;
}

bool ParseQuestion(const Json::Value& json, bool is_test, CoursewareQuestion* q) {
  // type and id are read for tests only; an exercise question keeps 0 in both, and the two members
  // cannot fail it.
  return LocalText(json, "remark", &q->remark) && Text(json, "url", &q->url) &&
         LocalText(json, "answer", &q->answer) && Text(json, "pure_answer", &q->pure_answer) &&
         LocalText(json, "hint", &q->hint) && LocalText(json, "stem_html", &q->stem_html) &&
         (!is_test || (Int(json, "type", &q->type) && Int(json, "id", &q->id)));
}

bool ParseQuestions(const Json::Value& object, const char* key, bool is_test, std::vector<CoursewareQuestion>* out) {
  const Json::Value* array = nullptr;
  if (!ObjectArray(object, key, &array)) return false;
  for (const auto& element : *array) {
    CoursewareQuestion q;
    if (!ParseQuestion(element, is_test, &q)) return false;
    out->push_back(std::move(q));
  }
  return true;
}

bool ParsePoint(const Json::Value& json, CourseRecord* point) {
  if (!LocalText(json, "name", &point->name) || !LocalText(json, "desc", &point->desc) ||
      !Text(json, "cover", &point->cover) || !Text(json, "back", &point->back) || !Int(json, "id", &point->id) ||
      !Text(json, "definition_url", &point->definition_url)) {
    return false;
  }
  const Json::Value* array = nullptr;
  if (!ObjectArray(json, "definition", &array)) return false;
  for (const auto& element : *array) {
    std::string url;
    if (!Text(element, "definition_url", &url)) return false;
    // Empty addresses are dropped here, because each entry kept becomes a page of its own.
    if (!url.empty()) point->definition_urls.push_back(url);
  }
  if (!ObjectArray(json, "points", &array)) return false;
  for (const auto& element : *array) {
    KnowledgeItem item;
    if (!LocalText(element, "name", &item.name) || !LocalText(element, "desc", &item.desc) ||
        !ParseQuestions(element, "content", false, &item.content)) {
      return false;
    }
    point->items.push_back(std::move(item));
  }
  return ParseQuestions(json, "tests", true, &point->tests);
}

void CopyQuestion(const CoursewareQuestion& q, CoursewarePoint* page) {
  page->url = q.url;
  page->remark = q.remark;
  page->answer = q.answer;
  page->pure_answer = q.pure_answer;
  page->hint = q.hint;
  page->stem_html = q.stem_html;
  // The index comes from pure_answer, not from answer: "b" gives 1. The page's html is the hint,
  // and point_id and test_id are left to the caller.
  page->answer_index = AnswerLetterToIndex(q.pure_answer);
  page->html = q.hint;
}

std::string Heading(const char* format, int n) {
  char buffer[1024];
  // The format must hold exactly one %d, as n is the only argument. Text beyond 1023 bytes is cut.
  std::snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

}  // namespace

bool ParseUserInfo(const Json::Value& data, UserInfo* info) {
  // Starts from the current record, so a reply without "token" keeps the token already held.
  UserInfo next = *info;
  if (!data.isObject() || !Text(data, "phone_no", &next.phone_no) || !LocalText(data, "nick_name", &next.nick_name) ||
      !Int(data, "uid", &next.uid) || !Int(data, "age", &next.age) || !Text(data, "school", &next.school) ||
      !Int(data, "grade", &next.grade) || !Int(data, "class", &next.class_num)) {
    return false;
  }
  if (Has(data, "token") && !Text(data, "token", &next.token)) return false;
  *info = std::move(next);
  return true;
}

bool ParseCourseInfo(const Json::Value& data, CourseInfo* info) {
  // Starts from a blank record, unlike ParseUserInfo. On success, optional members missing from
  // the reply and members not read here, such as course_type and courseware, therefore go back to
  // their defaults.
  CourseInfo next;
  if (!data.isObject()) return false;
  struct {
    const char* key;
    std::string* field;
  } texts[] = {
      {"course_page", &next.course_page},
      {"sethomework_page", &next.sethomework_page},
      {"remark_page", &next.remark_page},
      {"memo_detail", &next.memo_detail},
      {"trail_over_course_page", &next.trail_over_course_page},
      {"css_url", &next.css_url},
      {"signup_page", &next.signup_page},
      {"forget_page", &next.forget_page},
      {"course_id", &next.course_id},
      {"m-agreements", &next.m_agreements},
      {"roomid", &next.roomid},
      {"homework_remark_page", &next.homework_remark_page},
      {"upload_url", &next.upload_url},
      {"mathjax_url", &next.mathjax_url},
  };
  for (const auto& t : texts) {
    if (!Text(data, t.key, t.field)) return false;
  }
  if (!Int(data, "course_status", &next.course_status) || !Int(data, "tid", &next.tid) ||
      !Int(data, "uid", &next.uid)) {
    return false;
  }
  if (Has(data, "question_template")) {
    std::string url;
    if (!Text(data, "question_template", &url)) return false;
    for (auto& slot : next.question_templates) slot.url = url;
  }
  if (Has(data, "dy_url") && !Text(data, "dy_url", &next.dy_url)) return false;
  if (Has(data, "is_canary") && !Bool(data, "is_canary", &next.is_canary)) return false;
  if (Has(data, "add_courseware_in_class") && !Text(data, "add_courseware_in_class", &next.add_courseware_in_class)) {
    return false;
  }
  if (Has(data, "cdn_list")) {
    const Json::Value& list = data["cdn_list"];
    if (!list.isArray()) return false;
    for (const auto& entry : list) {
      std::string host;
      // One entry that cannot be read as text rejects the whole reply, not just that host.
      if (!json_read::AsText(entry, &host)) return false;
      next.cdn_list.push_back(host);
    }
  }
  for (const auto& host : next.cdn_list) LOG(INFO) << "cdn:" << host;
  *info = std::move(next);
  return true;
}

bool ParseCoursewareInfo(const Json::Value& courseware, CoursewareInfo* info, std::vector<CoursewarePoint>* pages) {
  if (!courseware.isObject()) return false;
  // Starts from the current record, so points already in info stay in front of the new ones and
  // the pages are built from all of them. A caller that wants only this reply's points has to
  // reset info first.
  CoursewareInfo next = *info;
  std::string course_type;
  if (!Int(courseware, "subject", &next.subject) || !Int(courseware, "cw_id", &next.cw_id) ||
      !Text(courseware, "cover", &next.cover) || !Text(courseware, "back", &next.back) ||
      !Int(courseware, "source_type", &next.source_type) || !Text(courseware, "course_type", &course_type)) {
    return false;
  }
  // Only a single digit from 0 to 4 is taken, "4" giving 4. Other text, such as "7" or "12", is no
  // error and leaves the earlier value.
  if (course_type.size() == 1 && course_type[0] >= '0' && course_type[0] <= '4') next.course_type = course_type[0] - '0';

  const Json::Value* list = nullptr;
  if (!ObjectArray(courseware, "cpList", &list)) return false;
  for (const auto& element : *list) {
    CourseRecord point;
    if (!ParsePoint(element, &point)) return false;
    next.points.push_back(std::move(point));
  }
  *info = std::move(next);
  BuildCoursewarePages(*info, pages);
  return true;
}

// The order is one overview, then for each point its opening, definitions, exercises, closing and
// tests. A single point with a definition_url, two further definition addresses, two exercise
// questions and three tests gives 1 + 1 + 3 + 2 + 1 + 3 = 11 pages, indexed 0 to 10. The index
// starts at 0 on each call, even when pages already holds some.
void BuildCoursewarePages(const CoursewareInfo& info, std::vector<CoursewarePoint>* pages) {
  // One working record: what its reset keeps (pure_answer, stem_html,
  // point_name, point_id, test_id) carries over to the later pages.
  CoursewarePoint page;
  int index = 0;
  auto append = [&](int kind) {
    page.kind = kind;
    page.index = index++;
    pages->push_back(page);
    page.Reset();
  };

  page.url = info.cover;
  page.html = "<h3>当前课件的知识点结构如下：</h3>";
  for (size_t n = 0; n < info.points.size(); ++n) {
    page.html += Heading("<h3>第%d关</h3>", static_cast<int>(n + 1));
    for (const auto& item : info.points[n].items) page.html += item.name + "<br />";
  }
  append(kPageOverview);

  for (size_t n = 0; n < info.points.size(); ++n) {
    const CourseRecord& point = info.points[n];
    page.url = point.cover;
    page.html = Heading("<h3>第%d关包含的知识点有</h3>", static_cast<int>(n + 1));
    for (const auto& item : point.items) page.html += item.name + "<br />";
    // Set once per point: the reset keeps it, so the definition, exercise, closing and test pages
    // that follow carry the name too.
    page.point_name = point.name;
    append(kPagePointOpening);

    if (!point.definition_url.empty()) {
      page.url = point.definition_url;
      // Needed because the reset keeps html; without it the page would repeat the item list of the
      // opening page.
      page.html.clear();
      append(kPageDefinition);
    }
    for (const auto& url : point.definition_urls) {
      page.url = url;
      page.html.clear();
      append(kPageDefinition);
    }
    for (const auto& item : point.items) {
      for (const auto& question : item.content) {
        // point_id and test_id are set for tests only. On an exercise they hold the values of the
        // last test before it, or 0 when there was none.
        CopyQuestion(question, &page);
        append(kPageExercise);
      }
    }
    // Comes before the tests, not after them, since its text announces how many follow.
    page.url = point.back;
    page.html = Heading("<h3>第当前为测试环节，共计有%d道测试题</h3>", static_cast<int>(point.tests.size()));
    append(kPagePointClosing);

    for (const auto& test : point.tests) {
      CopyQuestion(test, &page);
      page.point_id = point.id;
      page.test_id = test.id;
      append(kPageTest);
    }
  }
}

int AnswerLetterToIndex(const std::string& text) {
  if (text.empty()) return 255;
  // Only the first character counts: "AC" gives 0 and " A" gives 255. The cast matters because
  // toupper is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII text.
  int c = std::toupper(static_cast<unsigned char>(text[0]));
  return (c >= 'A' && c <= 'D') ? c - 'A' : 255;
}
