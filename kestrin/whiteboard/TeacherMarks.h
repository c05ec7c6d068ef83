// The teacher's arrows and erase areas as both whiteboards take them: from
// the signalling messages 101 and 806 onto the writing area, the arrows
// also into the in-class state cache, and back from the cache when it has
// been loaded. UI thread.
#pragma once

namespace Json {
class Value;
}
class SuperClassView;
class class_tmp_data;

namespace teacher_marks {

// MsgType 101: idx, pageid, x1, x2, y1, y2 (page units) and clr. False,
// with a log line and nothing changed, when a field has the wrong type.
bool TakeArrow(const Json::Value& message, SuperClassView* area, class_tmp_data* cache);
// MsgType 806: the same fields; the area shows the rectangle.
bool TakeEraseArea(const Json::Value& message, SuperClassView* area);
// Every arrow the cache holds, drawn as the student's own.
void RestoreArrows(const class_tmp_data* cache, SuperClassView* area);

}  // namespace teacher_marks
