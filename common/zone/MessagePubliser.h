// Writes classroom messages, records the room's ones in the lesson
// recording and sends them through the zone frame. One instance, made and
// deleted by ZoneWrapper; used on the UI thread only (the writer is shared).
// kestrin and aulix_st compile the one source (MessagePublisher.cpp), so
// both see the same object.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "common/zone/NetworkInfo.h"
#include "kavmo/kavmo.h"

// The shared JSON writer, keeping the last text it wrote so its bytes can
// be handed to the SDK.
class MessageWriter {
 public:
  const std::string& write(const Json::Value& value) {
    text_ = WriteJsonCompact(value);
    return text_;
  }

 private:
  std::string text_;
};

struct TestAnswer {
  int idx = 0;
  int st_answer = 0;
  int pure_answer = 0;
};

struct TabCreateInfo {
  int32_t tab_id = 0;
  int32_t tab_type = 0;
  std::string tab_name;
  Json::Value course_wares;  // passed through as it is: array, object or null
};

struct TabImageInfo {
  int32_t tab_id = 0;
  Json::Value course_wares;
};

struct HtmlEventInfo {
  int32_t tab_id = 0;
  std::string event;
};

class MessagePubliser {
 public:
  MessagePubliser(Kavmo::IZoneFrame* zone_frame, Kavmo::ITvrMediaRecord* media_record);
  virtual ~MessagePubliser();
  MessagePubliser(const MessagePubliser&) = delete;
  MessagePubliser& operator=(const MessagePubliser&) = delete;

  MessageWriter writer;
  Kavmo::IZoneFrame* zone_frame;
  Kavmo::ITvrMediaRecord* media_record;

  void send_arrow(int idx, int pageid, float x1, float y1, float x2, float y2);
  void send_show_pic_page(int idx, int pageid, int rot, int align, int page_count, const std::string& url);
  // The same page to one user, for a re-send: not recorded.
  void send_pic_page(int receiver, int idx, int pageid, int rot, int align, int page_count, const std::string& url);
  void send_new_blank(int receiver, int idx, int pageid);
  void send_copy_page(int receiver, int idx, int pageid, int rot, const std::string& url);
  void send_test_answer(int idx, int pageid, const std::vector<TestAnswer>& answers, const std::string& url);
  void send_qa_page(int receiver, int idx, int pageid, const std::string& url);
  void send_select_option(int idx, int pageid, int sel_opt, const std::string& url);
  void send_end_class();
  void send_show_test_page(int idx, int pageid, int rot, int align, int sub_type, const std::string& url);
  void send_test_page(int receiver, int idx, int pageid, int rot, int align, int sub_type, const std::string& url);
  void send_option_state(int receiver, int idx, int pageid, int opt_student, int opt_pure);
  void send_version();
  void send_show_page(int idx, int pageid, int stepid, int rot, int trace_index, const std::string& action,
                      const std::string& url, const std::string& trace_id);
  void send_sync_request(int fromid, int toid);
  void send_voice_summary();
  void send_erase_area(int idx, int pageid, float x1, float y1, float x2, float y2);
  void send_close_qrcode();
  // text is in the system code page.
  void send_information(int receiver, int type, int uid, int role, const std::string& text);
  void send_window_message(unsigned int message, float x, float y, unsigned int wParam);
  void send_open_url(bool isLoading);
  void send_echo(int echo);
  void send_award_zbbeans(int beans);
  void send_tc_common_cmd(const Json::Value& body);
  void send_st_common_cmd(const Json::Value& body);
  void send_message(int msg_type, const char* text);

  // The classroom library's senders. Texts go out as the bytes given.
  void send_lock_screen(bool flag);
  void send_qrcode();
  void send_point_praise();
  void send_network_info(const NetworkInfo& info);
  void send_requst_network_info();
  void send_create_tab(const TabCreateInfo& info);
  void send_select_tab(int tab_id);
  void send_destroy_tab(int tab_id);
  void send_add_image_to_tab(const TabImageInfo& info);
  void send_courseware_status_to_tc(int tab_id, int status);
  void send_refresh_courseware_to_st(int tab_id);
  void send_request_courseware_info();
  void send_html_event_v3(const HtmlEventInfo& info);
  void send_permission_cmd(int permission, bool enable);
  void send_html_scroll(int tab_id, int page, int scroll, const std::string& content);
  // Goes into the recording only: the replay shows the mark, the teacher
  // learns of it through 828.
  void send_mark_in_class_cmd(int role, const std::string& content, const std::string& image_url);
  void send_mark_in_class_role();
  void send_mark_success_to_st();

  // The common path: a room message is recorded, then sent to everyone; a
  // targeted one only goes to its receiver. Either works without the SDK
  // object it lacks.
  void publish(const Json::Value& message);
  void publish_to(int receiver, const Json::Value& message);
  void record(const Json::Value& message);
};
