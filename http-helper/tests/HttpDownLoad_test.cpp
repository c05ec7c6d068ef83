// Queued downloads against the stand-in's files over real HTTP.
#include "http-helper/HttpDownLoad.h"

#include <thread>

#include "http-helper/tests/download_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using namespace download_test;

// The thread is stored so that a test can tell a callback made inside AddTask from one made by a
// worker. Finished events carry code 0 and an empty message.
struct Event {
  enum Kind { kFailed, kFinished } kind;
  int code = 0;
  std::string message;
  int task_id = 0;
  std::string url;
  std::string local_path;
  std::thread::id thread;
};

// Callbacks come from worker threads and, for some outcomes, from the thread that calls AddTask,
// while the test reads at the same time. One mutex therefore guards the event list and both maps,
// and each change wakes the waiting test.
class Recorder : public HttpDownloadNotify {
 public:
  void OnDownloadProgress(int total, int now, int task_id, std::string, std::string) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Progress is not kept as events; a later call for the same task overwrites the earlier
    // figures.
    last_total_[task_id] = total;
    last_now_[task_id] = now;
    cv_.notify_all();
  }
  void OnDownloadFailed(int code, const char* message, int task_id, std::string url, std::string local_path) override {
    Add({Event::kFailed, code, message, task_id, url, local_path, std::this_thread::get_id()});
  }
  void OnDownloadFinished(int task_id, std::string url, std::string local_path) override {
    Add({Event::kFinished, 0, "", task_id, url, local_path, std::this_thread::get_id()});
  }

  bool WaitForEvents(size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    // Satisfied by count or more events, so tests that need an exact number check the size
    // afterwards.
    return WaitUntil(mutex_, cv_, [&] { return events_.size() >= count; }, limit);
  }
  bool WaitForBytes(int task_id, int bytes) {
    // Reading a task that has not reported yet creates a zero entry, so it counts as 0 bytes and
    // the wait goes on.
    return WaitUntil(mutex_, cv_, [&] { return last_now_[task_id] >= bytes; });
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, which the test can walk through while workers may still
    // add to the original.
    return events_;
  }
  int last_total(int task_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_total_[task_id];
  }

 private:
  void Add(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::map<int, int> last_total_;
  std::map<int, int> last_now_;
};

// The downloaders are locals of the test bodies, so they are destroyed, with their workers joined,
// before the recorder and the temporary folder that the workers use.
class HttpDownLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  std::string Url(const std::string& path) const { return server_->base_url() + path; }
  std::string Path(const std::string& name) const { return root_.path() + "/" + name; }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  Recorder notify_;
};

testing_support::DevServer* HttpDownLoadTest::server_ = nullptr;

TEST_F(HttpDownLoadTest, RefusalsAreOnlyLoggedAndReturnFalse) {
  LogLines log("HttpDownLoad.cpp");
  HttpDownLoad downloader;
  downloader.Start(1);
  // An empty URL or local path is refused by the return value and a log line alone. The recorder
  // gets no event, so a caller must check the result here.
  EXPECT_FALSE(downloader.AddTask(&notify_, 1, true, "", Path("a")));
  EXPECT_FALSE(downloader.AddTask(&notify_, 2, true, Url("/files/size/10"), ""));
  EXPECT_TRUE(log.Has(google::GLOG_INFO, "url or local path error"));

  downloader.StopAll();
  // The arguments are valid this time; the refusal comes from the earlier StopAll, after which the
  // downloader takes no more tasks.
  EXPECT_FALSE(downloader.AddTask(&notify_, 3, true, Url("/files/size/10"), Path("b")));
  EXPECT_TRUE(log.Has(google::GLOG_ERROR, "RefuseAddTask"));
  EXPECT_TRUE(log.Has(google::GLOG_INFO, "refuse add task"));
  EXPECT_TRUE(notify_.events().empty());
  EXPECT_FALSE(Exists(Path("b")));
}

// One task per row, each on a fresh downloader with two workers.
TEST_F(HttpDownLoadTest, OutcomeFollowsTheStatus) {
  struct Case {
    std::string path;
    bool finished;
    std::string message;
    std::string content;  // checked for finished rows
  };
  // A plain reply, 204 and 304 count as finished; the last two have no body and leave an empty
  // file. 201 is a failure although it is a success status in HTTP. Five redirects are followed
  // and the sixth is one too many, which shows up as a libcurl error, not as a status.
  const std::vector<Case> cases = {
      {"/files/size/100000", true, "", Pattern(100000)},
      {"/files/size/0", true, "", ""},
      {"/files/size/10?status=204", true, "", ""},
      {"/files/size/10?status=304", true, "", ""},
      {"/files/size/10?status=201", false, "download failed error code: 201", ""},
      {"/files/status/404", false, "download failed error code: 404", ""},
      {"/files/status/500", false, "download failed error code: 500", ""},
      {"/files/redirect/5?to=/files/size/777", true, "", Pattern(777)},
      {"/files/redirect/6?to=/files/size/777", false, "libcurl error", ""},
      {"/files/redirect_to/ftp", false, "libcurl error", ""},
      {"/files/redirect_to/file", false, "libcurl error", ""},
  };
  // The id is also part of the file name, so the rows write to file100 up to file110 and cannot
  // see each other's files.
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Declared outside the inner block so that it outlives the downloader that calls it.
    Recorder notify;
    std::string path = Path("file" + std::to_string(id));
    {
      HttpDownLoad downloader;
      downloader.Start(2);
      ASSERT_TRUE(downloader.AddTask(&notify, id, true, Url(c.path), path));
      ASSERT_TRUE(notify.WaitForEvents(1));
      // Stopping before the events are read means that no worker can still add one, so the size
      // check below also rules out a second report for the same task.
      downloader.StopAll();
    }
    std::vector<Event> events = notify.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].task_id, id);
    EXPECT_EQ(events[0].url, Url(c.path));
    EXPECT_EQ(events[0].local_path, path);
    EXPECT_NE(events[0].thread, std::this_thread::get_id());
    if (c.finished) {
      EXPECT_EQ(events[0].kind, Event::kFinished);
      EXPECT_EQ(ReadAll(path), c.content);
    } else {
      EXPECT_EQ(events[0].kind, Event::kFailed);
      EXPECT_EQ(events[0].code, -1);
      EXPECT_EQ(events[0].message, c.message);
      // A failed transfer leaves nothing at the local path, not even a partial or empty file.
      EXPECT_FALSE(Exists(path));
    }
    ++id;
  }
}

TEST_F(HttpDownLoadTest, ProgressCarriesTheExpectedSize) {
  HttpDownLoad downloader;
  downloader.Start(1);
  ASSERT_TRUE(downloader.AddTask(&notify_, 7, true, Url("/files/size/300000"), Path("p")));
  ASSERT_TRUE(notify_.WaitForEvents(1));
  EXPECT_EQ(notify_.last_total(7), 300000);
  downloader.StopAll();
}

TEST_F(HttpDownLoadTest, PresentFileIsFinishedAtOnceUnlessOverwritten) {
  const std::string path = Path("present");
  const std::string url = Url("/files/size/64?present");
  WriteAll(path, "old");
  HttpDownLoad downloader;
  downloader.Start(1);

  // With overwrite false, an existing file is enough: the finished callback runs on the calling
  // thread before AddTask returns, and the content is not compared with the server's. A notify
  // object must be ready for that call.
  EXPECT_TRUE(downloader.AddTask(&notify_, 1, false, url, path));
  std::vector<Event> events = notify_.events();
  ASSERT_EQ(events.size(), 1u);  // before AddTask returned
  EXPECT_EQ(events[0].kind, Event::kFinished);
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
  EXPECT_EQ(ReadAll(path), "old");

  EXPECT_TRUE(downloader.AddTask(&notify_, 2, true, url, path));
  ASSERT_TRUE(notify_.WaitForEvents(2));
  EXPECT_EQ(notify_.events()[1].kind, Event::kFinished);
  EXPECT_EQ(ReadAll(path), Pattern(64));
  // Two tasks but one hit: the first never reached the server. The server's counts run through the
  // whole suite, and no other test requests this size.
  EXPECT_EQ(Hits(*server_, "/files/size/64"), 1);
  downloader.StopAll();
}

TEST_F(HttpDownLoadTest, FileThatCannotBeCreatedFailsAtOnceWithCode3) {
  LogLines log("HttpDownLoad.cpp");
  HttpDownLoad downloader;
  downloader.Start(1);
  const std::string path = Path("missing/folder/x.bin");
  // The parent folder does not exist. Though files are made only when a transfer starts, this is
  // found during AddTask, and the caller learns of it twice: by the failed callback on its own
  // thread and by the false result.
  EXPECT_FALSE(downloader.AddTask(&notify_, 9, true, Url("/files/size/10"), path));
  std::vector<Event> events = notify_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Event::kFailed);
  EXPECT_EQ(events[0].code, 3);
  EXPECT_EQ(events[0].message, "创建文件（" + path + "）失败，错误码：2。");
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(log.Has(google::GLOG_ERROR, "创建文件（"));
  downloader.StopAll();
}

// No worker takes anything, so the queue fills; files are only made when a
// transfer starts, so a full queue holds no open files.
TEST_F(HttpDownLoadTest, QueueHoldsAThousandTasksWithoutFiles) {
  LogLines log("HttpDownLoad.cpp");
  HttpDownLoad downloader;
  downloader.Start(0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(downloader.AddTask(&notify_, i, true, Url("/files/size/1"), Path("q" + std::to_string(i))));
  }
  EXPECT_FALSE(Exists(Path("q0")));
  // Ids 0 to 999 fill the queue, so this is the 1001st task. Unlike a bad argument, a full queue
  // is reported to the recorder, with code 1 and an empty message.
  EXPECT_FALSE(downloader.AddTask(&notify_, 1000, true, Url("/files/size/1"), Path("q1000")));
  std::vector<Event> events = notify_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 1);
  EXPECT_EQ(events[0].message, "");
  EXPECT_EQ(events[0].task_id, 1000);
  EXPECT_FALSE(Exists(Path("q1000")));
  EXPECT_TRUE(log.Has(google::GLOG_ERROR, "out of max task!!"));

  // Dropped without a word.
  downloader.StopAll();
  // Still only the event of the refused task: waiting tasks get neither a finished nor a failed
  // call, so a caller cannot count on one callback per accepted task.
  EXPECT_EQ(notify_.events().size(), 1u);
  EXPECT_EQ(Hits(*server_, "/files/size/1"), 0);
}

TEST_F(HttpDownLoadTest, StopAllAbortsTheRunningTaskAndDropsTheWaitingOnes) {
  const std::string running = Path("running");
  const std::string waiting = Path("waiting");
  HttpDownLoad downloader;
  downloader.Start(1);
  // 1000 chunks at 50 ms each take about 50 seconds, so the transfer is certain to be under way
  // when StopAll is called.
  ASSERT_TRUE(downloader.AddTask(&notify_, 1, true, Url("/files/slow/1000000?chunk=1000&delay_ms=50"), running));
  // The single worker is busy with the first task, which keeps this one in the queue.
  ASSERT_TRUE(downloader.AddTask(&notify_, 2, true, Url("/files/size/10?waiting"), waiting));
  // Without this wait, StopAll could find the first task still queued and drop it silently, and
  // the failed event expected below would not come.
  ASSERT_TRUE(notify_.WaitForBytes(1, 1));

  downloader.StopAll();
  std::vector<Event> events = notify_.events();
  ASSERT_EQ(events.size(), 1u);  // already delivered when StopAll returns
  EXPECT_EQ(events[0].task_id, 1);
  EXPECT_EQ(events[0].kind, Event::kFailed);
  EXPECT_EQ(events[0].code, -1);
  EXPECT_EQ(events[0].message, "libcurl error");
  EXPECT_FALSE(Exists(running));
  EXPECT_FALSE(Exists(waiting));
  EXPECT_FALSE(downloader.AddTask(&notify_, 3, true, Url("/files/size/10"), Path("late")));
}

TEST_F(HttpDownLoadTest, StalledServerIsAbandoned) {
  HttpDownLoad downloader;
  downloader.Start(1);
  const std::string path = Path("stalled");
  ASSERT_TRUE(downloader.AddTask(&notify_, 5, true, Url("/files/stall?seconds=30"), path));
  // The limit of 25 seconds is shorter than the server's stall of 30, so the event must come from
  // the downloader giving up and not from the server ending the reply.
  ASSERT_TRUE(notify_.WaitForEvents(1, std::chrono::seconds(25)));
  std::vector<Event> events = notify_.events();
  EXPECT_EQ(events[0].kind, Event::kFailed);
  EXPECT_EQ(events[0].message, "libcurl error");
  EXPECT_FALSE(Exists(path));
  downloader.StopAll();
}

TEST_F(HttpDownLoadTest, NotifyMayAddTasksFromItsCallback) {
  // The callback runs on a worker and calls back into the downloader, which works only if no lock
  // that AddTask needs is held during the call. With a single worker, the second task can start
  // only after this callback has returned.
  struct Chain : Recorder {
    HttpDownLoad* downloader = nullptr;
    std::string next_url, next_path;
    void OnDownloadFinished(int task_id, std::string url, std::string local_path) override {
      Recorder::OnDownloadFinished(task_id, url, local_path);
      // The check on the id ends the chain after two tasks; without it each finished task would
      // add another.
      if (task_id == 1) downloader->AddTask(this, 2, true, next_url, next_path);
    }
  } chain;
  HttpDownLoad downloader;
  // The worker reads these fields in the callback, so they are set before the first task is added.
  chain.downloader = &downloader;
  chain.next_url = Url("/files/size/20");
  chain.next_path = Path("second");
  downloader.Start(1);
  ASSERT_TRUE(downloader.AddTask(&chain, 1, true, Url("/files/size/10"), Path("first")));
  ASSERT_TRUE(chain.WaitForEvents(2));
  EXPECT_EQ(ReadAll(Path("second")), Pattern(20));
  downloader.StopAll();
}

// The destructor stops by itself too, and joins every worker.
TEST_F(HttpDownLoadTest, DestructionDuringADownloadReturns) {
  {
    HttpDownLoad downloader;
    // One worker has the download and the other two have nothing to do, so the destructor must end
    // busy and idle workers alike.
    downloader.Start(3);
    ASSERT_TRUE(downloader.AddTask(&notify_, 1, true, Url("/files/slow/1000000?chunk=1000&delay_ms=50"), Path("d")));
    ASSERT_TRUE(notify_.WaitForBytes(1, 1));
  }
  // Read without waiting: the aborted task has already reported its failure by the time the
  // destructor returns.
  std::vector<Event> events = notify_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "libcurl error");
  EXPECT_FALSE(Exists(Path("d")));
}

}  // namespace
