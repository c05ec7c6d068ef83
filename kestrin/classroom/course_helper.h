// The note about one course kept in "course_info.ini" of the per-user
// config folder: which course it describes, how long the user has stayed
// alone in its classroom and whether the reminder was sent.
#pragma once

#include <string>

namespace course_helper {

// The stored stay time of that course. When the file describes another
// course (or none), 0, and the reminder flag is reset.
int GetStayLonlyTime(const std::string& course_id);

}  // namespace course_helper
