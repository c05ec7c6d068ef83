// Session records: resets, the login and init-data fills, the courseware
// parse and the page builder.
#include "SessionRecords.h"

#include <gtest/gtest.h>

#include "common/JsonRead.h"

namespace {

// A text that does not parse fails the running test but does not end it, so the caller still gets
// the value, in whatever state the parser left it.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(json_read::Parse(text, &value)) << text;
  return value;
}

// Two knowledge points: the first with one item of two questions, a
// definition URL, one "definition" entry and one test; the second with a
// cover and a back only.
const char kCourseware[] = R"({
  "subject": 2, "cw_id": 31, "cover": "cover.png", "back": "back.png", "source_type": 1, "course_type": "2",
  "cpList": [
    {"id": 501, "name": "分数", "desc": "d1", "cover": "p1.png", "back": "p1b.png",
     "definition_url": "def1.png",
     "definition": [{"definition_url": "def2.png"}, {"definition_url": ""}],
     "points": [{"name": "约分", "desc": "x", "content": [
        {"url": "q1.png", "remark": "r1", "answer": "B", "pure_answer": "b", "hint": "h1", "stem_html": "s1"},
        {"url": "q2.png", "remark": "r2", "answer": "E", "pure_answer": "E", "hint": "h2", "stem_html": "s2"}]}],
     "tests": [{"url": "t1.png", "pure_answer": "C", "hint": "th", "stem_html": "ts", "type": 1, "id": 9001}]},
    {"id": 502, "name": "小数", "cover": "p2.png", "back": "p2b.png"}
  ]})";

// Each point gives its cover page, its definition pages, its question pages, its back and then its
// tests, after one overview page for the whole courseware. Here that is 1 + (1 + 2 + 2 + 1 + 1) +
// (1 + 1) = 10 pages.
TEST(SessionRecordsTest, ThePageSequenceOfTwoPoints) {
  CoursewareInfo info;
  std::vector<CoursewarePoint> pages;
  ASSERT_TRUE(ParseCoursewareInfo(Parse(kCourseware), &info, &pages));
  EXPECT_EQ(info.cw_id, 31);
  EXPECT_EQ(info.course_type, 2);
  ASSERT_EQ(info.points.size(), 2u);
  // The entry with the empty URL is dropped. The point's own "definition_url" is not in this list
  // either, though it gets a page before the listed ones.
  EXPECT_EQ(info.points[0].definition_urls, std::vector<std::string>{"def2.png"});

  // Row i is compared with page i, so the order of the rows is part of the test. An answer_index
  // of -1 marks a page without a question, while 255 marks a question whose answer is not one of
  // the letters A to D, such as the "E" of q2.png.
  struct Page {
    int kind;
    const char* url;
    const char* html;
    int answer_index;
    int point_id;
    int64_t test_id;
    const char* point_name;
  } expected[] = {
      {0, "cover.png", "<h3>当前课件的知识点结构如下：</h3><h3>第1关</h3>约分<br /><h3>第2关</h3>", -1, 0, 0, ""},
      {8, "p1.png", "<h3>第1关包含的知识点有</h3>约分<br />", -1, 0, 0, "分数"},
      {2, "def1.png", "", -1, 0, 0, "分数"},
      {2, "def2.png", "", -1, 0, 0, "分数"},
      {4, "q1.png", "h1", 1, 0, 0, "分数"},
      {4, "q2.png", "h2", 255, 0, 0, "分数"},
      {1, "p1b.png", "<h3>第当前为测试环节，共计有1道测试题</h3>", -1, 0, 0, "分数"},
      {3, "t1.png", "th", 2, 501, 9001, "分数"},
      // The reset keeps the ids of the last test page.
      {8, "p2.png", "<h3>第2关包含的知识点有</h3>", -1, 501, 9001, "小数"},
      {1, "p2b.png", "<h3>第当前为测试环节，共计有0道测试题</h3>", -1, 501, 9001, "小数"},
  };
  // This has to stop the test, because the loop runs to pages.size() and would read past the end
  // of expected if there were more pages than rows.
  ASSERT_EQ(pages.size(), std::size(expected));
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    // The index runs on across the points, 0 to 9 here, and does not restart at the second one.
    EXPECT_EQ(pages[i].index, static_cast<int>(i));
    EXPECT_EQ(pages[i].kind, expected[i].kind);
    EXPECT_EQ(pages[i].url, expected[i].url);
    EXPECT_EQ(pages[i].html, expected[i].html);
    EXPECT_EQ(pages[i].answer_index, expected[i].answer_index);
    EXPECT_EQ(pages[i].point_id, expected[i].point_id);
    EXPECT_EQ(pages[i].test_id, expected[i].test_id);
    EXPECT_EQ(pages[i].point_name, expected[i].point_name);
  }
  // Question texts carry over the reset too, the answer does not.
  EXPECT_EQ(pages[4].answer, "B");
  // Page 6 is the first point's back, built right after q2.png. Its "E" and "s2" are therefore
  // left over from page 5, although its answer_index is -1 again.
  EXPECT_EQ(pages[6].answer, "");
  EXPECT_EQ(pages[6].pure_answer, "E");
  EXPECT_EQ(pages[6].stem_html, "s2");
}

// Only the first character counts and its case does not, so "Cx" gives 2 and "b" gives 1. Digits,
// later letters, an empty text and bytes above 0x7F give 255.
TEST(SessionRecordsTest, AnswerLetters) {
  struct Case {
    const char* text;
    int index;
  } cases[] = {{"A", 0}, {"b", 1}, {"Cx", 2}, {"d", 3}, {"E", 255}, {"1", 255}, {"", 255}, {"\xe4\xb8\x80", 255}};
  for (const auto& c : cases) EXPECT_EQ(AnswerLetterToIndex(c.text), c.index) << c.text;
}

// A missing or unknown type falls back to 3. "12" must do so too: a check of the first digit alone
// would take it for 1.
TEST(SessionRecordsTest, CourseTypeOnlyFromTheTextsZeroToFour) {
  struct Case {
    const char* json;
    int course_type;
  } cases[] = {
      {R"({"course_type": "0"})", 0}, {R"({"course_type": "4"})", 4}, {R"({"course_type": "7"})", 3},
      {R"({"course_type": "12"})", 3}, {R"({})", 3},
  };
  for (const auto& c : cases) {
    CoursewareInfo info;
    std::vector<CoursewarePoint> pages;
    ASSERT_TRUE(ParseCoursewareInfo(Parse(c.json), &info, &pages)) << c.json;
    EXPECT_EQ(info.course_type, c.course_type) << c.json;
    EXPECT_EQ(pages.size(), 1u);  // the overview page alone
  }
}

TEST(SessionRecordsTest, WrongTypesAreABadReplyThatChangesNothing) {
  // Numbers and texts are not converted into each other, and the fourth to sixth cases hide the
  // wrong value inside the lists. The outputs must stay untouched even when the fault turns up
  // that deep, so they may be filled only after the whole reply has been read.
  const char* bad[] = {
      R"({"cw_id": "31"})",
      R"({"course_type": 2})",
      R"({"cpList": {}})",
      R"({"cpList": [1]})",
      R"({"cpList": [{"points": [{"content": [{"url": 5}]}]}]})",
      R"({"cpList": [{"tests": [{"id": 1.5}]}]})",
      R"([])",
  };
  for (const char* json : bad) {
    CoursewareInfo info;
    info.cw_id = 7;
    std::vector<CoursewarePoint> pages(2);
    EXPECT_FALSE(ParseCoursewareInfo(Parse(json), &info, &pages)) << json;
    EXPECT_EQ(info.cw_id, 7);
    EXPECT_EQ(pages.size(), 2u);
  }
}

TEST(SessionRecordsTest, ResetsKeepWhatTheyMustKeep) {
  ClassRoomInfo room;
  room.cid = "C1";
  room.tid = 5;
  room.uid = 6;
  room.rest_time = 600;
  room.roomid = 88;
  room.start_time = 123;
  room.pages.resize(3);
  room.courseware.play_url = "play";
  room.courseware.cw_id = 4;
  room.Reset();
  EXPECT_EQ(room.cid, "C1");
  EXPECT_EQ(room.tid, 5);
  EXPECT_EQ(room.uid, 6);
  EXPECT_EQ(room.rest_time, 600);
  EXPECT_EQ(room.roomid, -1);
  EXPECT_EQ(room.student_type, 3);
  EXPECT_EQ(room.start_time, 0);
  EXPECT_TRUE(room.pages.empty());
  // The room's reset reaches into its courseware, where cw_id goes from 4 to -1, but play_url has
  // to survive.
  EXPECT_EQ(room.courseware.play_url, "play");
  EXPECT_EQ(room.courseware.cw_id, -1);
  EXPECT_EQ(room.courseware.course_type, 3);

  CourseInfo course;
  course.course_id = "C1";
  course.mathjax_url = "m";
  course.tid = 9;
  course.Reset();
  EXPECT_EQ(course.course_id, "");
  EXPECT_EQ(course.course_status, -1);
  EXPECT_EQ(course.mathjax_url, "m");
  EXPECT_EQ(course.tid, 9);
}

TEST(SessionRecordsTest, LoginAndInitDataReplies) {
  UserInfo user;
  // A null token is accepted and read as an empty text, unlike a value of the wrong type.
  ASSERT_TRUE(ParseUserInfo(Parse(R"({"phone_no": "138", "nick_name": "小明", "uid": 7, "age": 10,
      "school": "s", "grade": 4, "class": 2, "token": null})"),
                            &user));
  EXPECT_EQ(user.nick_name, "小明");
  EXPECT_EQ(user.class_num, 2);
  EXPECT_EQ(user.token, "");
  UserInfo kept = user;
  EXPECT_FALSE(ParseUserInfo(Parse(R"({"uid": "7"})"), &user));
  EXPECT_EQ(user.uid, kept.uid);

  CourseInfo course;
  course.is_canary = true;
  course.question_templates[0].text = "old";
  ASSERT_TRUE(ParseCourseInfo(Parse(R"({"course_id": "C9", "m-agreements": "ag", "cdn_list": ["a", "b"]})"), &course));
  // Keys missing from a good reply do not keep their old values: the flag set above goes back to
  // false and the old template text is cleared.
  EXPECT_FALSE(course.is_canary);
  EXPECT_EQ(course.m_agreements, "ag");
  EXPECT_EQ(course.cdn_list, (std::vector<std::string>{"a", "b"}));
  for (const auto& slot : course.question_templates) {
    EXPECT_EQ(slot.url, "");
    EXPECT_EQ(slot.text, "");
  }
  ASSERT_TRUE(ParseCourseInfo(Parse(R"({"question_template": "http://t", "is_canary": true})"), &course));
  EXPECT_TRUE(course.is_canary);
  // The reply carries a single template URL, which is copied into each slot.
  for (const auto& slot : course.question_templates) EXPECT_EQ(slot.url, "http://t");
  EXPECT_FALSE(ParseCourseInfo(Parse(R"({"cdn_list": "a"})"), &course));
  EXPECT_FALSE(ParseCourseInfo(Parse(R"({"course_status": true})"), &course));
  // Both failed parses above left the slots of the last good reply in place.
  EXPECT_EQ(course.question_templates[0].url, "http://t");
}

}  // namespace
