/*
 * Keeps one course's arrows, student answers, page entries and class state in memory and mirrors
 * them over HTTP under keys made of the course id and a suffix. Each write changes the cache
 * first, then sends the whole collection, not just the change, as base64 of compact JSON.
 * RequestTmpData only starts the fetch of arrows and answers; the fetched texts come in through
 * the init methods, which merge them by index. A write made before that merge therefore sends a
 * text without the earlier records.
 */
#include "classroom/class_tmp_data.h"

#include <glog/logging.h>
#include <json/json.h>

#include <utility>

#include "common/JsonRead.h"
#include "common/json_writer.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"

namespace {

// A member of the wrong type reads as missing (0).
int IntMember(const Json::Value& object, const char* key) {
  int value = 0;
  json_read::Int(object, key, &value);
  return value;
}

float RealMember(const Json::Value& object, const char* key) {
  // On a const object a missing key yields a null value and adds nothing, so it falls to 0 below;
  // an integer such as 3 counts as numeric and becomes 3.0f.
  const Json::Value& value = object[key];
  return value.isNumeric() ? static_cast<float>(value.asDouble()) : 0.0f;
}

// Merges a fetched value (base64 of a JSON array of records) into the
// records kept by index. Elements that are not objects carry no record.
template <typename Record, typename FromJson>
bool MergeFetched(const std::string& text, const char* loader, std::map<int, Record>* kept, FromJson from_json) {
  Json::Value parsed;
  // A text that fails here leaves the kept records untouched, while an empty array succeeds and
  // changes nothing.
  if (!json_read::Parse(Base64DecodeString(text), &parsed) || !parsed.isArray()) {
    LOG(ERROR) << loader << " return false";
    return false;
  }
  for (const Json::Value& element : parsed) {
    // The from_json readers look members up by key, which jsoncpp allows only on objects and null.
    if (!element.isObject()) continue;
    // The index is the key: a fetched record replaces a kept one with the same index, the later of
    // two duplicates wins, and a record without an index lands on 0.
    Record record = from_json(element);
    (*kept)[record.index] = record;
  }
  return true;
}

// The compact JSON text of a whole collection, one object per item.
template <typename Items, typename ToJson>
std::string ArrayText(const Items& items, ToJson to_json) {
  Json::Value all(Json::arrayValue);
  for (const auto& item : items) all.append(to_json(item));
  return WriteJsonCompact(all);
}

}  // namespace

class_tmp_data::class_tmp_data(const std::string& course_id) : course_id_(course_id) {}

class_tmp_data::~class_tmp_data() = default;

void class_tmp_data::RequestTmpData(HWND window) {
  // Stored before the loop because Send passes the same window with every later write.
  reply_window_ = window;
  for (const char* suffix : {"_Arrows", "_SelectAnswer"}) {
    if (!g_http_business.req_get_tmp_data(course_id_ + suffix, reply_window_)) {
      LOG(ERROR) << "read tmp data error:" << course_id_ << suffix;
    }
  }
}

bool class_tmp_data::init_student_arrow(const std::string& text) {
  return MergeFetched(text, "init_student_arrow", &arrows_, [](const Json::Value& r) {
    // Filled by position, so this order must follow the fields of TmpArrow: both coordinates of
    // the first point, then both of the second.
    return TmpArrow{IntMember(r, "index"), IntMember(r, "pageid"), RealMember(r, "x1"), RealMember(r, "y1"),
                    RealMember(r, "x2"),   RealMember(r, "y2"),     IntMember(r, "clr")};
  });
}

bool class_tmp_data::init_student_answer(const std::string& text) {
  return MergeFetched(text, "init_student_answer", &student_answers_, [](const Json::Value& r) {
    // The final true sets flag, without which the getters would not report the answer.
    return TmpStudentAnswer{IntMember(r, "index"), IntMember(r, "pageid"), IntMember(r, "pure_answer"),
                            IntMember(r, "st_answer"), true};
  });
}

void class_tmp_data::WritePageInfo(int index, int pageid, int rot, const std::string& url) {
  TmpPageInfo info;
  info.index = index;
  info.pageid = pageid;
  info.type = "qa";
  info.url = url;
  info.rot = rot;
  // Entries are appended in call order, not keyed: writing index 3 twice sends two items, where an
  // arrow would be replaced.
  page_infos_.push_back(info);
  Send("_PageInfo", ArrayText(page_infos_, [](const TmpPageInfo& p) {
         Json::Value item;
         item["index"] = p.index;
         item["pageid"] = p.pageid;
         item["type"] = p.type;
         item["url"] = p.url;
         item["rot"] = p.rot;
         return item;
       }));
}

void class_tmp_data::WriteArrows(int index, int pageid, float x1, float y1, float x2, float y2, int clr) {
  // With arrows 1 and 4 held, writing 4 again replaces it and sends both 1 and the new 4.
  arrows_[index] = TmpArrow{index, pageid, x1, y1, x2, y2, clr};
  Send("_Arrows", ArrayText(arrows_, [](const std::pair<const int, TmpArrow>& entry) {
         const TmpArrow& a = entry.second;
         Json::Value item;
         item["index"] = a.index;
         item["pageid"] = a.pageid;
         item["x1"] = a.x1;
         item["x2"] = a.x2;
         item["y1"] = a.y1;
         item["y2"] = a.y2;
         item["clr"] = a.clr;
         return item;
       }));
}

void class_tmp_data::WriteStudentAnswer(int index, int pageid, int pure_answer, int st_answer) {
  student_answers_[index] = TmpStudentAnswer{index, pageid, pure_answer, st_answer, true};
  Send("_SelectAnswer", ArrayText(student_answers_, [](const std::pair<const int, TmpStudentAnswer>& entry) {
         const TmpStudentAnswer& a = entry.second;
         Json::Value item;
         item["index"] = a.index;
         item["pageid"] = a.pageid;
         item["pure_answer"] = a.pure_answer;
         item["st_answer"] = a.st_answer;
         return item;
       }));
}

void class_tmp_data::WriteClassState(int idx, int pageid, int ts, int stepid, const std::string& scroll) {
  // stepid comes before ts here but after it in the parameters; both are ints, so the compiler
  // would not notice a swap.
  class_state_ = TmpClassState{idx, pageid, stepid, ts, scroll};

  Json::Value state;
  state["idx"] = idx;
  state["pageid"] = pageid;
  state["stepid"] = stepid;
  state["ts"] = ts;
  state["scroll"] = scroll;
  Send("_ClassState", WriteJsonCompact(state));
}

void class_tmp_data::Send(const char* suffix, const std::string& json) {
  // The reply is only logged by the classroom; the cache keeps the update
  // whether or not the request goes out.
  if (!g_http_business.req_set_tmp_data(course_id_ + suffix, Base64EncodeString(json), reply_window_)) {
    LOG(ERROR) << "write tmp data error:" << course_id_ << suffix;
  }
}

// For an unknown index st_answer keeps the caller's value, so the result must be checked before
// using it.
bool class_tmp_data::GetStudentAnswer(int index, int& st_answer) const {
  auto it = student_answers_.find(index);
  if (it == student_answers_.end()) return false;
  st_answer = it->second.st_answer;
  return it->second.flag;
}

// The map yields the answers in ascending index order, whatever order they were written in.
std::vector<TmpStudentAnswer> class_tmp_data::GetStudentAnswers() const {
  std::vector<TmpStudentAnswer> answers;
  for (const auto& entry : student_answers_) {
    if (entry.second.flag) answers.push_back(entry.second);
  }
  return answers;
}

std::vector<TmpPageInfo> class_tmp_data::GetPageInfos() const { return page_infos_; }

TmpClassState class_tmp_data::GetClassState() const { return class_state_; }

std::map<int, TmpArrow> class_tmp_data::GetArrows() const { return arrows_; }
