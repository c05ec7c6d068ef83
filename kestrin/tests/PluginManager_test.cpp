// The offline plug-ins: the formula library fetched once over the
// stand-in's https listener, renamed and unpacked with its marker; queued
// packages per wake, bad archives and entries, failed downloads, and
// nothing after Stop.
#include <gtest/gtest.h>

#include <glog/logging.h>
#include <minizip/zip.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/path_util.h"
#include "common/string_util.h"
#include "plugin/PluginManager.h"
#include "testing/devserver_fixture.h"
#include "testing/program_process.h"
#include "testing/temp_data_root.h"
#include "web_browser/VirturlCefResourceHandler.h"
#include "web_browser/mathjax_setting.h"

namespace {

namespace fs = std::filesystem;

// Collects what PluginManager.cpp logs, because the log lines are how these tests learn that the
// manager's worker has finished a step. Lines can be added on one thread while the test counts
// them on another, so lock_ guards lines_ in both places. Nothing clears the list, so counts add
// up over a whole test.
class PluginLog : public google::LogSink {
 public:
  PluginLog() { google::AddLogSink(this); }
  ~PluginLog() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char* base_filename, int, const google::LogMessageTime&,
            const char* message, size_t message_len) override {
    // Without this filter the same words logged by another source file would change the exact
    // counts that the tests compare.
    if (std::string(base_filename) != "PluginManager.cpp") return;
    std::lock_guard<std::mutex> g(lock_);
    // The text is taken by pointer and length, since glog does not promise a terminating zero at
    // message_len.
    lines_.emplace_back(message, message_len);
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (auto& l : lines_)
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
  // Until `text` was logged `times` times, at most 30 s.
  bool Wait(const std::string& text, int times = 1) {
    // Polls 3000 times with 10 ms between, which makes the 30 s. Count releases the lock before
    // the sleep, so the logging thread can add its line in between. It returns once the count is
    // reached or passed, so a test that needs an exact number must call Count again after the
    // manager stopped.
    for (int i = 0; i < 3000; ++i) {
      if (Count(text) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// The ASSERT macros return from this helper only. After a failure here the calling test is marked
// failed but still runs on.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (auto& [name, content] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

// Builds the answer a finished download would deliver, so a test can call OnResponse directly
// without a transfer. The file at download_path has to be made by the test itself.
httpclientDll::Response Finished(const std::string& tag, const std::string& download_path, int code = 200) {
  httpclientDll::Response r;
  r.name = tag;
  r.tag = tag;
  r.code = code;
  r.download_path = download_path;
  r.url = "https://cdn.test/" + tag;
  return r;
}

class PluginManagerTest : public ::testing::Test {
 protected:
  // The per-user plugins folder, as the program's manager and the browser's
  // handler use it.
  std::string Folder() const { return WideToUtf8(GetUserDataPath(L"tvrjorvo_st/plugins/")); }
  // The folder must exist before the test body runs, because MakeZip writes archives into it
  // before there is a manager.
  void SetUp() override { fs::create_directories(Folder()); }
  // A per-test event name: named events are shared by the whole machine.
  std::wstring EventName() const {
    // The process id keeps test programs running side by side apart, and the fixture's address
    // keeps fixtures alive at the same time within one process apart.
    return L"plugin_test_" + std::to_wstring(::getpid()) + L"_" +
           std::to_wstring(reinterpret_cast<uintptr_t>(this));
  }
  testing_support::TempDataRoot root_;
  PluginLog log_;
};

TEST(SafeZipEntryPath, RefusesAbsoluteAndClimbingEntries) {
  // An empty result means the entry is refused. Backslashes count as separators and come back as
  // slashes, so both spellings of a climb are caught. Two dots refuse an entry only when they form
  // a whole path part: "a..b/c" passes, "a\\..\\evil" does not.
  const std::pair<const char*, const char*> cases[] = {
      {"MathJax/MathJax.js", "MathJax/MathJax.js"},
      {"MathJax/", "MathJax/"},
      {"a\\b.js", "a/b.js"},
      {"a..b/c", "a..b/c"},
      {"/etc/passwd", ""},
      {"\\evil", ""},
      {"C:/evil", ""},
      {"../evil", ""},
      {"a/../../evil", ""},
      {"a\\..\\evil", ""},
      {"..", ""},
      {"", ""},
  };
  for (auto& [entry, expected] : cases) EXPECT_EQ(SafeZipEntryPath(entry), expected) << entry;
}

TEST_F(PluginManagerTest, TheFormulaLibraryIsFetchedOnceOverHttpsAndServedLocally) {
  testing_support::DevServer::Options options;
  options.https = true;
  testing_support::DevServer server(options);
  setenv("KESTRIN_CA_FILE", server.ca_file().c_str(), 1);
  setenv(kMathJaxBaseUrlEnv, (server.https_base_url() + "/www/mathjax").c_str(), 1);
  const std::string url = MathJaxArchiveUrl();
  const std::string zip = Folder() + kMathJaxArchiveName;
  {
    // The inner block destroys the manager before the server's request log is read, so no request
    // can still be added by it.
    PluginManager manager(Folder(), EventName());
    manager.SetHttpClient(httpclientDll::Create(&manager, 3));
    EXPECT_FALSE(manager.IsPackageReady()) << "no package path yet";
    EXPECT_FALSE(manager.RequestPackage(url)) << "no package path yet";
    manager.SetPackagePath(zip);
    EXPECT_EQ(manager.PackageFolder(), Folder() + "MathJax-2.7.0.1");
    ASSERT_TRUE(manager.RequestPackage(url));
    ASSERT_TRUE(log_.Wait("解压成功"));
    EXPECT_TRUE(manager.IsPackageReady());
    EXPECT_TRUE(fs::exists(zip));
    // The download is written under the .tmp name, so its absence beside the finished archive
    // shows a rename and not a copy.
    EXPECT_FALSE(fs::exists(zip + ".tmp"));
    EXPECT_TRUE(fs::exists(Folder() + "MathJax-2.7.0.1/MathJax.js"));
    EXPECT_TRUE(fs::exists(Folder() + "MathJax-2.7.0.1/extensions/TeX/AMSmath.js"));
    EXPECT_TRUE(fs::exists(Folder() + "MathJax-2.7.0.1/extract_over"));
    EXPECT_EQ(log_.Count("off line js download success"), 1);
    // The next start finds it ready and sends nothing.
    EXPECT_FALSE(manager.RequestPackage(url));
    manager.Stop();
  }
  unsetenv("KESTRIN_CA_FILE");
  std::string requests = testing_support::ReadFileText(server.log_path());
  // The first search proves the archive was requested at all. The second starts one character
  // later and must find nothing, which shows that the second RequestPackage sent no request.
  size_t first = requests.find(kMathJaxArchiveName);
  ASSERT_NE(first, std::string::npos) << requests;
  EXPECT_EQ(requests.find(kMathJaxArchiveName, first + 1), std::string::npos) << requests;
  // The browser's handler serves the folder the manager unpacked.
  EXPECT_TRUE(client::CreateMathJaxResourceHandler(client::MathJaxPrefix() + "/MathJax.js"));
  unsetenv(kMathJaxBaseUrlEnv);
}

TEST_F(PluginManagerTest, OneWakeUnpacksEveryQueuedPackageAndTheSameTagKeepsTheLater) {
  // Each archive carries its own top folder in its entry names, so the folder that appears on disk
  // tells which archive was unpacked.
  MakeZip(Folder() + "old.zip.tmp", {{"old/a.js", "old"}});
  MakeZip(Folder() + "new.zip.tmp", {{"new/a.js", "new"}});
  MakeZip(Folder() + "gif.zip.tmp", {{"gif/a.gif", "gif"}});
  // With false the worker does not run yet. All four responses are therefore waiting before
  // StartWorker, and the outcome does not depend on how fast a worker would have taken the first
  // one.
  PluginManager manager(Folder(), EventName(), false);
  manager.OnResponse(Finished(kJsDownloadTask, Folder() + "old.zip.tmp"));
  manager.OnResponse(Finished(kJsDownloadTask, Folder() + "new.zip.tmp"));
  manager.OnResponse(Finished(kGifDownloadTask, Folder() + "gif.zip.tmp"));
  manager.OnResponse(Finished("other_task", Folder() + "other.zip"));
  // The rename is already done here although no worker has started, so it belongs to OnResponse
  // and not to the unpacking.
  EXPECT_TRUE(fs::exists(Folder() + "old.zip")) << "renamed even though it is replaced";
  manager.StartWorker();
  // Waits for two successes, then stops. The exact count at the end would show a third one, from
  // the replaced archive or from the unknown tag.
  ASSERT_TRUE(log_.Wait("解压成功", 2));
  manager.Stop();
  EXPECT_TRUE(fs::exists(Folder() + "new/extract_over"));
  EXPECT_TRUE(fs::exists(Folder() + "gif/extract_over"));
  EXPECT_FALSE(fs::exists(Folder() + "old"));
  EXPECT_EQ(log_.Count("解压成功"), 2);
}

TEST_F(PluginManagerTest, BadArchivesAndFailedDownloadsLeaveNoMarker) {
  MakeZip(Folder() + "whole.zip", {{"pkg/a.js", std::string(4000, 'x')}, {"pkg/b.js", "b"}});
  std::string whole = testing_support::ReadFileText(Folder() + "whole.zip");
  // A zip keeps its central directory at the end, so the first half of the file has entry data but
  // no index to open it by.
  std::ofstream(Folder() + "cut.zip.tmp", std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream(Folder() + "text.zip.tmp", std::ios::binary) << "not a zip at all";
  // The good entry comes first on purpose: an unpacker that checked names while writing would
  // already have written climb/a.js when it met the bad one.
  MakeZip(Folder() + "climb.zip.tmp", {{"climb/a.js", "a"}, {"../outside.js", "x"}});
  PluginManager manager(Folder(), EventName());

  const std::pair<const char*, const char*> bad[] = {{"cut.zip.tmp", "cut"}, {"text.zip.tmp", "text"},
                                                     {"climb.zip.tmp", "climb"}};
  // The log keeps earlier failures, so the count to wait for grows with each archive: 1, 2, 3.
  // Feeding them one at a time ties each new failure to the file just given.
  int failures = 0;
  for (auto& [file, folder] : bad) {
    manager.OnResponse(Finished(kJsDownloadTask, Folder() + file));
    ASSERT_TRUE(log_.Wait("解压失败", ++failures)) << file;
    EXPECT_FALSE(fs::exists(Folder() + folder + "/extract_over")) << file;
  }
  EXPECT_FALSE(fs::exists(Folder() + "../outside.js"));
  EXPECT_FALSE(fs::exists(Folder() + "climb/a.js")) << "nothing of a refused archive is written";

  manager.OnResponse(Finished(kJsDownloadTask, Folder() + "missing.zip.tmp", 404));
  ASSERT_TRUE(log_.Wait("js_download_task download failed"));
  manager.Stop();
  // Three archives reached the unpacking step. The 404 response adds no fourth line, so a failed
  // download is never handed on.
  EXPECT_EQ(log_.Count("解压 : "), 3);
}

TEST_F(PluginManagerTest, NothingHappensAfterStop) {
  MakeZip(Folder() + "late.zip.tmp", {{"late/a.js", "a"}});
  PluginManager manager(Folder(), EventName());
  // The client and the package path are both set, so the later false from RequestPackage comes
  // from Stop and not from a missing path as in the first manager test.
  manager.SetHttpClient(httpclientDll::Create(&manager, 3));
  manager.SetPackagePath(Folder() + "late.zip");
  // Stop is called twice because a second call must return without harm or hanging.
  manager.Stop();
  manager.Stop();
  manager.OnResponse(Finished(kJsDownloadTask, Folder() + "late.zip.tmp"));
  EXPECT_FALSE(manager.RequestPackage("https://127.0.0.1:1/late.zip"));
  EXPECT_TRUE(fs::exists(Folder() + "late.zip.tmp")) << "not even renamed";
  EXPECT_FALSE(fs::exists(Folder() + "late"));
  EXPECT_EQ(log_.Count("off line js download success"), 0);
}

}  // namespace
