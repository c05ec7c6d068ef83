// The enter record the main program hands the classroom library by value.
// Both sides are built from this one declaration, so its layout is shared.
#pragma once

#include <string>
#include <vector>

namespace Stylor {
class Stylor;
}
class ZoneWrapper;

struct ClassroomEnterParams {
  std::string nick_name;
  std::string room_info;     // the connect-classroom reply, UTF-8 JSON
  std::string camera_name;   // system code page
  std::string mic_name;      // UTF-8
  std::string speaker_name;  // UTF-8
  std::string course_id;
  std::string session_id;
  std::string api_base_url;
  int env_type = 0;  // 2: production
  std::string top_server;
  std::vector<std::string> cdn_list;
  std::string memo_detail;
  std::string trail_over_course_page;
  std::string remark_page;
  std::string bi_url;
  std::string add_courseware_in_class;
  bool fixed_host = false;
  Stylor::Stylor* pen = nullptr;  // borrowed for the lesson
  ZoneWrapper* zone = nullptr;    // borrowed for the lesson
};
