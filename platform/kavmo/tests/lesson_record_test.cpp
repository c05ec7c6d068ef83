// The lesson recording as the media uploader and the replay read it: from
// the join until the room is left, "<start ms>.<course>.1.order", ".pen"
// and ".mp3" in the record folder, the order file holding what the
// classroom recorded and the teacher's room messages, the pen file every
// segment, the MP3 the microphone for the lesson's length.
#include <gtest/gtest.h>
#include <win32/text.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/mp3_decode.h"
#include "testing/temp_data_root.h"
#include "zone_test_support.h"

namespace {

using kavmo_test::Event;

constexpr int kStudent = 5001;
constexpr int kTeacher = 9001;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec)) names.insert(entry.path().filename().string());
  return names;
}

struct OrderLine {
  long long time = -1;
  std::string field;
  std::string json;
};

// "time field JSON" lines, each with its CR LF; false on any other text.
bool ParseOrder(const std::string& text, std::vector<OrderLine>* lines) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    size_t s1 = line.find(' '), s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string::npos || line.find('\n') != std::string::npos) return false;
    OrderLine l;
    l.time = std::stoll(line.substr(0, s1));
    l.field = line.substr(s1 + 1, s2 - s1 - 1);
    l.json = line.substr(s2 + 1);
    lines->push_back(l);
    at = end + 2;
  }
  return true;
}

class LessonRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavmo_test::UseServer(server_, record_dir_);
    frame_ = Kavmo::create_zone_frame();
    ASSERT_NE(frame_, nullptr);
    ASSERT_EQ(frame_->Init(&sink_, nullptr, nullptr, Kavmo::kZoneFrameEnvPD), 0);
  }
  void TearDown() override {
    frame_->Stop();
    Kavmo::destroy_zone_frame();
  }
  void Scenario(const std::string& lines) { ASSERT_EQ(server_.Post("/_test/zone/scenario", lines), 200); }
  void Join(const char* course) {
    ASSERT_EQ(frame_->JoinZone(kStudent, "room-1", course, "{}", "S", 1, 1), 0);
    ASSERT_EQ(sink_.WaitFor("connected").a, kStudent);
  }

  testing_support::TempDataRoot root_;
  std::string record_dir_ = root_.path() + "/record";
  testing_support::DevServer server_;
  kavmo_test::RecordingSink sink_;
  Kavmo::IZoneFrame* frame_ = nullptr;
};

TEST_F(LessonRecordTest, TheLessonFromJoinToLeaveIsThreeFilesTheUploaderQueues) {
  // The teacher speaks to the room, to the student alone, and someone who
  // is no teacher speaks to the room; then one segment of ink.
  Scenario(
      "{\"action\":\"teacher\",\"uid\":9001,\"nick\":\"T\"}\n"
      "{\"delay\":50,\"message\":{\"MsgType\":102,\"idx\":1,\"pageid\":1,\"url\":\"p1.png\"}}\n"
      "{\"delay\":20,\"to\":5001,\"message\":{\"MsgType\":803,\"fromid\":9001,\"toid\":5001}}\n"
      "{\"delay\":20,\"from\":7399,\"message\":{\"MsgType\":102,\"idx\":5,\"pageid\":5,\"url\":\"x.png\"}}\n"
      "{\"delay\":20,\"action\":\"ink\",\"segments\":[\"00014001000000006400c8002c019001\"]}\n"
      "{\"delay\":20,\"message\":{\"MsgType\":108}}\n");
  Kavmo::ITvrMediaRecord* record = Kavmo::get_media_record();
  const long long before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  const auto joined = std::chrono::steady_clock::now();
  Join("course/7");
  ASSERT_FALSE(sink_.WaitFor([](const Event& e) { return e.name == "message" && e.data.find("108") != std::string::npos; })
                   .name.empty());
  ASSERT_FALSE(sink_.WaitFor("ink").name.empty());
  // While recording nothing is where the uploader looks.
  EXPECT_TRUE(Names(record_dir_).empty());
  const std::string own = "{\"MsgType\":811,\"msg\":\"hi\"}\n";
  ASSERT_EQ(record->RecordMessage(own.data(), static_cast<int>(own.size())), 0);
  unsigned char segment[16] = {0, 2, 0x40, 0x21, 0, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40, 0};
  ASSERT_EQ(frame_->SendData(segment), 0);
  // A voice recording may run beside the lesson's audio.
  const std::string voice = root_.path() + "/voice.mp3";
  ASSERT_EQ(record->StartRecord(win32_Utf8ToWide(voice).c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  record->StopRecord(L"");
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  ASSERT_EQ(frame_->LeaveZone(), 0);
  const double lesson_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - joined).count();

  // Once left: the three files with one stem, nothing left in recording.
  EXPECT_NE(record->RecordMessage(own.data(), static_cast<int>(own.size())), 0);
  std::set<std::string> names = Names(record_dir_);
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  EXPECT_TRUE(Names(record_dir_ + "/recording").empty());
  const std::string order_name = *std::prev(names.end());
  const std::string stem = order_name.substr(0, order_name.find('.'));
  EXPECT_EQ(names, (std::set<std::string>{stem + ".course_7.1.mp3", stem + ".course_7.1.order", stem + ".course_7.1.pen"}));
  EXPECT_GE(std::stoll(stem), before_ms);
  EXPECT_LE(std::stoll(stem), before_ms + 5000);
  char path[512] = {};
  record->GetRecordPath(path, sizeof path);
  EXPECT_EQ(std::string(path), record_dir_ + "/" + stem + ".course_7.1.order");

  // The teacher's room message with its uid, the classroom's own with ours;
  // neither the message to one user nor the non-teacher's.
  std::vector<OrderLine> lines;
  ASSERT_TRUE(ParseOrder(ReadAll(record_dir_ + "/" + stem + ".course_7.1.order"), &lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].field, std::to_string(kTeacher));
  EXPECT_EQ(lines[0].json, "{\"MsgType\":102,\"idx\":1,\"pageid\":1,\"url\":\"p1.png\"}");
  EXPECT_EQ(lines[1].field, std::to_string(kTeacher));
  EXPECT_EQ(lines[1].json, "{\"MsgType\":108}");
  EXPECT_EQ(lines[2].field, std::to_string(kStudent));
  EXPECT_EQ(lines[2].json, "{\"MsgType\":811,\"msg\":\"hi\"}");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i - 1].time, lines[i].time);
  EXPECT_LE(lines.back().time, static_cast<long long>(lesson_s * 1000));

  // Both segments, received and sent, in order, after the "v3" header.
  const std::string pen = ReadAll(record_dir_ + "/" + stem + ".course_7.1.pen");
  ASSERT_EQ(pen.size(), 2u + 2 * 20);
  EXPECT_EQ(pen.substr(0, 2), "v3");
  const unsigned char teacher_ink[16] = {0x00, 0x01, 0x40, 0x01, 0, 0, 0, 0, 0x64, 0x00, 0xc8, 0x00, 0x2c, 0x01, 0x90, 0x01};
  EXPECT_EQ(std::memcmp(pen.data() + 2 + 4, teacher_ink, 16), 0);
  EXPECT_EQ(std::memcmp(pen.data() + 22 + 4, segment, 16), 0);

  // The microphone for the whole lesson, and the voice recording beside it.
  testing_support::DecodedMp3 audio = testing_support::DecodeMp3(record_dir_ + "/" + stem + ".course_7.1.mp3");
  ASSERT_TRUE(audio.ok);
  EXPECT_GT(audio.peak, 3000);
  EXPECT_NEAR(audio.Seconds(), lesson_s, 1.0);
  testing_support::DecodedMp3 spoken = testing_support::DecodeMp3(voice);
  ASSERT_TRUE(spoken.ok);
  EXPECT_NEAR(spoken.Seconds(), 0.7, 0.5);
}

TEST_F(LessonRecordTest, TheClassroomsStartGoesOnWithItsLessonAndALeftoverGoesToTheUploader) {
  // A lesson the program did not end: its files stay where they were written.
  std::filesystem::create_directories(record_dir_ + "/recording");
  std::ofstream(record_dir_ + "/recording/1700000000000.c-old.1.order", std::ios::binary) << "5 9001 {\"MsgType\":108}";
  Scenario("");
  Join("course-8");
  Kavmo::ITvrMediaRecord* record = Kavmo::get_media_record();
  EXPECT_EQ(Names(record_dir_), std::set<std::string>{"1700000000000.c-old.1.order"});
  const std::string order = kavmo_test::RecordedFile(record_dir_, "course-8", "order");
  ASSERT_FALSE(order.empty());
  // The classroom's start of the same course keeps the recording; the
  // start of another course ends it and begins its own.
  EXPECT_NE(record->Start(L""), 0);
  ASSERT_EQ(record->Start(L"course-8"), 0);
  EXPECT_EQ(kavmo_test::RecordedFile(record_dir_, "course-8", "order"), order);
  const std::string own = "{\"MsgType\":1,\r\n\"url\":\"u\"}\n";
  ASSERT_EQ(record->RecordMessage(own.data(), static_cast<int>(own.size())), 0);
  ASSERT_EQ(record->Start(L"course-9"), 0);
  EXPECT_NE(kavmo_test::RecordedFile(record_dir_, "course-8", "order").find(record_dir_ + "/1"), std::string::npos);
  const std::string text = ReadAll(kavmo_test::RecordedFile(record_dir_, "course-8", "order"));
  // A line break inside a message must not split its line.
  EXPECT_NE(text.find(" 5001 {\"MsgType\":1,  \"url\":\"u\"}\r\n"), std::string::npos) << text;
  EXPECT_FALSE(kavmo_test::RecordedFile(record_dir_, "course-9", "order").empty());
  ASSERT_EQ(frame_->LeaveZone(), 0);
  EXPECT_TRUE(Names(record_dir_ + "/recording").empty());
  EXPECT_NE(kavmo_test::RecordedFile(record_dir_, "course-9", "pen").find(record_dir_ + "/1"), std::string::npos);
}

}  // namespace
