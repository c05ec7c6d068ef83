/*
 * Runs the lesson data against a local HTTP server and a temporary cache, and checks what it makes
 * of the replies. A test sends a request through the data or the API, the server answers from its
 * stored values or with a prepared reply, and the data updates its fields, logs and calls its
 * delegate. The delegate here turns callbacks into text, which the tests compare in order. Replies
 * are handled on another thread, so a test waits on the watcher before it looks at events, fields
 * or request bodies.
 */
#include "data/Classroom1v1Data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "classroom_http_fixture.h"
#include "common/file_name.h"
#include "common/json_writer.h"
#include "common/path_util.h"
#include "common/string_util.h"

namespace {

using classroom_test::WaitFor;
using classroom_test::Watcher;
using report_test::LogLines;

// Every callback as one line of text, with the thread it came on.
struct Events : Classroom1v1Data::Delegate {
  void RecoveryTablist(TabRecoveryInfo info) override {
    Add("RecoveryTablist " + info.tab_list + "|" + info.tab_status + "|" + info.all_graphics);
  }
  void OverCourse(bool success) override { Add(std::string("OverCourse ") + (success ? "true" : "false")); }
  void GetBeans(int beans, int maximum) override {
    Add("GetBeans " + std::to_string(beans) + " " + std::to_string(maximum));
  }
  void GetCoursewareList(const Json::Value& list) override { Add("GetCoursewareList " + WriteJsonCompact(list, false)); }
  void GetTotalMsgCount(int count) override { Add("GetTotalMsgCount " + std::to_string(count)); }
  void GetIncentive(int trophies, int praises) override {
    Add("GetIncentive " + std::to_string(trophies) + " " + std::to_string(praises));
  }
  void RecoveryGraphics() override { Add("RecoveryGraphics"); }
  void GetStudentImages(const std::vector<std::string>& paths) override {
    // A list without exactly one path is written as "?", so it cannot be mistaken for the expected
    // event.
    Add("GetStudentImages " + (paths.size() == 1 ? paths[0] : std::string("?")));
  }
  void OnQaImageUploaded(const std::string& url) override { Add("OnQaImageUploaded " + url); }
  void MarkInClass(const std::string& url, int role) override {
    Add("MarkInClass " + url + " " + std::to_string(role));
  }
  void GetClassroomInfo(int count, const std::string& list) override {
    Add("GetClassroomInfo " + std::to_string(count) + " " + list);
  }
  void WirteTempDataError(int tag) override { Add("WirteTempDataError " + std::to_string(tag)); }
  void GetConfigAsyn(const Json::Value& reply) override { Add("GetConfigAsyn " + WriteJsonCompact(reply, false)); }
  void GetTestPaperUrl(const std::string& response) override { Add("GetTestPaperUrl " + response); }
  void GetTestPaperReportUrl(const std::string& response) override { Add("GetTestPaperReportUrl " + response); }
  void RecvCreateCourseSign(int role, const std::string& content, const std::string& url, bool success) override {
    Add("RecvCreateCourseSign " + std::to_string(role) + " " + content + " " + url + " " +
        (success ? "true" : "false"));
  }

  // Callbacks come both from the caller's thread, on a cache hit, and from the reply thread, so
  // both vectors change under one lock.
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
    threads.push_back(std::this_thread::get_id());
  }
  // Swaps the events out, so the next Take sees only what came after this one. The thread ids
  // stay, which is why a test can still read threads.back() after taking the events.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> taken;
    taken.swap(events);
    return taken;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return events.size();
  }

  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
};

// Opens in binary so that picture bytes compare exactly. A file that cannot be opened gives an
// empty string, so callers make sure that the expected content is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LessonDataTest : public classroom_test::ClassroomHttpTest {
 protected:
  // The lesson data with its delegate and API set, and a watcher behind it.
  void Make(const std::string& course_id = "C1") {
    // Calling Make again replaces the previous lesson data, which lets one test go through several
    // course ids.
    data_ = std::make_unique<Classroom1v1Data>(course_id);
    data_->delegate = &events_;
    data_->api = api_.get();
    // Made last, because Handled relies on the data having seen a reply by the time the watcher
    // counts it.
    watcher_ = std::make_unique<Watcher>();
  }
  void TearDown() override {
    // The data holds a raw pointer to the API object that the base fixture owns, so the watcher
    // and the data go before the base class tears down.
    watcher_.reset();
    data_.reset();
    ClassroomHttpTest::TearDown();
  }
  // Runs `send`, waits until its reply has been handled.
  void Handled(const std::function<void()>& send) {
    // Counted before sending, because the reply may arrive on its thread before send() has
    // returned. A timeout fails the test but leaves only this helper, as a fatal assertion returns
    // from the function it stands in.
    size_t before = watcher_->Replies();
    send();
    ASSERT_TRUE(watcher_->WaitReplies(before + 1));
  }
  // Stores the value exactly as given. The lesson data expects Base64, so callers encode it
  // themselves, or leave it plain to test a broken value.
  void SetServiceTmpData(const std::string& key, const std::string& value) {
    Json::Value body;
    body["key"] = key;
    body["value"] = value;
    ASSERT_EQ(server_.Post("/setTmpData", WriteJsonCompact(body)), 200);
  }
  // Returns the value as the service holds it, still Base64 when the lesson data saved it.
  std::string ServiceTmpData(const std::string& key) {
    Json::Value body;
    body["key"] = key;
    std::string reply;
    EXPECT_EQ(server_.Post("/getTmpData", WriteJsonCompact(body), &reply), 200);
    Json::Value value;
    EXPECT_TRUE(json_read::Parse(reply, &value)) << reply;
    return value["data"]["value"].asString();
  }
  std::wstring CacheFolder() { return GetUserDataPath(L"tvrjorvo_st/classinfo/"); }
  std::vector<ClassroomCacheRecord> CacheRows(const std::string& course_id, const std::string& type) {
    // A store of its own on the same folder reads what has really reached the file, whatever the
    // lesson data keeps in memory. An empty course id returns the rows of all courses.
    Classroom1v1DataDb db;
    EXPECT_TRUE(db.Open(CacheFolder()));
    std::vector<ClassroomCacheRecord> rows;
    db.Fetch(rows, course_id, type);
    return rows;
  }

  // Declared before the data, which points to it, so that it is destroyed after the data.
  Events events_;
  std::unique_ptr<Classroom1v1Data> data_;
  std::unique_ptr<Watcher> watcher_;
};

TEST_F(LessonDataTest, CachedTabListPairsWithTheServiceTabStatus) {
  {
    // The block closes this store before the lesson data opens the same folder. The cache holds
    // the same Base64 form as the service.
    Classroom1v1DataDb db;
    ASSERT_TRUE(db.Open(CacheFolder()));
    ASSERT_TRUE(db.Save({"C1", "TabList", Base64EncodeString("[tabs]")}));
  }
  // Service keys are the course id, an underscore and the type, while the cache keeps course id
  // and type as separate columns.
  SetServiceTmpData("C1_TabStatus", Base64EncodeString("{states}"));
  Make();

  data_->RecoverTabList();  // from the cache, alone: nothing yet
  EXPECT_EQ(events_.Count(), 0u);
  // The cache has no TabStatus row, so this half comes from the service, and its reply completes
  // the pair.
  Handled([&] { data_->RecoverTabStatus(); });
  ASSERT_EQ(events_.Take(), std::vector<std::string>{"RecoveryTablist [tabs]|{states}|"});
  // The reply completed the pair, so the callback runs on the reply thread and not on the one that
  // called RecoverTabStatus.
  EXPECT_NE(events_.threads.back(), std::this_thread::get_id());
  // The service was asked for the tab states only.
  auto asked = Bodies("/getTmpData");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["key"].asString(), "C1_TabStatus");

  // Later tab list replies raise it again, each; another course's is ignored.
  SetServiceTmpData("C1_TabList", Base64EncodeString("[new]"));
  SetServiceTmpData("C2_TabList", Base64EncodeString("[other]"));
  // Sent through the API directly, because RecoverTabList would find the cached row and send no
  // request.
  Handled([&] { api_->GetTmpData("C1_TabList"); });
  Handled([&] { api_->GetTmpData("C1_TabList"); });
  Handled([&] { api_->GetTmpData("C2_TabList"); });
  // Two identical replies give two events, so equal values are not merged. The tab states from the
  // earlier reply are kept and paired with the new list.
  EXPECT_EQ(events_.Take(), (std::vector<std::string>{"RecoveryTablist [new]|{states}|",
                                                      "RecoveryTablist [new]|{states}|"}));
}

TEST_F(LessonDataTest, ServiceValuesArriveDecoded) {
  const std::string long_text(300000, 'g');
  SetServiceTmpData("C1_CourseTimeV2", Base64EncodeString("5400"));
  // Text that is not Base64 decodes to an empty list but still counts as received. The status
  // reply therefore completes the pair below, with nothing before the first bar.
  SetServiceTmpData("C1_TabList", "not Base64 at all!");
  SetServiceTmpData("C1_TabStatus", Base64EncodeString("{s}"));
  SetServiceTmpData("C1_AllGraphics", Base64EncodeString(long_text));
  Make();
  Handled([&] { data_->RecoverCourseTime(); });
  EXPECT_EQ(data_->course_time.load(), 5400);
  Handled([&] { data_->RecoverTabList(); });
  Handled([&] { data_->RecoverTabStatus(); });
  Handled([&] { data_->RecoverAllGraphics(); });
  // The list reply alone raised nothing, so there is one tab event for two replies. The graphics
  // event carries no text; the delegate is expected to fetch it with GetAllGraphicsText.
  EXPECT_EQ(events_.Take(), (std::vector<std::string>{"RecoveryTablist |{s}|", "RecoveryGraphics"}));
  EXPECT_TRUE(data_->GetAllGraphicsText() == long_text);
  // Recovery never writes the cache: only this client's saves do.
  EXPECT_TRUE(CacheRows("", "").empty());
}

TEST_F(LessonDataTest, CachedGraphicsAnswerAtOnceOnTheCallersThread) {
  {
    Classroom1v1DataDb db;
    ASSERT_TRUE(db.Open(CacheFolder()));
    ASSERT_TRUE(db.Save({"C1", "AllGraphics", Base64EncodeString("{\"g\":1}")}));
  }
  Make();
  // Called without Handled: a cache hit is answered before the call returns, and no reply would
  // come to wait for.
  data_->RecoverAllGraphics();
  EXPECT_EQ(events_.Take(), std::vector<std::string>{"RecoveryGraphics"});
  EXPECT_EQ(events_.threads.back(), std::this_thread::get_id());
  EXPECT_EQ(data_->GetAllGraphicsText(), "{\"g\":1}");
  // An empty list of request bodies proves that the cached row kept the service from being asked.
  EXPECT_TRUE(Bodies("/getTmpData").empty());
}

TEST_F(LessonDataTest, TempDataAnswersThatCarryNothingAreLogged) {
  LogLines log("Classroom1v1Data.cpp");
  Make();
  // Covers a body that is not JSON, a refused request, a missing key, null data and a key of the
  // wrong type. The number 7 as key is logged as a success, yet it matches no value of this course
  // and raises no callback.
  const struct {
    std::string reply, line;
  } cases[] = {
      {"not json", "json parse error"},
      {R"({"statusCode":3,"msg":"busy"})", "request error : busy"},
      {R"({"statusCode":0,"data":{"value":"eA=="}})", "key is null "},
      {R"({"statusCode":0,"data":null})", "key is null "},
      {R"({"statusCode":0,"data":{"key":7,"value":"eA=="}})", "request: getTmpDatasuccess "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ReplyOnce("/getTmpData", c.reply);
    // The cache stays empty because recovery does not write to it, so the call goes to the service
    // in each round.
    Handled([&] { data_->RecoverTabList(); });
    EXPECT_FALSE(log.Starting(c.line).empty()) << log.All();
  }
  EXPECT_EQ(events_.Count(), 0u);
}

TEST_F(LessonDataTest, SavesReachTheServiceAndTheCacheAtOnce) {
  Make();
  const struct {
    std::function<void(Classroom1v1Data&, const std::string&)> save;
    std::string type;
    // The tag travels with the request and comes back as the id of the reply. After a failed save
    // it is also the number passed to WirteTempDataError, 4 for the graphics.
    int tag;
  } cases[] = {
      {[](Classroom1v1Data& d, const std::string& t) { d.SaveTabList(t); }, "TabList", 0},
      {[](Classroom1v1Data& d, const std::string& t) { d.SaveTabStatus(t); }, "TabStatus", 1},
      {[](Classroom1v1Data& d, const std::string& t) { d.SaveAllGraphics(t); }, "AllGraphics", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Quotes, a percent sign and a non-ASCII character would show damage from SQL or format
    // handling. For the first case the text is ["TabList","50%","它"].
    const std::string text = "[\"" + c.type + "\",\"50%\",\"它\"]";
    const std::string encoded = Base64EncodeString(text);
    // Handled is not used here, because the cache has to be checked between the save and its
    // reply.
    size_t before = watcher_->Replies();
    c.save(*data_, text);
    // The row is there before the service has answered.
    auto rows = CacheRows("C1", c.type);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].content, encoded);
    ASSERT_TRUE(watcher_->WaitReplies(before + 1));
    // Replies are indexed from zero, so the index `before` is the first reply that came after the
    // count was taken.
    httpclientDll::Response reply = watcher_->Reply(before);
    EXPECT_EQ(reply.name, "setTmpData");
    EXPECT_EQ(reply.id, c.tag);
    EXPECT_EQ(ServiceTmpData("C1_" + c.type), encoded);
  }
  EXPECT_EQ(events_.Count(), 0u);

  // Tab details go to their own table, one row per tab id, and as plain text instead of Base64.
  // They are read right after the calls, so the write must be finished when SaveTabInfo returns.
  data_->SaveTabInfo(3, "{\"tab\":3}");
  data_->SaveTabInfo(4, "{\"tab\":4}");
  CppSQLite3DB raw;
  raw.open((WideToUtf8(CacheFolder()) + "classroom_data").c_str());
  CppSQLite3Query q = raw.execQuery("select course_id, tab_id, content from tab_list_info order by tab_id");
  std::vector<std::string> tabs;
  for (; !q.eof(); q.nextRow()) {
    tabs.push_back(q.getStringField("course_id") + " " + q.getStringField("tab_id") + " " + q.getStringField("content"));
  }
  EXPECT_EQ(tabs, (std::vector<std::string>{"C1 3 {\"tab\":3}", "C1 4 {\"tab\":4}"}));
}

TEST_F(LessonDataTest, FailedSavesNameTheLostValueAndKeepTheCacheRow) {
  Make();
  // An HTTP error and a nonzero statusCode both report the graphics tag 4. A body that is not JSON
  // reports nothing, the same as a success.
  const struct {
    std::string mode, reply;
    std::vector<std::string> events;
  } cases[] = {
      {"error500", "", {"WirteTempDataError 4"}},
      {"reply", R"({"statusCode":5,"msg":"full"})", {"WirteTempDataError 4"}},
      {"reply", R"({"statusCode":0})", {}},
      {"reply", "not json", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + c.reply);
    // The mode chooses between an HTTP error and a normal answer with the posted text as its body.
    // With count=1 the rule is meant for the one save that follows.
    ASSERT_EQ(server_.Post("/_test/business/fail?path=/setTmpData&count=1&mode=" + c.mode, c.reply), 200);
    Handled([&] { data_->SaveAllGraphics("{\"lines\":[]}"); });
    EXPECT_EQ(events_.Take(), c.events);
    // The row is written whatever the service answers, and the four saves replace one another, so
    // the count stays at 1.
    EXPECT_EQ(CacheRows("C1", "AllGraphics").size(), 1u);
  }
}

// A cache that cannot be opened: recoveries ask the service, saves keep
// only the service copy, nothing breaks.
TEST_F(LessonDataTest, UnopenableCacheFallsBackToTheService) {
  // Puts a directory where the store expects its file. The directory is not empty either, so it
  // cannot simply be deleted and replaced by a new database.
  CreateDirectories(WideToUtf8(CacheFolder()) + "classroom_data/not a file");
  SetServiceTmpData("C1_TabList", Base64EncodeString("[t]"));
  SetServiceTmpData("C1_TabStatus", Base64EncodeString("{s}"));
  Make();
  Handled([&] { data_->RecoverTabList(); });
  Handled([&] { data_->RecoverTabStatus(); });
  EXPECT_EQ(events_.Take(), std::vector<std::string>{"RecoveryTablist [t]|{s}|"});
  // With no cache row possible, the reply and the value held by the service are the only traces of
  // this save.
  Handled([&] { data_->SaveTabStatus("{s2}"); });
  EXPECT_EQ(ServiceTmpData("C1_TabStatus"), Base64EncodeString("{s2}"));
  data_->SaveTabInfo(1, "{}");
  EXPECT_EQ(events_.Count(), 0u);
}

// Each reply the lesson data owns, posted as the stand-in's next answer.
TEST_F(LessonDataTest, RepliesBecomeValuesAndCallbacks) {
  testing_support::TempDataRoot files;
  const std::string picture = files.path() + "/p.png";
  // The temporary stream closes at the end of the statement, so the picture is complete on disk
  // before an upload reads it.
  std::ofstream(picture) << "png";
  LogLines log("Classroom1v1Data.cpp");
  Make();
  // The pages come out in reading order: the outer cover c0, then for the part its cover c1, its
  // points p1, its back b1 and its tests t1, and last the outer back b0. The entry that has only a
  // name is dropped, which leaves six. The key is spelled couserware_info on the wire and must
  // stay so.
  const std::string six_entries = R"({"statusCode":0,"data":{"couserware_info":{"title":"分数","source_type":1,
      "cover":"c0","back":"b0","cpList":[{"cover":"c1","back":"b1",
      "points":[{"content":[{"url":"p1"}]},{"content":[{"name":"no url"}]}],
      "tests":[{"url":"t1"}]}]}}})";
  struct Case {
    std::string path, reply;
    // Gets both objects because some requests start from a method of the lesson data and others
    // are sent through the API directly. Either way the lesson data handles the reply.
    std::function<void(Classroom1v1Data&, HttpHandler1V1Impl&)> send;
    std::vector<std::string> events;
    std::string line;  // a line that must have been logged, "" for none
  };
  // Codes 0, 3010, 3011 and 6001 all end the course successfully; 3010 and 6001 are logged as a
  // repeated end. Code 1 reports false, and a body that is not JSON raises no event.
  auto over = [](Classroom1v1Data& d, HttpHandler1V1Impl&) { d.EndCourse(); };
  // The event needs both numbers, with the right type. A 7 sent as a string or a missing maximum
  // only logs a failure, and a reply without the list raises nothing either.
  auto beans = [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.GetBeanOnCourse("C1"); };
  // Type 4 passes on play_url as a single url, while other types give a list of pages. A
  // source_type sent as the string "4" reads as 0 and so takes the list form, where a missing
  // cover or back stays as an empty url. A refused request still raises the event, with null, so
  // the receiver must accept null.
  auto courseware = [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.GetTeacherCoursewareInfo(); };
  // A refused or unreadable answer is logged with its code or its text and raises no event, so a
  // count of 0 is not made up.
  auto count = [](Classroom1v1Data& d, HttpHandler1V1Impl&) { d.RequestTechHelpMsgCount(1, 2, "n"); };
  // Wrong types do not stop the event here, unlike for the beans: a userCount of "2" becomes 0 and
  // an array as uidlist becomes empty text. Only the refused request stays silent.
  auto info = [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.GetClassroomInfo(880001); };
  // This request raises an event on failure too: a refused one and a body that does not parse both
  // give role 0, empty texts and false.
  auto sign = [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.CreateCourseSign("C1", 2, "c", "u"); };
  // The order matters for the checks after the loop: the successful bean and incentive cases set
  // the fields, and the failing ones after them must leave those values alone.
  const Case cases[] = {
      {"/overCourse", R"({"statusCode":0,"msg":"ok"})", over, {"OverCourse true"}, "OnOverCourse: 0 ok"},
      {"/overCourse", R"({"statusCode":3010,"msg":"已下课"})", over, {"OverCourse true"}, "重复下课，下课成功"},
      {"/overCourse", R"({"statusCode":3011})", over, {"OverCourse true"}, "over course success"},
      {"/overCourse", R"({"statusCode":6001})", over, {"OverCourse true"}, "重复下课，下课成功"},
      {"/overCourse", R"({"statusCode":1,"msg":"no"})", over, {"OverCourse false"}, "over course fail! : no"},
      {"/overCourse", "not json", over, {}, ""},
      {"/addBean", R"({"statusCode":0})", [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.AddBean(1, 2, "C1"); },
       {}, "add beans success"},
      {"/addBean", R"({"statusCode":4,"msg":"x"})",
       [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.AddBean(1, 2, "C1"); }, {}, "add beans fail! : x"},
      {"/getBeanOnCourse", R"({"statusCode":0,"data":{"list":{"bean_on_course":7,"bean_on_course_max":50}}})",
       beans, {"GetBeans 7 50"}, "GET Beans SUCCESS "},
      {"/getBeanOnCourse", R"({"statusCode":0,"data":{"list":{"bean_on_course":"7","bean_on_course_max":50}}})",
       beans, {}, "GET Beans Failed :"},
      {"/getBeanOnCourse", R"({"statusCode":0,"data":{"list":{"bean_on_course":7}}})", beans, {},
       "GET Beans Failed :"},
      {"/getBeanOnCourse", R"({"statusCode":0,"data":{}})", beans, {}, "get beans success"},
      {"/getBeanOnCourse", R"({"statusCode":2,"msg":"m"})", beans, {}, "get beans fail! : m"},
      {"/getTeacherCoursewareInfo",
       R"({"statusCode":0,"data":{"couserware_info":{"source_type":4,"play_url":"http://p/1","title":"T"}}})",
       courseware, {R"(GetCoursewareList {"course_type":4,"title":"T","url":"http://p/1"})"}, ""},
      {"/getTeacherCoursewareInfo", six_entries, courseware,
       {R"(GetCoursewareList {"course_type":1,"courseware":[{"url":"c0"},{"url":"c1"},{"url":"p1"},{"url":"b1"},)"
        R"({"url":"t1"},{"url":"b0"}],"title":"分数"})"},
       ""},
      {"/getTeacherCoursewareInfo", R"({"statusCode":0,"data":{"couserware_info":{"title":"T","cover":"c"}}})",
       courseware, {R"(GetCoursewareList {"course_type":0,"courseware":[{"url":"c"},{"url":""}],"title":"T"})"}, ""},
      {"/getTeacherCoursewareInfo", R"({"statusCode":0,"data":{"couserware_info":{"source_type":"4","cpList":{}}}})",
       courseware, {R"(GetCoursewareList {"course_type":0,"courseware":[{"url":""},{"url":""}],"title":""})"}, ""},
      {"/getTeacherCoursewareInfo", R"({"statusCode":9})", courseware, {"GetCoursewareList null"},
       "get courseware info fail!!"},
      {"/qimo/getTotalMsgCountByUid", R"({"statusCode":0,"data":{"totalMsgCount":7}})", count,
       {"GetTotalMsgCount 7"}, ""},
      {"/qimo/getTotalMsgCountByUid", R"({"statusCode":3,"msg":"bad"})", count, {},
       "OnGetTechHelpMsgCount error status code : 3 error msg: bad"},
      {"/qimo/getTotalMsgCountByUid", "oops", count, {}, "OnGetTechHelpMsgCount paras error: oops"},
      {"/commonUploadFile", R"({"statusCode":0,"data":{"url":"http://u/q.png"}})",
       [&picture](Classroom1v1Data& d, HttpHandler1V1Impl&) { d.UploadFile(picture, "classroom_module"); },
       {"OnQaImageUploaded http://u/q.png"}, ""},
      {"/commonUploadFile", R"({"statusCode":0,"data":{"url":"http://u/m.png"}})",
       [&picture](Classroom1v1Data&, HttpHandler1V1Impl& a) {
         // The module name decides which callback an upload raises. classroom_mark_module gives
         // MarkInClass with the 2 passed here as its role, classroom_module gives
         // OnQaImageUploaded, and chat_module gives none.
         a.CommonUploadFile(2, "classroom_mark_module", picture);
       },
       {"MarkInClass http://u/m.png 2"}, ""},
      {"/commonUploadFile", R"({"statusCode":0,"data":{"url":"http://u/c.png"}})",
       [&picture](Classroom1v1Data& d, HttpHandler1V1Impl&) { d.UploadFile(picture, "chat_module"); }, {}, ""},
      {"/commonUploadFile", R"({"statusCode":8,"msg":"too big"})",
       [&picture](Classroom1v1Data& d, HttpHandler1V1Impl&) { d.UploadFile(picture, "classroom_module"); }, {},
       "upload classroom_module fail! : too big"},
      {"/getIncentive", R"({"statusCode":0,"data":{"trophies_num":3,"praise_num":5}})",
       [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.GetIncentive("C1"); }, {"GetIncentive 3 5"}, ""},
      {"/getIncentive", R"({"statusCode":3,"msg":"x"})",
       [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.GetIncentive("C1"); }, {},
       "OnGetIncentive error status code : 3 error msg: x"},
      {"/getClassroomInfo", R"({"statusCode":0,"msg":"","data":{"userCount":2,"uidlist":"1,2"}})", info,
       {"GetClassroomInfo 2 1,2"}, "OnGetClassroomInfo: 0 "},
      {"/getClassroomInfo", R"({"statusCode":0,"data":{"userCount":"2","uidlist":[1,2]}})", info,
       {"GetClassroomInfo 0 "}, ""},
      {"/getClassroomInfo", R"({"statusCode":6,"msg":"gone"})", info, {}, "OnGetClassroomInfo: 6 gone"},
      {"/config/getConfig", R"({"statusCode":0,"data":{"heartbeat":30}})",
       [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.GetConfig(); },
       {R"(GetConfigAsyn {"data":{"heartbeat":30},"statusCode":0})"}, ""},
      {"/config/getConfig", R"({"statusCode":2,"msg":"no"})",
       [](Classroom1v1Data&, HttpHandler1V1Impl& a) { a.GetConfig(); }, {},
       "OnGetConfig error status code : 2 error msg: no"},
      {"/getTestPaperUrl", "raw text",
       [](Classroom1v1Data& d, HttpHandler1V1Impl&) { d.RequestTestPaperUrl("math", "3", 60, 1); },
       {"GetTestPaperUrl raw text"}, ""},
      {"/getTestPaperReportUrl", R"({"statusCode":1})",
       [](Classroom1v1Data& d, HttpHandler1V1Impl&) { d.RequestTestPaperReportUrl(); },
       {R"(GetTestPaperReportUrl {"statusCode":1})"}, ""},
      {"/CreateCourseSign", R"({"statusCode":0,"data":{"role":2,"content":"好","image_url":"http://i"}})", sign,
       {"RecvCreateCourseSign 1 好 http://i true"}, ""},
      {"/CreateCourseSign", R"({"statusCode":9,"msg":"x"})", sign, {"RecvCreateCourseSign 0   false"},
       "OnCreateCourseSign error status code : 9 error msg: x"},
      {"/CreateCourseSign", "[", sign, {"RecvCreateCourseSign 0   false"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.reply);
    // Set before the request goes out, so that the request takes this answer and not the server's
    // usual one.
    ReplyOnce(c.path, c.reply);
    Handled([&] { c.send(*data_, *api_); });
    // Compares the complete list, so an extra callback fails as well, and empties it for the next
    // case.
    EXPECT_EQ(events_.Take(), c.events);
    if (!c.line.empty()) {
      EXPECT_FALSE(log.Starting(c.line).empty()) << log.All();
    }
  }
  // These values come from the successful replies above. The refused incentive reply and the
  // incomplete bean replies that followed have not reset them.
  EXPECT_EQ(data_->trophies_num.load(), 3);
  EXPECT_EQ(data_->praise_num.load(), 5);
  EXPECT_EQ(data_->bean_on_course.load(), 7);
  EXPECT_EQ(data_->bean_on_course_max.load(), 50);
}

TEST_F(LessonDataTest, RequestsCarryTheCourseAndTheirArguments) {
  Make();
  // The value is 2^32 + 1800, or 4294969096. The request carries only its low 32 bits, so 1800 is
  // expected in the body below.
  data_->course_time = (int64_t{1} << 32) + 1800;
  Handled([&] { data_->EndCourse(); });
  Handled([&] { data_->SetIncentive(2, 1); });
  Handled([&] { data_->RemindStudent(); });
  Handled([&] { data_->RequestTechHelpMsgCount(100234, 1760000000, ""); });
  Handled([&] { data_->RequestTechHelpUrl(100234, "Tom", "C1"); });
  // Comparing the whole body as text also catches an added or renamed field.
  EXPECT_EQ(WriteJsonCompact(Bodies("/overCourse").at(0), false), R"({"course_id":"C1","course_time":1800})");
  EXPECT_EQ(WriteJsonCompact(Bodies("/setIncentive").at(0), false), R"({"course_id":"C1","num":2,"type":1})");
  EXPECT_EQ(WriteJsonCompact(Bodies("/remindStudent").at(0), false), R"({"course_id":"C1"})");
  // The empty nickname was replaced by a fixed placeholder before sending.
  EXPECT_EQ(Bodies("/qimo/getTotalMsgCountByUid").at(0)["nick_name"].asString(), "未定义");
  // The chat address is kept, with no callback.
  EXPECT_EQ(data_->GetTechHelpUrl(), server_.base_url() + "/www/tech_help.html");
  // Five requests give two events: the incentive, reminder and chat address replies raise none.
  EXPECT_EQ(events_.Take(), (std::vector<std::string>{"OverCourse true", "GetTotalMsgCount 0"}));
}

TEST_F(LessonDataTest, ServerTimeFollowsEveryReplyThatCarriesOne) {
  Make();
  // The cases build on one another. A missing time_stamp, one sent as a string and a null each
  // leave the 1760000000 of the first case. A refused request still updates it, and the last value
  // does not fit in 32 bits.
  const struct {
    std::string path, reply;
    int64_t expected;
  } cases[] = {
      {"/remindStudent", R"({"statusCode":0,"time_stamp":1760000000})", 1760000000},
      {"/remindStudent", R"({"statusCode":0})", 1760000000},
      {"/remindStudent", R"({"statusCode":0,"time_stamp":"1760000999"})", 1760000000},
      {"/remindStudent", R"({"statusCode":0,"time_stamp":null})", 1760000000},
      {"/getIncentive", R"({"statusCode":4,"time_stamp":1760000100})", 1760000100},
      {"/remindStudent", R"({"statusCode":0,"time_stamp":4102444800123})", 4102444800123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ReplyOnce(c.path, c.reply);
    Handled([&] {
      if (c.path == "/getIncentive") {
        api_->GetIncentive("C1");
      } else {
        api_->RemindStudent("C1");
      }
    });
    EXPECT_EQ(data_->time_stamp.load(), c.expected);
  }
  // A failed request's body is not read.
  FailOnce("/remindStudent", "error500");
  // The time must stay at the value from the last case.
  Handled([&] { api_->RemindStudent("C1"); });
  EXPECT_EQ(data_->time_stamp.load(), 4102444800123);
}

TEST_F(LessonDataTest, QrCodeLandsInTheCoursePicturesFolder) {
  std::string served;
  // Fetched directly first, as the reference for the bytes that the lesson data saves.
  ASSERT_EQ(server_.Get("/www/qrcode.png", &served), 200);
  ASSERT_FALSE(served.empty());
  const struct {
    // A plain course id is used as the folder name itself. For "../up" the folder is the
    // UrlDigest8 of the id, which keeps the picture inside Images.
    std::string course_id, folder;
    std::string url;  // "" for the stand-in's own QR code
    // Expected number of requests for the url, or 0 where it is not checked. The flaky address is
    // expected to fail twice and then deliver, which makes 3.
    long long hits;
  } cases[] = {
      {"C1", "C1", "", 0},
      {"../up", UrlDigest8("../up"), "", 0},
      {"C2", "C2", "/files/flaky/2/qrcode.png", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.course_id);
    Make(c.course_id);
    size_t before = watcher_->Downloads();
    if (!c.url.empty()) {
      ReplyOnce("/getUploadQRCode", R"({"statusCode":0,"data":{"url":")" + server_.base_url() + c.url + "\"}}");
    }
    api_->GetUploadQRCode(880001);
    // Each attempt counts as a download, so 3 hits mean waiting for before + 3 and the unchecked
    // cases for before + 1.
    ASSERT_TRUE(watcher_->WaitDownloads(before + 1 + static_cast<size_t>(c.hits > 0 ? c.hits - 1 : 0)));
    const std::string path = WideToUtf8(GetUserDataPath(L"tvrjorvo_st/Images/")) + c.folder + "/qrcode";
    EXPECT_EQ(data_->GetQrCodePath(), path);
    EXPECT_TRUE(ReadFile(path) == served);
    if (c.hits) {
      EXPECT_EQ(Hits(c.url), c.hits);
    }
  }
  // This is where "../up" would have led if it had been joined to Images/ unchanged.
  EXPECT_FALSE(FileExists(WideToUtf8(GetUserDataPath(L"tvrjorvo_st/")) + "up"));
}

TEST_F(LessonDataTest, QrCodeThatAlwaysFailsIsTriedFourTimes) {
  LogLines log("Classroom1v1Data.cpp");
  Make();
  ReplyOnce("/getUploadQRCode", R"({"statusCode":0,"data":{"url":")" + server_.base_url() + "/files/status/404\"}}");
  api_->GetUploadQRCode(880001);
  // One first attempt and three retries.
  ASSERT_TRUE(watcher_->WaitDownloads(4));
  StopClients();  // whatever was still queued has run now
  EXPECT_EQ(Hits("/files/status/404"), 4);
  // A fifth attempt would show in this count or in the hits, now that the clients have stopped.
  EXPECT_EQ(watcher_->Downloads(), 4u);
  // The path is set by a successful download only, so it stays empty here.
  EXPECT_EQ(data_->GetQrCodePath(), "");
  EXPECT_EQ(log.Starting("qr code download failed! code :404 msg: ").size(), 4u);
}

// Nothing in the classroom starts these downloads yet; their answers are
// handled all the same.
TEST_F(LessonDataTest, StudentPictureDownloads) {
  LogLines log("Classroom1v1Data.cpp");
  Make();
  const std::string path = root_.path() + "/student.png";
  // The first picture succeeds and the second fails with 500, both with the same target path.
  for (const std::string& url : {server_.base_url() + "/www/avatar.png", server_.base_url() + "/files/status/500"}) {
    auto* request = new httpclientDll::Request;
    request->SetName("download_student_images");
    request->SetTag("download_student_images");
    request->SetMethod("GET");
    request->SetUrl(url);
    request->SetDownloadPath(path);
    size_t before = watcher_->Downloads();
    DownloadClient->PostRequest(request);
    ASSERT_TRUE(watcher_->WaitDownloads(before + 1));
  }
  // The success passes on the download path; the failure adds no event, only its log line.
  EXPECT_EQ(events_.Take(), std::vector<std::string>{"GetStudentImages " + path});
  EXPECT_EQ(log.Starting("student images download failed! code :500").size(), 1u);
  // Unlike the QR code, a failed student picture is not tried again.
  EXPECT_EQ(Hits("/files/status/500"), 1);
}

}  // namespace
