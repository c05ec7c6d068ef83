// The in-class state cache against the stand-in: what each writer sends,
// what RequestTmpData asks for, how fetched values merge, and the failure
// and bad-input paths.
#include "classroom/class_tmp_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "kestrin/tests/http_test_support.h"
#include "kestrin/tests/report_test_support.h"

namespace {

using report_test::LogLines;
using report_test::WaitFor;

class ClassTmpDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server().Post("/_test/business/clear", "");
    SetHttpBaseUrl(server().base_url());
    // Comes back as the Cookie header "tavrin_session=sess-tmp", which the fetch test compares
    // exactly.
    SetSessionValue("sess-tmp");
  }
  static testing_support::DevServer& server() { return *server_; }

  static Json::Value Received() { return http_test::ReceivedRequests(server()); }

  // Waits until the stand-in holds `count` requests, so that each write
  // arrives before the next one starts.
  static void WaitForRequests(Json::ArrayIndex count) {
    // Received() asks the server again on each poll and counts requests of every path, so callers
    // pass the running total and not the number of new ones. A failed ASSERT returns from this
    // helper only; the calling test goes on.
    ASSERT_TRUE(WaitFor([&] { return Received().size() >= count; })) << "requests: " << Received().size();
  }

  // The JSON text behind the value of the last "/setTmpData" for `key`.
  static std::string LastSetValue(const std::string& key) {
    // Overwritten on each match, so the newest write wins. With no match it stays empty and the
    // decoded result is compared as such.
    std::string value;
    for (const Json::Value& request : Received()) {
      Json::Value body;
      if (request["path"].asString() != "/setTmpData" || !json_read::Parse(request["body"].asString(), &body)) continue;
      if (body["key"].asString() == key) value = body["value"].asString();
    }
    return Base64DecodeString(value);
  }

  // The "data"."value" of a getTmpData reply, and frees the key copy.
  static std::string FetchedValue(const http_test::Received& r, std::string* key) {
    EXPECT_EQ(r.wparam, RSP_FLAG_GET_TMP_DATA);
    // The reply carries its key as a heap copy that the receiver must free, so call this once per
    // reply. A null pointer leaves *key as it was, and free accepts null.
    char* copy = reinterpret_cast<char*>(r.result.user_value);
    if (copy) *key = copy;
    std::free(copy);
    Json::Value reply;
    EXPECT_TRUE(json_read::Parse(r.result.body, &reply)) << r.result.body;
    // Absent members read as null, and null as "", so a reply without data gives an empty value.
    // The refusal test relies on that.
    return reply["data"]["value"].asString();
  }

  static testing_support::DevServer* server_;
};

testing_support::DevServer* ClassTmpDataTest::server_ = nullptr;

TEST_F(ClassTmpDataTest, EachWriterSendsTheWholeCollectionOfItsKey) {
  class_tmp_data cache("C1");

  // The arguments run idx, pageid, ts, stepid, scroll: the 0 is read back below as ts and the 1 as
  // stepid.
  cache.WriteClassState(4, 2, 0, 1, "abc");
  WaitForRequests(1);
  Json::Value first;
  ASSERT_TRUE(json_read::Parse(Received()[0]["body"].asString(), &first));
  EXPECT_EQ(first["key"].asString(), "C1_ClassState");
  // Compared in its encoded form to pin the encoding itself; the cases below compare the decoded
  // JSON instead.
  EXPECT_EQ(first["value"].asString(), "eyJpZHgiOjQsInBhZ2VpZCI6Miwic2Nyb2xsIjoiYWJjIiwic3RlcGlkIjoxLCJ0cyI6MH0K");

  struct Case {
    const char* name;
    std::function<void()> write;
    const char* key;
    const char* json;
  };
  // The order matters: the cases share one cache, and each expected text includes what earlier
  // cases left under that key. WriteArrows takes x1, y1, x2, y2, but the JSON lists its members
  // alphabetically, so 1.5, 2.5, 3.5, 4.5 appears as x1 1.5, x2 3.5, y1 2.5, y2 4.5. The
  // coordinates are exact in binary, so they print without rounding digits.
  const Case cases[] = {
      {"arrow of page 3", [&] { cache.WriteArrows(3, 30, 1.5f, 2.5f, 3.5f, 4.5f, 1); }, "C1_Arrows",
       R"([{"clr":1,"index":3,"pageid":30,"x1":1.5,"x2":3.5,"y1":2.5,"y2":4.5}])"},
      {"page 3 again: replaced", [&] { cache.WriteArrows(3, 31, 10.0f, 20.0f, 30.0f, 40.0f, 2); }, "C1_Arrows",
       R"([{"clr":2,"index":3,"pageid":31,"x1":10.0,"x2":30.0,"y1":20.0,"y2":40.0}])"},
      {"arrow of page 1 goes first", [&] { cache.WriteArrows(1, 10, 0.25f, 0.0f, 0.0f, 0.0f, 0); }, "C1_Arrows",
       R"([{"clr":0,"index":1,"pageid":10,"x1":0.25,"x2":0.0,"y1":0.0,"y2":0.0},)"
       R"({"clr":2,"index":3,"pageid":31,"x1":10.0,"x2":30.0,"y1":20.0,"y2":40.0}])"},
      {"page info", [&] { cache.WritePageInfo(5, 50, 1, "http://x/p.png"); }, "C1_PageInfo",
       R"([{"index":5,"pageid":50,"rot":1,"type":"qa","url":"http://x/p.png"}])"},
      {"same page info twice: listed twice", [&] { cache.WritePageInfo(5, 50, 1, "http://x/p.png"); },
       "C1_PageInfo",
       R"([{"index":5,"pageid":50,"rot":1,"type":"qa","url":"http://x/p.png"},)"
       R"({"index":5,"pageid":50,"rot":1,"type":"qa","url":"http://x/p.png"}])"},
      {"answer of page 2", [&] { cache.WriteStudentAnswer(2, 7, 1, 3); }, "C1_SelectAnswer",
       R"([{"index":2,"pageid":7,"pure_answer":1,"st_answer":3}])"},
  };
  // Starts at 1 for the class state already sent; the first case therefore waits for a total of 2.
  Json::ArrayIndex sent = 1;
  for (const Case& c : cases) {
    c.write();
    WaitForRequests(++sent);
    EXPECT_EQ(LastSetValue(c.key), std::string(c.json) + "\n") << c.name;
  }

  // A value no answer uses, to tell a hit, which overwrites it with 3, from a miss, which must
  // leave it alone.
  int st_answer = -5;
  EXPECT_TRUE(cache.GetStudentAnswer(2, st_answer));
  EXPECT_EQ(st_answer, 3);
  st_answer = -5;
  EXPECT_FALSE(cache.GetStudentAnswer(4, st_answer));
  EXPECT_EQ(st_answer, -5);

  // What the whiteboards read back from memory.
  ASSERT_EQ(cache.GetArrows().size(), 2u);
  EXPECT_EQ(cache.GetArrows().at(3).pageid, 31);
  ASSERT_EQ(cache.GetPageInfos().size(), 2u);
  EXPECT_EQ(cache.GetPageInfos()[1].type, "qa");
  EXPECT_EQ(cache.GetPageInfos()[1].rot, 1);
  TmpClassState state = cache.GetClassState();
  EXPECT_EQ(std::make_tuple(state.idx, state.pageid, state.stepid, state.ts, state.scroll),
            std::make_tuple(4, 2, 1, 0, std::string("abc")));
  ASSERT_EQ(cache.GetStudentAnswers().size(), 1u);
  // The flag is set in memory although the JSON sent for the answer has no such member.
  EXPECT_TRUE(cache.GetStudentAnswers()[0].flag);
}

TEST_F(ClassTmpDataTest, AValueOneClassroomStoredComesBackAndMerges) {
  // The later classroom already holds pages 2 and 5; the earlier one then
  // stores pages 1 and 2 on the server.
  class_tmp_data later("C7");
  class_tmp_data earlier("C7");
  // Both caches write the same two keys, and each write sends only what its own cache holds. After
  // the sixth write the server's last C7_Arrows has pages 1 and 2, and page 5 exists only in the
  // memory of `later`.
  const std::function<void()> writes[] = {
      [&] { later.WriteArrows(2, 20, 9.0f, 9.0f, 9.0f, 9.0f, 9); },
      [&] { later.WriteArrows(5, 50, 5.0f, 5.5f, 6.0f, 6.5f, 5); },
      [&] { later.WriteStudentAnswer(5, 50, 2, 2); },
      [&] { earlier.WriteArrows(1, 10, 1.0f, 1.5f, 2.0f, 2.5f, 1); },
      [&] { earlier.WriteArrows(2, 21, 3.0f, 3.5f, 4.0f, 4.5f, 2); },
      [&] { earlier.WriteStudentAnswer(2, 21, 1, 4); },
  };
  Json::ArrayIndex sent = 0;
  for (const auto& write : writes) {
    write();
    WaitForRequests(++sent);
  }

  http_test::ResponseWindow window;
  later.RequestTmpData(window.hwnd());
  auto got = window.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  // Keyed by name because the two replies may arrive in either order.
  std::map<std::string, std::string> fetched;
  for (const auto& r : got) {
    std::string key;
    std::string value = FetchedValue(r, &key);
    fetched[key] = value;
  }
  ASSERT_EQ(fetched.size(), 2u);
  // Both keys were asked for once each, with nothing else.
  Json::Value requests = Received();
  // Six writes and two fetches make 8, so the fetches are the requests from index 6 on.
  ASSERT_EQ(requests.size(), sent + 2);
  std::set<std::string> asked;
  for (Json::ArrayIndex i = sent; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i]["path"].asString(), "/getTmpData");
    EXPECT_EQ(http_test::HeaderValues(requests[i], "Cookie"), std::vector<std::string>{"tavrin_session=sess-tmp"});
    asked.insert(requests[i]["body"].asString());
  }
  EXPECT_EQ(asked, (std::set<std::string>{"{\"key\":\"C7_Arrows\"}\n", "{\"key\":\"C7_SelectAnswer\"}\n"}));

  ASSERT_TRUE(later.init_student_arrow(fetched["C7_Arrows"]));
  // Page 1 is added, page 2 takes the fetched record (pageid 21 in place of 20), and page 5
  // survives though the server's value lacks it. The map is a local copy, which keeps the
  // references below valid.
  std::map<int, TmpArrow> arrows = later.GetArrows();
  ASSERT_EQ(arrows.size(), 3u);
  EXPECT_EQ(arrows.count(1), 1u);
  const TmpArrow& two = arrows.at(2);
  EXPECT_EQ(std::make_tuple(two.pageid, two.x1, two.y1, two.x2, two.y2, two.clr),
            std::make_tuple(21, 3.0f, 3.5f, 4.0f, 4.5f, 2));
  const TmpArrow& five = arrows.at(5);
  EXPECT_EQ(std::make_tuple(five.pageid, five.x1, five.y1, five.x2, five.y2, five.clr),
            std::make_tuple(50, 5.0f, 5.5f, 6.0f, 6.5f, 5));

  ASSERT_TRUE(later.init_student_answer(fetched["C7_SelectAnswer"]));
  int st_answer = 0;
  EXPECT_TRUE(later.GetStudentAnswer(2, st_answer));
  EXPECT_EQ(st_answer, 4);
  std::vector<TmpStudentAnswer> answers = later.GetStudentAnswers();
  // The fetched page 2 joins the held page 5 and comes first, as answers are listed by index and
  // not by arrival.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(std::make_tuple(answers[0].index, answers[0].pageid, answers[0].pure_answer, answers[0].flag),
            std::make_tuple(2, 21, 1, true));
  EXPECT_EQ(std::make_tuple(answers[1].index, answers[1].st_answer), std::make_tuple(5, 2));

  // From now on the replies to writes come to the window too.
  later.WriteClassState(1, 1, 1, 1, "");
  // WaitFor counts from the window's creation: two fetch replies, then this write's reply at index
  // 2.
  got = window.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].wparam, RSP_FLAG_SET_TMP_DATA);
}

TEST_F(ClassTmpDataTest, RefusedRequestsLeaveTheCacheAsItWas) {
  ASSERT_EQ(server().Post("/_test/business/fail?path=/setTmpData&mode=refuse", ""), 200);
  ASSERT_EQ(server().Post("/_test/business/fail?path=/getTmpData&mode=refuse", ""), 200);
  LogLines log("class_tmp_data.cpp");
  class_tmp_data cache("C9");
  http_test::ResponseWindow window;
  cache.RequestTmpData(window.hwnd());
  auto got = window.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  // Both replies go to the arrow parser, whichever key they belong to, hence the two log lines
  // expected below.
  for (const auto& r : got) {
    std::string key;
    std::string value = FetchedValue(r, &key);
    EXPECT_EQ(value, "") << key;
    EXPECT_FALSE(cache.init_student_arrow(value));
  }
  EXPECT_EQ(log.Starting("init_student_arrow return false").size(), 2u);
  EXPECT_TRUE(cache.GetArrows().empty());

  // A refused write still counts in memory.
  cache.WriteStudentAnswer(3, 30, 1, 2);
  got = window.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].wparam, RSP_FLAG_SET_TMP_DATA);
  Json::Value reply;
  ASSERT_TRUE(json_read::Parse(got[2].result.body, &reply));
  EXPECT_FALSE(reply["success"].asBool());
  int st_answer = 0;
  EXPECT_TRUE(cache.GetStudentAnswer(3, st_answer));
  EXPECT_EQ(st_answer, 2);
  EXPECT_TRUE(log.Starting("write tmp data error:").empty()) << "the request was started";

  // The server kept nothing.
  ASSERT_EQ(server().Post("/_test/business/fail?path=/getTmpData", ""), 200);
  class_tmp_data again("C9");
  again.RequestTmpData(window.hwnd());
  // Two refused fetches, one refused write and two new fetches make five; the new ones are at 3
  // and 4.
  got = window.WaitFor(5);
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 3; i < 5; ++i) {
    std::string key;
    EXPECT_EQ(FetchedValue(got[i], &key), "") << key;
  }
}

TEST_F(ClassTmpDataTest, BadFetchedValuesAreRefusedAndWrongMembersReadAsZero) {
  LogLines log("class_tmp_data.cpp");
  class_tmp_data cache("C3");
  // One good record in each collection first, so that a refused value which cleared or altered the
  // cache would show.
  ASSERT_TRUE(cache.init_student_arrow(Base64EncodeString(R"([{"index":4,"pageid":40,"x1":1,"clr":3}])")));
  ASSERT_TRUE(cache.init_student_answer(Base64EncodeString(R"([{"index":4,"pageid":40,"st_answer":2}])")));

  const std::string bad[] = {
      "",                                        // decodes to nothing
      "!!!!",                                    // not base64
      "Zm9v=",                                   // base64 of "foo", not JSON
      Base64EncodeString(R"({"index":1})"),     // not an array
      Base64EncodeString("[{\"index\":1,"),      // cut short
  };
  for (const std::string& value : bad) {
    EXPECT_FALSE(cache.init_student_arrow(value)) << value;
    EXPECT_FALSE(cache.init_student_answer(value)) << value;
  }
  auto arrow_lines = log.Starting("init_student_arrow return false");
  auto answer_lines = log.Starting("init_student_answer return false");
  // Each bad value must log exactly one line per parser, five in each.
  ASSERT_EQ(arrow_lines.size(), std::size(bad));
  ASSERT_EQ(answer_lines.size(), std::size(bad));
  EXPECT_EQ(arrow_lines[0].first, google::GLOG_ERROR);
  EXPECT_EQ(answer_lines[0].first, google::GLOG_ERROR);
  ASSERT_EQ(cache.GetArrows().size(), 1u);
  EXPECT_EQ(cache.GetArrows().at(4).x1, 1.0f);
  ASSERT_EQ(cache.GetStudentAnswers().size(), 1u);

  // Members of the wrong type read as 0; elements that are not records are
  // passed over.
  ASSERT_TRUE(cache.init_student_arrow(Base64EncodeString(
      R"([{"index":6,"pageid":"60","x1":"far","y1":true,"x2":2,"y2":-0.5,"clr":1.5},7,"text",null])")));
  std::map<int, TmpArrow> arrows = cache.GetArrows();
  ASSERT_EQ(arrows.size(), 2u);
  const TmpArrow& six = arrows.at(6);
  // The strings "60" and "far", the boolean, and 1.5 for the integer clr read as 0, while the
  // integer 2 is accepted for a float. The three elements that are not records don't make the call
  // fail, and page 4 stays beside page 6.
  EXPECT_EQ(std::make_tuple(six.index, six.pageid, six.x1, six.y1, six.x2, six.y2, six.clr),
            std::make_tuple(6, 0, 0.0f, 0.0f, 2.0f, -0.5f, 0));
  ASSERT_TRUE(cache.init_student_answer(Base64EncodeString(R"([{"pageid":8,"pure_answer":"A","st_answer":3}])")));
  int st_answer = 0;
  EXPECT_TRUE(cache.GetStudentAnswer(0, st_answer)) << "a missing index is index 0";
  EXPECT_EQ(st_answer, 3);
  // Index 0 sorts ahead of the page 4 answer stored at the start, so the new record is at the
  // front.
  EXPECT_EQ(cache.GetStudentAnswers()[0].pure_answer, 0);
}

}  // namespace
