// One classroom tab, copied by value into its whiteboard page and its tab
// item. In the tab-list JSON: "type", "name", "source", "course_wares".
#pragma once

#include <string>
#include <vector>

struct TabInfo {
  // 1 board, 2 pictures (picture pages), 3 slides; anything else is shown
  // as slides (an HTML5 page).
  int type = 0;
  std::string name;  // UTF-8
  // Tabs of sources 0 and 1 cannot be closed by the student.
  int source = 0;
  std::string second_text;  // carried along, read by nobody
  std::vector<std::string> course_wares;
};
