// Pooled downloads against the stand-in's files over real HTTP.
#include "http-helper/HttpDownLoader.h"

#include <map>
#include <thread>

#include "http-helper/tests/download_test_support.h"
#include "testing/temp_data_root.h"

namespace {

using namespace download_test;
using httpclient::FileDownloader;

// The tests read what the callbacks stored from another thread, so mutex_ guards all four maps and
// each callback notifies cv_ after storing. Entries are keyed by task id, so ids must be distinct
// within one test.
class Recorder : public FileDownloader::Delegate {
 public:
  void OnDownloadProgress(FileDownloader::Task task, double total, double now) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the latest report per id is kept, as total first and received second.
    progress_[task.id] = {total, now};
    owners_[task.id] = task.owner;
    cv_.notify_all();
  }
  void OnDownloadDone(FileDownloader::Task task, int result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[task.id] = result;
    names_[task.id] = task.name;
    cv_.notify_all();
  }

  bool WaitForResults(size_t count) {
    // Counts distinct ids, not callbacks: two results for id 1 still leave the size at 1.
    return WaitUntil(mutex_, cv_, [&] { return results_.size() >= count; });
  }
  bool WaitForStarted(const std::vector<int>& ids) {
    return WaitUntil(mutex_, cv_, [&] {
      for (int id : ids) {
        // An id without a report gets a {0, 0} entry here and so reads as not started. That adds
        // to progress_ only and cannot satisfy WaitForResults.
        if (progress_[id].second <= 0) return false;
      }
      return true;
    });
  }
  std::map<int, int> results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  std::pair<double, double> progress(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_[id];
  }
  FileDownloader* owner(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return owners_[id];
  }
  std::string name(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_[id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int, int> results_;
  std::map<int, std::string> names_;
  std::map<int, std::pair<double, double>> progress_;
  std::map<int, FileDownloader*> owners_;
};

class FileDownloaderTest : public ::testing::Test {
 protected:
  // One server serves the whole suite, so a request made by one test could show up in another's
  // hit count. Sizes 11 and 17 are therefore requested only by tasks that must never reach the
  // server.
  static void SetUpTestSuite() { server_ = new testing_support::DevServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  std::string Url(const std::string& path) const { return server_->base_url() + path; }
  std::string Path(const std::string& name) const { return root_.path() + "/" + name; }
  FileDownloader::Task MakeTask(int id, const std::string& path, const std::string& file) {
    FileDownloader::Task task;
    task.id = id;
    task.name = "quespic_download_task";
    task.url = Url(path);
    task.local_path = file;
    return task;
  }

  static testing_support::DevServer* server_;
  testing_support::TempDataRoot root_;
  // The test framework builds a new fixture for each test, so ids and file names may repeat
  // between tests. As a member the recorder also outlives a downloader declared in a test body,
  // which keeps the delegate pointer valid until the workers are done.
  Recorder delegate_;
};

testing_support::DevServer* FileDownloaderTest::server_ = nullptr;

TEST_F(FileDownloaderTest, ResultCodesAndWhatTheFileHolds) {
  struct Case {
    int id;
    std::string path;
    std::string file;  // empty: a file in the test folder
    int result;
    std::string content;  // expected file content; "-" for no file
  };
  // The two redirect counts mark the limit: five hops still arrive, six fail. A bad status does
  // not keep the body out of the file, as the 404 row shows. An expected empty content also
  // matches a file that does not exist, because ReadAll returns an empty string for both.
  const std::vector<Case> cases = {
      {1, "/files/size/50000", "", FileDownloader::kDone, Pattern(50000)},
      {2, "/files/size/30?status=201", "", FileDownloader::kDone, Pattern(30)},
      {3, "/files/status/404", "", FileDownloader::kBadStatus, "status page 404"},
      {4, "/files/size/10?status=204", "", FileDownloader::kBadStatus, ""},
      {5, "/files/redirect/5?to=/files/size/40", "", FileDownloader::kDone, Pattern(40)},
      {6, "/files/redirect/6?to=/files/size/40", "", FileDownloader::kTransferFailed, ""},
      // Only http and https, also after a redirect.
      {9, "/files/redirect_to/ftp", "", FileDownloader::kTransferFailed, ""},
      {10, "/files/redirect_to/file", "", FileDownloader::kTransferFailed, ""},
      {7, "/files/size/11?nofolder", "no/such/folder/x", FileDownloader::kFileFailed, "-"},
      // A full disk: the short write fails the transfer.
      {8, "/files/size/200000", "/dev/full", FileDownloader::kTransferFailed, "-"},
  };
  FileDownloader downloader(&delegate_);
  for (const Case& c : cases) {
    downloader.AddTask(MakeTask(c.id, c.path, c.file.empty() ? Path("f" + std::to_string(c.id)) : c.file));
  }
  ASSERT_TRUE(delegate_.WaitForResults(cases.size()));
  std::map<int, int> results = delegate_.results();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(results[c.id], c.result);
    EXPECT_EQ(delegate_.name(c.id), "quespic_download_task");
    std::string file = c.file.empty() ? Path("f" + std::to_string(c.id)) : c.file;
    // The marker skips the read. This matters for /dev/full, which delivers zero bytes without
    // end, so ReadAll would never return. The missing folder is checked separately after the loop.
    if (c.content == "-") continue;
    EXPECT_EQ(ReadAll(file), c.content);
  }
  EXPECT_FALSE(Exists(Path("no/such/folder/x")));
  // The file that cannot be opened must stop the task before any request goes out.
  EXPECT_EQ(Hits(*server_, "/files/size/11"), 0);
}

TEST_F(FileDownloaderTest, ProgressCarriesACopyOfTheTask) {
  FileDownloader downloader(&delegate_);
  downloader.AddTask(MakeTask(1, "/files/size/123456", Path("p")));
  ASSERT_TRUE(delegate_.WaitForResults(1));
  // The last report must already be recorded when the result arrives, with received equal to
  // total. The owner checked next is filled in by the downloader, since MakeTask leaves it alone.
  EXPECT_EQ(delegate_.progress(1), std::make_pair(123456.0, 123456.0));
  EXPECT_EQ(delegate_.owner(1), &downloader);
}

TEST_F(FileDownloaderTest, DestructionFinishesTheRunningAndDropsTheWaiting) {
  {
    FileDownloader downloader(&delegate_);
    // Three slow transfers of 20 chunks at 20 ms each, about 400 ms, keep all the workers busy, so
    // tasks 4 and 5 stay in the queue.
    for (int id = 1; id <= 3; ++id) {
      downloader.AddTask(MakeTask(id, "/files/slow/20000?chunk=1000&delay_ms=20", Path("run" + std::to_string(id))));
    }
    downloader.AddTask(MakeTask(4, "/files/size/17?waiting", Path("wait4")));
    downloader.AddTask(MakeTask(5, "/files/size/17?waiting", Path("wait5")));
    // Bytes must have arrived for all three before the scope ends; a task still queued at that
    // point would be dropped and the results below would differ.
    ASSERT_TRUE(delegate_.WaitForStarted({1, 2, 3}));
  }
  // No wait is needed, because the destructor has returned and the running tasks must have
  // reported by then. Comparing the whole map also proves that the dropped tasks 4 and 5 reported
  // nothing.
  std::map<int, int> results = delegate_.results();
  EXPECT_EQ(results, (std::map<int, int>{{1, 0}, {2, 0}, {3, 0}}));
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(ReadAll(Path("run" + std::to_string(id))), Pattern(20000));
  EXPECT_FALSE(Exists(Path("wait4")));
  EXPECT_EQ(Hits(*server_, "/files/size/17"), 0);
}

TEST_F(FileDownloaderTest, StopAbortsTheRunningDropsTheWaitingAndTellsNothing) {
  FileDownloader downloader(&delegate_);
  // Each would take ten seconds.
  for (int id = 1; id <= 3; ++id) {
    downloader.AddTask(MakeTask(id, "/files/slow/200000?chunk=1000&delay_ms=50", Path("run" + std::to_string(id))));
  }
  downloader.AddTask(MakeTask(4, "/files/size/17?dropped", Path("wait4")));
  ASSERT_TRUE(delegate_.WaitForStarted({1, 2, 3}));
  downloader.Stop();
  EXPECT_TRUE(downloader.stopped());
  EXPECT_TRUE(delegate_.results().empty());
  // WaitForStarted saw bytes arrive for these tasks, so an aborted transfer must not leave a
  // partial file at its path.
  for (int id = 1; id <= 3; ++id) EXPECT_FALSE(Exists(Path("run" + std::to_string(id)))) << "aborted, not finished";
  // A task added after Stop must be ignored, and the second Stop must return although the workers
  // have already ended.
  downloader.AddTask(MakeTask(5, "/files/size/17?after_stop", Path("after")));
  downloader.Stop();
  EXPECT_FALSE(Exists(Path("wait4")));
  EXPECT_FALSE(Exists(Path("after")));
  EXPECT_EQ(Hits(*server_, "/files/size/17"), 0);
}

TEST_F(FileDownloaderTest, WithoutDelegateDownloadsSilently) {
  {
    // With no delegate there is no result to wait for. The end of the scope is the only
    // synchronisation, after which no worker is still writing the file.
    FileDownloader downloader(nullptr);
    downloader.AddTask(MakeTask(1, "/files/size/99?silent", Path("silent")));
  }
  // The task may have been dropped by the destructor; when it ran, it is whole.
  if (Exists(Path("silent"))) {
    EXPECT_EQ(ReadAll(Path("silent")), Pattern(99));
  }
  httpclient::FileDownloader2 idle;  // three idle workers, joined at once
}

}  // namespace
