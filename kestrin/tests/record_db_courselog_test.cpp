// The course-log store, and the class-info store with the main window's
// answer cycle against the stand-in: a test window takes the 2066 messages
// and hands them to the cycle, as the main window does.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "CourseLogAnswerCycle.h"
#include "http-helper/HttpBusiness.h"
#include "http_test_support.h"
#include "record_db.h"
#include "record_db_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using record_db_test::StoreLog;

// The lines the answer cycle logs, with their severity.
class CycleLog : public google::LogSink {
 public:
  CycleLog() { google::AddLogSink(this); }
  ~CycleLog() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char* base_filename, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    // The filter goes by source file name, so lines logged from another file never reach the list.
    if (std::string(base_filename) != "CourseLogAnswerCycle.cpp") return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Severities other than GLOG_ERROR are marked "I ". The message follows unchanged, so a text
    // that itself begins with a space shows two: " reportLog success!" becomes "I  reportLog
    // success!".
    lines_.push_back((severity == google::GLOG_ERROR ? "E " : "I ") + std::string(message, length));
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Gives one string per row in the order FetchAll returns them, for example "C7/1/555" for class
// C7, type 1, time 555. A single comparison then checks content, order and duplicates together.
std::vector<std::string> Rows(CourseLogDb& db) {
  std::vector<CourseLogRecord> records;
  db.FetchAll(records);
  std::vector<std::string> rows;
  for (const auto& r : records) rows.push_back(r.class_id + "/" + std::to_string(r.type) + "/" + std::to_string(r.course_time));
  return rows;
}

TEST(CourseLogDbTest, RowsAreTheThreeValuesTogether) {
  testing_support::TempDataRoot root;
  CourseLogDb db;
  ASSERT_TRUE(db.Open(record_db_test::ClassInfoFolder()));
  {
    // The second connection lives only in this block, so it is closed before the store starts
    // writing.
    CppSQLite3DB check;
    check.open(record_db_test::StorePath("courselog").c_str());
    std::vector<record_db_test::Column> expected = {
        {"class_id", "varchar(512)", true}, {"type", "INTEGER", true}, {"course_time", "INTEGER", true}};
    EXPECT_EQ(record_db_test::ColumnsOf(check, "courselog_table"), expected);
  }

  // A quote would end a literal if the id were pasted into the SQL, a percent sign would act as a
  // wildcard or format mark, and the last three bytes are one UTF-8 character. The id has to come
  // back byte for byte.
  const std::string odd = "C'1%\xe4\xb8\xad";
  ASSERT_TRUE(db.Insert({odd, 1, 100}));
  ASSERT_TRUE(db.Insert({"C2", 1, 100}));
  ASSERT_TRUE(db.Insert({odd, 1, 100}));
  ASSERT_TRUE(db.Insert({odd, 1, -7}));
  // The repeated insert gives a second row, so the table itself does not refuse duplicates. The
  // negative time is kept as it is.
  EXPECT_EQ(Rows(db), (std::vector<std::string>{odd + "/1/100", "C2/1/100", odd + "/1/100", odd + "/1/-7"}));

  // Each false entry misses a stored row by one value only: the type, the time or the class. A
  // lookup that ignored the type, for instance, would wrongly find 2/100 through the stored 1/100.
  struct Lookup {
    std::string class_id;
    int type, course_time;
    bool exists;
  } lookups[] = {{odd, 1, 100, true}, {odd, 2, 100, false}, {odd, 1, 101, false}, {"C3", 1, 100, false}};
  for (const auto& l : lookups) EXPECT_EQ(db.Exists(l.class_id, l.type, l.course_time), l.exists) << l.class_id;

  // One delete takes both identical rows and nothing else.
  StoreLog log;
  EXPECT_TRUE(db.Delete(odd, 1, 100));
  EXPECT_EQ(Rows(db), (std::vector<std::string>{"C2/1/100", odd + "/1/-7"}));
  EXPECT_TRUE(log.lines().empty());
  // With both rows gone the statement matches nothing, which counts as failure: false is returned
  // and one warning is logged. The warning shows the placeholders, not the values looked for.
  EXPECT_FALSE(db.Delete(odd, 1, 100));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0],
            "WARNING: Delete_record failed. execute 'delete from courselog_table where class_id = ? and type = ? and "
            "course_time = ?' return 0");

  // The list starts with five entries and ends with two, so FetchAll replaces what the caller's
  // vector held and does not append.
  std::vector<CourseLogRecord> records(5);
  EXPECT_EQ(db.FetchAll(records), 2);
  EXPECT_EQ(records.size(), 2u);
}

TEST(CourseLogDbTest, AFileThatIsNotADatabaseIsReplaced) {
  testing_support::TempDataRoot root;
  // A page full of 'x' has no SQLite header, which gives error 26 (SQLITE_NOTADB) when the file is
  // first used.
  record_db_test::WriteFile(record_db_test::StorePath("courselog"), std::string(4096, 'x'));
  StoreLog log;
  CourseLogDb db;
  EXPECT_TRUE(db.Open(record_db_test::ClassInfoFolder()));
  std::vector<std::string> lines = log.lines();
  // The lines are indexed from both ends below, so there must be enough of them. Only the first
  // and the last two are fixed; others may stand between.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].compare(0, 33, "ERROR: Init db failed. errcode:26"), 0) << lines[0];
  EXPECT_EQ(lines[lines.size() - 2], "DB failed Create one");
  EXPECT_EQ(lines.back(), "DB Create succeed!!");
  EXPECT_TRUE(Rows(db).empty());
  EXPECT_TRUE(db.Insert({"C1", 0, 1}));
}

TEST(CourseLogDbTest, AnUnopenedStoreFailsWithoutThrowing) {
  StoreLog log;
  CourseLogDb db;
  // Code 1000 is the SQLite wrapper's own error for use without an open database. The store turns
  // it into a false result and a log line.
  EXPECT_FALSE(db.Insert({"C1", 0, 1}));
  EXPECT_FALSE(db.Exists("C1", 0, 1));
  EXPECT_FALSE(db.Delete("C1", 0, 1));
  // The list starts with one entry to show that a failed fetch still empties it.
  std::vector<CourseLogRecord> records(1);
  EXPECT_EQ(db.FetchAll(records), 0);
  EXPECT_TRUE(records.empty());
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0].find("ERROR: Insert_new_record sql failed with errcode: 1000"), 0u) << log.lines()[0];
}

// A window on its own UI thread that runs the answer cycle for every
// course-log answer and counts them.
class MainWindowStandIn {
 public:
  explicit MainWindowStandIn(ClassInfoStore& store) : cycle_(store) {
    // The window is made on the UI thread because Windows delivers a window's messages to the
    // thread that created it. The answers, and so the cycle, then run there too. The pointer to
    // this object is set only after creation, which works because Proc passes creation messages on
    // before it reads the pointer.
    ui_.Run([this] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &MainWindowStandIn::Proc;
      wc.lpszClassName = L"courselog_test_main";
      RegisterClassExW(&wc);
      hwnd_ = CreateWindowExW(0, L"courselog_test_main", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    });
  }
  ~MainWindowStandIn() {
    // A window can only be destroyed by the thread that created it. This runs while all members
    // still exist, so Proc cannot be entered with a half-destroyed object afterwards.
    ui_.Run([this] { DestroyWindow(hwnd_); });
  }

  // The main window's initialisation.
  void Start() {
    ui_.Run([this] { cycle_.Start(hwnd_); });
  }
  void Run(const std::function<void()>& task) { ui_.Run(task); }

  // Waits (bounded) for `count` answers in all; false when they did not come.
  bool WaitForAnswers(size_t count) {
    // The count covers the whole life of the window and is never reset, so a test that has waited
    // for 4 waits for 5 to see one more. Answers that came before the call count as well.
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return answers_.size() >= count; });
  }
  std::vector<int> attempts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_HTTP_RESPONSE) return DefWindowProcW(hwnd, message, wparam, lparam);
    auto* self = reinterpret_cast<MainWindowStandIn*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The message carries ownership of the result. It is taken before the flag is checked, so that
    // answers of other kinds are freed too.
    std::unique_ptr<HttpRequestResult> result(reinterpret_cast<HttpRequestResult*>(lparam));
    if (wparam != RSP_FLAG_REPORT_LOG) return 0;
    // Read before the cycle runs, since the number wanted is that of the sending just answered,
    // and the report may have changed or gone after OnAnswer.
    int attempts = reinterpret_cast<CourseLogReport*>(result->user_value)->attempts;
    self->cycle_.OnAnswer(*result);
    {
      // The answer is counted only after the cycle has dealt with it. When WaitForAnswers returns,
      // the log lines and store changes of the counted answers are therefore complete; counting
      // earlier would make the tests race with the cycle.
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->answers_.push_back(attempts);
    }
    self->cv_.notify_all();
    return 0;
  }

  // Declared first and so destroyed last, after the cycle and the answer list.
  testing_support::UiThread ui_;
  CourseLogAnswerCycle cycle_;
  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> answers_;
};

class AnswerCycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // The server is shared by the whole suite, so it is cleared before each test; requests left by
    // an earlier test would otherwise show up in ReportBodies.
    server().Post("/_test/business/clear", "");
    SetHttpBaseUrl(server().base_url());
    SetSessionValue("sess-courselog");
    store_ = std::make_unique<ClassInfoStore>(record_db_test::ClassInfoFolder());
    window_ = std::make_unique<MainWindowStandIn>(*store_);
  }
  void TearDown() override {
    // The window's cycle holds a reference to the store, so the window has to go first.
    window_.reset();
    store_.reset();
  }
  static testing_support::DevServer& server() { return *server_; }

  std::vector<std::string> StoredRows() {
    std::vector<std::string> rows;
    // The store is read on the UI thread, where the cycle also uses it, so the two never touch it
    // at the same time. Run returns only when the task is done, which is why a local can be filled
    // by reference.
    window_->Run([&] { rows = Rows(store_->course_log); });
    return rows;
  }
  std::vector<std::string> ReportBodies() {
    std::vector<std::string> bodies;
    for (const auto& request : http_test::ReceivedRequests(server()))
      if (request["path"].asString() == "/reportLog") bodies.push_back(request["body"].asString());
    return bodies;
  }
  // An event of the classroom, once the main window has started.
  void Report(int type, int course_time, const std::string& class_id) {
    bool started = false;
    window_->Run([&] { started = store_->ReportCourseLog(type, course_time, 0, class_id); });
    EXPECT_TRUE(started);
  }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  std::unique_ptr<ClassInfoStore> store_;
  std::unique_ptr<MainWindowStandIn> window_;
};

testing_support::DevServer* AnswerCycleTest::server_ = nullptr;

TEST_F(AnswerCycleTest, AnEmptyStoreSendsNothingAtStart) {
  window_->Start();
  EXPECT_TRUE(ReportBodies().empty());
  EXPECT_TRUE(window_->attempts().empty());
}

TEST_F(AnswerCycleTest, AnAcceptedEventLeavesTheStoreAsItWas) {
  window_->Start();
  StoreLog log;
  CycleLog cycle_log;
  Report(60, 1234, "C1");
  ASSERT_TRUE(window_->WaitForAnswers(1));
  EXPECT_EQ(cycle_log.lines(), (std::vector<std::string>{"I  reportLog success!",
                                                          "I reportLog success ! type : 60 course time: 1234"}));
  EXPECT_EQ(window_->attempts(), std::vector<int>{0});
  EXPECT_TRUE(StoredRows().empty());
  // The type goes out as "code"; the time 1234 appears in the log but not in the body.
  EXPECT_EQ(ReportBodies(), std::vector<std::string>{
                                "{\"code\":60,\"course_id\":\"C1\",\"device_type\":1,\"info\":\"老师短信提醒学生\"}\n"});
  EXPECT_TRUE(log.lines().empty());  // nothing stored, so no delete ran
}

TEST_F(AnswerCycleTest, FourFailedSendingsStoreTheEventAndTheNextStartSendsItAgain) {
  // A refusal is an answer that can be read, logged as information. The other three give no
  // readable answer, and all end in the same parse error.
  struct Case {
    const char* name;
    std::string mode;  // "" for no service at all
    std::string reason;  // the first line of each failed answer
  } cases[] = {{"refused", "refuse", "I  reportLog accept fail:服务繁忙"},
               {"not json", "not_json", "E  reportLog parse error:接口返回异常内容"},
               {"http 500", "error500", "E  reportLog parse error:接口返回异常内容"},
               {"no service", "", "E  reportLog parse error:接口返回异常内容"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store and window over the same file for each case.
    TearDown();
    // SetUp also restores the base URL and clears the server, undoing the previous case. root_ is
    // not rebuilt, so the store opens the same file, which the previous case left without rows.
    SetUp();
    if (c.mode.empty()) {
      SetHttpBaseUrl("http://127.0.0.1:" + std::to_string(http_test::ClosedPort()));
    } else {
      // Four failures match the four sendings of one event, so the fifth, after the next start, is
      // accepted.
      ASSERT_EQ(server().Post("/_test/business/fail?path=/reportLog&count=4&mode=" + c.mode, ""), 200);
    }
    window_->Start();
    auto cycle_log = std::make_unique<CycleLog>();
    Report(1, 555, "C7");
    ASSERT_TRUE(window_->WaitForAnswers(4));
    EXPECT_EQ(window_->attempts(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(StoredRows(), std::vector<std::string>{"C7/1/555"});
    std::vector<std::string> expected;
    // Each attempt logs three lines, twelve in all. Attempts 0, 1 and 2 end with a retry; attempt
    // 3 ends with saving the event.
    for (int attempt = 0; attempt < 4; ++attempt) {
      expected.push_back(c.reason);
      expected.push_back("I reportLog failed ! type : 1 course time: 555 retry times: " + std::to_string(attempt));
      expected.push_back(attempt < 3 ? "I reportLog failed retry!" : "I reportLog failed save to db");
    }
    EXPECT_EQ(cycle_log->lines(), expected);
    cycle_log.reset();

    // The next start of the main window, the service answering again.
    SetHttpBaseUrl(server().base_url());
    window_->Start();
    ASSERT_TRUE(window_->WaitForAnswers(5));
    // The event read back from the store starts over at attempt 0 and does not go on from 3.
    EXPECT_EQ(window_->attempts().back(), 0);
    EXPECT_TRUE(StoredRows().empty());
  }
}

TEST_F(AnswerCycleTest, AStoredEventThatFailsAgainIsStillStoredOnce) {
  window_->Run([&] { store_->AddCourseLog(2, 9, "C8"); });
  ASSERT_EQ(server().Post("/_test/business/fail?path=/reportLog&mode=refuse", ""), 200);
  window_->Start();
  ASSERT_TRUE(window_->WaitForAnswers(4));
  // The row stays in the table while its event is being sent, and the fourth failure saves the
  // event again. One row at the end shows that this save does not add a second copy.
  EXPECT_EQ(StoredRows(), std::vector<std::string>{"C8/2/9"});
  EXPECT_EQ(ReportBodies().size(), 4u);
}

TEST_F(AnswerCycleTest, OneAcceptedAnswerRemovesEveryIdenticalRow) {
  window_->Run([&] {
    // Inserted straight into the table, because the reporting path does not store the same event
    // twice.
    store_->course_log.Insert({"C9", 4, 77});
    store_->course_log.Insert({"C9", 4, 77});
    store_->course_log.Insert({"C9", 4, 78});
  });
  window_->Start();
  // Start sends once for each row, so three answers come although the first one accepted for time
  // 77 already removes both of those rows. The other answer for 77 finds nothing left to remove.
  ASSERT_TRUE(window_->WaitForAnswers(3));
  EXPECT_TRUE(StoredRows().empty());
  // The time value is never sent: the three sendings look alike.
  std::vector<std::string> bodies = ReportBodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], bodies[1]);
  EXPECT_EQ(bodies[0], bodies[2]);
  EXPECT_NE(bodies[0].find("\"course_id\":\"C9\""), std::string::npos);
}

TEST_F(AnswerCycleTest, ARemovalOfWhatIsNotStoredDoesNothing) {
  window_->Run([&] { store_->course_log.Insert({"C1", 1, 1}); });
  StoreLog log;
  // The arguments are type, time, class: time 2 matches no row. A delete that matched nothing
  // would log a warning, so the empty log shows that none was run.
  window_->Run([&] { store_->RemoveCourseLog(1, 2, "C1"); });
  EXPECT_EQ(StoredRows(), std::vector<std::string>{"C1/1/1"});
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AnswerCycleTest, AReportThatCannotStartIsKeptForTheNextStart) {
  bool started = true;
  // No answering window yet: no answer could come, so nothing is sent.
  window_->Run([&] { started = store_->ReportCourseLog(5, 42, 0, "C5"); });
  EXPECT_FALSE(started);
  EXPECT_TRUE(ReportBodies().empty());
  EXPECT_EQ(StoredRows(), std::vector<std::string>{"C5/5/42"});
  // The same event reported again, still without a window, does not add a second row.
  window_->Run([&] { started = store_->ReportCourseLog(5, 42, 0, "C5"); });
  EXPECT_EQ(StoredRows(), std::vector<std::string>{"C5/5/42"});

  window_->Start();
  ASSERT_TRUE(window_->WaitForAnswers(1));
  EXPECT_TRUE(StoredRows().empty());
}

}  // namespace
