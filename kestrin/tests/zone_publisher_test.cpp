// Every first-generation sender's exact bytes, path and receiver, as the
// stand-in's zone server and the lesson recording see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/zone/MessagePubliser.h"
#include "platform/kavmo/tests/zone_test_support.h"
#include "testing/temp_data_root.h"

namespace {

// One row per send call, in call order. The text includes the closing LF that goes to the server;
// the recording has CR LF in its place.
struct Expected {
  int receiver;  // 0: the room, recorded
  std::string text;
};

// Joins a room as user 5001, calls the senders one after another and then compares by position:
// the server's log gives the text, receiver and flag of each message, and the recording must hold
// the room messages only.
TEST(MessagePubliserTest, SendersWriteTheExactMessages) {
  testing_support::TempDataRoot root;
  testing_support::DevServer server;
  std::filesystem::path record_dir = std::filesystem::temp_directory_path() / ("publisher-" + std::to_string(getpid()));
  kavmo_test::UseServer(server, record_dir.string());
  ASSERT_EQ(server.Post("/_test/zone/scenario", ""), 200);
  kavmo_test::RecordingSink sink;
  Kavmo::IZoneFrame* frame = Kavmo::create_zone_frame();
  ASSERT_EQ(frame->Init(&sink, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
  ASSERT_EQ(frame->JoinZone(5001, "room-p", "course-p", "", "", 0, 1), 0);
  // Sending starts only once the join is confirmed.
  ASSERT_EQ(sink.WaitFor("connected").a, 5001);

  MessagePubliser publisher(frame, Kavmo::get_media_record());
  // The points are passed as x1, y1, x2, y2, but the JSON keys come out sorted, so the expected
  // text shows 1.5, 3.5, 2.25, 4.75.
  publisher.send_arrow(1, 2, 1.5f, 2.25f, 3.5f, 4.75f);
  publisher.send_show_pic_page(1, 2, 90, 1, 5, "http://p/1.png");
  publisher.send_new_blank(9, 3, 4);
  publisher.send_copy_page(9, 3, 4, 180, "u");
  // Each triple is the question's idx, the student's answer and the right one. {1, 2, 2} gives
  // right true because the last two agree, and {2, 1, 3} gives false.
  publisher.send_test_answer(1, 2, {{1, 2, 2}, {2, 1, 3}}, "t");
  publisher.send_qa_page(9, 1, 2, "q");
  publisher.send_select_option(1, 2, 3, "s");
  publisher.send_end_class();
  publisher.send_show_test_page(1, 2, 0, 1, 7, "x");
  // The same page as the call before, but addressed to user 9: the text is identical and only the
  // receiver and flag differ.
  publisher.send_test_page(9, 1, 2, 0, 1, 7, "x");
  publisher.send_option_state(9, 1, 2, 3, 4);
  publisher.send_version();
  publisher.send_show_page(1, 2, 3, 0, 5, "next", "h", "tr");
  // The second argument is both toid in the text and the receiver of the message.
  publisher.send_sync_request(5, 9);
  publisher.send_voice_summary();
  publisher.send_erase_area(1, 2, 0.5f, 1.0f, 2.0f, 3.0f);
  publisher.send_close_qrcode();
  publisher.send_information(9, 1, 5001, 2, "你好");
  publisher.send_window_message(513, 10.5f, 20.0f, 1);
  publisher.send_open_url(true);
  publisher.send_echo(1);
  publisher.send_award_zbbeans(3);
  Json::Value body;
  body["cmd"] = "a";
  publisher.send_tc_common_cmd(body);
  publisher.send_st_common_cmd(body);
  // The NUL inside the array ends the message, so only "ab" is sent.
  const char text[] = "ab\0cd";
  publisher.send_message(203, text);

  // Keys stand in sorted order with MsgType first, since capitals sort before small letters. A new
  // send call needs its row at the same position.
  const std::vector<Expected> expected = {
      {0, "{\"MsgType\":101,\"color\":-65536,\"idx\":1,\"pageid\":2,\"x1\":1.5,\"x2\":3.5,\"y1\":2.25,\"y2\":4.75}\n"},
      {0, "{\"MsgType\":102,\"align\":1,\"idx\":1,\"page_count\":5,\"pageid\":2,\"rot\":90,\"url\":\"http://p/1.png\"}\n"},
      {9, "{\"MsgType\":103,\"idx\":3,\"pageid\":4}\n"},
      {9, "{\"MsgType\":104,\"idx\":3,\"pageid\":4,\"rot\":180,\"url\":\"u\"}\n"},
      {0, "{\"MsgType\":105,\"idx\":1,\"pageid\":2,\"result\":[{\"idx\":1,\"pure_answer\":2,\"right\":true,\"st_answer\":2},"
          "{\"idx\":2,\"pure_answer\":3,\"right\":false,\"st_answer\":1}],\"state\":false,\"url\":\"t\"}\n"},
      {9, "{\"MsgType\":106,\"idx\":1,\"pageid\":2,\"url\":\"q\"}\n"},
      {0, "{\"MsgType\":107,\"idx\":1,\"pageid\":2,\"sel_opt\":3,\"url\":\"s\"}\n"},
      {0, "{\"MsgType\":108}\n"},
      {0, "{\"MsgType\":110,\"align\":1,\"idx\":1,\"pageid\":2,\"rot\":0,\"sub_type\":7,\"url\":\"x\"}\n"},
      {9, "{\"MsgType\":110,\"align\":1,\"idx\":1,\"pageid\":2,\"rot\":0,\"sub_type\":7,\"url\":\"x\"}\n"},
      {9, "{\"MsgType\":112,\"idx\":1,\"opt_pure\":4,\"opt_student\":3,\"pageid\":2}\n"},
      {0, "{\"MsgType\":116,\"client\":{\"appId\":110,\"appVersion\":3006002}}\n"},
      {0, "{\"MsgType\":201,\"action\":\"next\",\"idx\":1,\"pageid\":2,\"rot\":0,\"stepid\":3,\"trace_id\":\"tr\",\"trace_index\":5,\"url\":\"h\"}\n"},
      {9, "{\"MsgType\":803,\"fromid\":5,\"toid\":9}\n"},
      {0, "{\"MsgType\":805}\n"},
      {0, "{\"MsgType\":806,\"color\":-65536,\"idx\":1,\"pageid\":2,\"x1\":0.5,\"x2\":2.0,\"y1\":1.0,\"y2\":3.0}\n"},
      {0, "{\"MsgType\":810}\n"},
      {9, "{\"MsgType\":811,\"msg\":{\"msg\":\"你好\",\"role\":2,\"type\":1,\"uid\":5001}}\n"},
      {0, "{\"MsgType\":812,\"message\":513,\"wParam\":1,\"x\":10.5,\"y\":20.0}\n"},
      {0, "{\"MsgType\":816,\"isLoading\":true}\n"},
      {0, "{\"MsgType\":817,\"echo\":1}\n"},
      {0, "{\"MsgType\":821,\"beans\":3}\n"},
      {0, "{\"MsgType\":900,\"body\":{\"cmd\":\"a\"}}\n"},
      {0, "{\"MsgType\":901,\"body\":{\"cmd\":\"a\"}}\n"},
      {0, "{\"MsgType\":203,\"message\":\"ab\"}\n"},
  };
  // The server handles one connection in order: once the last is in, all are.
  ASSERT_FALSE(kavmo_test::WaitReceived(server, [&](const Json::Value& e) {
                 return e["data"] == expected.back().text;
               }).isNull());
  std::string log;
  server.Get("/_test/zone/received", &log);
  std::vector<Json::Value> got;
  for (const Json::Value& e : kavmo_test::ParseJson(log)) {
    // Other kinds of log entry are skipped, so that indexes in got match those in expected.
    if (e["type"] == "message") got.push_back(e);
  }
  // Stops here on a mismatch, as the loop below indexes got by the expected rows.
  ASSERT_EQ(got.size(), expected.size());
  std::string recording;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got[i]["data"].asString(), expected[i].text) << i;
    EXPECT_EQ(got[i]["receiver"].asInt(), expected[i].receiver) << i;
    EXPECT_EQ(got[i]["flag"].asInt(), expected[i].receiver ? 1 : 0) << i;
    // Only room messages are recorded. The text's LF is cut off and CR LF put in its place.
    if (!expected[i].receiver) recording += expected[i].text.substr(0, expected[i].text.size() - 1) + "\r\n";
  }

  frame->Stop();
  Kavmo::destroy_zone_frame();
  // Binary mode leaves the CR at the end of each line that getline returns, so adding LF restores
  // the recorded ending.
  std::ifstream in(kavmo_test::RecordedFile(record_dir.string(), "course-p", "order"), std::ios::binary);
  // The inner find stops at the space after the time and the outer one at the space after the uid,
  // so any spaces within the message itself are kept.
  std::string line, lines;
  while (std::getline(in, line)) lines += line.substr(line.find(' ', line.find(' ') + 1) + 1) + "\n";
  // Lines lose their "time uid " prefix and getline's LF; compare the messages.
  std::string want;
  // Goes through the expected recording one message at a time; e + 2 steps over the CR LF. It
  // relies on every message ending with that pair, as the loop above made them.
  for (size_t p = 0; p < recording.size();) {
    size_t e = recording.find("\r\n", p);
    want += recording.substr(p, e - p) + "\r\n";
    p = e + 2;
  }
  EXPECT_EQ(lines, want);
  std::filesystem::remove_all(record_dir);
}

TEST(MessagePubliserTest, WithoutTheSdkObjectsNothingBreaks) {
  // With neither frame nor recorder, both a room message and one to a single receiver must simply
  // return.
  MessagePubliser publisher(nullptr, nullptr);
  publisher.send_echo(1);
  publisher.send_new_blank(9, 1, 2);
  // The writer works without the SDK and ends even an empty object with LF, as in the expected
  // texts above.
  EXPECT_EQ(publisher.writer.write(Json::Value(Json::objectValue)), "{}\n");
}

}  // namespace
