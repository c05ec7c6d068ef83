// The canvas record uploader with a client attached (the program attaches
// none), against the stand-in's trajectory endpoints over real HTTP.
#include "canvas_master.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "SessionRecords.h"
#include "common/httpclient/httpclientDll.h"
#include "common/json_writer.h"
#include "common/string_util.h"
#include "http-helper/HttpBusiness.h"
#include "http-helper/tests/download_test_support.h"
#include "record_db_test_support.h"
#include "testing/devserver_fixture.h"
#include "testing/temp_data_root.h"

namespace {

using download_test::Exists;
using download_test::LogLines;

// Polls with a bounded deadline: the uploader reports to no one.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  // A steady clock, so a change of the system time cannot shorten or stretch the wait. The
  // condition is tested before the deadline, so one that already holds returns without sleeping.
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Base64(const std::string& bytes) {
  char* text = nullptr;
  // The encoder allocates the text and the caller has to release it with free. The string is built
  // from the returned length, not from a terminator.
  int length = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &text);
  std::string out(text, length);
  std::free(text);
  return out;
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

class CanvasMasterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    server_->Post("/_test/trajectory/clear", "");
    // The store is opened first because peer_ then opens the same database and uses its tables
    // without creating them.
    ASSERT_TRUE(store_.Open(record_db_test::ClassInfoFolder()));
    peer_.open(record_db_test::StorePath("canvas").c_str());
    // The name of the picture endpoint: pictures arrive at the server under
    // /trajectory/uploadPicture.
    g_course_info.upload_url = "uploadPicture";
    // Comes back in the requests as the cookie tavrin_session=sess-1.
    SetSessionValue("sess-1");
  }
  // Runs the shutdown before the members are destroyed; a second call after a test's own Detach
  // does nothing.
  void TearDown() override { Detach(); }

  std::string BaseUrl() const { return server_->base_url() + "/trajectory"; }

  // A new uploader with its own client; the previous one is shut down first.
  CanvasMaster& Make() {
    Detach();
    // The old uploader must be gone before the new one is built. Assigning the new one directly
    // would construct it while the old one still existed.
    master_.reset();
    master_ = std::make_unique<CanvasMaster>(BaseUrl());
    // The two point at each other: the client reports to the uploader, and the uploader sends
    // through the client. Hence the client must be destroyed before the uploader is.
    client_ = httpclientDll::Create(master_.get(), 3);
    master_->SetHttpClient(client_);
    return *master_;
  }
  // The shutdown order the uploader needs: detach, then drain the client.
  void Detach() {
    if (!client_) return;
    // With the client taken away first, the uploader cannot start a request on a client that is
    // being destroyed. After the last step no pass is running, so the tests can read the
    // uploader's records.
    master_->SetHttpClient(nullptr);
    httpclientDll::Destroy(client_);
    client_ = nullptr;
    master_->WaitForPass();
  }

  void Fail(const std::string& path, int count, int status, const std::string& body) {
    Json::Value script;
    script["path"] = "/trajectory" + path;
    script["count"] = count;
    script["status"] = status;
    script["body"] = body;
    server_->Post("/_test/trajectory/fail", WriteJsonCompact(script));
  }
  void CourseStatus(const std::string& course, int status) {
    Json::Value script;
    script["course_id"] = course;
    script["course_status"] = status;
    server_->Post("/_test/trajectory/course", WriteJsonCompact(script));
  }
  // What the stand-in received on one path (all paths for "").
  std::vector<Json::Value> Received(const std::string& path = "") {
    std::string body;
    server_->Get("/_test/trajectory/received", &body);
    std::vector<Json::Value> out;
    for (const Json::Value& entry : Parse(body)) {
      // The server records the full path, so the /trajectory prefix is added before comparing.
      if (path.empty() || entry["path"].asString() == "/trajectory" + path) out.push_back(entry);
    }
    return out;
  }

  int Count(const std::string& sql) {
    // The queries must name their result n. Without a row the answer is -1, which no expected
    // count can match.
    CppSQLite3Query query = peer_.execQuery(sql.c_str());
    return query.eof() ? -1 : query.getIntField("n");
  }
  int Rows(const char* table) { return Count(std::string("select count(*) as n from ") + table); }
  int ReleasedRows(const char* table) {
    // A status of 1 marks a released row, one that an upload pass may send.
    return Count(std::string("select count(*) as n from ") + table + " where status = 1");
  }
  void AddCanvas(const std::string& course, const std::string& page, const std::string& canvas,
                 const std::string& bitstream, int status = 0) {
    // With status 0 the row waits for the course check. Tests that call StartUploadPass directly
    // insert it with 1. The fixed 'dyc7' is sent as cw_id.
    CppSQLite3Statement stmt = peer_.compileStatement("insert into canvas_table values (?, 'dyc7', ?, ?, ?, ?)");
    stmt.bind(1, course);
    stmt.bind(2, page);
    stmt.bind(3, canvas);
    stmt.bind(4, bitstream);
    stmt.bind(5, status);
    stmt.execDML();
  }
  void AddAction(const std::string& course, int action, int times, int status = 0) {
    // The fixed values reappear in the sent data: 42 as cw_id, 3 as page_id, 90 as rot and the
    // address as picurl.
    CppSQLite3Statement stmt = peer_.compileStatement("insert into action_table values (?, 42, 3, ?, ?, 90, 'http://p/1.png', ?)");
    stmt.bind(1, course);
    stmt.bind(2, action);
    stmt.bind(3, times);
    stmt.bind(4, status);
    stmt.execDML();
  }
  void AddWidget(const std::string& course, const std::string& type, const std::string& widget, int status = 0) {
    CppSQLite3Statement stmt = peer_.compileStatement("insert into widget_table values (?, 'dyc7', ?, 's1', ?, ?, ?)");
    stmt.bind(1, course);
    stmt.bind(2, type);
    stmt.bind(3, widget);
    // The widget's content is JSON text already, {"w":"w1"} for w1, and is sent unchanged as
    // step_data.
    stmt.bind(4, "{\"w\":\"" + widget + "\"}");
    stmt.bind(5, status);
    stmt.execDML();
  }

  static testing_support::DevServer* server_;
  // Declared before the database members and so destroyed after them: the connections are closed
  // by the time the folder goes.
  testing_support::TempDataRoot root_;
  CanvasRecordDb store_;
  CppSQLite3DB peer_;
  // Released through Destroy in Detach, not by a destructor. It is null whenever no client is
  // attached, and Detach relies on that.
  httpclientDll::HttpClientDll* client_ = nullptr;
  std::unique_ptr<CanvasMaster> master_;
};

testing_support::DevServer* CanvasMasterTest::server_ = nullptr;

TEST(CanvasMasterIdleTest, WithoutClientNothingIsSentAndTheStoreIsNeverOpened) {
  testing_support::TempDataRoot root;
  {
    // The inner block ends the uploader's life before the folders are checked, so its destructor
    // is covered as well.
    CanvasMaster master("http://127.0.0.1:9");
    int id = master.AddCourseCheck("c1");
    EXPECT_FALSE(master.RequestCourseStatus(id));
    EXPECT_FALSE(master.StartUploadPass());
  }
  EXPECT_FALSE(Exists(root.path() + "/tvrjorvo_st/classinfo/canvas"));
  EXPECT_FALSE(Exists(root.path() + "/tvrjorvo_st/classinfo"));
}

// One course end to end: release, pass, uploads, deletions, notices.
TEST_F(CanvasMasterTest, ReleasedCourseIsUploadedAndReportedComplete) {
  const std::string png = "\x89PNG\r\n\x1a\n" + download_test::Pattern(3000);
  // The store holds pictures as Base64 text; the uploader has to decode it before sending.
  AddCanvas("c1", "page-1", "cv-1", Base64(png));
  AddAction("c1", 4, 1000);
  AddAction("c1", 12, 2000);  // a code without a name
  AddWidget("c1", "text", "w1");
  AddWidget("c1", "image", "w2");
  AddAction("other", 1, 5);  // never released

  CanvasMaster& master = Make();
  // Only the check is requested here. The answer releases the course's rows and starts the pass
  // without a further call.
  master.RequestCourseStatus(master.AddCourseCheck("c1"));
  // Notices stay in general_table until the server accepts them, so an empty table means that none
  // is still due.
  ASSERT_TRUE(Eventually([&] { return Received("/updateTrajectoryData").size() >= 4 && Rows("general_table") == 0; }));
  // Rows go only after the reply to their upload has been handled, which can be later than the
  // server's record of the request.
  ASSERT_TRUE(Eventually([&] { return Rows("canvas_table") == 0 && Rows("widget_table") == 0; }));
  EXPECT_EQ(Rows("action_table"), 1);  // the other course's
  EXPECT_EQ(ReleasedRows("action_table"), 0);

  std::vector<Json::Value> status = Received("/getCourseInfo");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0]["body"].asString(), "{\"course_id\":\"c1\"}\n");
  EXPECT_EQ(status[0]["cookie"].asString(), "tavrin_session=sess-1");

  std::vector<Json::Value> pictures = Received("/uploadPicture");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]["filename"].asString(), "page-1_cv-1.png");
  // The decoded size counts here, 3008 bytes, not the 4012 characters stored in the table.
  EXPECT_EQ(pictures[0]["size"].asUInt64(), png.size());
  // The written picture is gone once its data is accepted.
  EXPECT_FALSE(Exists(root_.path() + "/tvrjorvo_st/training/c1/page-1_cv-1.png"));

  // The uploads may arrive in any order, so they are compared as a multiset; unlike a set, it
  // would still show an item that was sent twice.
  std::multiset<std::string> data;
  for (const Json::Value& entry : Received("/setTrajectoryData")) data.insert(entry["body"].asString());
  // The address comes from the server's reply to the picture, so the canvas data can be sent only
  // after the picture has been accepted.
  const std::string picurl = "http://127.0.0.1/pictures/" + pictures[0]["md5"].asString() + ".png";
  // step_data is JSON inside a JSON string, hence the double escapes. Code 4 becomes
  // HANDLE_CHANGE_PAGE, while code 12 has no name and gives an empty order. Canvases are type 1,
  // actions type 2 and both kinds of widget type 4.
  EXPECT_EQ(data, (std::multiset<std::string>{
                      "{\"course_id\":\"c1\",\"cw_id\":\"42\",\"step_data\":\"{\\\"course_id\\\":\\\"c1\\\","
                      "\\\"order\\\":\\\"HANDLE_CHANGE_PAGE\\\",\\\"page_id\\\":3,\\\"picurl\\\":\\\"http://p/1.png\\\","
                      "\\\"rot\\\":90,\\\"ts\\\":1000}\",\"type\":\"2\"}\n",
                      "{\"course_id\":\"c1\",\"cw_id\":\"42\",\"step_data\":\"{\\\"course_id\\\":\\\"c1\\\","
                      "\\\"order\\\":\\\"\\\",\\\"page_id\\\":3,\\\"picurl\\\":\\\"http://p/1.png\\\","
                      "\\\"rot\\\":90,\\\"ts\\\":2000}\",\"type\":\"2\"}\n",
                      "{\"course_id\":\"c1\",\"cw_id\":\"dyc7\",\"step_data\":\"{\\\"canvasKey\\\":\\\"cv-1\\\","
                      "\\\"picurl\\\":\\\"" + picurl + "\\\",\\\"uuid\\\":\\\"page-1\\\"}\",\"type\":\"1\"}\n",
                      "{\"course_id\":\"c1\",\"cw_id\":\"dyc7\",\"step_data\":\"{\\\"w\\\":\\\"w1\\\"}\",\"type\":\"4\"}\n",
                      "{\"course_id\":\"c1\",\"cw_id\":\"dyc7\",\"step_data\":\"{\\\"w\\\":\\\"w2\\\"}\",\"type\":\"4\"}\n",
                  }));

  std::vector<std::string> notices;
  for (const Json::Value& entry : Received("/updateTrajectoryData")) notices.push_back(entry["body"].asString());
  // Pending notices come first, in this order; the completions in either.
  // Every accepted widget checks the course again, so the page completion
  // can come twice.
  ASSERT_GE(notices.size(), 4u);
  EXPECT_EQ(notices[0], "{\"course_id\":\"c1\",\"status\":\"0\",\"type\":\"2\"}\n");
  EXPECT_EQ(notices[1], "{\"course_id\":\"c1\",\"status\":\"0\",\"type\":\"1\"}\n");
  // Status 100 reports completion, status 0 above that uploads are pending. The set folds a
  // repeated completion into one.
  EXPECT_EQ(std::set<std::string>(notices.begin() + 2, notices.end()),
            (std::set<std::string>{"{\"course_id\":\"c1\",\"status\":\"100\",\"type\":\"1\"}\n",
                                        "{\"course_id\":\"c1\",\"status\":\"100\",\"type\":\"2\"}\n"}));
  EXPECT_EQ(master.course_checks()[0].state, 2);
}

TEST_F(CanvasMasterTest, CourseInStatus10StaysUnreleasedButCountsAsAnswered) {
  AddAction("c10", 1, 1);
  CourseStatus("c10", 10);
  CanvasMaster& master = Make();
  master.RequestCourseStatus(master.AddCourseCheck("c10"));
  ASSERT_TRUE(Eventually([&] { return master.course_checks()[0].state == 2; }));
  Detach();  // the pass has ended too
  EXPECT_EQ(ReleasedRows("action_table"), 0);
  EXPECT_TRUE(master.action_records().empty());
  EXPECT_TRUE(Received("/setTrajectoryData").empty());
}

// Four resends, then the item is pending again with a fresh count and goes
// out in the next pass.
TEST_F(CanvasMasterTest, FifthFailureResetsTheItemForTheNextPass) {
  // The log is captured before the pass starts, as it is the only sign that the fifth failure has
  // been handled.
  LogLines log("canvas_master.cpp");
  // Inserted as released, so the pass takes it without a course check.
  AddAction("c5", 1, 77, 1);
  Fail("/setTrajectoryData", 5, 500, "");
  CanvasMaster& master = Make();
  ASSERT_TRUE(master.StartUploadPass());
  ASSERT_TRUE(Eventually([&] { return log.Has(google::GLOG_WARNING, "upload time 10"); }));
  EXPECT_TRUE(log.Has(google::GLOG_WARNING, "UpActionInfo0reset status"));
  // One first attempt and four resends.
  EXPECT_EQ(Received("/setTrajectoryData").size(), 5u);
  // State 0 with a count of 0 lets the next pass treat the item as new; the row is still in the
  // store.
  EXPECT_EQ(master.action_records()[0].state, 0);
  EXPECT_EQ(master.failure_count("UpActionInfo", 0), 0);
  EXPECT_EQ(Rows("action_table"), 1);

  ASSERT_TRUE(master.StartUploadPass());
  ASSERT_TRUE(Eventually([&] { return Rows("action_table") == 0; }));
  // The failures are used up, so the second pass needs a single request: 5 + 1.
  EXPECT_EQ(Received("/setTrajectoryData").size(), 6u);
}

TEST_F(CanvasMasterTest, RejectedRepliesAreFailures) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  // Each fails once, then the item goes through.
  const std::vector<Case> cases = {
      {"/uploadPicture", 200, "{\"statusCode\":0,\"data\":{\"url\":\"\"}}"},
      {"/uploadPicture", 200, "{\"statusCode\":null,\"data\":{\"url\":\"http://x\"}}"},
      {"/uploadPicture", 200, "not json"},
      {"/uploadPicture", 503, "{\"statusCode\":0,\"data\":{\"url\":\"http://x\"}}"},
      {"/setTrajectoryData", 200, "{\"statusCode\":1,\"data\":{}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    // Clears the previous case's requests, so the counts at the end belong to this case alone.
    server_->Post("/_test/trajectory/clear", "");
    AddCanvas("cr", "p", "c", Base64("png-bytes"), 1);
    Fail(c.path, 1, c.status, c.body);
    // A new uploader starts with no failures, so the expected count is 1 in every case.
    CanvasMaster& master = Make();
    ASSERT_TRUE(master.StartUploadPass());
    ASSERT_TRUE(Eventually([&] { return Rows("canvas_table") == 0; }));
    Detach();
    // Picture and data are separate steps with separate failure counts, each kept under its own
    // name.
    const char* name = c.path == "/uploadPicture" ? "UpCanvasPic" : "UpCanvasInfo";
    EXPECT_EQ(master.failure_count(name, 0), 1);
    // A rejected picture is sent a second time. When only the data is rejected, the picture stays
    // accepted and is not sent again.
    EXPECT_EQ(Received("/uploadPicture").size(), c.path == "/uploadPicture" ? 2u : 1u);
  }
}

TEST_F(CanvasMasterTest, PicturesUpToTenMebibytesOfTextAreUploaded) {
  // 7864320 bytes divide evenly by three, so the text has no padding and is exactly 10485760
  // characters long.
  std::string exact = Base64(std::string(10485760 / 4 * 3, 'x'));
  ASSERT_EQ(exact.size(), 10485760u);
  AddCanvas("big", "p1", "fits", exact, 1);
  // One character over the limit.
  AddCanvas("big", "p2", "toolong", exact + "A", 1);
  CanvasMaster& master = Make();
  ASSERT_TRUE(master.StartUploadPass());
  ASSERT_TRUE(Eventually([&] { return Rows("canvas_table") == 1; }));
  Detach();
  std::vector<Json::Value> pictures = Received("/uploadPicture");
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]["filename"].asString(), "p1_fits.png");
  EXPECT_EQ(master.canvas_records()[1].state, 0);  // skipped, still pending
}

// Stored ids name the picture's folder and file only when they are plain.
TEST_F(CanvasMasterTest, IdsThatAreNotPlainNamesNeverBecomePaths) {
  // Each of the three rows spoils a different id: the course, the page and the canvas.
  AddCanvas("..", "p", "c", Base64("png"), 1);
  AddCanvas("c1", "../../escape", "c", Base64("png"), 1);
  AddCanvas("c1", "p", "a/b", Base64("png"), 1);
  CanvasMaster& master = Make();
  ASSERT_TRUE(master.StartUploadPass());
  // Waits before detaching: taking the client away early could end the pass by itself, and then an
  // empty list of uploads would prove nothing.
  master.WaitForPass();
  Detach();
  EXPECT_TRUE(Received("/uploadPicture").empty());
  EXPECT_EQ(Rows("canvas_table"), 3);
  for (const CanvasRecord& record : master.canvas_records()) EXPECT_EQ(record.state, 0);
  // From training/c1 the page id ../../escape would lead to this place, two folders up.
  EXPECT_FALSE(Exists(root_.path() + "/tvrjorvo_st/escape_c.png"));
}

// A notice the server did not take stays in the store and goes out again in
// the next run's first pass.
TEST_F(CanvasMasterTest, ProgressNoticeSurvivesARestartUntilAccepted) {
  AddAction("cn", 1, 9, 1);
  Fail("/setTrajectoryData", 5, 500, "");
  // Both paths fail five times, so this run uses up every attempt and neither the notice nor the
  // action is accepted.
  Fail("/updateTrajectoryData", 5, 500, "");
  const std::string notice = "{\"course_id\":\"cn\",\"status\":\"0\",\"type\":\"2\"}\n";
  {
    CanvasMaster& master = Make();
    ASSERT_TRUE(master.StartUploadPass());
    ASSERT_TRUE(Eventually([&] {
      return Received("/updateTrajectoryData").size() == 5u && Received("/setTrajectoryData").size() == 5u;
    }));
    // Ends the first run with the notice still undelivered, as a program exit would.
    Detach();
  }
  ASSERT_EQ(Rows("general_table"), 1);
  CppSQLite3Statement stored = peer_.compileStatement("select url from general_table where text = ?");
  // The stored text is the exact request body, including the newline at its end.
  stored.bind(1, notice);
  CppSQLite3Query row = stored.execQuery();
  ASSERT_FALSE(row.eof());
  EXPECT_EQ(row.getStringField("url"), BaseUrl() + "/updateTrajectoryData");
  row.finalize();  // an open read would hold the uploader's deletes back

  server_->Post("/_test/trajectory/clear", "");
  // A new uploader on the same store stands for the restart; whatever it knows of the old notice
  // comes from the database.
  CanvasMaster& next = Make();
  ASSERT_TRUE(next.StartUploadPass());
  ASSERT_TRUE(Eventually([&] { return Rows("general_table") == 0 && Rows("action_table") == 0; }));
  Detach();
  std::vector<Json::Value> sent = Received("/updateTrajectoryData");
  ASSERT_FALSE(sent.empty());
  // The old notice goes out ahead of any completion notice for the same course.
  EXPECT_EQ(sent[0]["body"].asString(), notice);
}

}  // namespace
