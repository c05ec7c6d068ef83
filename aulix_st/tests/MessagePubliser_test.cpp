// Every classroom message kind the classroom library sends, through a real
// zone frame on the stand-in's zone server: the exact bytes and length, the
// receiver and flag the server saw, the recording's lines and the log.
#include "common/zone/MessagePubliser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"

namespace {

enum Delivery { kRoom, kRecordedOnly, kToUser9 };

struct Case {
  std::function<void(MessagePubliser&)> send;
  Delivery delivery;
  std::string text;
  std::string log;  // the sender's log line, or empty
  google::LogSeverity severity = google::GLOG_WARNING;
};

NetworkInfo OwnNetwork() {
  NetworkInfo info;
  info.tick = 123;
  info.net_type = 2;
  info.app_id = 7;  // never sent: the own record always says 0
  info.client_version = "3.6.2.15";
  info.signal_strength = 80;
  info.quality = 1;
  info.loss = 12;
  info.rtt = 45;
  info.os_name = "Debian GNU/Linux 12";
  info.dev_name = "pc";
  return info;
}

TabCreateInfo Tab(const Json::Value& course_wares) {
  TabCreateInfo info;
  info.tab_id = 3;
  info.tab_type = 2;
  info.tab_name = "课件";
  info.course_wares = course_wares;
  return info;
}

std::vector<Case> Cases() {
  Json::Value wares(Json::arrayValue);
  wares.append(Json::Value(Json::objectValue))["id"] = 1;
  Json::Value ware(Json::objectValue);
  ware["url"] = "http://c/1";
  Json::Value body;
  body["cmd"] = "a";
  const google::LogSeverity info = google::GLOG_INFO;
  return {
      {[](MessagePubliser& p) { p.send_end_class(); }, kRoom, "{\"MsgType\":108}\n", ""},
      {[](MessagePubliser& p) { p.send_network_info(OwnNetwork()); }, kRoom,
       "{\"MsgType\":114,\"msg\":{\"appId\":0,\"appVersion\":\"3.6.2.15\",\"dev_name\":\"pc\",\"loss\":12,\"netFrom\":2,"
       "\"netSpeed\":1,\"netType\":2,\"rtt\":45,\"sigStrong\":80,\"sys_version\":\"Debian GNU/Linux 12\"}}\n",
       "send_network_info"},
      {[](MessagePubliser& p) { p.send_requst_network_info(); }, kRoom, "{\"MsgType\":115}\n",
       "send_requst_network_info"},
      {[](MessagePubliser& p) { p.send_version(); }, kRoom,
       "{\"MsgType\":116,\"client\":{\"appId\":110,\"appVersion\":3006002}}\n", "send_version"},
      {[](MessagePubliser& p) { p.send_courseware_status_to_tc(4, 2); }, kRoom,
       "{\"MsgType\":118,\"status\":2,\"tab_id\":4}\n", "send_courseware_status_to_tc"},
      {[](MessagePubliser& p) { p.send_refresh_courseware_to_st(4); }, kRoom, "{\"MsgType\":119,\"tab_id\":4}\n",
       "send_refresh_courseware_to_st"},
      {[](MessagePubliser& p) { p.send_erase_area(1, 2, 0.5f, 1.0f, 2.0f, 3.25f); }, kRoom,
       "{\"MsgType\":806,\"color\":-65536,\"idx\":1,\"pageid\":2,\"x1\":0.5,\"x2\":2.0,\"y1\":1.0,\"y2\":3.25}\n", ""},
      {[](MessagePubliser& p) { p.send_point_praise(); }, kRoom, "{\"MsgType\":807}\n", "send_point_praise", info},
      {[](MessagePubliser& p) { p.send_qrcode(); }, kRoom, "{\"MsgType\":809}\n", "send MSG_V2_SEND_QRCODE", info},
      {[](MessagePubliser& p) { p.send_close_qrcode(); }, kRoom, "{\"MsgType\":810}\n",
       "send MSG_V2_SEND_CLOSE_QRCODE", info},
      {[](MessagePubliser& p) { p.send_information(9, 1, 5001, 2, "你好"); }, kToUser9,
       "{\"MsgType\":811,\"msg\":{\"msg\":\"你好\",\"role\":2,\"type\":1,\"uid\":5001}}\n",
       "send_information: recverid=9, msg_context=你好, type=1", info},
      {[](MessagePubliser& p) { p.send_lock_screen(true); }, kRoom, "{\"LockFlag\":1,\"MsgType\":813}\n",
       "send_lock_screen: flag=1"},
      {[](MessagePubliser& p) { p.send_lock_screen(false); }, kRoom, "{\"LockFlag\":0,\"MsgType\":813}\n",
       "send_lock_screen: flag=0"},
      {[](MessagePubliser& p) { p.send_echo(1); }, kRoom, "{\"MsgType\":817,\"echo\":1}\n", ""},
      {[](MessagePubliser& p) { p.send_award_zbbeans(3); }, kRoom, "{\"MsgType\":821,\"beans\":3}\n",
       "send_award_zbbeans"},
      {[](MessagePubliser& p) { p.send_permission_cmd(1, true); }, kRoom,
       "{\"MsgType\":826,\"enable\":true,\"permission\":1}\n", "send_permission_cmd: permission = 1 enable = 1"},
      {[](MessagePubliser& p) { p.send_permission_cmd(0, false); }, kRoom,
       "{\"MsgType\":826,\"enable\":false,\"permission\":0}\n", "send_permission_cmd: permission = 0 enable = 0"},
      {[](MessagePubliser& p) { p.send_mark_in_class_cmd(2, "重点", "http://i/1.png"); }, kRecordedOnly,
       "{\"MsgType\":827,\"content\":\"重点\",\"image_url\":\"http://i/1.png\",\"role\":2}\n", "send_mark_in_class_cmd"},
      {[](MessagePubliser& p) { p.send_mark_in_class_role(); }, kRoom, "{\"MsgType\":828,\"role\":1}\n",
       "send_mark_in_class_cmd"},
      {[](MessagePubliser& p) { p.send_mark_success_to_st(); }, kRoom, "{\"MsgType\":829}\n",
       "send_mark_success_to_st"},
      {[body](MessagePubliser& p) { p.send_tc_common_cmd(body); }, kRoom, "{\"MsgType\":900,\"body\":{\"cmd\":\"a\"}}\n",
       "send_tc_common_cmd"},
      {[body](MessagePubliser& p) { p.send_st_common_cmd(body); }, kRoom, "{\"MsgType\":901,\"body\":{\"cmd\":\"a\"}}\n",
       "send_st_common_cmd"},
      {[](MessagePubliser& p) { p.send_request_courseware_info(); }, kRoom, "{\"MsgType\":1000}\n",
       "send_request_courseware_info"},
      {[wares](MessagePubliser& p) { p.send_create_tab(Tab(wares)); }, kRoom,
       "{\"MsgType\":1002,\"course_wares\":[{\"id\":1}],\"name\":\"课件\",\"tab_id\":3,\"type\":2}\n", "send_create_tab"},
      {[ware](MessagePubliser& p) { p.send_create_tab(Tab(ware)); }, kRoom,
       "{\"MsgType\":1002,\"course_wares\":{\"url\":\"http://c/1\"},\"name\":\"课件\",\"tab_id\":3,\"type\":2}\n",
       "send_create_tab"},
      {[](MessagePubliser& p) { p.send_create_tab(Tab(Json::Value())); }, kRoom,
       "{\"MsgType\":1002,\"course_wares\":null,\"name\":\"课件\",\"tab_id\":3,\"type\":2}\n", "send_create_tab"},
      {[](MessagePubliser& p) { p.send_select_tab(3); }, kRoom, "{\"MsgType\":1003,\"tab_id\":3}\n", "send_select_tab"},
      {[](MessagePubliser& p) { p.send_destroy_tab(3); }, kRoom, "{\"MsgType\":1004,\"tab_id\":3}\n",
       "send_destroy_tab"},
      {[wares](MessagePubliser& p) { p.send_add_image_to_tab(TabImageInfo{3, wares}); }, kRoom,
       "{\"MsgType\":1005,\"course_wares\":[{\"id\":1}],\"tab_id\":3}\n", "send_add_image_to_tab"},
      {[](MessagePubliser& p) { p.send_html_event_v3(HtmlEventInfo{3, "{\"k\":1}"}); }, kRoom,
       "{\"MsgType\":1008,\"event\":\"{\\\"k\\\":1}\",\"tab_id\":3}\n", "send_html_event_v3"},
      {[](MessagePubliser& p) { p.send_html_scroll(3, 2, 300, "c"); }, kRoom,
       "{\"MsgType\":1009,\"content\":\"c\",\"graph_scroll\":true,\"page\":2,\"scroll\":300,\"tab_id\":3}\n",
       "send_html_scroll"},
  };
}

// The recording's messages, without each line's "time uid " and CR LF.
std::vector<std::string> RecordedMessages(const std::filesystem::path& order_file) {
  std::ifstream in(order_file, std::ios::binary);
  std::vector<std::string> messages;
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.back(), '\r');
    size_t text = line.find(' ', line.find(' ') + 1) + 1;
    messages.push_back(line.substr(text, line.size() - 1 - text));
  }
  return messages;
}

TEST(ClassroomMessagesTest, EveryKindAsTheTeacherAndTheRecordingSeeIt) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  std::filesystem::path record_dir = root.path() + "/record";
  kavmo_test::UseServer(server, record_dir.string());
  ASSERT_EQ(server.Post("/_test/zone/scenario", ""), 200);
  kavmo_test::RecordingSink sink;
  Kavmo::IZoneFrame* frame = Kavmo::create_zone_frame();
  ASSERT_EQ(frame->Init(&sink, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
  ASSERT_EQ(frame->JoinZone(5001, "room-a", "course-a", "", "", 0, 1), 0);
  ASSERT_EQ(sink.WaitFor("connected").a, 5001);

  const std::vector<Case> cases = Cases();
  report_test::LogLines log("MessagePublisher.cpp");
  MessagePubliser publisher(frame, Kavmo::get_media_record());
  for (const Case& c : cases) c.send(publisher);

  std::vector<const Case*> sent, recorded;
  std::vector<std::pair<google::LogSeverity, std::string>> logged;
  for (const Case& c : cases) {
    if (c.delivery != kRecordedOnly) sent.push_back(&c);
    if (c.delivery != kToUser9) recorded.push_back(&c);
    if (!c.log.empty()) logged.emplace_back(c.severity, c.log);
  }
  // One connection, handled in order: once the last is in, all are.
  ASSERT_FALSE(kavmo_test::WaitReceived(server, [&](const Json::Value& e) {
                 return e["data"] == sent.back()->text;
               }).isNull());
  std::string body;
  server.Get("/_test/zone/received", &body);
  std::vector<Json::Value> got;
  for (const Json::Value& e : kavmo_test::ParseJson(body)) {
    if (e["type"] == "message") got.push_back(e);
  }
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    const Case& c = *sent[i];
    EXPECT_EQ(got[i]["data"].asString(), c.text) << i;
    EXPECT_EQ(got[i]["length"].asUInt(), c.text.size()) << c.text;
    EXPECT_EQ(got[i]["receiver"].asInt(), c.delivery == kToUser9 ? 9 : 0) << c.text;
    EXPECT_EQ(got[i]["flag"].asInt(), c.delivery == kToUser9 ? 1 : 0) << c.text;
  }
  EXPECT_EQ(std::string("{\"MsgType\":809}\n").size(), 16u);
  EXPECT_EQ(log.Starting(""), logged);

  frame->Stop();
  Kavmo::destroy_zone_frame();
  std::vector<std::string> lines = RecordedMessages(kavmo_test::RecordedFile(record_dir.string(), "course-a", "order"));
  ASSERT_EQ(lines.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) {
    const std::string& text = recorded[i]->text;
    EXPECT_EQ(lines[i], text.substr(0, text.size() - 1)) << i;
  }
}

TEST(ClassroomMessagesTest, WithoutZoneFrameOrRecorderNothingBreaks) {
  MessagePubliser publisher(nullptr, nullptr);
  publisher.send_mark_in_class_cmd(1, "a", "b");
  publisher.send_html_scroll(1, 2, 3, "c");
  EXPECT_EQ(publisher.writer.write(Json::Value(Json::objectValue)), "{}\n");
}

}  // namespace
