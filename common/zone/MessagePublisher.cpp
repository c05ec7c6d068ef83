// Both classrooms' senders: one source, compiled into kestrin and aulix_st,
// which calls its own senders on kestrin's instance.
#include <glog/logging.h>

#include "common/string_util.h"
#include "common/version_util.h"
#include "common/zone/MessagePubliser.h"

namespace {

// The senders below all start from this object, so each message carries its MsgType beside its own
// fields. A message without a body is just this.
Json::Value Message(int type) {
  Json::Value message(Json::objectValue);
  message["MsgType"] = type;
  return message;
}

// Shared by send_arrow (101) and send_erase_area (806), which differ only in the type. The colour
// is a constant, so an erase message carries one too.
Json::Value Line(int type, int idx, int pageid, float x1, float y1, float x2, float y2) {
  Json::Value m = Message(type);
  m["idx"] = idx;
  m["pageid"] = pageid;
  // Widening keeps the float's exact value: 0.1f is stored as about 0.1000000015, not as 0.1.
  m["x1"] = static_cast<double>(x1);
  m["x2"] = static_cast<double>(x2);
  m["y1"] = static_cast<double>(y1);
  m["y2"] = static_cast<double>(y2);
  m["color"] = -65536;
  return m;
}

// One builder for the room's test page and the targeted one, so both go out as type 110 with the
// same fields. A change here reaches both.
Json::Value TestPage(int idx, int pageid, int rot, int align, int sub_type, const std::string& url) {
  Json::Value m = Message(110);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["rot"] = rot;
  m["align"] = align;
  m["sub_type"] = sub_type;
  m["url"] = url;
  return m;
}

}  // namespace

// Only stores the pointers. Either may be null, as each is tested before use. The destructor
// releases neither, so both objects must stay alive for as long as messages are sent.
MessagePubliser::MessagePubliser(Kavmo::IZoneFrame* zone_frame, Kavmo::ITvrMediaRecord* media_record)
    : zone_frame(zone_frame), media_record(media_record) {}

MessagePubliser::~MessagePubliser() = default;

void MessagePubliser::publish(const Json::Value& message) {
  // The reference points into the shared writer and holds until the next write, so the recorder
  // and the zone frame get the same bytes.
  const std::string& text = writer.write(message);
  int length = static_cast<int>(text.size());
  // The recorder comes first and no result is checked, so a message stays in the recording even if
  // its sending fails.
  if (media_record) media_record->RecordMessage(text.data(), length);
  // The first two arguments are 0 and 0 for the whole room; publish_to passes the receiver and 1
  // instead.
  if (zone_frame) zone_frame->SendZoneMessage(0, 0, text.data(), length);
}

void MessagePubliser::publish_to(int receiver, const Json::Value& message) {
  const std::string& text = writer.write(message);
  // The second argument stays 1 whatever the receiver is, so a receiver of 0 does not turn this
  // into the room call of publish.
  if (zone_frame) zone_frame->SendZoneMessage(receiver, 1, text.data(), static_cast<int>(text.size()));
}

// For messages that belong in the replay alone: nothing goes to the zone frame. Without a recorder
// the text is written and then dropped.
void MessagePubliser::record(const Json::Value& message) {
  const std::string& text = writer.write(message);
  if (media_record) media_record->RecordMessage(text.data(), static_cast<int>(text.size()));
}

// First-generation senders.

void MessagePubliser::send_arrow(int idx, int pageid, float x1, float y1, float x2, float y2) {
  publish(Line(101, idx, pageid, x1, y1, x2, y2));
}

namespace {

// Builds type 102 for both send_show_pic_page and send_pic_page, so a page sent again to one user
// has the same fields as the one the room got.
Json::Value PicPage(int idx, int pageid, int rot, int align, int page_count, const std::string& url) {
  Json::Value m = Message(102);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["rot"] = rot;
  m["align"] = align;
  m["page_count"] = page_count;
  m["url"] = url;
  return m;
}

}  // namespace

void MessagePubliser::send_show_pic_page(int idx, int pageid, int rot, int align, int page_count,
                                         const std::string& url) {
  LOG(WARNING) << "send_show_page: idx=" << idx << ", pageid=" << pageid << ", url=" << url << ", all=" << page_count;
  publish(PicPage(idx, pageid, rot, align, page_count, url));
}

void MessagePubliser::send_pic_page(int receiver, int idx, int pageid, int rot, int align, int page_count,
                                    const std::string& url) {
  publish_to(receiver, PicPage(idx, pageid, rot, align, page_count, url));
}

// Goes through publish_to, so the blank page reaches one receiver and leaves no trace in the
// recording. A caller that wants it for several users has to call once for each.
void MessagePubliser::send_new_blank(int receiver, int idx, int pageid) {
  Json::Value m = Message(103);
  m["idx"] = idx;
  m["pageid"] = pageid;
  publish_to(receiver, m);
}

void MessagePubliser::send_copy_page(int receiver, int idx, int pageid, int rot, const std::string& url) {
  Json::Value m = Message(104);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["rot"] = rot;
  m["url"] = url;
  publish_to(receiver, m);
}

void MessagePubliser::send_test_answer(int idx, int pageid, const std::vector<TestAnswer>& answers,
                                       const std::string& url) {
  Json::Value m = Message(105);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["url"] = url;
  m["state"] = false;
  // Made an array from the start, so an empty answer list goes out as [] and not as null.
  Json::Value result(Json::arrayValue);
  for (const TestAnswer& a : answers) {
    Json::Value item;
    item["idx"] = a.idx;
    item["st_answer"] = a.st_answer;
    item["pure_answer"] = a.pure_answer;
    // Worked out here rather than by the caller: answers 2 and 2 give true, 2 and 3 give false. An
    // entry left at its defaults, 0 and 0, counts as right.
    item["right"] = a.st_answer == a.pure_answer;
    result.append(item);
  }
  m["result"] = result;
  publish(m);
}

void MessagePubliser::send_qa_page(int receiver, int idx, int pageid, const std::string& url) {
  Json::Value m = Message(106);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["url"] = url;
  publish_to(receiver, m);
}

void MessagePubliser::send_select_option(int idx, int pageid, int sel_opt, const std::string& url) {
  Json::Value m = Message(107);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["sel_opt"] = sel_opt;
  m["url"] = url;
  publish(m);
}

void MessagePubliser::send_end_class() { publish(Message(108)); }

void MessagePubliser::send_show_test_page(int idx, int pageid, int rot, int align, int sub_type,
                                          const std::string& url) {
  publish(TestPage(idx, pageid, rot, align, sub_type, url));
}

void MessagePubliser::send_test_page(int receiver, int idx, int pageid, int rot, int align, int sub_type,
                                     const std::string& url) {
  publish_to(receiver, TestPage(idx, pageid, rot, align, sub_type, url));
}

// Sent to one receiver and not recorded, unlike send_select_option, whose choice goes to the room
// and into the recording.
void MessagePubliser::send_option_state(int receiver, int idx, int pageid, int opt_student, int opt_pure) {
  Json::Value m = Message(112);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["opt_student"] = opt_student;
  m["opt_pure"] = opt_pure;
  publish_to(receiver, m);
}

void MessagePubliser::send_version() {
  LOG(WARNING) << "send_version";
  Json::Value m = Message(116);
  // The first access creates the nested client object and the next line adds to the same one.
  m["client"]["appId"] = 110;
  // The four null arguments ask for no separate numbers; just the returned value is used.
  m["client"]["appVersion"] = GetOwnFileVersion(nullptr, nullptr, nullptr, nullptr);
  publish(m);
}

void MessagePubliser::send_show_page(int idx, int pageid, int stepid, int rot, int trace_index,
                                     const std::string& action, const std::string& url, const std::string& trace_id) {
  LOG(WARNING) << "send_show_page: idx=" << idx << ", pageid=" << pageid << ", url=" << url;
  Json::Value m = Message(201);
  m["idx"] = idx;
  m["pageid"] = pageid;
  m["stepid"] = stepid;
  m["rot"] = rot;
  m["trace_index"] = trace_index;
  m["action"] = action;
  m["url"] = url;
  m["trace_id"] = trace_id;
  publish(m);
}

void MessagePubliser::send_sync_request(int fromid, int toid) {
  Json::Value m = Message(803);
  m["fromid"] = fromid;
  m["toid"] = toid;
  // toid serves both as a field of the body and as the address, so the two cannot differ.
  publish_to(toid, m);
}

void MessagePubliser::send_voice_summary() { publish(Message(805)); }

void MessagePubliser::send_erase_area(int idx, int pageid, float x1, float y1, float x2, float y2) {
  publish(Line(806, idx, pageid, x1, y1, x2, y2));
}

void MessagePubliser::send_close_qrcode() {
  publish(Message(810));
  LOG(INFO) << "send MSG_V2_SEND_CLOSE_QRCODE";
}

void MessagePubliser::send_information(int receiver, int type, int uid, int role, const std::string& text) {
  // The text is logged before its conversion, so the log holds it in the system code page.
  LOG(INFO) << "send_information: recverid=" << receiver << ", msg_context=" << text << ", type=" << type;
  Json::Value m = Message(811);
  m["msg"]["type"] = type;
  m["msg"]["uid"] = uid;
  m["msg"]["role"] = role;
  // The one place here where a text is converted. The other senders store strings with the bytes
  // they were given, so their callers must pass the encoding the receivers expect.
  m["msg"]["msg"] = AnsiToUtf8(text);
  publish_to(receiver, m);
}

// The number goes under the key message, apart from MsgType, which stays 812 whatever window
// message is passed on.
void MessagePubliser::send_window_message(unsigned int message, float x, float y, unsigned int wParam) {
  Json::Value m = Message(812);
  m["message"] = message;
  m["wParam"] = wParam;
  m["x"] = static_cast<double>(x);
  m["y"] = static_cast<double>(y);
  publish(m);
}

void MessagePubliser::send_open_url(bool isLoading) {
  LOG(WARNING) << "send_open_url";
  Json::Value m = Message(816);
  m["isLoading"] = isLoading;
  publish(m);
}

void MessagePubliser::send_echo(int echo) {
  Json::Value m = Message(817);
  m["echo"] = echo;
  publish(m);
}

void MessagePubliser::send_award_zbbeans(int beans) {
  LOG(WARNING) << "send_award_zbbeans";
  Json::Value m = Message(821);
  m["beans"] = beans;
  publish(m);
}

void MessagePubliser::send_tc_common_cmd(const Json::Value& body) {
  LOG(WARNING) << "send_tc_common_cmd";
  Json::Value m = Message(900);
  // The body sits under its own key, so a MsgType inside it cannot overwrite the outer one. The
  // 901 message below is built the same way.
  m["body"] = body;
  publish(m);
}

void MessagePubliser::send_st_common_cmd(const Json::Value& body) {
  LOG(WARNING) << "send_st_common_cmd";
  Json::Value m = Message(901);
  m["body"] = body;
  publish(m);
}

// The caller chooses the type, and nothing here keeps it from being one that another sender uses
// with different fields. The key message holds a text here but a number in send_window_message, so
// a reader must go by MsgType.
void MessagePubliser::send_message(int msg_type, const char* text) {
  Json::Value m = Message(msg_type);
  // A null text becomes an empty string, since building a std::string from a null pointer is
  // undefined.
  m["message"] = text ? std::string(text) : std::string();
  publish(m);
}

// Second-generation senders of the classroom library.

void MessagePubliser::send_lock_screen(bool flag) {
  LOG(WARNING) << "send_lock_screen: flag=" << (flag ? 1 : 0);
  Json::Value m = Message(813);
  // Goes out as the number 1 or 0, while isLoading and enable go out as JSON booleans. Changing
  // one to match the others would change what receivers parse.
  m["LockFlag"] = flag ? 1 : 0;
  publish(m);
}

void MessagePubliser::send_qrcode() {
  publish(Message(809));
  LOG(INFO) << "send MSG_V2_SEND_QRCODE";
}

void MessagePubliser::send_point_praise() {
  publish(Message(807));
  LOG(INFO) << "send_point_praise";
}

void MessagePubliser::send_network_info(const NetworkInfo& info) {
  LOG(WARNING) << "send_network_info";
  Json::Value m = Message(114);
  // The lookup creates the member and the reference points into m, so the fields below land in the
  // message with no copy back.
  Json::Value& msg = m["msg"];
  // A constant 0 here, whereas send_version puts 110 in its appId.
  msg["appId"] = 0;
  msg["appVersion"] = info.client_version;
  msg["netFrom"] = info.net_type;
  msg["netType"] = info.net_type;
  msg["netSpeed"] = info.quality;
  msg["sigStrong"] = info.signal_strength;
  msg["sys_version"] = info.os_name;
  msg["loss"] = info.loss;
  msg["rtt"] = info.rtt;
  msg["dev_name"] = info.dev_name;
  publish(m);
}

void MessagePubliser::send_requst_network_info() {
  LOG(WARNING) << "send_requst_network_info";
  publish(Message(115));
}

void MessagePubliser::send_create_tab(const TabCreateInfo& info) {
  LOG(WARNING) << "send_create_tab";
  Json::Value m = Message(1002);
  m["tab_id"] = info.tab_id;
  m["name"] = info.tab_name;
  m["type"] = info.tab_type;
  // Copied with whatever JSON type it has. If the caller never set it, the key is still sent, with
  // null.
  m["course_wares"] = info.course_wares;
  publish(m);
}

void MessagePubliser::send_select_tab(int tab_id) {
  LOG(WARNING) << "send_select_tab";
  Json::Value m = Message(1003);
  m["tab_id"] = tab_id;
  publish(m);
}

// Names the tab by its id alone, as send_select_tab does. Nothing here remembers which tabs were
// created, so an unknown id is sent just the same.
void MessagePubliser::send_destroy_tab(int tab_id) {
  LOG(WARNING) << "send_destroy_tab";
  Json::Value m = Message(1004);
  m["tab_id"] = tab_id;
  publish(m);
}

void MessagePubliser::send_add_image_to_tab(const TabImageInfo& info) {
  LOG(WARNING) << "send_add_image_to_tab";
  Json::Value m = Message(1005);
  m["tab_id"] = info.tab_id;
  m["course_wares"] = info.course_wares;
  publish(m);
}

// Goes through publish, so everyone in the room gets it and it is recorded, although the status is
// meant for one side. The same holds for send_refresh_courseware_to_st.
void MessagePubliser::send_courseware_status_to_tc(int tab_id, int status) {
  LOG(WARNING) << "send_courseware_status_to_tc";
  Json::Value m = Message(118);
  m["tab_id"] = tab_id;
  m["status"] = status;
  publish(m);
}

void MessagePubliser::send_refresh_courseware_to_st(int tab_id) {
  LOG(WARNING) << "send_refresh_courseware_to_st";
  Json::Value m = Message(119);
  m["tab_id"] = tab_id;
  publish(m);
}

void MessagePubliser::send_request_courseware_info() {
  LOG(WARNING) << "send_request_courseware_info";
  publish(Message(1000));
}

void MessagePubliser::send_html_event_v3(const HtmlEventInfo& info) {
  LOG(WARNING) << "send_html_event_v3";
  Json::Value m = Message(1008);
  m["tab_id"] = info.tab_id;
  m["event"] = info.event;
  publish(m);
}

void MessagePubliser::send_permission_cmd(int permission, bool enable) {
  LOG(WARNING) << "send_permission_cmd: permission = " << permission << " enable = " << enable;
  Json::Value m = Message(826);
  m["permission"] = permission;
  m["enable"] = enable;
  publish(m);
}

// Position and content travel in one message, so a receiver does not have to pair two.
// graph_scroll is true in each of them.
void MessagePubliser::send_html_scroll(int tab_id, int page, int scroll, const std::string& content) {
  LOG(WARNING) << "send_html_scroll";
  Json::Value m = Message(1009);
  m["tab_id"] = tab_id;
  m["page"] = page;
  m["scroll"] = scroll;
  m["content"] = content;
  m["graph_scroll"] = true;
  publish(m);
}

void MessagePubliser::send_mark_in_class_cmd(int role, const std::string& content, const std::string& image_url) {
  LOG(WARNING) << "send_mark_in_class_cmd";
  Json::Value m = Message(827);
  m["role"] = role;
  m["content"] = content;
  m["image_url"] = image_url;
  // Recorded and not sent. Telling the room is the separate call send_mark_in_class_role, and
  // neither calls the other, so a caller that wants both effects must make both calls.
  record(m);
}

void MessagePubliser::send_mark_in_class_role() {
  LOG(WARNING) << "send_mark_in_class_cmd";
  Json::Value m = Message(828);
  // The role is fixed at 1 here, while the recorded 827 message takes it from the caller.
  m["role"] = 1;
  publish(m);
}

// Carries no field that says which mark succeeded, and goes to the whole room and into the
// recording.
void MessagePubliser::send_mark_success_to_st() {
  LOG(WARNING) << "send_mark_success_to_st";
  publish(Message(829));
}
