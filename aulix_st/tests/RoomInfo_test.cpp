/*
 * Checks how ParseRoomInfo turns a ClassroomEnterParams record into a RoomInfo, and how the stay
 * time of a course is written and read back. Params supplies a filled record around the room_info
 * JSON under test, and Lesson builds such JSON with a valid start and end time. Results and log
 * text are compared with literals, so rewording a log line breaks a test. Two things outlive a
 * single call: the fixed API host, which one test changes and puts back, and the stored stay time.
 */
#include "tools/RoomInfo.h"

#include <gtest/gtest.h>

#include "testing/report_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using report_test::LogLines;

// The upper-case host, port, path and query in api_base_url are there to be stripped: the tests
// expect just the lower-cased host name. course_id is the fallback that stays when the JSON brings
// none of its own.
ClassroomEnterParams Params(const std::string& room_info) {
  ClassroomEnterParams p;
  p.nick_name = "user-text";
  p.room_info = room_info;
  p.camera_name = "cam";
  p.mic_name = "mic";
  p.speaker_name = "spk";
  p.course_id = "C-enter";
  p.session_id = "sess";
  p.api_base_url = "https://API.Example.com:8443/v2/?q=1";
  p.env_type = 2;
  p.top_server = "cdn1";
  p.cdn_list = {"cdn1", "cdn2"};
  p.memo_detail = "memo";
  p.trail_over_course_page = "trial";
  p.remark_page = "remark";
  p.bi_url = "bi";
  p.add_courseware_in_class = "cw";
  return p;
}

// Leaves the data object open after a comma, so rest must hold at least one member, without
// braces; an empty string would give invalid JSON.
std::string Lesson(const std::string& rest) {
  return R"({"time_stamp":99,"data":{"start_time":1000,"end_time":4600,)" + rest + "}}";
}

TEST(RoomInfoTest, EnterRecordFieldsAreCopied) {
  RoomInfo info = ParseRoomInfo(Params("{}"));
  EXPECT_EQ(info.user_text, "user-text");
  EXPECT_EQ(info.camera_name, "cam");
  EXPECT_EQ(info.microphone_name, "mic");
  EXPECT_EQ(info.speaker_name, "spk");
  EXPECT_EQ(info.session_id, "sess");
  EXPECT_EQ(info.environment, 2);
  EXPECT_EQ(info.cdn_host, "cdn1");
  EXPECT_EQ(info.cdn_hosts, (std::vector<std::string>{"cdn1", "cdn2"}));
  EXPECT_EQ(info.memo_url, "memo");
  EXPECT_EQ(info.trial_url, "trial");
  EXPECT_EQ(info.remark_url, "remark");
  EXPECT_EQ(info.event_url, "bi");
  EXPECT_EQ(info.courseware_url, "cw");
  EXPECT_EQ(info.teacher_name, "");
  EXPECT_EQ(info.host_header, "Host:api.example.com");
}

TEST(RoomInfoTest, RoomInformationTable) {
  struct Case {
    const char* what;
    std::string json;
    int64_t time_stamp, start, end, rest_start, rest_end, rest;
    std::string course_id;
    int uid;
  };
  // A break must start after the lesson does and end no later than it: with 1000 to 4600, a rest
  // start of 1000 or a rest end of 4601 zeroes all three rest values, while 4600 passes. Its own
  // two ends are not compared, so 2600 to 2000 is kept. Start and end go as a pair: a textual
  // start_time leaves end_time 0 although 4600 is a number. The 32-bit uid is more lenient: "
  // -12x" gives -12 and 7.9 gives 7, but 4294967296 gives 0.
  const Case cases[] = {
      {"empty object", "{}", 0, 0, 0, 0, 0, 0, "C-enter", 0},
      {"break inside", Lesson(R"("rest_start_time":2000,"rest_end_time":2600,"rest_time":600)"), 99, 1000, 4600, 2000,
       2600, 600, "C-enter", 0},
      {"break reversed inside", Lesson(R"("rest_start_time":2600,"rest_end_time":2000,"rest_time":600)"), 99, 1000,
       4600, 2600, 2000, 600, "C-enter", 0},
      {"break ends after lesson", Lesson(R"("rest_start_time":2000,"rest_end_time":4601,"rest_time":600)"), 99, 1000,
       4600, 0, 0, 0, "C-enter", 0},
      {"break starts with lesson", Lesson(R"("rest_start_time":1000,"rest_end_time":2600,"rest_time":600)"), 99, 1000,
       4600, 0, 0, 0, "C-enter", 0},
      {"break ends with lesson", Lesson(R"("rest_start_time":2000,"rest_end_time":4600,"rest_time":600)"), 99, 1000,
       4600, 2000, 4600, 600, "C-enter", 0},
      {"break without start time", R"({"data":{"rest_start_time":2000,"rest_end_time":2600,"rest_time":600}})", 0, 0,
       0, 0, 0, 0, "C-enter", 0},
      {"numeric course id", R"({"data":{"course_id":123}})", 0, 0, 0, 0, 0, 0, "123", 0},
      {"text course id", R"({"data":{"course_id":"C9"}})", 0, 0, 0, 0, 0, 0, "C9", 0},
      {"32-bit member as text", R"({"data":{"uid":" -12x"}})", 0, 0, 0, 0, 0, 0, "C-enter", -12},
      {"32-bit member real and bool", R"({"data":{"uid":7.9,"tid":true}})", 0, 0, 0, 0, 0, 0, "C-enter", 7},
      {"32-bit member out of range", R"({"data":{"uid":4294967296}})", 0, 0, 0, 0, 0, 0, "C-enter", 0},
      {"64-bit member as text refused", R"({"time_stamp":"5","data":{"start_time":"1000","end_time":4600}})", 0, 0, 0,
       0, 0, 0, "C-enter", 0},
      {"data not an object", R"({"time_stamp":5,"data":[1]})", 5, 0, 0, 0, 0, 0, "C-enter", 0},
      {"JSON but not an object", "[1,2]", 0, 0, 0, 0, 0, 0, "C-enter", 0},
      {"mistyped text member", R"({"data":{"rtc_info":{"a":1},"uid":3}})", 0, 0, 0, 0, 0, 0, "C-enter", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoomInfo info = ParseRoomInfo(Params(c.json));
    EXPECT_EQ(info.time_stamp, c.time_stamp);
    EXPECT_EQ(info.start_time, c.start);
    EXPECT_EQ(info.end_time, c.end);
    EXPECT_EQ(info.rest_start_time, c.rest_start);
    EXPECT_EQ(info.rest_end_time, c.rest_end);
    EXPECT_EQ(info.rest_time, c.rest);
    EXPECT_EQ(info.course_id, c.course_id);
    EXPECT_EQ(info.uid, c.uid);
  }
}

// The time stamp needs 64 bits, 1760000000123 being far above the 32-bit limit. Counts of exactly
// one also catch a line that is logged twice.
TEST(RoomInfoTest, AllMembersAndLogLines) {
  LogLines log("RoomInfo.cpp");
  RoomInfo info = ParseRoomInfo(Params(
      R"({"time_stamp":1760000000123,"data":{"roomid":8,"rtc_info":"rtc","tid":5,"uid":6,"student_status":1,)"
      R"("student_type":2,"course_grade":4,"course_type":3,"start_time":1000,"end_time":4600,)"
      R"("rest_start_time":2000,"rest_end_time":2600,"rest_time":600}})"));
  EXPECT_EQ(info.time_stamp, 1760000000123);
  EXPECT_EQ(info.roomid, 8);
  EXPECT_EQ(info.rtc_info, "rtc");
  EXPECT_EQ(info.tid, 5);
  EXPECT_EQ(info.student_status, 1);
  EXPECT_EQ(info.student_type, 2);
  EXPECT_EQ(info.course_grade, 4);
  EXPECT_EQ(info.course_type, 3);
  EXPECT_EQ(log.Starting("start_time: 1000, end_time: 4600").size(), 1u);
  EXPECT_EQ(log.Starting("rest_start_time: 2000").size(), 1u);
  EXPECT_EQ(log.Starting("recess_end_time: 2600").size(), 1u);

  ParseRoomInfo(Params("{}"));
  EXPECT_EQ(log.Starting("start_time, end_time not exsit!!!").size(), 1u);
}

// Input that can't be parsed costs only the JSON values: the course id and host header, which come
// from the record, are still delivered. The error line carries the raw input after its comma.
TEST(RoomInfoTest, NotJsonKeepsTheCopiedFields) {
  LogLines log("RoomInfo.cpp");
  RoomInfo info = ParseRoomInfo(Params("not json {"));
  auto errors = log.Starting("parse room_info error,");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].second, "parse room_info error,not json {");
  EXPECT_EQ(errors[0].first, google::GLOG_ERROR);
  EXPECT_EQ(info.course_id, "C-enter");
  EXPECT_EQ(info.host_header, "Host:api.example.com");
  EXPECT_EQ(info.uid, 0);
  EXPECT_EQ(info.time_stamp, 0);
}

TEST(RoomInfoTest, HostHeader) {
  struct Case {
    std::string base_url;
    bool fixed;
    std::string header;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/api", false, "Host:127.0.0.1"},
      {"", false, "Host:"},
      {"http://127.0.0.1:8080/api", true, "Host:st.tvrjorvo.example"},
  };
  for (const Case& c : cases) {
    ClassroomEnterParams p = Params("{}");
    p.api_base_url = c.base_url;
    p.fixed_host = c.fixed;
    EXPECT_EQ(ParseRoomInfo(p).host_header, c.header) << c.base_url;
  }
  // Replaces the fixed host for later calls too, not just for this record, so it is put back
  // below; the third row above relies on the first value. EXPECT_EQ doesn't return on failure, so
  // the restoring call is still reached.
  SetFixedApiHost("pd.example");
  ClassroomEnterParams p = Params("{}");
  p.fixed_host = true;
  EXPECT_EQ(ParseRoomInfo(p).host_header, "Host:pd.example");
  SetFixedApiHost("st.tvrjorvo.example");
}

// One value is kept together with its course id: asking for 43 while 42 is stored gives 0 and logs
// the id asked for, and writing 43 makes 42 read 0 again.
TEST(RoomInfoTest, StayLonlyTimeHoldsOneCourse) {
  testing_support::TempDataRoot root;
  LogLines log("RoomInfo.cpp");
  EXPECT_EQ(ReadStayLonlyTime("42"), 0);
  WriteStayLonlyTime("42", 1);
  EXPECT_EQ(ReadStayLonlyTime("42"), 1);
  EXPECT_EQ(ReadStayLonlyTime("43"), 0);
  EXPECT_EQ(log.Starting("Course id can't found : id = 43").size(), 1u);
  WriteStayLonlyTime("43", 1);
  EXPECT_EQ(ReadStayLonlyTime("43"), 1);
  EXPECT_EQ(ReadStayLonlyTime("42"), 0);
}

}  // namespace
