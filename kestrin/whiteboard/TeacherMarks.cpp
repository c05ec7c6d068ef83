/*
 * Turns the teacher's signalling messages into arrows and erase areas on the writing area. Both
 * message kinds go through ReadMark, and nothing is drawn or cached until it accepts the whole
 * message. Arrows also go into the cache, from which RestoreArrows puts them back as the student's
 * own.
 */
#include "whiteboard/TeacherMarks.h"

#include <glog/logging.h>
#include <json/json.h>

#include <cstdint>

#include "classroom/class_tmp_data.h"
#include "common/JsonRead.h"
#include "whiteboard/SuperClassView.h"

namespace teacher_marks {
namespace {

struct Mark {
  int idx = 0, pageid = 0, color = 0;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A missing member reads as 0, as everywhere in peer messages; a present
// one must be a number.
bool Number(const Json::Value& message, const char* key, float* out) {
  *out = 0;
  if (!json_read::Has(message, key)) return true;
  const Json::Value& v = message[key];
  // Booleans are refused by name, because asFloat would turn true into 1.
  if (!v.isNumeric() || v.isBool()) return false;
  *out = v.asFloat();
  return true;
}

// The mark may be half filled when this returns false; both callers then leave without using it.
bool ReadMark(const char* what, const Json::Value& message, Mark* mark) {
  uint32_t color = 0;
  const bool ok = json_read::Int(message, "idx", &mark->idx) && json_read::Int(message, "pageid", &mark->pageid) &&
                  Number(message, "x1", &mark->x1) && Number(message, "x2", &mark->x2) &&
                  Number(message, "y1", &mark->y1) && Number(message, "y2", &mark->y2) &&
                  json_read::LenientColor(message["clr"], &color);
  if (!ok) {
    LOG(ERROR) << what << " with mistyped fields: " << message.toStyledString();
    return false;
  }
  mark->color = static_cast<int>(color);
  return true;
}

}  // namespace

bool TakeArrow(const Json::Value& message, SuperClassView* area, class_tmp_data* cache) {
  Mark m;
  if (!ReadMark("teacher arrow", message, &m)) return false;
  // Area and cache are independent, and either may be null: an arrow that comes while there is no
  // area is still cached.
  if (area) area->SetArrow(m.idx, m.x1, m.y1, m.x2, m.y2, m.color, true);
  if (cache) cache->WriteArrows(m.idx, m.pageid, m.x1, m.y1, m.x2, m.y2, m.color);
  return true;
}

bool TakeEraseArea(const Json::Value& message, SuperClassView* area) {
  Mark m;
  if (!ReadMark("teacher erase area", message, &m)) return false;
  if (area) area->SetEraseArea(m.idx, m.x1, m.y1, m.x2, m.y2, m.color);
  return true;
}

void RestoreArrows(const class_tmp_data* cache, SuperClassView* area) {
  if (!cache || !area) return;
  for (const auto& entry : cache->GetArrows()) {
    const TmpArrow& a = entry.second;
    area->SetArrow(entry.first, a.x1, a.y1, a.x2, a.y2, a.clr, false);
  }
}

}  // namespace teacher_marks
